// Start-up steps run once, in order, before anything else of the process.
#include "platform/static_init.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/random.h"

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

void DrawAfterStartUp() {
  Random_Seed(777);  // whatever state came before
  StaticInit_Run();
  uint32_t first = Random_Next();
  Random_Seed(0);
  exit(Random_GetSeed() == 0 && first == Random_Next() ? 0 : 1);
}

TEST(StaticInitDeathTest, RandomGeneratorStartsFromSeedZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where start-up has not run
  EXPECT_EXIT(DrawAfterStartUp(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
