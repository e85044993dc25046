/*
 * Checks how events are dispatched to instances, and the names and built-in functions that go with
 * them. Most tests define objects, attach small pieces of code to their events, place instances
 * and fire an event; the code that runs adds lines to a shared trace, which is compared with the
 * expected lines. Dispatch also depends on global state such as the running room, the pending room
 * and the error flag, so the tests set these before firing. The last tests use no fixture and
 * compare fixed texts and the order of table rows.
 */
#include "runner/event.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "runner_test_support.h"
#include "value/builtin_rows_support.h"

namespace event_test {

using namespace runner_test;

namespace {

class EventDispatch : public RunnerTest {};

// Runs f and answers the text of the error it raised, or an empty string if it raised none. An
// error whose value carries no text gives a marker instead, so it isn't mistaken for success. f is
// a plain function pointer, so a lambda passed here can't capture and gets the instance as its
// argument.
std::string Raised(void (*f)(CInstance*), CInstance* i) {
  try {
    f(i);
  } catch (const KXVLLException& e) {
    const char* text = VM_ErrorMessageOf(&e.Value());
    return text ? text : "<non-text>";
  }
  return "";
}

TEST_F(EventDispatch, TheThirtyThirdNestedPerformRaisesAndRunsNothing) {
  Def(0);
  Object_AddOwnEvent(Object_Get(0), EVENT_STEP, 0, Code(kRecurse));
  CInstance* i = Place(0, 100001);
  // These values differ from the event performed below, object 0 with 3:0, so finding them again
  // afterwards proves that the record was restored.
  g_CurrentEvent.object = 9, g_CurrentEvent.type = 7, g_CurrentEvent.number = 4;
  std::string message = Raised([](CInstance* self) { PerformEvent(self, self, 0, EVENT_STEP, 0); }, i);
  EXPECT_EQ(message, "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
  EXPECT_EQ(s_Depth, 32);  // 32 ran; the 33rd did not
  // The record and the counter are restored on the way out, exception or not.
  EXPECT_EQ(Event_NestingDepth(), 0);
  EXPECT_EQ(g_CurrentEvent.object, 9);
  EXPECT_EQ(g_CurrentEvent.type, 7);
  EXPECT_EQ(g_CurrentEvent.number, 4);
}

TEST_F(EventDispatch, InheritedRunsTheGrandparentsVersionAndNothingWithoutAParent) {
  // Object 2 descends from 1 and 1 from 0, while object 3 stands alone. Object 2 has no step event
  // of its own, so its instance starts with the version of object 1, and the inherited call goes
  // on to object 0.
  Def(0);
  Def(1, 0);
  Def(2, 1);
  Def(3);
  Object_AddOwnEvent(Object_Get(0), EVENT_STEP, 0, Code(kNoteA));
  Object_AddOwnEvent(Object_Get(1), EVENT_STEP, 0, Code(kInherited));
  Object_AddOwnEvent(Object_Get(3), EVENT_STEP, 0, Code(kInherited));
  Object_LinkHierarchy();
  CInstance* child = Place(2, 100001);
  CInstance* lone = Place(3, 100002);
  Instance_PerformEventSafe(child, child, EVENT_STEP, 0);
  Instance_PerformEventSafe(lone, lone, EVENT_STEP, 0);
  // The traced object is the owner of the running code, not the object of the instance; self stays
  // 100001 through the whole chain.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"inherit obj=1 ev=3:0 self=100001", "A obj=0 ev=3:0 self=100001",
                                               "inherit obj=3 ev=3:0 self=100002"}));
}

TEST_F(EventDispatch, UserEventThreeIsOtherThirteen) {
  Def(0);
  Object_AddOwnEvent(Object_Get(0), EVENT_STEP, 0, Code(kUser3));
  Object_AddOwnEvent(Object_Get(0), EVENT_OTHER, 13, Code(kNoteA));
  CInstance* i = Place(0, 100001);
  Instance_PerformEventSafe(i, i, EVENT_STEP, 0);
  // User event n is number 10 + n of type 7, so 3 becomes 13.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"A obj=0 ev=7:13 self=100001"}));
}

