// The frame loop on a real game: the first room's order, the frame's stages, room changes, the
// end and restart of the game, pacing, and the play-state defaults.
#include "app/game_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "runner/audio_hooks.h"
#include "runner/commands.h"
#include "runner/game_run_support.h"
#include "runner/room.h"
#include "sprite/sprite.h"

namespace game_loop_test {

namespace {

using game_run_test::GameRun;
using Lines = std::vector<std::string>;

// Two rooms; a has every event of the first room's order, b a few of the frame's.
const char kTwoRooms[] = R"(.game name=t format=2 speed=0
.object a
.event precreate
.event create
.event other gamestart
.event other roomstart
.event other roomend
.event other gameend
.event step begin
.event step
.event step end
.event draw
.object b
.event create
.event step
.event step end
.event other roomstart
.room r0
.roomcode
.instance a x=0 y=0 id=100001
.instcode
.instance a x=10 y=0 id=100002
.instcode
.room r1
.instance b x=0 y=0 id=100003
)";

// Each trace line is an event's code name and the id of its self. An instance finishes pre-create,
// create and its own creation code before the next one begins. Game start (Other_2) then runs for
// both, the room's creation code follows with id 0, and room start (Other_4) comes last.
TEST_F(GameRun, FirstRoomOrderThenTheFrameStages) {
  ASSERT_TRUE(Load(kTwoRooms));
  Run_Start();
  EXPECT_EQ(Trace(), (Lines{"Object_a_PreCreate_0 100001", "Object_a_Create_0 100001", "RoomCC_r0_0_Create 100001",
                            "Object_a_PreCreate_0 100002", "Object_a_Create_0 100002", "RoomCC_r0_1_Create 100002",
                            "Object_a_Other_2 100001", "Object_a_Other_2 100002", "Room_r0_Create 0",
                            "Object_a_Other_4 100001", "Object_a_Other_4 100002"}));
  ClearTrace();
  Frames(1);
  // A stage runs for both instances before the next stage begins: begin step (Step_1), step
  // (Step_0), end step (Step_2). Draw visits the two in the opposite order, 100002 first.
  EXPECT_EQ(Trace(), (Lines{"Object_a_Step_1 100001", "Object_a_Step_1 100002", "Object_a_Step_0 100001",
                            "Object_a_Step_0 100002", "Object_a_Step_2 100001", "Object_a_Step_2 100002",
                            "Object_a_Draw_0 100002", "Object_a_Draw_0 100001"}));
  EXPECT_EQ(g_FrameCounter, 1);
}

// The list validator is known to work: each damage to a live room's lists is named.
TEST_F(GameRun, ValidateNamesEachDamageToTheInstanceLists) {
  ASSERT_TRUE(Load(kTwoRooms));
  Run_Start();
  CRoom* room = g_RunRoom;
  ASSERT_EQ(room->activeCount, 2);
  CInstance* first = room->firstActive;
  CInstance* second = first->roomNext;
  // Kept because the depth damage overwrites it and its undo needs the exact value.
  float secondDepth = second->listDepth;
  // One way to break the lists: fault is text the validator's message must contain, and undo must
  // reverse make exactly, since the cases share one live room.
  struct Damage {
    const char* fault;
    std::function<void()> make, undo;
  };
  // The lambdas capture the locals by reference and act only when called in the loop below.
  // Raising activeCount from 2 to 3, for example, makes the two-entry list shorter than its count.
  const Damage damages[] = {
      {"previous link does not point back", [&] { second->roomPrev = nullptr; }, [&] { second->roomPrev = first; }},
      {"active list is shorter than its count", [&] { ++room->activeCount; }, [&] { --room->activeCount; }},
      {"active list is longer than its count", [&] { --room->activeCount; }, [&] { ++room->activeCount; }},
      {"tail is not its last instance", [&] { room->lastActive = first; }, [&] { room->lastActive = second; }},
      {"carries the deactivated-list bit", [&] { first->flags |= INSTFLAG_IN_DEACTIVATED_LIST; },
       [&] { first->flags &= ~INSTFLAG_IN_DEACTIVATED_LIST; }},
      {"out of depth order", [&] { second->listDepth = first->listDepth - 1; },
       [&] { second->listDepth = secondDepth; }},
      {"not the id map's entry", [&] { InstanceMap_Remove(first->id, first); }, [&] { InstanceMap_Add(first->id, first); }},
  };
  char fault[256];
  // The untouched room must give zero faults first, or the later counts would prove nothing about
  // the damage.
  ASSERT_EQ(Room_ValidateInstanceLists(room, fault, sizeof fault), 0) << fault;
  for (const Damage& d : damages) {
    d.make();
    // At least one, not exactly one: a single damage may break several rules at once.
    EXPECT_GE(Room_ValidateInstanceLists(room, fault, sizeof fault), 1) << d.fault;
    EXPECT_NE(strstr(fault, d.fault), nullptr) << fault;
    d.undo();
    // Shows that the undo worked, so the next case starts from a sound room.
    EXPECT_EQ(Room_ValidateInstanceLists(room, fault, sizeof fault), 0) << fault;
  }
}

TEST_F(GameRun, RoomInstancesSurviveFullCollections) {
  ASSERT_TRUE(Load(kTwoRooms));
  Run_Start();
  // Collects every generation in turn while the room is live; the frames that follow then use the
  // instances again.
  for (int32_t generation = 0; generation < GC_GENERATIONS; ++generation) GC_Step(generation);
  Frames(3);
  CInstance* first = InstanceMap_Find(100001);
  ASSERT_NE(first, nullptr);
  // The object's own instance list must still hold the instance, besides the id map and the room's
  // list.
  EXPECT_TRUE(Object_HasInstance(Object_Get(0), first, true));
  EXPECT_EQ(g_RunRoom->activeCount, 2);
}

TEST_F(GameRun, RoomGotoInAStepEventStopsTheFrameAndSwitches) {
  ASSERT_TRUE(Load(kTwoRooms));
  Run_Start();
  // The hook is set for both instances, but the trace shows only 100001 reaching it: the pending
  // change stops the stage before 100002. Hooked events are still traced.
  On("Object_a_Step_0", [](CInstance*) { Command_RoomGoto(1); });
  ClearTrace();
  Frames(1);
  // The gate stops the second instance's step; no end step, no draw; then room end and the
  // next room's creation and start.
  EXPECT_EQ(Trace(), (Lines{"Object_a_Step_1 100001", "Object_a_Step_1 100002", "Object_a_Step_0 100001",
                            "Object_a_Other_5 100001", "Object_a_Other_5 100002", "Object_b_Create_0 100003",
                            "Object_b_Other_4 100003"}));
  // The switch is complete within the same frame that asked for it.
  EXPECT_EQ(g_RoomIndex, 1);
  EXPECT_EQ(InstanceMap_Find(100001), nullptr);  // the room left was not persistent
  EXPECT_EQ(g_RunRoom->activeCount, 1);
}

TEST_F(GameRun, PersistentRoomKeepsItsInstancesAndCreatesThemOnce) {
  std::string source = kTwoRooms;
  // Replaces the 8 characters of ".room r0" in the game text, so only the first room becomes
  // persistent.
  source.replace(source.find(".room r0"), 8, ".room r0 persistent=1");
  ASSERT_TRUE(Load(source));
  Run_Start();
  CInstance* first = InstanceMap_Find(100001);
  // The room's record places this instance at x=0, so 42 can survive only if the instance is kept
  // and not built again.
  first->x = 42;
  Command_RoomGoto(1);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  // While its room is kept aside, the instance cannot be found by id, though it still exists.
  EXPECT_EQ(InstanceMap_Find(100001), nullptr);
  ClearTrace();
  Command_RoomGoto(0);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 0);
  // Compares pointers: the same object returns, not a new one with the same id.
  EXPECT_EQ(InstanceMap_Find(100001), first);
  EXPECT_EQ(first->x, 42);
  // No create event and no creation code again; room start runs on every entry.
  Lines expected = {"Object_b_Other_5 100003"};
  // The one substring covers pre-create and create events as well as instance and room creation
  // code, since all their names contain "Create".
  for (const std::string& line : Trace()) {
    EXPECT_EQ(line.find("Create"), std::string::npos) << line;
  }
  EXPECT_NE(std::find(Trace().begin(), Trace().end(), "Object_a_Other_4 100001"), Trace().end());
}

