// The profiler's marker pair against the two clock reads it cannot avoid: the goal is a pair
// within twice the cost of the reads.
#include <benchmark/benchmark.h>

#include "platform/clock.h"
#include "value/profiler.h"

namespace {

void BM_TwoClockReads(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetTimeMicros());
    benchmark::DoNotOptimize(GetTimeMicros());
  }
}
BENCHMARK(BM_TwoClockReads);

// A pair under a parent with a few siblings, as a built-in call inside a script.
void BM_MarkerPair(benchmark::State& state) {
  Profiler p;
  Profiler_Create(&p, nullptr, 0, true);
  Profiler_SetEnabled(&p, true);
  Profiler_BeginFrame(&p);
  Profiler_Begin(&p, PROFILE_CODE, 1);
  for (int32_t id = 0; id < 4; ++id) {
    Profiler_Begin(&p, PROFILE_BUILTIN, id);
    Profiler_End(&p);
  }
  for (auto _ : state) {
    Profiler_Begin(&p, PROFILE_BUILTIN, 3);
    Profiler_End(&p);
  }
  benchmark::DoNotOptimize(p.nodes.data());
  Profiler_Destroy(&p);
}
BENCHMARK(BM_MarkerPair);

}  // namespace
