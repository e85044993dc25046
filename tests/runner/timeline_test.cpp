/*
 * Exercises the timeline table, the sorted moment lists and the stepping of an instance along
 * them. The stepping tests define object 0, build a timeline whose events all run the native
 * kMoment routine, and place one instance on it with Runner. Steps then advances the timelines and
 * reads from the shared trace which moments ran. The last test takes its timelines from a built
 * game file instead, and checks that a damaged one is refused.
 */
#include "runner/timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_file_support.h"
#include "gamebuild.h"
#include "runner_test_support.h"

namespace timeline_test {

using namespace runner_test;

namespace {

std::vector<int32_t> Times(const CTimeLine* tl) {
  return std::vector<int32_t>(tl->times, tl->times + tl->momentCount);
}

class TimeLines : public RunnerTest {
 protected:
  // A timeline with moments at the given times, each noting the moment it runs.
  static int32_t MakeTimeLine(std::vector<int32_t> times) {
    // The times are appended as given, so callers list them in ascending order, as the look-ups by
    // position need.
    int32_t index = TimeLine_Add();
    for (int32_t t : times) {
      CEvent* ev = CEvent_New(-1);
      ev->code = Code(kMoment);
      // An action is one number that holds either an event pointer, as here, or a script
      // reference, which is odd: script 7 is stored as 2 * 7 + 1 = 15.
      TimeLine_AppendMoment(TimeLine_Get(index), t, (TimeLineAction)ev);
    }
    return index;
  }

  // Position and previous position start equal, so the first step sees no jump. The instance id is
  // fixed, which allows one runner per test.
  CInstance* Runner(int32_t timeline, float position, float speed, bool loops) {
    CInstance* i = Place(0, 100001);
    InstancePathState* s = CInstance_GetPathState(i);
    s->timelineIndex = timeline;
    s->timelinePosition = position;
    s->timelinePrevious = position;
    s->timelineSpeed = speed;
    i->flags |= INSTFLAG_TIMELINE_RUNNING | (loops ? INSTFLAG_TIMELINE_LOOPS : 0);
    return i;
  }

