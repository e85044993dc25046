// Start-up steps run once, in order, before anything else of the process.
#include "platform/static_init.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/random.h"

namespace {

// Exits with 0, else 1 when the clock did not start in real time, 2 when a second run changed it.
void ClockAfterStartUp() {
  StaticInit_Run();
  if (g_GameClock.fixedFps != 0.0 || g_GameClock.lastTick != 0 || g_GameClock.paused) exit(1);
  GameClock_SetFps(&g_GameClock, 30.0);
  StaticInit_Run();  // a second run changes nothing
  exit(g_GameClock.fixedFps == 30.0 ? 0 : 2);
}

TEST(StaticInitDeathTest, GameClockStartsInRealTime) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: earlier tests ran the clock
  EXPECT_EXIT(ClockAfterStartUp(), ::testing::ExitedWithCode(0), "");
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
