// Milliseconds per world step of a particle dam break: a block of water released in a tank,
// stepped at 1/60 s with 8 velocity and 3 position iterations after 60 warm-up steps.
//  - Small tank: a 4 x 4 box with a 1.6 x 2.0 block, damping 0.2, radius 0.025 (2,279
//    particles) and 0.0125 (9,095).
//  - Large tank: a 40 x 40 chain loop with a 16 x 20 block at (-12, 10.1), radius 0.15,
//    gravity scale 0.4, density 1.2, damping 0.2 (6,319 particles), as water only and with
//    the elastic, spring, tensile, viscous and colour-mixing flags.
#include <benchmark/benchmark.h>

#include <memory>

#include "physics/engine/chain_shape.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world.h"

namespace {

using namespace PhysicsEngine;

void AddLoop(b2World* world, const b2Vec2 (&corners)[4]) {
  b2BodyDef bd;
  b2Body* ground = world->CreateBody(&bd);
  b2ChainShape loop;
  loop.CreateLoop(corners, 4);
  ground->CreateFixture(&loop, 0.0f);
}

std::unique_ptr<b2World> SmallDamBreak(float32 radius) {
  auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
  AddLoop(world.get(), {b2Vec2(-2, 0), b2Vec2(2, 0), b2Vec2(2, 4), b2Vec2(-2, 4)});
  world->SetParticleRadius(radius);
  world->SetParticleDamping(0.2f);
  b2PolygonShape block;
  block.SetAsBox(0.8f, 1.0f, b2Vec2(-1.2f, 1.01f), 0.0f);
  b2ParticleGroupDef def;
  def.shape = &block;
  world->CreateParticleGroup(def);
  return world;
}

std::unique_ptr<b2World> LargeDamBreak(uint32 flags) {
  auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
  AddLoop(world.get(), {b2Vec2(-20, 0), b2Vec2(20, 0), b2Vec2(20, 40), b2Vec2(-20, 40)});
  world->SetParticleRadius(0.15f);
  world->SetParticleGravityScale(0.4f);
  world->SetParticleDensity(1.2f);
  world->SetParticleDamping(0.2f);
  b2PolygonShape block;
  block.SetAsBox(8.0f, 10.0f, b2Vec2(-12.0f, 10.1f), 0.0f);
  b2ParticleGroupDef def;
  def.shape = &block;
  def.flags = flags;
  world->CreateParticleGroup(def);
  return world;
}

void Run(benchmark::State& state, b2World* world) {
  for (int i = 0; i < 60; ++i) world->Step(1.0f / 60.0f, 8, 3);
  for (auto _ : state) world->Step(1.0f / 60.0f, 8, 3);
  state.counters["particles"] = (double)world->GetParticleCount();
}

void BM_SmallDamBreak(benchmark::State& state) {
  auto world = SmallDamBreak(state.range(0) == 0 ? 0.025f : 0.0125f);
  Run(state, world.get());
}
BENCHMARK(BM_SmallDamBreak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_LargeDamBreak(benchmark::State& state) {
  const uint32 mixed = b2_elasticParticle | b2_springParticle | b2_tensileParticle | b2_viscousParticle |
                       b2_colorMixingParticle;
  auto world = LargeDamBreak(state.range(0) == 0 ? 0u : mixed);
  Run(state, world.get());
}
BENCHMARK(BM_LargeDamBreak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
