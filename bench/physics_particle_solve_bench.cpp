// Milliseconds per world step of a particle dam break: a block of water released in a tank,
// stepped at 1/60 s with 8 velocity and 3 position iterations after 60 warm-up steps.
//  - Small tank: a 4 x 4 box with a 1.6 x 2.0 block, damping 0.2, radius 0.025 (2,279
//    particles) and 0.0125 (9,095). Gravity scale 0.4 and density 1.2 as in the large tank:
//    the reference times were taken with those settings, and at full gravity the water
//    packs about twice as many contacts per particle.
//  - Large tank: a 40 x 40 chain loop with a 16 x 20 block at (-12, 10.1), radius 0.15,
//    gravity scale 0.4, density 1.2, damping 0.2 (6,319 particles), as water only and with
//    the elastic, spring, tensile, viscous and colour-mixing flags.
//  - Each of these particle solves stage by stage: CPU ms of each stage per step. The tanks
//    have no moving body, so the particle solve is all of a step's work.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <string>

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
  world->SetParticleGravityScale(0.4f);
  world->SetParticleDensity(1.2f);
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

// The stages in the particle solve's order, each timed on its own; gravity and integration
// are the solve's two plain loops. Zombie removal and rigid groups never run here.
// Scenes: 0 and 1 the small tank at the two radii, 2 and 3 the large one without and with
// the extra flags.
void BM_DamBreakStages(benchmark::State& state) {
  const uint32 mixed = b2_elasticParticle | b2_springParticle | b2_tensileParticle | b2_viscousParticle |
                       b2_colorMixingParticle;
  const int64_t scene = state.range(0);
  auto world = scene < 2 ? SmallDamBreak(scene == 0 ? 0.025f : 0.0125f) : LargeDamBreak(scene == 2 ? 0u : mixed);
  for (int i = 0; i < 60; ++i) world->Step(1.0f / 60.0f, 8, 3);
  b2ParticleSystem& ps = world->m_particleSystem;
  b2TimeStep step;
  step.dt = 1.0f / 60.0f;
  step.inv_dt = 60.0f;
  const uint32 flags = ps.m_allParticleFlags;

  enum { kGravity, kCollision, kIntegrate, kContacts, kViscous, kTensile, kElastic, kSpring, kColorMixing,
         kPressure, kDamping, kStages };
  static const char* const kNames[kStages] = {"gravity", "collision", "integrate", "contacts", "viscous", "tensile",
                                              "elastic", "spring", "colormixing", "pressure", "damping"};
  // Thread CPU time: the machine the figures come from is often shared, and wall time then
  // counts the waits of other jobs.
  double seconds[kStages] = {};
  auto now = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
  };
  auto timed = [&](int stage, auto&& work) {
    const double start = now();
    work();
    seconds[stage] += now() - start;
  };

  for (auto _ : state) {
    ++ps.m_timestamp;
    timed(kGravity, [&] {
      const b2Vec2 g = step.dt * ps.m_gravityScale * world->GetGravity();
      const float32 critical = ps.m_particleDiameter * step.inv_dt;
      b2Vec2* v = ps.m_velocityBuffer.data;
      for (int32 i = 0; i < ps.m_count; ++i) {
        v[i] += g;
        const float32 v2 = b2Dot(v[i], v[i]);
        if (v2 > critical * critical) v[i] *= std::sqrt(critical * critical / v2);
      }
    });
    timed(kCollision, [&] { ps.SolveCollision(step); });
    timed(kIntegrate, [&] {
      for (int32 i = 0; i < ps.m_count; ++i) ps.m_positionBuffer.data[i] += step.dt * ps.m_velocityBuffer.data[i];
    });
    timed(kContacts, [&] {
      ps.UpdateBodyContacts();
      ps.UpdateContacts(false);
    });
    if (flags & b2_viscousParticle) timed(kViscous, [&] { ps.SolveViscous(); });
    if (flags & b2_tensileParticle) timed(kTensile, [&] { ps.SolveTensile(step); });
    if (flags & b2_elasticParticle) timed(kElastic, [&] { ps.SolveElastic(step); });
    if (flags & b2_springParticle) timed(kSpring, [&] { ps.SolveSpring(step); });
    if (flags & b2_colorMixingParticle) timed(kColorMixing, [&] { ps.SolveColorMixing(); });
    timed(kPressure, [&] { ps.SolvePressure(step); });
    timed(kDamping, [&] { ps.SolveDamping(); });
  }
  for (int k = 0; k < kStages; ++k)
    if (seconds[k] > 0.0) state.counters[std::string(kNames[k]) + "_ms"] = 1e3 * seconds[k] / (double)state.iterations();
  state.counters["particles"] = (double)ps.GetParticleCount();
  state.counters["contacts"] = (double)ps.GetParticleContactCount();
  state.counters["bodycontacts"] = (double)ps.GetParticleBodyContactCount();
}
BENCHMARK(BM_DamBreakStages)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
