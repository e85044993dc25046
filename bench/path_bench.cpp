// Position look-ups on a smooth path of 1,000 control points (precision 4, some 16,000
// computed points), walked linearly from the start as the frame's path following does, for
// 10,000 instances spread along the path: "items_per_second" is look-ups per second. The
// straight form of the same points is measured beside it. Then paths built point by point and
// routes stored whole into a new path, of 1,000 to 100,000 points: "items_per_second" is
// points per second, which stays level when the cost grows linearly with the path (the
// smallest paths reuse memory the heap has at hand and run faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runner/path.h"

namespace {

constexpr int32_t kPoints = 1000;
constexpr int32_t kInstances = 10000;

PathPoint WavyPoint(int32_t i) { return {(float)i * 40.0f, 200.0f * std::sin((float)i * 0.7f), 100.0f}; }

CPath* MakeWavyPath(int32_t kind, bool closed = false, int32_t points = kPoints) {
  Path_FreeAll();
  CPath* path = Path_Get(Path_Add());
  path->SetClosed(closed);
  path->SetKind(kind);
  for (int32_t i = 0; i < points; ++i) {
    PathPoint p = WavyPoint(i);
    path->AddPoint(p.x, p.y, p.speed);
  }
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

// Point by point, as path_add_point builds a path: each point recomputes only what it changes.
void BuildByPoints(benchmark::State& state, int32_t kind, bool closed) {
  const int32_t points = (int32_t)state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(MakeWavyPath(kind, closed, points));
  state.SetItemsProcessed(state.iterations() * points);
  Path_FreeAll();
}

void BM_PathBuildByPoints(benchmark::State& state) { BuildByPoints(state, PATH_KIND_STRAIGHT, false); }
void BM_PathBuildByPointsSmoothClosed(benchmark::State& state) { BuildByPoints(state, PATH_KIND_SMOOTH, true); }

// A planner's route, stored whole into a new path.
void BM_PathRouteStore(benchmark::State& state) {
  const int32_t points = (int32_t)state.range(0);
  std::vector<PathPoint> route;
  for (int32_t i = 0; i < points; ++i) route.push_back(WavyPoint(i));
  for (auto _ : state) {
    Path_FreeAll();
    CPath* path = Path_Get(Path_Add());
    path->Load(PATH_KIND_STRAIGHT, false, PATH_PRECISION_DEFAULT, route.data(), points);
    benchmark::DoNotOptimize(path->GetLength());
  }
  state.SetItemsProcessed(state.iterations() * points);
  Path_FreeAll();
}

}  // namespace

BENCHMARK(BM_PathPositionSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathPositionStraight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathBuildByPoints)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathBuildByPointsSmoothClosed)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathRouteStore)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
