// Planning-grid searches against a plain breadth-first search over the same cells.
// BM_GridPath: mp_grid_path's whole work (search, route writing, clearing the marks) from
// one corner to the other of a grid with 25 % random obstacles, without diagonals.
// BM_PlainBfs: a textbook 4-neighbour search with its own distance array and queue on the
// same cells, reset the same way; the ratio of the two is the search's overhead.
// BM_RouteStore: writing a route as long as the one found, the part of BM_GridPath that is
// not search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runner/motion_grid.h"
#include "runner/path.h"

namespace {

constexpr double kObstacleShare = 0.25;

// A grid of side n with random forbidden cells and a route between its corners.
int32_t MakeGrid(int32_t n) {
  MPGrid_FreeAll();
  int32_t g = MPGrid_Create(0, 0, n, n, 1, 1);
  std::mt19937 rng(40);
  std::bernoulli_distribution blocked(kObstacleShare);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r)
      if (blocked(rng)) MPGrid_AddCell(g, c, r);
  // Free corner blocks join both corners to the open cells' large cluster, so a route exists.
  MPGrid_ClearRectangle(g, 0, 0, 2, 2);
  MPGrid_ClearRectangle(g, n - 3, n - 3, n - 1, n - 1);
  if (!Path_Exists(0)) Path_Add();  // the route's path
  return g;
}

void BM_GridPath(benchmark::State& state) {
  int32_t n = (int32_t)state.range(0), g = MakeGrid(n);
  bool found = false;
  for (auto _ : state) found = MPGrid_Path(g, 0, 0, 0, n - 1, n - 1, false);
  state.counters["points"] = found ? Path_Get(0)->GetCount() : 0;
  state.counters["searches/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GridPath)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PlainBfs(benchmark::State& state) {
  int32_t n = (int32_t)state.range(0);
  const CGrid* grid = MPGrid_Get(MakeGrid(n));
  std::vector<int32_t> dist(grid->cells, grid->cells + grid->cellCount), queue((size_t)grid->cellCount);
  int32_t goal = grid->cellCount - 1, steps = -1;
  for (auto _ : state) {
    size_t head = 0, tail = 0;
    dist[0] = 1;
    queue[tail++] = 0;
    steps = -1;
    while (head < tail) {
      int32_t cell = queue[head++];
      if (cell == goal) {
        steps = dist[cell] - 1;
        break;
      }
      int32_t c = cell / n, r = cell % n;
      auto visit = [&](int32_t nc, int32_t nr) {
        if (nc < 0 || nc >= n || nr < 0 || nr >= n) return;
        int32_t k = nc * n + nr;
        if (dist[k] != 0) return;
        dist[k] = dist[cell] + 1;
        queue[tail++] = k;
      };
      visit(c - 1, r), visit(c + 1, r), visit(c, r - 1), visit(c, r + 1);
    }
    for (int32_t& d : dist)
      if (d > 0) d = 0;
    benchmark::DoNotOptimize(steps);
  }
  state.counters["points"] = steps + 1;
  state.counters["searches/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainBfs)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_RouteStore(benchmark::State& state) {
  int32_t n = (int32_t)state.range(0), g = MakeGrid(n);
  MPGrid_Path(g, 0, 0, 0, n - 1, n - 1, false);
  const CPath* path = Path_Get(0);
  std::vector<PathPoint> route;
  for (int32_t i = 0; i < path->GetCount(); ++i) route.push_back(path->GetPoint(i));
  for (auto _ : state) MotionRoute_Store(0, route.data(), (int32_t)route.size());
  state.counters["points"] = (double)route.size();
}
BENCHMARK(BM_RouteStore)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