// The end of a step frees destroyed instances only while it counts some: one destroyed while
// its room was kept (the count reset by the other room's step) is counted again on the return.
TEST_F(GameRun, AnInstanceDestroyedWhileItsRoomIsKeptGoesOnTheReturn) {
  std::string source = kTwoRooms;
  source.replace(source.find(".room r0"), 8, ".room r0 persistent=1");
  ASSERT_TRUE(Load(source));
  Run_Start();
  CInstance* kept = InstanceMap_Find(100001);
  ASSERT_NE(kept, nullptr);
  Command_RoomGoto(1);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  // Destroys through the saved pointer, because the id map does not give the instance while r1 is
  // current.
  Instance_Destroy(kept);
  Frames(1);
  // The frame in r1 has brought the count back to zero although the kept instance is not yet
  // freed.
  EXPECT_EQ(g_DeletedInstanceCount, 0);
  Command_RoomGoto(0);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 0);
  // The single frame that returns to r0 also frees the instance, leaving only 100002 active.
  EXPECT_EQ(InstanceMap_Find(100001), nullptr);
  EXPECT_EQ(g_RunRoom->activeCount, 1);
  // Called with no message buffer: only the number of faults matters here.
  EXPECT_EQ(Room_ValidateInstanceLists(g_RunRoom, nullptr, 0), 0);
}