// One row of the dispatch table: the global and instance state, the event type, and whether the
// event is expected to run.
struct GateCase {
  bool pending, persistentInstance, persistentRoom, errorSeen;
  int32_t type;
  bool runs;
};

class EventGate : public RunnerTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(EventGate, DecidesWhatRunsWhileARoomChangeIsPending) {
  const GateCase& c = GetParam();
  Def(0);
  Object_AddOwnEvent(Object_Get(0), c.type, 0, Code(kNoteA));
  CInstance* i = Place(0, 100001);
  if (c.persistentInstance) i->flags |= INSTFLAG_PERSISTENT;
  room.persistent = c.persistentRoom;
  // -1 means that no room change is pending; any room index, here 2, stands for a requested one.
  g_PendingRoom = c.pending ? 2 : -1;
  g_VMErrorSeen = c.errorSeen;
  // Both entry points must decide alike, so a row that runs leaves two trace lines and a blocked
  // one leaves none.
  Instance_PerformEventSafe(i, i, c.type, 0);
  Instance_PerformEvent(i, i, 0, c.type, 0);
  EXPECT_EQ(Trace().size(), c.runs ? 2u : 0u);
}

// While a change is pending, the rows let through a type 7 event of a persistent instance, a
// create event in a persistent room, and cleanup. A step event stays blocked even when instance
// and room are both persistent. The error flag works separately: it stops cleanup but not step.
INSTANTIATE_TEST_SUITE_P(Table, EventGate,
                         ::testing::Values(GateCase{false, false, false, false, EVENT_STEP, true},
                                           GateCase{true, false, false, false, EVENT_STEP, false},
                                           GateCase{true, false, false, false, EVENT_DRAW, false},
                                           GateCase{true, true, false, false, EVENT_OTHER, true},
                                           GateCase{true, false, true, false, EVENT_CREATE, true},
                                           GateCase{true, false, false, false, EVENT_OTHER, false},
                                           GateCase{true, true, true, false, EVENT_STEP, false},
                                           GateCase{true, false, false, false, EVENT_CLEANUP, true},
                                           GateCase{false, false, false, true, EVENT_CLEANUP, false},
                                           GateCase{false, false, false, true, EVENT_STEP, true}));

TEST_F(EventDispatch, NothingRunsWithoutARoom) {
  Def(0);
  // Cleanup is the event that passes a pending room change without any persistence, so blocking it
  // here shows that a missing room is tested on its own.
  Object_AddOwnEvent(Object_Get(0), EVENT_CLEANUP, 0, Code(kNoteA));
  CInstance* i = Place(0, 100001);
  g_RunRoom = nullptr;
  Instance_PerformEventSafe(i, i, EVENT_CLEANUP, 0);
  Instance_PerformEvent(i, i, 0, EVENT_CLEANUP, 0);
  PerformEventAll(EVENT_CLEANUP, 0);
  EXPECT_TRUE(Trace().empty());
  // Puts back the fixture's room, which the code above took away.
  g_RunRoom = &room;
}

TEST_F(EventDispatch, AllInstancesInListOrderAndOnlyGatedOnesAfterARoomChange) {
  Def(0);
  Def(1);
  Object_AddOwnEvent(Object_Get(0), EVENT_OTHER, 4, Code(kNoteA));
  Object_AddOwnEvent(Object_Get(1), EVENT_OTHER, 4, Code(kRoomChange));
  // The third argument sets the place in the list, lowest first, so 100002 with 1 runs before
  // 100003 with 5 although it was placed later. By the time 100003 and 100005 are reached the
  // change is pending, and they are skipped.
  Place(0, 100003, 5);
  Place(1, 100002, 1);  // requests a room change
  // Would come first with -3, but deactivated instances are passed over.
  Place(0, 100001, -3)->flags |= INSTFLAG_DEACTIVATED;
  CInstance* persistent = Place(0, 100004, 9);
  persistent->flags |= INSTFLAG_PERSISTENT;
  Place(0, 100005, 10);
  PerformEventAll(EVENT_OTHER, 4);
  // After the change only the persistent instance still gets the (other) event.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"change obj=1 ev=7:4 self=100002", "A obj=0 ev=7:4 self=100004"}));
  Trace().clear();
  // A change pending at the start stops the whole call, even for the persistent instance that was
  // served in the middle of the previous one.
  PerformEventAll(EVENT_OTHER, 4);  // nothing while the change is pending
  EXPECT_TRUE(Trace().empty());
}

