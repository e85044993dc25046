// The effects: their systems and 35 types, particle counts, the speed factor and the lives
// it scales, and the clear.
#include <gtest/gtest.h>

#include "particle/particle.h"
#include "particle/particle_effect.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "platform/random.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/game_data.h"

namespace particle_effect_test {

namespace {

// Creates effects and reads back the particles they leave in two shared systems, one below and one
// above, chosen by the first argument of Effect_Create (true is below). The systems and the effect
// types are made by the first effect, so Effect_System and Effect_Type are read only after one has
// been created. Results also depend on the globals g_RunRoom and g_FramesLastSecond; the fixture
// sets both to a speed of 30, where the speed factor is 1, and tests change them to see the
// scaling.
class ParticleEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    ParticleModule_Init();
    Random_Seed(99);
    m_Room = new CRoom();
    m_Room->speed = 30;
    m_Room->height = 480;
    g_RunRoom = m_Room;
    g_FramesLastSecond = 30;
  }
  void TearDown() override {
    ParticleModule_Init();
    // Cleared before the room is deleted, so the global never points at freed memory.
    g_RunRoom = nullptr;
    delete m_Room;
    g_FramesLastSecond = 0;
  }
  // Looks the system up afresh on each call. The tests use the result without a null check, so an
  // effect must come first.
  static const CParticleSystem* Above() { return ParticleSystem_Get(Effect_System(false)); }
  CRoom* m_Room = nullptr;
};

TEST_F(ParticleEffect, ASmallExplosionMakesTwentyOneWithTheBlackOneLast) {
  Effect_Create(false, EFFECT_EXPLOSION, 50, 60, 0, 0x00FF00);
  ASSERT_EQ(Above()->count, 21);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Above()->particles[i].colour, 0x00FF00);
  EXPECT_EQ(Above()->particles[20].colour, 0);
  EXPECT_EQ(Above()->particles[20].type, Effect_Type(1));
  // The unscaled speed; the test at speed 60 expects half of it.
  EXPECT_EQ(Above()->particles[0].speed, 2);
  EXPECT_EQ(Particle_Count(Effect_System(true)), 0);
}

TEST_F(ParticleEffect, CountsOfEachKindAndSize) {
  struct Case {
    int32_t kind, size, count;
  };
  // Size 7 gives 150 fireworks, neither the 75 of size 0 nor the 250 of size 2. Kinds 12 and -1
  // add no particles.
  const Case cases[] = {{EFFECT_FIREWORK, 2, 250}, {EFFECT_FIREWORK, 0, 75}, {EFFECT_FIREWORK, 7, 150},
                        {EFFECT_SMOKE, 1, 11},     {EFFECT_SMOKE_UP, 2, 16}, {EFFECT_RING, 0, 1},
                        {EFFECT_RAIN, 1, 5},       {EFFECT_SNOW, 2, 7},      {EFFECT_CLOUD, 1, 1},
                        {12, 1, 0},                {-1, 1, 0}};
  for (const Case& c : cases) {
    Effect_Create(false, c.kind, 10, 10, c.size, 0xFFFFFF);
    EXPECT_EQ(Above()->count, c.count) << c.kind << " " << c.size;
    // Every case adds to the same system, so without the clear the counts would pile up.
    Effect_Clear();
  }
}

TEST_F(ParticleEffect, KindsOutsideTheTableStillMakeTheSystemsAndTypes) {
  // Leaves a slot that was used and freed, which the effect types must take again to start at
  // index 0.
  const int32_t before = ParticleType_Create();
  ParticleType_Destroy(before);
  Effect_Create(true, -1, 0, 0, 1, 0);
  EXPECT_TRUE(ParticleSystem_Exists(Effect_System(true)));
  EXPECT_TRUE(ParticleSystem_Exists(Effect_System(false)));
  EXPECT_EQ(ParticleType_Count(), kEffectTypeCount);
  // The first effect took the lowest 35 slots; a script's type comes after them.
  for (int32_t n = 0; n < kEffectTypeCount; ++n) EXPECT_EQ(Effect_Type(n), n);
  EXPECT_EQ(ParticleType_Create(), kEffectTypeCount);
  EXPECT_EQ(ParticleSystem_Get(Effect_System(true))->depth, 100000);
  EXPECT_EQ(ParticleSystem_Get(Effect_System(false))->depth, -100000);
  // All types destroyed: the next effect makes them again.
  ParticleTypes_DestroyAll();
  Effect_Create(true, 12, 0, 0, 1, 0);
  EXPECT_EQ(ParticleType_Count(), kEffectTypeCount);
}

TEST_F(ParticleEffect, AtSixtyTheSpeedFactorHalvesSpeedsAndDoublesLives) {
  // Set before the first effect, so the types are first made at this speed.
  m_Room->speed = 60;
  g_FramesLastSecond = 60;
  // 30 / 60 = 0.5: a speed of 2 becomes 1, and a shortest life of 20 stands for 10 updates at
  // speed 30.
  EXPECT_EQ(Effect_SpeedFactor(), 0.5);
  Effect_Create(false, EFFECT_EXPLOSION, 0, 0, 0, 0);
  EXPECT_EQ(Above()->particles[0].speed, 1);
  EXPECT_EQ(ParticleType_Get(Effect_Type(0))->lifeMin, 20);
  EXPECT_EQ(ParticleType_Get(Effect_Type(0))->lifeMax, 30);
  EXPECT_EQ(ParticleType_Get(Effect_Type(1))->lifeMin, 30);
  // A measured rate well below the speed scales by the measured rate.
  g_FramesLastSecond = 40;
  // 30 / 40 = 0.75, although the room still asks for 60.
  EXPECT_EQ(Effect_SpeedFactor(), 0.75);
  g_FramesLastSecond = 20;
  // 30 / 20 would be 1.5, but the factor stops at 1.
  EXPECT_EQ(Effect_SpeedFactor(), 1);
}

TEST_F(ParticleEffect, AMediumRainInA480PixelRoomLives96Updates) {
  Effect_Create(true, EFFECT_RAIN, 0, 0, 1, 0xFFFFFF);
  const CParticleSystem* below = ParticleSystem_Get(Effect_System(true));
  ASSERT_EQ(below->count, 5);
  for (int32_t i = 0; i < below->count; ++i) {
    EXPECT_EQ(below->particles[i].life, 96);
    EXPECT_GE(below->particles[i].x, 0);
    EXPECT_LT(below->particles[i].x, 640 * 1.2);
    // The drops start 10 to 30 pixels above the room's top edge.
    EXPECT_GE(below->particles[i].y, -30);
    EXPECT_LT(below->particles[i].y, -10);
  }
  // Without a room the rain adds nothing, so the count stays 5 and does not reach 10. TearDown
  // still frees the room through m_Room.
  g_RunRoom = nullptr;
  Effect_Create(true, EFFECT_RAIN, 0, 0, 1, 0xFFFFFF);
  EXPECT_EQ(below->count, 5);
}

TEST_F(ParticleEffect, ClearEmptiesBothSystems) {
  Effect_Create(true, EFFECT_STAR, 0, 0, 0, 0);
  Effect_Create(false, EFFECT_SPARK, 0, 0, 2, 0);
  // Read before the clear, which also proves that the system below had something to lose.
  EXPECT_EQ(ParticleSystem_Get(Effect_System(true))->particles[0].size, 0.4f);
  Effect_Clear();
  EXPECT_EQ(Particle_Count(Effect_System(true)), 0);
  EXPECT_EQ(Particle_Count(Effect_System(false)), 0);
}

}  // namespace

}  // namespace particle_effect_test
