// Grids through their built-in routines: ns per ds_grid_get and ds_grid_set call with the
// validating and the fast accessors bound, and cells per second of ds_grid_get_sum and
// ds_grid_set_region over a 1,000 x 1,000 grid.
#include <benchmark/benchmark.h>

#include "ds/ds_grid.h"
#include "ds_bench.h"

namespace {

constexpr int32_t kSide = 1000;

struct Grid {
  int32_t id;
  Grid() {
    DsBench_Routine("ds_grid_create");  // the ds built-ins registered
    id = DsGrid_Create(kSide, kSide);
  }
  ~Grid() { g_DsGrids.Destroy(id); }
};

// range(0): 1 validating, 0 fast. The cell walks the grid so that the loads are not one line.
void Accessor(benchmark::State& state, const char* name, int32_t argc) {
  Grid grid;
  DsGrid_SelectAccessors(state.range(0) != 0);
  BuiltinRoutine routine = DsBench_Routine(name);
  RValue args[4], result;
  RValue_SetReal(&args[0], grid.id);
  RValue_SetReal(&args[3], 1);
  RValue_SetUndefined(&result);
  int32_t x = 0, y = 0;
  for (auto _ : state) {
    RValue_SetReal(&args[1], x);
    RValue_SetReal(&args[2], y);
    routine(result, nullptr, nullptr, argc, args);
    RValue_Release(&result);
    if (++x == kSide) x = 0, y = (y + 7) % kSide;
  }
  DsGrid_SelectAccessors(true);
  state.SetLabel(state.range(0) ? "validating" : "fast");
}
void BM_GridGet(benchmark::State& state) { Accessor(state, "ds_grid_get", 3); }
void BM_GridSet(benchmark::State& state) { Accessor(state, "ds_grid_set", 4); }
BENCHMARK(BM_GridGet)->Arg(1)->Arg(0);
BENCHMARK(BM_GridSet)->Arg(1)->Arg(0);

// The whole grid each call.
void Whole(benchmark::State& state, const char* name, int32_t argc) {
  Grid grid;
  BuiltinRoutine routine = DsBench_Routine(name);
  RValue args[6], result;
  RValue_SetReal(&args[0], grid.id);
  RValue_SetReal(&args[1], 0);
  RValue_SetReal(&args[2], 0);
  RValue_SetReal(&args[3], kSide - 1);
  RValue_SetReal(&args[4], kSide - 1);
  RValue_SetReal(&args[5], 2);
  RValue_SetUndefined(&result);
  for (auto _ : state) {
    routine(result, nullptr, nullptr, argc, args);
    RValue_Release(&result);
  }
  state.counters["cells_per_second"] =
      benchmark::Counter((double)kSide * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
void BM_GridGetSum(benchmark::State& state) { Whole(state, "ds_grid_get_sum", 5); }
void BM_GridSetRegion(benchmark::State& state) { Whole(state, "ds_grid_set_region", 6); }
BENCHMARK(BM_GridGetSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSetRegion)->Unit(benchmark::kMillisecond);

}  // namespace
