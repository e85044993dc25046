// The profiler's call tree, its figures for the debugger and its report file, on a clock the
// tests move by hand.
#include "value/profiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

using TestSupport::FakeClockScope;

// Moves the fake clock forward, so the times the tests expect are sums of these steps: two spans
// of 10 and 20 give exactly 30.
void Advance(int64_t micros) { FakeClockScope::Now() += micros; }

// A marker pair around micros of work.
void Work(Profiler* p, int32_t kind, int32_t id, int64_t micros) {
  Profiler_Begin(p, kind, id);
  Advance(micros);
  Profiler_End(p);
}

// Each test gets its own profiler with no report path and an interval of 0. The tests that need a
// report call Profiler_Create again on the same p, and TearDown destroys whichever set-up is the
// last.
class ProfilerTest : public ::testing::Test {
 protected:
  void SetUp() override { Profiler_Create(&p, nullptr, 0, true); }
  void TearDown() override { Profiler_Destroy(&p); }
  // Enabled, one frame started (the debugger switched the profiler on).
  void StartFrame() {
    Profiler_SetEnabled(&p, true);
    Profiler_BeginFrame(&p);
  }
  // Walks the parent's sibling list by node index, which a negative index ends. The result points
  // into p.nodes, so it is used only once the frame is over and no marker can add a node.
  const ProfileNode* Child(int32_t parent, uint32_t key) {
    for (int32_t n = p.nodes[parent].firstChild; n >= 0; n = p.nodes[n].nextSibling)
      if (p.nodes[n].key == key) return &p.nodes[n];
    return nullptr;
  }

  // Declared before p, so the clock is faked before the profiler is constructed and stays so until
  // p is gone.
  FakeClockScope clock;
  Profiler p;
};

// The kind sits in the top four bits and the id in the low 28, so an id must be from 0 to 2^28 - 1
// or it would run into the kind.
uint32_t Key(int32_t kind, int32_t id) { return (uint32_t)kind << 28 | (uint32_t)id; }

TEST_F(ProfilerTest, OneKeyUnderOneParentIsOneNodeAndUnderTwoParentsTwo) {
  StartFrame();
  // Stays open across the two calls of Work, which puts built-in 3 beneath code 7 instead of the
  // root.
  Profiler_Begin(&p, PROFILE_CODE, 7);
  Work(&p, PROFILE_BUILTIN, 3, 10);
  Work(&p, PROFILE_BUILTIN, 3, 20);
  Profiler_End(&p);
  Profiler_Begin(&p, PROFILE_CODE, 8);
  Work(&p, PROFILE_BUILTIN, 3, 5);
  Profiler_End(&p);
  Profiler_EndFrame(&p);
  ASSERT_EQ(p.nodes.size(), 5u);  // the root, two codes, the built-in under each
  const ProfileNode* code7 = Child(0, Key(PROFILE_CODE, 7));
  ASSERT_NE(code7, nullptr);
  // Turns the pointer back into an index, since Child takes its parent by index.
  const ProfileNode* under7 = Child((int32_t)(code7 - p.nodes.data()), Key(PROFILE_BUILTIN, 3));
  ASSERT_NE(under7, nullptr);
  EXPECT_EQ(under7->calls, 2u);
  EXPECT_EQ(under7->totalTime, 30u);
  // A parent's time includes its children's: code 7 spends nothing of its own, so its 30 is the 10
  // + 20 spent below it.
  EXPECT_EQ(code7->totalTime, 30u);
  EXPECT_EQ(p.current, 0);
}

TEST_F(ProfilerTest, ElevenNestedMarkersKeepTheOuterOnes) {
  StartFrame();
  for (int32_t depth = 0; depth < 11; ++depth) {
    Profiler_Begin(&p, PROFILE_CODE, depth);
    // One microsecond passes after each begin and none between the ends, so depth 0 is open for
    // 11, depth 1 for 10 and depth 10 for 1.
    Advance(1);
  }
  for (int32_t depth = 0; depth < 11; ++depth) Profiler_End(&p);
  ASSERT_EQ(p.nodes.size(), 12u);
  int32_t node = 0;
  for (int32_t depth = 0; depth < 11; ++depth) {
    // Every level has a single child, so following firstChild alone retraces the nest from the
    // root.
    node = p.nodes[node].firstChild;
    ASSERT_GE(node, 0);
    EXPECT_EQ(p.nodes[node].key, Key(PROFILE_CODE, depth));
    EXPECT_EQ(p.nodes[node].calls, 1u);
    EXPECT_EQ(p.nodes[node].totalTime, (uint64_t)(11 - depth)) << "depth " << depth;
  }
}