  // The moment times performed by each of n steps.
  static std::vector<std::string> Steps(int n) {
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) {
      // Cleared before each step so that a line holds one step's moments; a step that performs
      // none leaves an empty string.
      Trace().clear();
      TimeLines_Step();
      std::string line;
      // Takes what stands between the first colon and the next space, which is the moment's time:
      // "ev=100000:7 self=100001" gives "7,".
      for (const std::string& t : Trace()) line += t.substr(t.find(':') + 1, t.find(' ', t.find(':')) - t.find(':') - 1) + ",";
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(TimeLines, MomentLookupsAndEdits) {
  CTimeLine* tl = TimeLine_Get(MakeTimeLine({0, 10}));
  // For the times 0 and 10, first is the index of the earliest moment at or after pos, and last
  // that of the latest at or before it. At 0.5 these are 1 and 0: first above last means that no
  // moment lies exactly there. Past the end first is the count, 2, and before the start last is
  // -1.
  struct {
    double pos;
    int32_t first, last;
  } cases[] = {{-1, 0, -1}, {-0.5, 0, -1}, {0, 0, 0}, {0.5, 1, 0}, {9.9, 1, 0}, {10, 1, 1}, {10.5, 2, 1}};
  for (auto& c : cases) {
    EXPECT_EQ(TimeLine_FirstMomentFrom(tl, c.pos), c.first) << c.pos;
    EXPECT_EQ(TimeLine_LastMomentUpTo(tl, c.pos), c.last) << c.pos;
  }
  TimeLine_InsertScriptMoment(tl, 5, 7);
  TimeLine_InsertScriptMoment(tl, -3, 8);
  EXPECT_EQ(Times(tl), (std::vector<int32_t>{-3, 0, 5, 10}));
  EXPECT_EQ(TimeLine_GetMomentAction(tl, 2), (TimeLineAction)(2 * 7 + 1));
  // The arguments are a time and a script, not an index. Time 0 is at index 1 by now, since the
  // moment at -3 went in before it.
  TimeLine_SetMomentScript(tl, 0, 4);  // frees the event it replaces
  EXPECT_EQ(TimeLineAction_Script(TimeLine_GetMomentAction(tl, 1)), 4);
  // Deleting also goes by time: nothing lies at 15, so all four moments stay.
  TimeLine_DeleteMoment(tl, 15);
  EXPECT_EQ(TimeLine_GetMomentCount(tl), 4);
  TimeLine_DeleteMoment(tl, 10);
  TimeLine_DeleteMoment(tl, 0);
  EXPECT_EQ(Times(tl), (std::vector<int32_t>{-3, 5}));
  EXPECT_EQ(TimeLine_FindMoment(tl, 5), 1);
  // Indices out of range answer 0 for both the time and the action, so a 0 time alone does not
  // prove that a moment exists.
  EXPECT_EQ(TimeLine_GetMomentTime(tl, 9), 0);
  EXPECT_EQ(TimeLine_GetMomentAction(tl, -1), 0u);
  tl->ClearMoments();  // script references only: nothing to destroy
  EXPECT_EQ(TimeLine_GetMomentCount(tl), 0);
  EXPECT_EQ(TimeLine_FirstMomentFrom(tl, 3), 0);
}

// A script added at a step that has a moment joins it; setting or deleting the moment drops
// what joined it.
TEST_F(TimeLines, ScriptsAddedAtOneStepJoinItsMoment) {
  CTimeLine* tl = TimeLine_Get(MakeTimeLine({2}));
  const int32_t kA = 100000, kB = 100001;
  // Size is the moment count after each call: a new step raises it, as 1 and 5 do at first, while
  // a step already present keeps it. Step 2 holds the event from MakeTimeLine.
  struct {
    int32_t step, script, size;
  } adds[] = {{1, kA, 2}, {1, kB, 2}, {2, kA, 2}, {5, kA, 3}, {5, kB, 3}};
  for (const auto& a : adds) {
    TimeLine_AddMomentScript(tl, a.step, a.script);
    EXPECT_EQ(TimeLine_GetMomentCount(tl), a.size) << a.step;
  }
  EXPECT_EQ(Times(tl), (std::vector<int32_t>{1, 2, 5}));
  // The scripts of one moment in the order they run, with -1 standing for an event.
  auto scripts = [&](int32_t moment) {
    std::vector<int32_t> out;
    for (int32_t k = 0; k < TimeLine_GetMomentActionCount(tl, moment); ++k) {
      TimeLineAction action = TimeLine_GetMomentActionAt(tl, moment, k);
      out.push_back(TimeLineAction_IsScript(action) ? TimeLineAction_Script(action) : -1);
    }
    return out;
  };
  EXPECT_EQ(scripts(0), (std::vector<int32_t>{kA, kB}));
  EXPECT_EQ(scripts(1), (std::vector<int32_t>{-1, kA}));  // the loaded event runs first
  EXPECT_EQ(scripts(2), (std::vector<int32_t>{kA, kB}));
  EXPECT_EQ(TimeLine_GetMomentActionAt(tl, 0, 2), 0u);
  EXPECT_EQ(TimeLine_GetMomentActionCount(tl, 3), 0);
  // Replaces the whole moment, so both the event and the script that had joined it are gone.
  TimeLine_SetMomentScript(tl, 2, kB);
  EXPECT_EQ(scripts(1), (std::vector<int32_t>{kB}));
  TimeLine_DeleteMoment(tl, 1);
  EXPECT_EQ(Times(tl), (std::vector<int32_t>{2, 5}));
  // The moment at 5 has moved from index 2 to 1, and the scripts that joined it must move along.
  EXPECT_EQ(scripts(1), (std::vector<int32_t>{kA, kB}));
  TimeLine_DeleteMoment(tl, 5);
  EXPECT_EQ(Times(tl), (std::vector<int32_t>{2}));
  TimeLine_AddMomentScript(tl, 5, kB);  // a fresh moment: nothing of the deleted one's
  EXPECT_EQ(scripts(1), (std::vector<int32_t>{kB}));
  // Gives a moment a joined script again, so that ClearMoments has more than single actions to
  // drop.
  TimeLine_AddMomentScript(tl, 2, kA);
  tl->ClearMoments();
  EXPECT_EQ(TimeLine_GetMomentCount(tl), 0);
}

TEST_F(TimeLines, TableNamesAndStableIndicesAfterDelete) {
  MakeTimeLine({});
  MakeTimeLine({});
  MakeTimeLine({});
  EXPECT_EQ(TimeLine_Add(), 3);
  EXPECT_STREQ(TimeLine_GetName(3), "__newtimeline3");
  // Deleting leaves an empty slot instead of moving the later timelines down, since indices are
  // held elsewhere, as in an instance's timelineIndex. Four slots therefore remain with three
  // live, and index 3 keeps its name.
  EXPECT_TRUE(TimeLine_Delete(1));
  EXPECT_FALSE(TimeLine_Delete(1));
  EXPECT_FALSE(TimeLine_Delete(9));
  EXPECT_EQ(TimeLine_Count(), 4);
  EXPECT_EQ(TimeLine_CountLive(), 3);
  EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
  EXPECT_EQ(TimeLine_FindByName("__newtimeline3"), 3);
  EXPECT_EQ(TimeLine_FindByName("__newtimeline1"), -1);
  EXPECT_EQ(TimeLine_Get(-1), nullptr);
  EXPECT_TRUE(TimeLine_Prepare());
}

TEST_F(TimeLines, MomentsFireForwardsWithTheRecordOfTheMoment) {
  Def(0);
  int32_t index = MakeTimeLine({0, 2, 3, 7});
  Runner(index, 0, 1, false);
  // Forwards, a step from p performs the moments in [p, p + v). The one at 2 thus runs in the
  // third step, from 2 to 3, and not in the second, which only arrives there.
  EXPECT_EQ(Steps(5), (std::vector<std::string>{"0,", "", "2,", "3,", ""}));
  Trace().clear();
  TimeLine_PerformMoment(nullptr, nullptr, index, 3);
  ASSERT_EQ(Trace().size(), 1u);
  // While a moment runs, the event record holds the timeline's index as object and the moment's
  // time as number: moment 3 lies at time 7.
  EXPECT_EQ(Trace()[0], "moment obj=" + std::to_string(index) + " ev=100000:7 self=-1");
}

TEST_F(TimeLines, FastForwardPerformsEveryPassedMomentInOrder) {
  Def(0);
  Runner(MakeTimeLine({0, 2, 3, 7}), 0, 4, false);
  // The first step covers 0 up to but not including 4, the second 4 up to 8. Without looping
  // nothing is left for the third.
  EXPECT_EQ(Steps(3), (std::vector<std::string>{"0,2,3,", "7,", ""}));
}

TEST_F(TimeLines, BackwardsNewestFirstAndLoopingWraps) {
  Def(0);
  Runner(MakeTimeLine({0, 2, 3, 7}), 7, -2, true);
  // A step from p performs the moments in (p + v, p]: 7 -> 5 -> 3 -> 1 -> -1, which wraps to 7.
  EXPECT_EQ(Steps(6), (std::vector<std::string>{"7,", "", "3,2,", "0,", "7,", ""}));
}

TEST_F(TimeLines, LoopingForwardRestartsAfterTheLastMoment) {
  Def(0);
  CInstance* i = Runner(MakeTimeLine({0, 2}), 0, 1, true);
  // The third step goes from 2 to 3, past the last moment, and puts the position back to 0. Two
  // more steps then bring it to 2, where the moment has not run again yet.
  EXPECT_EQ(Steps(5), (std::vector<std::string>{"0,", "", "2,", "0,", ""}));
  EXPECT_FLOAT_EQ(i->pathState->timelinePosition, 2.0f);
}

TEST_F(TimeLines, StoppedTimelinePerformsMomentsJumpedOver) {
  Def(0);
  CInstance* i = Runner(MakeTimeLine({0, 2, 3, 7}), 0, 0, false);
  // The position was moved from 1 to 5 by hand at speed 0. The step performs what lies between and
  // catches the previous position up, so the second step finds nothing.
  i->pathState->timelinePrevious = 1;
  i->pathState->timelinePosition = 5;
  EXPECT_EQ(Steps(2), (std::vector<std::string>{"2,3,", ""}));
}

TEST_F(TimeLines, BuiltTimelinesLoadWithTheirMomentsAndCode) {
  const char* source = R"(
.game name=timelines
.timeline tl_intro
.moment 0
    exit.i
.moment 30
    exit.i
.timeline tl_empty
.room rm
)";
  gamebuild::Output out;
  std::string error;
  ASSERT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  game_file_test::LoadedGame game(out.game);
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  ASSERT_EQ(TimeLine_Count(), 2);
  EXPECT_STREQ(TimeLine_GetName(0), "tl_intro");
  EXPECT_EQ(TimeLine_FindByName("tl_empty"), 1);
  CTimeLine* tl = TimeLine_Get(0);
  EXPECT_EQ(Times(tl), (std::vector<int32_t>{0, 30}));
  CEvent* ev = TimeLineAction_Event(TimeLine_GetMomentAction(tl, 1));
  ASSERT_NE(ev, nullptr);
  ASSERT_NE(ev->code, nullptr);
  // The two moments are the only code in this game, so the second one's code has index 1.
  EXPECT_EQ(ev->code->m_index, 1);
  EXPECT_EQ(TimeLine_GetMomentCount(TimeLine_Get(1)), 0);

  // A moment count past the end of the file fails the load cleanly.
  std::vector<uint8_t> bad = out.game;
  // Walks the chunks: eight bytes of file header, then for each chunk a four-byte name, a
  // four-byte length and the body.
  for (size_t p = 8; p + 8 <= bad.size();) {
    uint32_t length;
    memcpy(&length, bad.data() + p + 4, 4);
    if (memcmp(bad.data() + p, "TMLN", 4) == 0) {
      uint32_t entry;
      // The body starts with the number of timelines, followed by their offsets from the start of
      // the file. The first entry's moment count is its second word.
      memcpy(&entry, bad.data() + p + 12, 4);
      uint32_t huge = 0x10000000;
      memcpy(bad.data() + entry + 4, &huge, 4);
    }
    // The length leaves out the chunk's own eight-byte header, so that is added to reach the next
    // one.
    p += 8 + length;
  }
  game_file_test::LoadedGame damaged(bad);
  EXPECT_FALSE(damaged.Loaded());
  g_RunRoom = nullptr;
}

}  // namespace

}  // namespace timeline_test
