// The room world's frame (PhysicsWorld_Step: engine step, contact records, sync of instances,
// collision dispatch) against the bare engine world stepping the same bodies, side by side:
// 100 and 1,000 boxes resting on a floor, sleep off so that every frame has its contacts.
// Counter: heap calls per frame after the warm-up (the contact stack must be warm by then).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "instance/instance.h"
#include "physics/engine/polygon_shape.h"
#include "physics/physics_world.h"

#include "heap_calls.h"

namespace {

using namespace PhysicsEngine;

constexpr float kHalf = 0.5f;
constexpr int kWarmUp = 120;

// The floor and n boxes standing on it in a row; each box's user data is its instance when
// instances are given.
void Build(b2World* world, int n, const std::vector<CInstance*>* instances) {
  b2BodyDef floorDef;
  b2Body* floor = world->CreateBody(&floorDef);
  b2PolygonShape ground;
  ground.SetAsBox(2.0f * (float)n, kHalf, b2Vec2(1.5f * (float)n, 0.0f), 0.0f);
  floor->CreateFixture(&ground, 0.0f);
  b2PolygonShape box;
  box.SetAsBox(kHalf, kHalf);
  for (int k = 0; k < n; ++k) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = b2Vec2(1.5f * (float)k, -2.0f * kHalf + 0.01f);
    def.userData = instances ? (*instances)[(size_t)k] : nullptr;
    b2Body* body = world->CreateBody(&def);
    body->CreateFixture(&box, 1.0f);
    if (instances) {
      auto* o = new CPhysicsObject();
      o->body = body;
      (*instances)[(size_t)k]->physicsObject = o;
    }
  }
  world->SetAllowSleeping(false);
}

void BM_Bare(benchmark::State& state) {
  int n = (int)state.range(0);
  b2World world(b2Vec2(0.0f, 10.0f));
  Build(&world, n, nullptr);
  for (int k = 0; k < kWarmUp; ++k) world.Step(1.0f / 60.0f, 10, 10);
  for (auto _ : state) {
    world.Step(1.0f / 60.0f, 10, 10);
    world.ClearForces();
  }
  state.counters["contacts"] = world.GetContactCount();
}

void BM_Wrapper(benchmark::State& state) {
  int n = (int)state.range(0);
  CPhysicsWorld* w = PhysicsWorld_Create(60, 0.1f);
  std::vector<CInstance*> instances;
  for (int k = 0; k < n; ++k) instances.push_back(new CInstance(100001 + k, -1, false, 0.0f, 0.0f));
  Build(w->world, n, &instances);
  for (CInstance* i : instances) i->physicsObject->world = w;
  for (int k = 0; k < kWarmUp; ++k) PhysicsWorld_Step(w, 60, false);
  long heap = 0;
  for (auto _ : state) {
    long before = g_heapCalls;
    PhysicsWorld_Step(w, 60, false);
    heap += g_heapCalls - before;
  }
  state.counters["contacts"] = w->world->GetContactCount();
  state.counters["heap_calls_per_frame"] = benchmark::Counter((double)heap, benchmark::Counter::kAvgIterations);
  PhysicsWorld_Destroy(w);
}

}  // namespace

BENCHMARK(BM_Bare)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wrapper)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
