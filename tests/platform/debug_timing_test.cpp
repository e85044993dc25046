// Timing bars: the limit of a frame's bars, the open-bar stack and an End with nothing open.
#include "platform/debug_timing.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_clock.h"

namespace debug_timing_test {

namespace {

int64_t& s_Now = TestSupport::FakeClockScope::Now();

struct DebugTimingTest : ::testing::Test {
  void TearDown() override { DebugTiming_SetStarted(false); }
  TestSupport::FakeClockScope m_Clock;
};

TEST_F(DebugTimingTest, AFrameKeeps1024BarsWithTotalAndDropsTheRest) {
  DebugTiming_StartFrame();
  static const char* kName = "bar";
  for (int i = 0; i < 1100; ++i) {
    s_Now += 1;
    DebugTiming_Begin(0xFF00FF00u, kName);
  }
  const DebugTimingFrame& f = DebugTiming_Frame();
  ASSERT_EQ(f.count, kDebugTimingMaxBars);
  EXPECT_STREQ(f.bars[0].name, "Total");
  EXPECT_EQ(f.bars[0].colour, kDebugTimingTotalColour);
  EXPECT_EQ(f.bars[1023].start, 1023);  // the 1,023rd Begin; the 77 after it left no bar
  EXPECT_EQ(f.depth, kDebugTimingMaxBars);
  s_Now = 5000;
  DebugTiming_End();  // closes the latest bar kept
  EXPECT_EQ(f.bars[1023].end, 5000);
  EXPECT_EQ(f.bars[1022].end, f.bars[1022].start);
}

TEST_F(DebugTimingTest, EndWithoutAnOpenBarDoesNothing) {
  DebugTiming_StartFrame();
  s_Now = 100;
  DebugTiming_End();
  s_Now = 200;
  DebugTiming_End();
  DebugTiming_End();
  const DebugTimingFrame& f = DebugTiming_Frame();
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.depth, 0);
  EXPECT_EQ(f.bars[0].end, 100);
}

TEST_F(DebugTimingTest, NestedBarsCloseInnermostFirstAndABeginOutsideAFrameStartsOne) {
  DebugTiming_SetStarted(false);
  s_Now = 10;
  DebugTiming_Begin(1, "outer");  // starts the frame: "Total" first
  s_Now = 20;
  {
    DebugTimingScope inner(2, "inner");
    s_Now = 30;
  }
  s_Now = 40;
  DebugTiming_End();
  const DebugTimingFrame& f = DebugTiming_Frame();
  ASSERT_EQ(f.count, 3);
  EXPECT_EQ(f.frameStart, 10);
  EXPECT_EQ(std::string(f.bars[1].name) + "/" + f.bars[2].name, "outer/inner");
  EXPECT_EQ(f.bars[2].start, 20);
  EXPECT_EQ(f.bars[2].end, 30);
  EXPECT_EQ(f.bars[1].end, 40);
  EXPECT_EQ(f.depth, 1);  // "Total" is still open
}

}  // namespace

}  // namespace debug_timing_test