TEST_F(ProfilerTest, AnEndWithoutABeginChangesNothing) {
  StartFrame();
  // One surplus end comes before any marker and one after a closed pair, so both ways of meeting
  // an empty marker stack are covered.
  Profiler_End(&p);
  Work(&p, PROFILE_STAGE, PROFILE_DRAW_ROOM, 4);
  Profiler_End(&p);
  ASSERT_EQ(p.nodes.size(), 2u);
  EXPECT_EQ(p.nodes[1].calls, 1u);
  EXPECT_EQ(p.current, 0);
  EXPECT_TRUE(p.markers.empty());
}

TEST_F(ProfilerTest, DebuggerDataIsOneZeroWithoutFramesAndInsideAFrame) {
  std::vector<uint32_t> words;
  Profiler_WriteForDebugger(&p, &words);
  EXPECT_EQ(words, std::vector<uint32_t>{0});
  StartFrame();
  Profiler_EndFrame(&p);
  // One frame is complete by now, but the open one must still hold the data back.
  Profiler_BeginFrame(&p);
  words.clear();
  Profiler_WriteForDebugger(&p, &words);
  EXPECT_EQ(words, std::vector<uint32_t>{0});
}

TEST_F(ProfilerTest, DebuggerDataCountsFramesAndNodesThenStartsAfresh) {
  StartFrame();
  Work(&p, PROFILE_BUILTIN, 12, 1500);
  // Spent outside any marker: the frame lasts 1500 + 500 = 2000 microseconds, or 2 ms, while the
  // built-in keeps its 1500.
  Advance(500);
  Profiler_EndFrame(&p);
  std::vector<uint32_t> words;
  Profiler_WriteForDebugger(&p, &words);
  float frameMs;
  // Word 1 carries the bits of a float, so they are copied instead of converted as a number.
  memcpy(&frameMs, &words[1], 4);
  // The node part starts at word 4. The root has no calls or time and names node 1 as its first
  // child; 0xFFFFFFFF stands for no child or no sibling.
  const std::vector<uint32_t> nodes(words.begin() + 4, words.end());
  EXPECT_EQ(words[0], 1u);
  EXPECT_FLOAT_EQ(frameMs, 2.0f);
  // n, then per node: key as id + kind x 100000, calls, time, first child, next sibling;
  // then no samples (a newer-format game).
  EXPECT_EQ(nodes, (std::vector<uint32_t>{2, 0, 0, 0, 1, 0xFFFFFFFF, 12, 1, 1500, 0xFFFFFFFF, 0xFFFFFFFF, 0}));
  words.clear();
  Profiler_WriteForDebugger(&p, &words);
  EXPECT_EQ(words, std::vector<uint32_t>{0});
  // Writing the data empties the tree down to its root, so the next read covers new frames only.
  EXPECT_EQ(p.nodes.size(), 1u);
}

TEST_F(ProfilerTest, AFramesOverheadIsHandedToThePacingOnce) {
  StartFrame();
  Work(&p, PROFILE_BUILTIN, 1, 10);
  // Must come before the end of the frame, which is when the overhead is made ready to be taken.
  p.overhead += 40;  // as if the begin markers had taken 40 us
  Profiler_EndFrame(&p);
  EXPECT_EQ(Profiler_TakeOverhead(&p), 40);
  EXPECT_EQ(Profiler_TakeOverhead(&p), 0) << "taken once";
  Profiler_BeginFrame(&p);
  EXPECT_EQ(p.overhead, 0) << "a new frame counts afresh";
  Profiler_SetPaused(&p, true);
  Profiler_EndFrame(&p);
  EXPECT_EQ(Profiler_TakeOverhead(&p), 0) << "a paused frame hands nothing";
}

