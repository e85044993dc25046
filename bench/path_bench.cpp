// Position look-ups on a smooth path of 1,000 control points (precision 4, some 16,000
// computed points), walked linearly from the start as the frame's path following does, for
// 10,000 instances spread along the path: "items_per_second" is look-ups per second. The
// straight form of the same points is measured beside it.
#include <benchmark/benchmark.h>

#include <cmath>

#include "runner/path.h"

namespace {

constexpr int32_t kPoints = 1000;
constexpr int32_t kInstances = 10000;

CPath* MakeWavyPath(int32_t kind) {
  Path_FreeAll();
  CPath* path = Path_Get(Path_Add());
  path->SetClosed(false);
  path->SetKind(kind);
  for (int32_t i = 0; i < kPoints; ++i) path->AddPoint((float)i * 40.0f, 200.0f * std::sin((float)i * 0.7f), 100.0f);
  return path;
}

void LookUps(benchmark::State& state, int32_t kind) {
  const CPath* path = MakeWavyPath(kind);
  float x = 0, y = 0, speed = 0, sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kInstances; ++i) {
      path->GetPosition((float)i / kInstances, &x, &y, &speed);
      sum += x;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
  state.counters["computed_points"] = path->GetCurveCount();
  Path_FreeAll();
}

void BM_PathPositionSmooth(benchmark::State& state) { LookUps(state, PATH_KIND_SMOOTH); }
void BM_PathPositionStraight(benchmark::State& state) { LookUps(state, PATH_KIND_STRAIGHT); }

// Building the path point by point recomputes it whole each time: O(n^2), as the motion
// planners build their routes.
void BM_PathBuildByPoints(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MakeWavyPath(PATH_KIND_STRAIGHT));
  Path_FreeAll();
}

}  // namespace

BENCHMARK(BM_PathPositionSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathPositionStraight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathBuildByPoints)->Unit(benchmark::kMillisecond);