TEST_F(GameRun, PersistentInstanceTravelsAndIsNotDuplicated) {
  std::string source = kTwoRooms;
  // Makes every instance of b persistent, so 100003 from r1 travels as well as 100009.
  source.replace(source.find(".object b"), 9, ".object b persistent=1");
  // b is placed in r1 and also travels back into r1 from r0.
  source.replace(source.find(".room r0"), 8, ".room r0\n.instance b x=5 y=5 id=100009");
  ASSERT_TRUE(Load(source));
  Run_Start();
  CInstance* traveller = InstanceMap_Find(100009);
  ASSERT_NE(traveller, nullptr);
  // The record in r0 says x=5, so 77 marks state carried by the instance itself.
  traveller->x = 77;
  Command_RoomGoto(1);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  EXPECT_EQ(InstanceMap_Find(100009), traveller);
  // The two are 100003, placed by r1, and the traveller.
  EXPECT_EQ(g_RunRoom->activeCount, 2);
  EXPECT_EQ(traveller->x, 77);
  // Back to r0, whose records place the traveller: the record's copy takes its state.
  ClearTrace();
  Command_RoomGoto(0);
  Frames(1);
  // Looked up afresh and not compared with the old pointer, since the instance built from the
  // record may be another object holding the same state.
  CInstance* back = InstanceMap_Find(100009);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->x, 77);
  int count = 0;
  // Counts by id, because 100003 is of the same persistent object and a plain total would not
  // single out a duplicate of 100009.
  for (CInstance* i = g_RunRoom->firstActive; i; i = i->roomNext) count += i->id == 100009;
  EXPECT_EQ(count, 1);
  for (const std::string& line : Trace()) EXPECT_NE(line, "Object_b_Create_0 100009");
}