TEST_F(ProfilerTest, PausingOrDisablingClearsTheActiveFlag) {
  // The active flag goes with the global profiler, not with the fixture's p, so this test creates
  // and destroys g_Profiler itself.
  Profiler_Create(&g_Profiler, nullptr, 0, true);
  Profiler_SetEnabled(&g_Profiler, true);
  Profiler_BeginFrame(&g_Profiler);
  EXPECT_TRUE(g_ProfilerActive);
  Profiler_SetPaused(&g_Profiler, true);
  EXPECT_FALSE(g_ProfilerActive);
  Profiler_SetPaused(&g_Profiler, false);
  // The flag is expected again only after a new frame has begun, not straight after the pause is
  // lifted.
  Profiler_BeginFrame(&g_Profiler);
  EXPECT_TRUE(g_ProfilerActive);
  Profiler_SetEnabled(&g_Profiler, false);
  EXPECT_FALSE(g_ProfilerActive);
  Profiler_Destroy(&g_Profiler);
}

// A report file's place.
struct DumpRun {
  // Declared before path, whose initializer calls dir.Join.
  TestSupport::TempDir dir;
  std::string path = dir.Join("profile.txt");
};

TEST_F(ProfilerTest, TheReportMergesOneKeyUnderTwoParents) {
  DumpRun run;
  // With a report path the frames are recorded without Profiler_SetEnabled.
  Profiler_Create(&p, run.path.c_str(), 0, true);
  for (int frame = 0; frame < 2; ++frame) {
    Profiler_BeginFrame(&p);
    for (int32_t parent : {7, 8}) {
      Profiler_Begin(&p, PROFILE_CODE, parent);
      // Runs twice a frame for two frames: 4 calls and 4 ms in all, hence 2.0 ms a frame, 1.0 ms a
      // call and 2.0 calls a frame.
      Work(&p, PROFILE_STAGE, PROFILE_SOUND_TICK, 1000);
      Profiler_End(&p);
    }
    Profiler_EndFrame(&p);
  }
  Advance(60 * 1000000);
  EXPECT_EQ(TestSupport::ReadTextFile(run.path), "") << "interval 0 writes only at the end";
  Profiler_Dump(&p);
  std::istringstream report(TestSupport::ReadTextFile(run.path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1].substr(0, 12), "Frame Count:");
  // The label is padded to 30 characters, and a space and the count follow.
  EXPECT_EQ(lines[1].substr(30), " 2");
  EXPECT_EQ(lines[5], "");
  char heading[200];
  snprintf(heading, sizeof heading, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
  EXPECT_EQ(lines[6], heading);
  char tick[200];
  snprintf(tick, sizeof tick, "%-50s %-12.3f %-12.3f %.3f", "[SoundTick]", 2.0, 1.0, 2.0);
  EXPECT_EQ(lines[7], tick) << "the stage under both codes is one line, the largest first";
  EXPECT_EQ(lines.size(), 10u);  // and the two codes
}

TEST_F(ProfilerTest, AnIntervalWritesTheReportOnceItHasPassed) {
  DumpRun run;
  Profiler_Create(&p, run.path.c_str(), 1, true);
  Profiler_BeginFrame(&p);
  Profiler_EndFrame(&p);  // the first frame sets the reference
  Advance(1000000);
  Profiler_BeginFrame(&p);
  Profiler_EndFrame(&p);
  EXPECT_EQ(TestSupport::ReadTextFile(run.path), "") << "exactly one interval is not past it";
  // Brings the time since the reference to 1000001 microseconds, the first value past the interval
  // of one second.
  Advance(1);
  Profiler_BeginFrame(&p);
  Profiler_EndFrame(&p);
  char count[64];
  // The count is 3 because the frames that wrote no report are counted too.
  snprintf(count, sizeof count, "%-30s %d\n", "Frame Count:", 3);
  EXPECT_NE(TestSupport::ReadTextFile(run.path).find(count), std::string::npos);
}

}  // namespace
