// Shared by the object, event, iteration and timeline tests: native code routines that
// record what ran, a room to run in, and the built-ins called by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../instance/instance_test_support.h"
#include "instance/object.h"
#include "runner/event.h"
#include "runner/room.h"
#include "runner/run.h"
#include "runner/timeline.h"
#include "value/builtin_table.h"
#include "vm/code_object.h"
#include "vm/error.h"

namespace runner_test {

// What the native routines saw, one line per run.
inline std::vector<std::string>& Trace() {
  // A static inside an inline function is one object for the whole program, so the routines and
  // the tests see the same list in whatever source file they are.
  static std::vector<std::string> trace;
  return trace;
}

// Reads g_CurrentEvent while the routine runs, so the line shows the event record as the code saw
// it. A null self is written as -1.
inline void Note(const char* what, CInstance* self) {
  const CurrentEvent& e = g_CurrentEvent;
  Trace().push_back(std::string(what) + " obj=" + std::to_string(e.object) + " ev=" + std::to_string(e.type) + ":" +
                    std::to_string(e.number) + " self=" + std::to_string(self ? self->id : -1));
}

// Registers the event built-ins only when the name is not yet known, then looks again. The result
// is dropped: ASSERT_TRUE needs a function returning void.
inline void CallBuiltin(const char* name, CInstance* self, std::vector<RValue> args = {}) {
  int32_t id = -1;
  if (!FunctionId_FromName(name, &id)) {
    Event_RegisterBuiltins();
    ASSERT_TRUE(FunctionId_FromName(name, &id)) << name;
  }
  BuiltinRecord* record = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = 0;
  BuiltinTable_Get(id, &record, &routine, &argc);
  RValue result = {{0}, 0, VALUE_UNDEFINED};
  routine(result, self, self, (int32_t)args.size(), args.data());
  RValue_Release(&result);
}

// Counts the runs of R_Recurse, which has no limit of its own: if its object's step event is this
// same routine, only PerformEvent can end the recursion.
inline int s_Depth = 0;

// Routine indices: the code index of a native entry.
enum Routine { kNoteA, kNoteB, kInherited, kRecurse, kMoment, kRoomChange, kUser3, kRoutineCount };

inline void R_NoteA(CInstance* self, CInstance*, RValue*, int32_t, RValue*) { Note("A", self); }
inline void R_NoteB(CInstance* self, CInstance*, RValue*, int32_t, RValue*) { Note("B", self); }
// Notes itself before calling on, so its line stands ahead of whatever the inherited event
// records.
inline void R_Inherited(CInstance* self, CInstance*, RValue*, int32_t, RValue*) {
  Note("inherit", self);
  CallBuiltin("event_inherited", self);
}
inline void R_Recurse(CInstance* self, CInstance* other, RValue*, int32_t, RValue*) {
  ++s_Depth;
  PerformEvent(self, other, self->objectIndex, EVENT_STEP, 0);
}
inline void R_Moment(CInstance* self, CInstance*, RValue*, int32_t, RValue*) { Note("moment", self); }
inline void R_RoomChange(CInstance* self, CInstance*, RValue*, int32_t, RValue*) {
  Note("change", self);
  // Any room number from 0 up counts as a pending room change; -1 means none.
  g_PendingRoom = 0;
}
inline void R_User3(CInstance* self, CInstance*, RValue*, int32_t, RValue*) {
  RValue n = {{0}, 0, VALUE_REAL};
  n.real = 3;
  CallBuiltin("event_user", self, {n});
}

// The position in this table is the code index, so the entries must stay in the order of the
// Routine enumerators.
inline const NativeCodeEntry kNative[kRoutineCount] = {
    {"note_a", R_NoteA},           {"note_b", R_NoteB},          {"inherited", R_Inherited}, {"recurse", R_Recurse},
    {"moment", R_Moment},          {"room_change", R_RoomChange}, {"user3", R_User3}};

class RunnerTest : public InstanceTest {
 protected:
  CRoom room;

  // Points the run state at the fixture's own room and the code source at kNative, so a code
  // object made by Code runs a native routine.
  void SetUp() override {
    InstanceTest::SetUp();
    CodeSource source;
    source.native = kNative;
    source.nativeCount = kRoutineCount;
    Code_SetSource(source);
    Trace().clear();
    s_Depth = 0;
    g_PendingRoom = -1;
    g_RunRoom = &room;
  }
  // These globals outlive the fixture, so a raised error, a pending room or an event record would
  // otherwise reach the next test.
  void TearDown() override {
    InstanceTest::TearDown();
    TimeLine_FreeAll();
    Object_FreeEventLists();
    Code_ClearSource();
    g_PendingRoom = -1;
    g_VMErrorSeen = false;
    g_VMErrorQuiet = false;
    g_CurrentEvent.object = -1, g_CurrentEvent.type = 0, g_CurrentEvent.number = 0;
  }

  // Allocated with new and not kept by the fixture: the caller must hand it to an owner, such as
  // an event.
  static CCode* Code(Routine r) { return new CCode((uint32_t)r, 0); }

  static CObject* Def(int32_t index, int32_t parent = -1) {
    CObject* o = MakeObject(index);
    o->parentIndex = parent;
    return o;
  }

  // An instance in the room, at the given depth.
  CInstance* Place(int32_t objectIndex, int32_t id, float depth = 0.0f) {
    CInstance* i = Make(objectIndex, 0, 0, id);
    // The depth must be set before the insertion below, which places the instance by it.
    i->depth = depth;
    InstanceMap_Add(id, i);
    Room_InsertInstanceByDepth(&room, i);
    return i;
  }
};

}  // namespace runner_test
