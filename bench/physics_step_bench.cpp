// A world step of the physics engine against Box2D 2.4.1's, the same scenes built the same way
// in the same run: Pyramid of 20 rows, VerticalStack, 1,000 circles falling into a box and
// the pyramid of 100 rows; Step(1/60, 8, 3). The first step (all contacts new) is excluded;
// the world is rebuilt, untimed, every kRebuild steps so that the timed steps are the
// scene's busy ones. Counters: contacts per step, and for our engine heap calls per step after
// a warm-up and the profile's solve and time-of-impact milliseconds. One iteration is one
// step, so the time column is the time per step.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

#include "physics/box2d_step.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world.h"

// Every allocation of the process is counted; the count is read around the timed steps only.
#include "heap_calls.h"

namespace {

using namespace PhysicsEngine;

STEPSCENES_ENGINE(Ours, Set)

constexpr int kRebuild = 200;
constexpr int kWarmUp = 30;

std::unique_ptr<b2World> NewOurs(StepScenes::Scene scene) {
  auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
  StepScenes::Build<Ours>(world.get(), scene);
  world->Step(1.0f / 60.0f, 8, 3);
  return world;
}

void BM_Ours(benchmark::State& state) {
  auto scene = (StepScenes::Scene)state.range(0);
  std::unique_ptr<b2World> world = NewOurs(scene);
  int steps = 1;
  long contacts = 0, timedSteps = 0, heapCalls = 0, heapSteps = 0;
  double solveMs = 0.0, solveTOIMs = 0.0;
  for (auto _ : state) {
    if (steps == kRebuild) {
      state.PauseTiming();
      world = NewOurs(scene);
      steps = 1;
      state.ResumeTiming();
    }
    long before = g_heapCalls;
    world->Step(1.0f / 60.0f, 8, 3);
    if (steps >= kWarmUp) {
      heapCalls += g_heapCalls - before;
      ++heapSteps;
    }
    ++steps;
    contacts += world->GetContactCount();
    solveMs += world->GetProfile().solve;
    solveTOIMs += world->GetProfile().solveTOI;
    ++timedSteps;
  }
  // The engine's own stage timings, for where the time goes.
  state.counters["solve_ms"] = solveMs / (double)timedSteps;
  state.counters["toi_ms"] = solveTOIMs / (double)timedSteps;
  state.counters["contacts"] = (double)contacts / (double)timedSteps;
  state.counters["heap_per_step"] = heapSteps ? (double)heapCalls / (double)heapSteps : 0.0;
}

void BM_Box2D(benchmark::State& state) {
  auto scene = (StepScenes::Scene)state.range(0);
  Box2DStep::World* world = Box2DStep::New(scene);
  Box2DStep::Step(world);
  int steps = 1;
  long contacts = 0, timedSteps = 0;
  for (auto _ : state) {
    if (steps == kRebuild) {
      state.PauseTiming();
      Box2DStep::Delete(world);
      world = Box2DStep::New(scene);
      Box2DStep::Step(world);
      steps = 1;
      state.ResumeTiming();
    }
    Box2DStep::Step(world);
    ++steps;
    contacts += Box2DStep::ContactCount(world);
    ++timedSteps;
  }
  Box2DStep::Delete(world);
  state.counters["contacts"] = (double)contacts / (double)timedSteps;
}

void Scenes(benchmark::internal::Benchmark* b) {
  b->ArgName("scene")->Arg(StepScenes::kPyramid20)->Arg(StepScenes::kVerticalStack)->Arg(StepScenes::kCircles1000);
  b->Arg(StepScenes::kPyramid100)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Ours)->Apply(Scenes);
BENCHMARK(BM_Box2D)->Apply(Scenes);

}  // namespace
