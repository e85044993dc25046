// The particle system's neighbour search (tag, sort, sweep) and its body-contact update, per
// call, for 2,000, 10,000 and 40,000 particles of radius 0.15 packed at the lattice stride in
// a dam-break block resting on the floor of a chain-loop tank. Between calls the particles
// move by a small deterministic jitter, as a step's integration would, so the sort sees a
// nearly sorted list. Counters: contacts and body contacts per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "physics/engine/chain_shape.h"
#include "physics/engine/world.h"

namespace {

using namespace PhysicsEngine;

constexpr float32 kRadius = 0.15f;
constexpr float32 kTankHeight = 40.0f;

// A block twice as tall as it is wide, its lower left corner in the tank's corner.
std::unique_ptr<b2World> DamBreak(int count) {
  auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
  b2ParticleSystem& ps = world->m_particleSystem;
  ps.SetParticleRadius(kRadius);
  const float32 stride = ps.GetParticleStride();
  const int columns = (int)std::ceil(std::sqrt(count / 2.0));
  const float32 halfWidth = 0.5f * (float32)columns * stride + 2.0f;

  b2BodyDef bd;
  b2Body* ground = world->CreateBody(&bd);
  b2Vec2 tank[4] = {b2Vec2(-halfWidth, 0.0f), b2Vec2(halfWidth, 0.0f), b2Vec2(halfWidth, kTankHeight),
                    b2Vec2(-halfWidth, kTankHeight)};
  b2ChainShape loop;
  loop.CreateLoop(tank, 4);
  ground->CreateFixture(&loop, 0.0f);

  b2ParticleDef def;
  for (int i = 0; i < count; ++i) {
    def.position.Set(-halfWidth + kRadius + stride * (float32)(i % columns), kRadius + stride * (float32)(i / columns));
    world->CreateParticle(def);
  }
  ps.UpdateContacts(false);
  return world;
}

void Jitter(b2ParticleSystem& ps, int iteration) {
  b2Vec2* x = ps.GetParticlePositionBuffer();
  float32 sign = (iteration & 1) ? 1.0f : -1.0f;
  for (int32 i = 0; i < ps.GetParticleCount(); ++i) x[i].x += sign * 1e-3f * (float32)(i % 7);
}

void BM_UpdateContacts(benchmark::State& state) {
  auto world = DamBreak((int)state.range(0));
  b2ParticleSystem& ps = world->m_particleSystem;
  int iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Jitter(ps, iteration++);
    state.ResumeTiming();
    ps.UpdateContacts(false);
    benchmark::DoNotOptimize(ps.GetParticleContactCount());
  }
  state.counters["contacts"] = ps.GetParticleContactCount();
}
BENCHMARK(BM_UpdateContacts)->Arg(2000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_UpdateBodyContacts(benchmark::State& state) {
  auto world = DamBreak((int)state.range(0));
  b2ParticleSystem& ps = world->m_particleSystem;
  for (auto _ : state) {
    ps.UpdateBodyContacts();
    benchmark::DoNotOptimize(ps.GetParticleBodyContactCount());
  }
  state.counters["body_contacts"] = ps.GetParticleBodyContactCount();
}
BENCHMARK(BM_UpdateBodyContacts)->Arg(2000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
