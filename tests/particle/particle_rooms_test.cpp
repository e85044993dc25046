// Particle systems across rooms in a new-format game played by the real loader and room
// switch: layers kept by name, managed layers by depth, systems that go with their room,
// the pending depth pass, re-attachment by a clear, and the effects cleared on entry.
#include <gtest/gtest.h>

#include <string>

#include "app/game_loop.h"
#include "layer/layer.h"
#include "particle/particle.h"
#include "particle/particle_effect.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "runner/game_run_support.h"
#include "runner/particle_hooks.h"

namespace {

const char kRooms[] = R"(.game name=rooms format=2 speed=0
.object obj
.room first width=320 height=240
.layer Other kind=instances depth=40
.layer Fx kind=instances depth=30
.layer Main kind=instances depth=0
.instance obj x=0 y=0
.room second width=320 height=240
.layer fx kind=instances depth=20
.layer Main kind=instances depth=0
)";

class ParticleRooms : public game_run_test::GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    ParticleModule_Init();
    Particle_InstallRunnerHooks();
  }
  void TearDown() override {
    GameRun::TearDown();
    Runner_SetParticleHooks({});
    ParticleModule_Init();
  }
  static CLayer* LayerOf(int32_t ps) { return Layer_FindById(g_RunRoom, ParticleSystem_GetLayer(ps)); }
  static void GoTo(int32_t room) {
    g_PendingRoom = -1;
    SwitchRoom(room);
  }
};

TEST_F(ParticleRooms, SystemsComeBackOnTheirLayerByNameOrAtTheirDepth) {
  ASSERT_TRUE(Load(kRooms));
  Run_Start();
  const int32_t onFx = ParticleSystem_Create(-1, true);
  EXPECT_EQ(LayerOf(onFx)->depth, 0);
  EXPECT_TRUE(LayerOf(onFx)->managed);
  ParticleSystem_SetLayer(onFx, Layer_FindByName(g_RunRoom, "Fx")->id);
  EXPECT_STREQ(LayerOf(onFx)->name, "Fx");
  EXPECT_EQ(ParticleSystem_Get(onFx)->depth, 30);
  const int32_t atDepth = ParticleSystem_Create(-1, true);
  ParticleSystem_SetDepth(atDepth, 7);
  EXPECT_EQ(LayerOf(atDepth)->depth, 0);  // moved by the pending pass only
  ProcessPendingInstanceOps();
  EXPECT_EQ(LayerOf(atDepth)->depth, 7);
  const int32_t other = ParticleSystem_Create(Layer_FindByName(g_RunRoom, "Other")->id, true);
  const int32_t local = ParticleSystem_Create(Layer_FindByName(g_RunRoom, "Fx")->id, false);
  EXPECT_EQ(ParticleSystem_Get(local)->depth, 30);
  EXPECT_EQ(ParticleSystem_Create(12345, true), -1);

  GoTo(1);
  EXPECT_FALSE(ParticleSystem_Exists(local));
  ASSERT_NE(LayerOf(onFx), nullptr);
  EXPECT_STREQ(LayerOf(onFx)->name, "fx");
  EXPECT_EQ(LayerOf(onFx)->depth, 20);
  EXPECT_TRUE(LayerOf(atDepth)->managed);
  EXPECT_EQ(LayerOf(atDepth)->depth, 7);
  // A layer of that name is made for it at its depth.
  EXPECT_STREQ(LayerOf(other)->name, "Other");
  EXPECT_EQ(LayerOf(other)->depth, 40);
  EXPECT_EQ(ParticleSystem_Count(), 3);

  // A clear moves the system to depth 0 unless it is there already.
  ParticleSystem_Clear(onFx, true);
  EXPECT_EQ(LayerOf(onFx)->depth, 0);
  const int32_t element = ParticleSystem_Get(onFx)->elementId;
  ParticleSystem_Clear(onFx, true);
  EXPECT_EQ(ParticleSystem_Get(onFx)->elementId, element);
  // Destroyed, it leaves no element behind.
  ParticleSystem_Destroy(atDepth);
  for (CLayer* l = g_RunRoom->firstLayer; l; l = l->next) EXPECT_NE(l->depth, 7);
}

TEST_F(ParticleRooms, EnteringARoomClearsTheEffects) {
  ASSERT_TRUE(Load(kRooms));
  Run_Start();
  Effect_Create(false, EFFECT_FIREWORK, 10, 10, 0, 0xFFFFFF);
  Effect_Create(true, EFFECT_RING, 10, 10, 0, 0xFFFFFF);
  EXPECT_EQ(Particle_Count(Effect_System(false)), 75);
  ProcessPendingInstanceOps();
  EXPECT_EQ(LayerOf(Effect_System(true))->depth, 50);
  EXPECT_EQ(LayerOf(Effect_System(false))->depth, -15000);
  GoTo(1);
  EXPECT_EQ(Particle_Count(Effect_System(false)), 0);
  EXPECT_EQ(Particle_Count(Effect_System(true)), 0);
  EXPECT_EQ(LayerOf(Effect_System(false))->depth, -15000);
}

TEST_F(ParticleRooms, TheFrameUpdatesSystemsWithAutomaticUpdateOn) {
  ASSERT_TRUE(Load(kRooms));
  Run_Start();
  const int32_t on = ParticleSystem_Create(-1, true), off = ParticleSystem_Create(-1, true);
  const int32_t t = ParticleType_Create();
  Particle_Create(on, t, 1, 0, 0);
  Particle_Create(off, t, 1, 0, 0);
  ParticleSystem_SetAutoUpdate(off, false);
  Frames(2);
  EXPECT_EQ(ParticleSystem_Get(on)->particles[0].age, 2);
  EXPECT_EQ(ParticleSystem_Get(off)->particles[0].age, 0);
}

}  // namespace
