// Start-up steps run once, in order, before anything else of the process.
#include "platform/static_init.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(StaticInitTest, GameClockStartsInRealTime) {
  StaticInit_Run();
  EXPECT_EQ(g_GameClock.fixedFps, 0.0);
  EXPECT_EQ(g_GameClock.lastTick, 0);
  EXPECT_FALSE(g_GameClock.paused);

  GameClock_SetFps(&g_GameClock, 30.0);
  StaticInit_Run();  // a second run changes nothing
  EXPECT_EQ(g_GameClock.fixedFps, 30.0);
  GameClock_SetFps(&g_GameClock, 0.0);
}

}  // namespace
