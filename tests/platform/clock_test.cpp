#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A clock the test drives: every reading moves it on by one microsecond so spinning ends.
int64_t s_Now = 0;
int s_SystemSleeps = 0;
int64_t FakeRead() { return s_Now++; }
void FakeSleep(int64_t micros) {
  ++s_SystemSleeps;
  s_Now += micros + 50;  // sleeps overshoot a little
}
const TimingSource kFake = {FakeRead, FakeSleep};

struct ClockTest : ::testing::Test {
  void SetUp() override {
    s_Now = 1000000;
    s_SystemSleeps = 0;
    Timing_SetSourceForTest(&kFake);
    Timing_Init();
  }
  void TearDown() override { Timing_SetSourceForTest(nullptr); }
};

TEST_F(ClockTest, FixedSpeedAdvancesOneFrameTimePerTick) {
  GameClock clock;
  GameClock_SetFps(&clock, 60.0);
  int64_t start = clock.lastTick;
  for (int i = 1; i <= 3; ++i) {
    s_Now += 12345;  // real time does not matter
    GameClock_Tick(&clock);
    EXPECT_EQ(clock.lastFrameTime, 16666);
    EXPECT_EQ(clock.lastTick, start + 16666 * i);
  }
  EXPECT_EQ(GameClock_GetFps(&clock), 60.0);
}

// game_set_speed passes any positive real: the clock keeps a speed whose frame time is a
// whole number of microseconds, and reports the speed it keeps.
TEST_F(ClockTest, ExtremeFixedSpeedsAreClampedBeforeTheFrameTime) {
  struct Case {
    double fps;
    double kept;
    int64_t frameTime;
  };
  for (Case c : {Case{1e38, GAMECLOCK_MAX_FPS, 1}, Case{HUGE_VAL, GAMECLOCK_MAX_FPS, 1},
                 Case{1e-38, GAMECLOCK_MIN_FPS, 1000000000}, Case{1e-300, GAMECLOCK_MIN_FPS, 1000000000},
                 Case{NAN, 0.0, 1}}) {
    GameClock clock;
    GameClock_SetFps(&clock, c.fps);
    EXPECT_EQ(clock.fixedFps, c.kept) << c.fps;
    GameClock_Tick(&clock);
    GameClock_Tick(&clock);
    EXPECT_EQ(clock.lastFrameTime, c.frameTime) << c.fps;
    EXPECT_GT(clock.accumulated, 0) << c.fps;
  }
}

TEST_F(ClockTest, RealTimeFollowsTheClock) {
  GameClock clock;
  GameClock_SetFps(&clock, 0.0);
  EXPECT_EQ(clock.lastTick, 0);
  EXPECT_EQ(GameClock_GetFps(&clock), 30.0);  // no tick yet
  GameClock_Tick(&clock);
  int64_t first = clock.lastTick;
  EXPECT_EQ(clock.lastFrameTime, first);  // the first frame time is the whole reading
  s_Now += 20000 - 1;
  GameClock_Tick(&clock);
  EXPECT_EQ(clock.lastFrameTime, 20000);
  EXPECT_DOUBLE_EQ(GameClock_GetFps(&clock), 50.0);
  clock.paused = true;
  int64_t accumulated = clock.accumulated;
  GameClock_Tick(&clock);
  EXPECT_EQ(clock.accumulated, accumulated);
}

TEST_F(ClockTest, PreciseSleepSleepsCoarselyThenSpins) {
  int64_t before = GetTimeMicros();
  int64_t last = SleepMicros(500, true);
  EXPECT_EQ(s_SystemSleeps, 0);  // short waits only spin
  EXPECT_GE(last - before, 500);

  before = GetTimeMicros();
  last = SleepMicros(3500, true);
  EXPECT_EQ(s_SystemSleeps, 3);  // whole milliseconds while more than one remains
  EXPECT_GE(last - before, 3500);
  EXPECT_LT(last - before, 3500 + 200);  // ends within microseconds of the target

  SleepMicros(2000, false);
  EXPECT_EQ(s_SystemSleeps, 4);
}

TEST(Clock, SleepMsSleepsAtLeastTheTime) {
  int64_t before = GetTimeMicros();
  SleepMs(20);
  EXPECT_GE(GetTimeMicros() - before, 20000);
}

}  // namespace