TEST_F(GameRun, AlarmsFireOnTheNthPass) {
  ASSERT_TRUE(Load(R"(.game name=t format=2 speed=0
.object a
.event create
.event alarm 0
.event alarm 1
.room r0
.instance a x=0 y=0 id=100001
.instance a x=0 y=0 id=100002
)"));
  // Set before Run_Start, which is where the create events run. The alarms differ by instance:
  // alarm 0 is 3 for 100001 and 0 for 100002, and alarm 1 is 1 for both.
  On("Object_a_Create_0", [](CInstance* self) {
    self->alarms[0] = self->id == 100001 ? 3 : 0;
    self->alarms[1] = 1;
  });
  std::vector<int> fired;
  // Packs frame and instance into one number, frame * 10 + the id's last digit; alarm 1 adds 1000.
  On("Object_a_Alarm_0", [&](CInstance* self) { fired.push_back(g_FrameCounter * 10 + (self->id - 100000)); });
  On("Object_a_Alarm_1", [&](CInstance* self) { fired.push_back(1000 + g_FrameCounter * 10 + (self->id - 100000)); });
  Run_Start();
  Frames(4);
  // 1001 and 1002 are alarm 1 of both instances in frame 0, the first pass. 21 is alarm 0 of
  // 100001 in frame 2, so a value of 3 fires on the third pass. The alarm set to 0 never fires in
  // these four frames.
  EXPECT_EQ(fired, (std::vector<int>{1001, 1002, 21}));
}

TEST_F(GameRun, CreatedInstanceSkipsThisStepButGetsEndStep) {
  ASSERT_TRUE(Load(kTwoRooms));
  Run_Start();
  CInstance* made = nullptr;
  On("Object_a_Step_0", [&](CInstance* self) {
    // Limited to one instance so that exactly one b is made. Object 1 is b and -5 is the depth
    // checked at the end.
    if (self->id == 100001) made = Command_InstanceCreateDepth(1, -5, nullptr, 1, 2);
  });
  ClearTrace();
  Frames(1);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->flags & INSTFLAG_CREATED);
  // The id is given at run time, so the expected trace lines are built from it.
  std::string id = std::to_string(made->id);
  Lines& t = Trace();
  EXPECT_NE(std::find(t.begin(), t.end(), "Object_b_Create_0 " + id), t.end());
  // b does have a step event, so its absence means the new instance was passed over in the stage
  // that created it.
  EXPECT_EQ(std::find(t.begin(), t.end(), "Object_b_Step_0 " + id), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "Object_b_Step_2 " + id), t.end());
  EXPECT_EQ(made->depth, -5);
}

TEST_F(GameRun, DestroyRunsItsEventsOnceAndTheRoomFreesTheInstance) {
  std::string source = kTwoRooms;
  // The text goes in just before ".object b", so both events belong to a.
  source.replace(source.find(".object b"), 9, ".event destroy\n.event cleanup\n.object b");
  ASSERT_TRUE(Load(source));
  Run_Start();
  // Destroys during begin step, with the second call meeting an instance already destroyed. Its
  // events must still run once, and the step stage of the same frame must pass it by.
  On("Object_a_Step_1", [](CInstance* self) {
    if (self->id == 100002) {
      Instance_Destroy(self);
      Instance_Destroy(self);
    }
  });
  ClearTrace();
  Frames(1);
  Lines& t = Trace();
  EXPECT_EQ(std::count(t.begin(), t.end(), "Object_a_Destroy_0 100002"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "Object_a_CleanUp_0 100002"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "Object_a_Step_0 100002"), 0);
  // By the end of the frame the instance is gone from the id map and the room, and the count of
  // deleted instances is back to zero.
  EXPECT_EQ(InstanceMap_Find(100002), nullptr);
  EXPECT_EQ(g_RunRoom->activeCount, 1);
  EXPECT_EQ(g_DeletedInstanceCount, 0);
}

TEST_F(GameRun, InstanceChangeIsAppliedAfterTheStage) {
  ASSERT_TRUE(Load(kTwoRooms));
  Run_Start();
  CObject* a = Object_Get(0);
  CObject* b = Object_Get(1);
  // Starts as true, so the check for false also proves that the hook ran.
  bool seenInNewListDuringStage = true;
  On("Object_a_Step_1", [&](CInstance* self) {
    if (self->id != 100001) return;
    // During a stage the change is only requested: b's list must not gain an instance while the
    // stage is still running.
    Command_InstanceChange(self, 1, false);
    seenInNewListDuringStage = Object_HasInstance(b, self, true);
  });
  Frames(1);
  CInstance* changed = InstanceMap_Find(100001);
  EXPECT_FALSE(seenInNewListDuringStage);
  EXPECT_TRUE(Object_HasInstance(b, changed, true));
  EXPECT_FALSE(Object_HasInstance(a, changed, true));
  EXPECT_EQ(changed->objectIndex, 1);
  // With events: a's destroy side does not exist here; b's create runs.
  ClearTrace();
  // Outside a frame, with events on, b's create event runs inside the call; no frame is needed to
  // see it in the trace.
  Command_InstanceChange(InstanceMap_Find(100002), 1, true);
  EXPECT_EQ(Trace(), (Lines{"Object_b_Create_0 100002"}));
  // Changing into the object it already is does nothing, even with events.
  ClearTrace();
  Command_InstanceChange(changed, 1, true);
  EXPECT_TRUE(Trace().empty());
}