TEST_F(EventDispatch, AlarmsAndGameSpeedBuiltins) {
  Def(0);
  CInstance* i = Place(0, 100001);
  auto real = [](double d) {
    RValue v = {{0}, 0, VALUE_REAL};
    v.real = d;
    return v;
  };
  CallBuiltin("alarm_set", i, {real(3), real(40)});
  CallBuiltin("alarm_set", i, {real(12), real(5)});  // ignored
  EXPECT_EQ(CInstance_GetAlarm(i, 3), 40);

  GameClock_SetFps(&g_GameClock, 30);
  // The second argument selects the unit: 0 for frames per second, 1 for microseconds per frame.
  // 20000 microseconds therefore give 1000000 / 20000 = 50 frames per second.
  CallBuiltin("game_set_speed", i, {real(0), real(0)});
  EXPECT_EQ(g_GameClock.fixedFps, 0.0);
  CallBuiltin("game_set_speed", i, {real(20000), real(1)});
  EXPECT_DOUBLE_EQ(GameClock_GetFps(&g_GameClock), 50.0);
  try {
    CallBuiltin("game_set_speed", i, {real(-1), real(0)});
    ADD_FAILURE() << "no error";
  } catch (const KXVLLException& e) {
    EXPECT_STREQ(VM_ErrorMessageOf(&e.Value()), "game_set_speed() - game time can't run backwards");
  }
  // The rejected call must leave the earlier rate in place.
  EXPECT_DOUBLE_EQ(GameClock_GetFps(&g_GameClock), 50.0);
  // The clock is global, so the rate is cleared for the tests that follow.
  GameClock_SetFps(&g_GameClock, 0);
}

TEST(EventNames, TextsForReports) {
  // The texts are compared exactly, including the leading space of the step event. Subtypes
  // without a name must give a placeholder, not null.
  struct {
    int32_t type, subtype;
    const char* text;
  } cases[] = {{0, 0, "Create Event"},
               {2, 11, "Alarm Event for alarm 11"},
               {3, 1, " Step Event1"},
               {5, 65, "Keyboard Event for A-key Key"},
               {9, 112, "Key Press Event for F1 Key"},
               {10, 100, "Key Release Event for Keypad-4 Key"},
               {6, 22, "Mouse Event for Joystick 1 Button 2"},
               {6, 62, "Mouse Event for <unknown>"},
               {7, 12, "Other Event: User Defined 2"},
               {7, 47, "Other Event: Outside View 7"},
               {7, 62, "Async Event: HTTP"},
               {7, 64, "Async Event: <unknown>"},
               {7, 76, "Async Event: <unknown>"},
               {8, 64, "Draw Event"},
               {12, 0, "<Unknown Event>"},
               {14, 0, "PreCreate Event"}};
  for (auto& c : cases) EXPECT_STREQ(Event_GetName(c.type, c.subtype), c.text) << c.type << ":" << c.subtype;
  EXPECT_STREQ(Event_GetKeyName(37), "<Left>");
  EXPECT_STREQ(Event_GetKeyName(200), "<unknown>");
  EXPECT_STREQ(Event_GetOtherName(58), "Animation Update");
  EXPECT_STREQ(Event_GetMouseName(33), "Joystick 2 Up");
}

TEST(EventRows, TheEventFamilyEntersItsRowsInOrder) {
  const std::pair<const char*, int32_t> rows[] = {
      {"event_inherited", 0}, {"event_perform", 2}, {"event_user", 1}, {"event_perform_object", 3},
      {"alarm_set", 2},       {"alarm_get", 1},     {"game_set_speed", 2}, {"game_get_speed", 2},
  };
  // Emptying the table first makes row 0 the first row of this family, so positions and the total
  // count can be checked exactly.
  BuiltinTable_Free();
  Event_RegisterBuiltins();
  EXPECT_EQ(BuiltinTable_Count(), (int32_t)std::size(rows));
  ExpectRowsFrom(0, rows);
  BuiltinTable_Free();
}

}  // namespace

}  // namespace event_test