TEST_F(GameRun, RoomGotoNextPastTheLastRoomIsAnError) {
  ASSERT_TRUE(Load(kTwoRooms));
  Run_Start();
  Command_RoomGotoNext();
  // The command only records the wanted room. No frame runs in this test, so the pending value is
  // reset to -1 by hand after each request.
  EXPECT_EQ(g_PendingRoom, 1);
  g_PendingRoom = -1;
  // Switches directly, without the frame loop, to stand in the last room.
  SwitchRoom(1);
  {
    // Inside this scope the error is recorded in g_VMErrorSeen and the command returns; outside
    // it, the same command throws.
    VMErrorQuietScope quiet;
    Command_RoomGotoNext();
    EXPECT_TRUE(g_VMErrorSeen);
  }
  EXPECT_EQ(g_PendingRoom, kRoomChangeEndFailed);
  g_PendingRoom = -1;
  EXPECT_THROW(Command_RoomGotoNext(), KXVLLException);
  g_PendingRoom = -1;
  // Only rooms 0 and 1 exist. A bad index fails like a step past the last room and leaves the same
  // pending value.
  EXPECT_THROW(Command_RoomGoto(7), KXVLLException);
  EXPECT_EQ(g_PendingRoom, kRoomChangeEndFailed);
  g_PendingRoom = -1;
  // None of the failed requests moved the game out of room 1.
  EXPECT_EQ(g_RoomIndex, 1);
}

TEST_F(GameRun, GameEndRunsTheEndCodesOnceAndEndsTheLoop) {
  std::string source = kTwoRooms;
  source += ".gameend\n";
  ASSERT_TRUE(Load(source));
  Run_Start();
  // Two requests in one step must still give a single run of the end code.
  On("Object_a_Step_0", [](CInstance* self) {
    if (self->id == 100001) {
      Game_RequestEnd();
      Game_RequestEnd();
    }
  });
  ClearTrace();
  // More frames than the end needs, so a second run of the end code would show in the count.
  Frames(5);
  EXPECT_FALSE(g_GameRunning);
  Lines& t = Trace();
  // Once, with the global object as self.
  EXPECT_EQ(std::count(t.begin(), t.end(), "GameEnd_0 -1"), 1);
  EXPECT_EQ(g_PendingRoom, kRoomChangeEndGame);
  ClearTrace();
  // Ending the loop and ending the game are separate steps: this call runs room end (Other_5) for
  // both instances, then game end (Other_3) for both, and leaves no current room.
  Game_End();
  EXPECT_EQ(Trace(), (Lines{"Object_a_Other_5 100001", "Object_a_Other_5 100002", "Object_a_Other_3 100001",
                            "Object_a_Other_3 100002"}));
  EXPECT_EQ(g_RunRoom, nullptr);
}

TEST_F(GameRun, GameRestartStartsOverInTheFirstRoom) {
  const RunInputLink saved = Run_GetInputLink();
  // Starts from a copy, so that only the restart hook differs from the installed link.
  RunInputLink link = saved;
  // The gamepads post their "discovered" events from this hook, so it must sit between the two.
  link.gameRestart = [] {
    // 100003 belongs to r1, the room being left. If it can still be found, the old game's
    // instances have not been removed yet, and the different text makes the search below fail.
    game_run_test::S().trace.push_back(InstanceMap_Find(100003) ? "restart hook, game not ended" : "restart hook");
  };
  Run_InstallInputLink(link);
  ASSERT_TRUE(Load(kTwoRooms));
  Run_Start();
  Command_RoomGoto(1);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  Game_Restart();
  // Cleared after the request, so what the trace holds next was done by the following frame and
  // not by Game_Restart itself.
  ClearTrace();
  Frames(1);
  // Put back before the checks below, so that a failing ASSERT among them cannot skip it.
  Run_InstallInputLink(saved);
  EXPECT_EQ(g_RoomIndex, 0);
  EXPECT_TRUE(g_GameRunning);
  Lines& t = Trace();
  auto hook = std::find(t.begin(), t.end(), "restart hook");
  auto gameStart = std::find(t.begin(), t.end(), "Object_a_Other_2 100001");
  ASSERT_NE(gameStart, t.end());  // game start again
  // If the hook never ran, its iterator is the end of the trace and this comparison fails too.
  EXPECT_TRUE(hook < gameStart);
  EXPECT_EQ(std::count(t.begin(), t.end(), "restart hook"), 1);
  EXPECT_NE(InstanceMap_Find(100001), nullptr);
  EXPECT_EQ(InstanceMap_Find(100003), nullptr);
}

TEST_F(GameRun, AudioTicksOncePerFrameAndARestartPostsTheAudioStatusAgain) {
  // Static so that lambdas without captures can reach them, and zeroed because statics keep their
  // values if the test runs again.
  static int ticks, posts;
  ticks = posts = 0;
  const RunnerAudioHooks saved = Runner_AudioHooks();
  RunnerAudioHooks hooks = saved;
  hooks.tick = [] { ++ticks; };
  hooks.postSystemStatus = [] { ++posts; };
  Runner_SetAudioHooks(hooks);
  ASSERT_TRUE(Load(kTwoRooms));
  Run_Start();
  Frames(3);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(posts, 0) << "the first start posts from the start-up sequence";
  Game_Restart();
  Frames(1);
  // The frame that carries out the restart ticks the audio once, like any other frame.
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(posts, 1);
  Runner_SetAudioHooks(saved);
}

// --- pacing ---------------------------------------------------------------------------------

struct PacingCase {
  const char* game;  // the .game line
  int64_t work;      // microseconds the frame took before the wait
  int64_t sleep;     // expected
};

// Joins the game fixture with a parameter, so each case loads its own game.
class GamePacing : public GameRun, public testing::WithParamInterface<PacingCase> {};

TEST_P(GamePacing, WaitsOutTheRestOfTheFrame) {
  // The room's speed of 30 is the same in each case, so a different frame length comes from the
  // .game line.
  std::string source = std::string(GetParam().game) + "\n.object a\n.room r0 speed=30\n.instance a x=0 y=0\n";
  ASSERT_TRUE(Load(source));
  Run_Start();
  // One frame first, so that the measured frame has an earlier one to be timed from.
  Frames(1);
  // The test's clock is moved by hand, which stands for the frame's work without any real delay.
  game_run_test::S().now += GetParam().work;
  int64_t before = game_run_test::S().now;
  // The wait shows up as movement of the test clock between the two readings.
  MainLoopIteration();
  // The clock also moves one microsecond per reading.
  EXPECT_NEAR((double)(game_run_test::S().now - before), (double)GetParam().sleep, 100.0);
}

// With format 1 the room's 30 frames a second give 33333 microseconds: 10000 of work leaves 23333,
// and 40000 is already over, so nothing is waited. With format 2 the game's speed of 50 gives
// 20000, less 5000 is 15000. A speed of 0 means no wait.
INSTANTIATE_TEST_SUITE_P(Cases, GamePacing,
                         testing::Values(PacingCase{".game name=t format=1", 10000, 23333},
                                         PacingCase{".game name=t format=1", 40000, 0},
                                         PacingCase{".game name=t format=2 speed=50", 5000, 15000},
                                         PacingCase{".game name=t format=2 speed=0", 0, 0}));

TEST_F(GameRun, FramesPerSecondChangesOncePerSecond) {
  ASSERT_TRUE(Load(".game name=t format=2 speed=100\n.object a\n.room r0\n.instance a x=0 y=0\n"));
  Run_Start();
  Frames(50);
  // Fifty frames at 100 a second are half a second, so no full second has been counted yet.
  EXPECT_EQ(g_FramesLastSecond, 0);
  Frames(100);
  // After 150 frames, a second and a half, one full second has closed with about 100 frames; the
  // margin of 2 covers the frames at its edges.
  EXPECT_NEAR(g_FramesLastSecond, 100, 2);
}

TEST_F(GameRun, AnimationEndOnlyForSpritesWithFrames) {
  ASSERT_TRUE(Load(R"(.game name=t format=1
.object a
.event other animationend
.room r0
.instance a x=0 y=0 id=100001
.instance a x=0 y=0 id=100002
)"));
  CSprite* s = SpriteTable_Define(0, "spr");
  s->frameCount = 4;
  Run_Start();
  CInstance* withSprite = InstanceMap_Find(100001);
  CInstance_SetSpriteIndex(withSprite, 0);
  // Runs backwards past the start: 0 - 1.5 is -1.5, and adding the 4 frames gives 2.5. Wrapping
  // below zero counts as an animation end too.
  withSprite->imageSpeed = -1.5f;
  // This instance has no sprite, so it must get no event however fast its image speed is.
  InstanceMap_Find(100002)->imageSpeed = 3;
  ClearTrace();
  Frames(1);
  EXPECT_FLOAT_EQ(withSprite->imageIndex, 2.5f);
  EXPECT_EQ(Trace(), (Lines{"Object_a_Other_7 100001"}));
  // The sprite table is not part of the game text, so the test clears what it defined.
  SpriteTable_Clear();
}

class GameInterpolate : public GameRun, public testing::WithParamInterface<bool> {};

TEST_P(GameInterpolate, TextureFilteringFollowsTheHeaderFlag) {
  bool interpolate = GetParam();
  // Sets the opposite value first, so the check can pass only if loading the game changes the
  // filter.
  GR_SetTextureFilter(!interpolate);
  ASSERT_TRUE(Load(std::string(".game name=t format=2 flags=") + (interpolate ? "10" : "2") + "\n.room r0\n"));
  EXPECT_EQ(GR_GetTextureFilter(), interpolate);
  // The setting must reach the single texture stages too, not just the general value; stage 7 is
  // the sample.
  EXPECT_EQ(GR_GetStageTextureFilter(7), interpolate);
}

INSTANTIATE_TEST_SUITE_P(Cases, GameInterpolate, testing::Bool());

TEST(RunState, DefaultsBeforeAnyScriptRuns) {
  // Lives and the score caption get values that differ from the defaults, so Run_InitGlobals has
  // to overwrite them and not merely leave them alone.
  g_RunState.lives = 7;
  RValue_SetString(&g_RunState.captionScore, "Points");
  Run_InitGlobals();
  EXPECT_EQ(g_RunState.lives, -1);
  EXPECT_EQ(g_RunState.health, 100.0);
  EXPECT_EQ(g_RunState.score, 0);
  EXPECT_TRUE(g_RunState.showScore);
  EXPECT_FALSE(g_RunState.showLives);
  EXPECT_FALSE(g_RunState.showHealth);
  EXPECT_EQ(g_RunState.cursorSprite, -1);
  EXPECT_EQ(g_RunState.transitionKind, 0);
  EXPECT_EQ(RValue_Kind(&g_RunState.captionScore), (uint32_t)VALUE_UNDEFINED);
  EXPECT_EQ(RValue_Kind(&g_RunState.captionLives), (uint32_t)VALUE_UNDEFINED);
  // Of the three captions, only the health one starts with a text; the other two are undefined.
  EXPECT_STREQ(RValue_Text(&g_RunState.captionHealth), "Health: ");
  // The constant is too large for a positive int32_t, so the cast makes both sides the same signed
  // value.
  EXPECT_EQ(g_ApplicationSurface, (int32_t)0xFEEEDEAD);
  EXPECT_FALSE(g_GameRunning);
  CRoom room;
  Run_SetCurrentRoom(&room);
  EXPECT_EQ(g_RunRoom, &room);
  // The room is a local, so the global pointer must let go of it before the test returns.
  Run_SetCurrentRoom(nullptr);
  RValue_Release(&g_RunState.captionHealth);
}

}  // namespace

}  // namespace game_loop_test
