// The resource built-ins: thin front ends over the path, script, timeline, object and room
// tables, the asset look-ups, and the registrar that enters the whole family in its order.
#include "runner/resource_builtins.h"

#include <cstring>

#include "instance/collision_tree.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "lang/js_call.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/asset.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/room_switch.h"
#include "runner/tags.h"
#include "runner/timeline.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/game_header.h"
#include "value/script_ref.h"
#include "vm/call.h"
#include "vm/error.h"
#include "vm/script.h"

namespace {

using Args = RValue*;

// Lets game scripts read and edit paths, scripts, timelines, objects and rooms through functions
// of one shared signature. A handler reads ids and numbers from the argument array with the KXG
// readers, looks the record up, acts on it and puts an answer, if it has one, into the result
// slot. The row tables near the end tie script names to handlers and argument counts, and
// Resource_RegisterBuiltins hands those tables over in sequence. Running a script or built-in by
// id goes through CallBuiltin first and falls back to RunScript.
constexpr int32_t kRoomViewCount = 8;
constexpr int32_t kViewportFields = 5;  // visible, x, y, width, height

// The slot is released before it is written, so a string or array already in it is not leaked; it
// must hold a valid value on entry.
void SetReal(RValue& r, double d) {
  RValue_Release(&r);
  RValue_SetReal(&r, d);
}
void SetBool(RValue& r, bool b) { SetReal(r, b ? 1.0 : 0.0); }
void SetText(RValue& r, const char* text) {
  RValue_Release(&r);
  RValue_SetString(&r, text);
}

// --------------------------------------------------------------------------- paths

CPath* PathArg(Args args) { return Path_Get(KXGId(args, 0)); }

void F_PathExists(RValue& r, CInstance*, CInstance*, int32_t, Args args) { SetBool(r, Path_Exists(KXGId(args, 0))); }
void F_PathGetName(RValue& r, CInstance*, CInstance*, int32_t, Args args) { SetText(r, Path_GetName(KXGId(args, 0))); }

// A getter of one path value; `missing` when there is no path.
template <double (*Get)(const CPath*), int Missing>
void F_PathGet(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  // An id that names no path gives null here, and the getter answers its Missing constant instead
  // of raising an error: -1 for the numeric getters, 0 for path_get_closed, which answers as a
  // flag.
  const CPath* path = PathArg(args);
  SetReal(r, path ? Get(path) : Missing);
}
double Length(const CPath* p) { return p->GetLength(); }
double Kind(const CPath* p) { return p->GetKind(); }
double Closed(const CPath* p) { return p->GetClosed() ? 1 : 0; }
double Precision(const CPath* p) { return p->GetPrecision(); }
double Number(const CPath* p) { return p->GetCount(); }

// A control point's field, or a position's, at the second argument.
template <float PathPoint::*Field>
void F_PathGetPoint(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const CPath* path = PathArg(args);
  SetReal(r, path ? path->GetPoint(KXGIndex32(args, 1)).*Field : -1);
}
template <float (*Get)(const CPath*, float)>
void F_PathGetAt(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const CPath* path = PathArg(args);
  SetReal(r, path ? Get(path, KXGF(args, 1)) : -1);
}

// The setters and point edits do nothing on a missing path; duplicating, assigning, appending and
// deleting report an error instead.
void F_PathSetKind(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->SetKind(KXGI32(args, 1));
}
void F_PathSetClosed(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->SetClosed(KXGB(args, 1));
}
void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->SetPrecision(KXGI32(args, 1));
}

void F_PathAdd(RValue& r, CInstance*, CInstance*, int32_t, Args) { SetReal(r, Path_Add()); }

void F_PathDuplicate(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  if (!Path_Exists(index)) {
    VM_Error("Trying to duplicate non-existing path.");
    SetReal(r, 0);
    return;
  }
  SetReal(r, Path_Duplicate(index));
}

void F_PathAssign(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (!Path_Assign(KXGId(args, 0), KXGId(args, 1))) VM_Error("Error assigning a path.");
}

void F_PathAppend(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CPath* dest = PathArg(args);
  if (!dest) return VM_Error("Appending to non-existing path.");
  const CPath* source = Path_Get(KXGId(args, 1));
  if (!source) return VM_Error("Appending a non-existing path.");
  dest->Append(source);
}

void F_PathDelete(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  if (!Path_Exists(index)) {
    VM_Error("Trying to delete non-existing path.");
    SetReal(r, 0);
    return;
  }
  SetBool(r, Path_Delete(index));
}

void F_PathAddPoint(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->AddPoint(KXGF(args, 1), KXGF(args, 2), KXGF(args, 3));
}
void F_PathInsertPoint(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->InsertPoint(KXGIndex32(args, 1), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4));
}
void F_PathChangePoint(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->ChangePoint(KXGIndex32(args, 1), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4));
}
void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->DeletePoint(KXGIndex32(args, 1));
}

// The edit is a template argument, so one body serves clearing, reversing, mirroring and flipping;
// the row table picks the member bound to each name.
template <void (CPath::*Edit)()>
void F_PathEdit(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) (path->*Edit)();
}
void F_PathRotate(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->Rotate(KXGF(args, 1));
}
void F_PathRescale(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->Scale(KXGF(args, 1), KXGF(args, 2));
}
void F_PathShift(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPath* path = PathArg(args)) path->Shift(KXGF(args, 1), KXGF(args, 2));
}

// --------------------------------------------------------------------------- scripts

const CScriptRef* MethodOf(const RValue* v) {
  // The kind is tested before obj is read, because obj is meaningful only for an object value, and
  // null is tested before the object's own kind field is read.
  if (RValue_Kind(v) != VALUE_OBJECT || !v->obj || v->obj->m_objectKind != OBJECT_KIND_SCRIPTREF) return nullptr;
  return static_cast<const CScriptRef*>(v->obj);
}

// A method's function id: its script's index + 100000, or its built-in's index; -1 for none.
int32_t MethodFunctionId(const CScriptRef* method) {
  // A method with a script is looked up by pointer in the script table, so a match at index 3
  // gives 100003. If the script is not in the table, the built-in rows are not tried.
  if (method->m_script) {
    for (int32_t i = 0; i < Script_Count(); ++i)
      if (Script_GetByIndex(i) == method->m_script) return FUNCID_SCRIPT_BASE + i;
    return -1;
  }
  // The null test sits in the loop condition, so a method with neither script nor routine skips
  // the scan and gets -1 instead of matching some row by a null routine.
  for (int32_t i = 0; method->m_nativeRoutine && i < BuiltinTable_Count(); ++i) {
    BuiltinRoutine routine = nullptr;
    BuiltinRecord* record = nullptr;
    int32_t count = 0;
    BuiltinTable_Get(i, &record, &routine, &count);
    // The first row with the routine wins. path_name and path_get_name share F_PathGetName, so a
    // method of either gives the id of path_name, the earlier row; both run the same code.
    if (routine == method->m_nativeRoutine) return i;
  }
  return -1;
}

// Runs a built-in by id as the interpreter's call of it does, when the id names one; false otherwise.
bool CallBuiltin(int32_t id, RValue& r, CInstance* self, CInstance* other, int32_t argc, Args args) {
  // Ids from FUNCID_SCRIPT_BASE up belong to scripts, so 100003 is refused here and left to
  // RunScript. An id below the base but past the table's end is refused too, and RunScript then
  // reports it as a non-existing script.
  if (id < 0 || id >= FUNCID_SCRIPT_BASE || id >= BuiltinTable_Count()) return false;
  VM_CallNative(VM_BuiltinCallee(id), &r, self, other, argc, args);
  return true;
}

// Copies of the arguments for a script or a method, which own and release what they are
// given; whatever is left goes with the copies.
class ArgCopies {
 public:
  // A zero or negative count allocates nothing, and args may then be null because the loop does
  // not read it.
  ArgCopies(int32_t argc, const RValue* args) : m_n(argc > 0 ? argc : 0), m_items(m_n ? new RValue[(size_t)m_n] : nullptr) {
    for (int32_t i = 0; i < m_n; ++i) {
      RValue_SetUndefined(&m_items[i]);
      RValue_CopyShared(&m_items[i], &args[i]);
    }
  }
  ~ArgCopies() {
    for (int32_t i = 0; i < m_n; ++i) RValue_Release(&m_items[i]);
    delete[] m_items;
  }
  ArgCopies(const ArgCopies&) = delete;
  ArgCopies& operator=(const ArgCopies&) = delete;
  int32_t Count() const { return m_n; }
  RValue* Items() { return m_items; }

 private:
  // Must stay declared ahead of m_items: members are initialised in declaration order, and the
  // array's size is read from m_n.
  int32_t m_n;
  RValue* m_items;
};

// Runs a script by id on copies of the arguments; its result replaces the built-in's.
void RunScript(int32_t id, RValue& r, CInstance* self, CInstance* other, int32_t argc, const RValue* args) {
  // The base test comes first, so -1 or a built-in's id does not turn into a negative script
  // index. A failure leaves r as it was.
  if (id < FUNCID_SCRIPT_BASE || !Script_GetByIndex(id - FUNCID_SCRIPT_BASE))
    return VM_Error("Trying to execute non-existing script.");
  ArgCopies copies(argc, args);
  RValue out;
  RValue_SetUndefined(&out);
  Script_RunByIndex(id - FUNCID_SCRIPT_BASE, self, other, copies.Count(), &out, copies.Items());
  RValue_Release(&r);
  r = out;  // moved: the temporary is not released
}

void F_ScriptExists(RValue& r, CInstance*, CInstance*, int32_t, Args args) { SetBool(r, Script_Exists(KXGId(args, 0))); }

void F_ScriptGetName(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  if (const CScriptRef* method = MethodOf(&args[0])) {
    if (method->m_name) SetText(r, method->m_name);
    return;
  }
  const int32_t id = KXGId(args, 0);
  // Script_GetName takes the full id, base included, whereas Script_GetByIndex in RunScript takes
  // it with the base subtracted.
  if (id >= FUNCID_SCRIPT_BASE) return SetText(r, Script_GetName(id));
  // The range is checked before the row is fetched, as its name is read straight from the record.
  // Negative ids and those between the table's end and the script base fall through to the unknown
  // text.
  if (id >= 0 && id < BuiltinTable_Count()) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t count = 0;
    BuiltinTable_Get(id, &record, &routine, &count);
    return SetText(r, record->name);
  }
  SetText(r, "<unknown>");
}

void F_ScriptExecute(RValue& r, CInstance* self, CInstance* other, int32_t argc, Args args) {
  // The row accepts a varying argument count, so argc may be 0. The id is then -1, which
  // CallBuiltin refuses and RunScript reports as a non-existing script.
  const int32_t id = argc > 0 ? KXGId(args, 0) : -1;
  const int32_t rest = argc > 1 ? argc - 1 : 0;
  // Points past the id into the caller's own array: a built-in works on those values directly,
  // whereas RunScript copies them. With the id alone this is null and the count is 0.
  RValue* restArgs = argc > 1 ? args + 1 : nullptr;
  if (CallBuiltin(id, r, self, other, rest, restArgs)) return;
  RunScript(id, r, self, other, rest, restArgs);
}

void F_ScriptExecuteExt(RValue& r, CInstance* self, CInstance* other, int32_t argc, Args args) {
  RValue* slice = nullptr;
  int32_t count = 0;
  // Without an array as the second argument the callee runs with no arguments, and any offset or
  // limit is ignored.
  if (argc >= 2 && RValue_Kind(&args[1]) == VALUE_ARRAY && args[1].arr) {
    RefDynamicArrayOfRValue* array = args[1].arr;
    const int32_t length = array->m_length;
    int64_t offset = 0;
    if (argc >= 3) {
      offset = KXGIndex(args, 2);
      // An offset equal to the length is allowed and selects an empty slice.
      if (offset < 0 || offset > length)
        return VM_Error("array base offset %lld is out of range 0..%d", (long long)offset, length);
    }
    slice = array->m_items + offset;
    count = length - (int32_t)offset;
    if (argc >= 4) {
      const int64_t limit = KXGIndex(args, 3);
      // The limit is clamped to what lies beyond the offset. With five items and an offset of 2,
      // count is 3: a limit of 10 keeps 3, a limit of 1 gives 1 and a negative limit gives 0.
      // Comparing in 64 bits keeps a large limit from wrapping in the cast.
      count = limit < 0 ? 0 : (limit < count ? (int32_t)limit : count);
    }
  }
  // Has to come before the method test below, which reads args[0].
  if (argc < 1) return VM_Error("Trying to execute non-existing script.");
  // copies: what runs may resize the array the slice lies in
  ArgCopies copies(count, slice);
  // Only data with the object-semantics flag calls a method through JS_Call; otherwise the first
  // argument is read as a function id, as in script_execute.
  if ((g_GameHeader.flags & kHeaderFlagObjectSemantics) && MethodOf(&args[0]) && RValue_IsCallable(&args[0])) {
    JS_Call(self, &r, &args[0], copies.Count(), copies.Items());
    return;
  }
  const int32_t id = KXGId(args, 0);
  if (CallBuiltin(id, r, self, other, copies.Count(), copies.Items())) return;
  RunScript(id, r, self, other, copies.Count(), copies.Items());
}

// --------------------------------------------------------------------------- timelines

CTimeLine* TimeLineArg(Args args) { return TimeLine_Get(KXGId(args, 0)); }

void F_TimeLineExists(RValue& r, CInstance*, CInstance*, int32_t, Args args) { SetBool(r, TimeLine_Exists(KXGId(args, 0))); }
void F_TimeLineGetName(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  SetText(r, TimeLine_GetName(KXGId(args, 0)));
}
void F_TimeLineAdd(RValue& r, CInstance*, CInstance*, int32_t, Args) { SetReal(r, TimeLine_Add()); }

void F_TimeLineDelete(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  if (!TimeLine_Exists(index)) {
    VM_Error("Trying to delete non-existing timeline.");
    SetReal(r, 0);
    return;
  }
  SetBool(r, TimeLine_Delete(index));
}

void F_TimeLineMomentClear(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CTimeLine* tl = TimeLineArg(args)) TimeLine_DeleteMoment(tl, KXGI32(args, 1));
}
void F_TimeLineClear(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CTimeLine* tl = TimeLineArg(args)) tl->ClearMoments();
}
void F_TimeLineSize(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const CTimeLine* tl = TimeLineArg(args);
  SetReal(r, tl ? TimeLine_GetMomentCount(tl) : -1);
}
void F_TimeLineMaxMoment(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const CTimeLine* tl = TimeLineArg(args);
  if (!tl) return SetReal(r, -1);
  const int32_t n = TimeLine_GetMomentCount(tl);
  // Takes the last moment as the latest, which holds as long as the moments are kept in ascending
  // time. An empty timeline gives 0, the same as one whose sole moment is at time 0.
  SetReal(r, n > 0 ? TimeLine_GetMomentTime(tl, n - 1) : 0);
}
void F_TimeLineMomentAdd(RValue&, CInstance*, CInstance*, int32_t, Args) {
  g_pReleaseConsole->Output("timeline_moment_add :: deprecated function\n");
}
void F_TimeLineMomentAddScript(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CTimeLine* tl = TimeLineArg(args);
  if (!tl) return;
  const CScriptRef* method = MethodOf(&args[2]);
  // The callback may be a method or a plain function id. A method becomes the id MethodFunctionId
  // finds, which is -1 when nothing matches, and that -1 is passed on to the timeline.
  const int32_t script = method ? MethodFunctionId(method) : KXGId(args, 2);
  TimeLine_AddMomentScript(tl, KXGI32(args, 1), script);
}

// --------------------------------------------------------------------------- objects

CObject* ObjectArg(Args args) { return Object_Get(KXGId(args, 0)); }

void F_ObjectExists(RValue& r, CInstance*, CInstance*, int32_t, Args args) { SetBool(r, Object_Exists(KXGId(args, 0))); }
void F_ObjectGetName(RValue& r, CInstance*, CInstance*, int32_t, Args args) { SetText(r, Object_GetName(KXGId(args, 0))); }

// The field is a template argument, so one body reads the sprite, mask and parent indices. -1
// answers for a missing object, and an object without a parent also gives -1 as its parent.
template <int32_t CObject::*Field>
void F_ObjectGetIndex(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const CObject* o = ObjectArg(args);
  SetReal(r, o ? o->*Field : -1);
}
// Writes the index as given, without looking it up or touching existing instances. The parent is
// not set this way because it needs the checks and follow-up work of F_ObjectSetParent.
template <int32_t CObject::*Field>
void F_ObjectSetIndex(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CObject* o = ObjectArg(args)) o->*Field = KXGI32(args, 1);
}
template <uint32_t Flag>
void F_ObjectGetFlag(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const CObject* o = ObjectArg(args);
  SetBool(r, o && (o->flags & Flag));
}
template <uint32_t Flag>
void F_ObjectSetFlag(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CObject* o = ObjectArg(args);
  if (!o) return;
  if (KXGB(args, 1))
    o->flags |= Flag;
  else
    o->flags &= ~Flag;
}
void F_ObjectGetPhysics(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const CObject* o = ObjectArg(args);
  SetBool(r, o && o->physics.usesPhysics);
}

void F_ObjectIsAncestor(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const CObject* o = ObjectArg(args);
  const int32_t par = KXGId(args, 1);
  if (!o) return SetReal(r, 0);
  // A chain without a parent ends in -1; a cycle cannot go on longer than the table.
  for (int32_t steps = 0; steps <= Object_Count(); ++steps) {
    // The first comparison is with the parent, not with the object itself. If object 9 has parent
    // 7 and 7 has parent 2, asking about 2 compares 7, moves to object 7 and then matches.
    if (o->parentIndex == par) return SetReal(r, 1);
    o = Object_Get(o->parentIndex);
    if (!o) return SetReal(r, 0);
  }
  // Reached only when the step limit runs out, which means the chain loops without meeting par.
  SetReal(r, 0);
}

void F_ObjectSetParent(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0), par = KXGId(args, 1);
  CObject* o = Object_Get(index);
  if (index == par || !o) return;
  CObject* parent = nullptr;
  // A negative parent is the way to detach: parent stays null and goes straight to
  // Object_SetParent.
  if (par >= 0) {
    parent = Object_Get(par);
    if (!parent) return VM_Error("Setting a non-existing parent.");
    // Tested on the new parent before anything changes. If object 5 already descends from 3,
    // making 5 the parent of 3 would close a loop, so 3 keeps the parent it had.
    if (CObject_HasAncestor(parent, index)) return VM_Error("Creating a cycle in the parent relation.");
  }
  Object_SetParent(o, parent);
  // The moved instances may take part in collisions they had no part in: the collision
  // tree and the candidates take them in at the next pass.
  for (ObjectInstanceNode* n = o->instances.head; n; n = n->next) {
    n->instance->flags |= INSTFLAG_BBOX_DIRTY;
    Instance_MarkBBoxDirty(n->instance);
  }
}

void F_ObjectAdd(RValue& r, CInstance*, CInstance*, int32_t, Args) { SetReal(r, Object_Add()); }

// Whether an instance the game holds is of the object and not destroyed.
bool ObjectHasInstances(const CObject* object) {
  // The callback is a plain function pointer, so the lambda cannot capture; the object and the
  // answer travel through the context pointer.
  struct Search {
    const CObject* object;
    bool found;
  } search{object, false};
  Run_ForEachInstance(
      [](CInstance* i, void* context) {
        auto* s = static_cast<Search*>(context);
        // Destroyed instances do not count, because ForgetObject clears their references before
        // the object goes. The flag is set and not reset, so instances visited later cannot undo a
        // match.
        if (i->objectDef == s->object && !(i->flags & INSTFLAG_DESTROYED)) s->found = true;
      },
      &search);
  return search.found;
}

// The destroyed instances that still name the object, and those changing from it, name it no more.
void ForgetObject(const CObject* object) {
  Run_ForEachInstance(
      [](CInstance* i, void* context) {
        if (i->objectDef == context) i->objectDef = nullptr;
        if (i->previousObjectDef == context) i->previousObjectDef = nullptr;
      },
      const_cast<CObject*>(object));
}

// An object with instances stays: they would go on without their definition. One whose
// instances are all destroyed goes at once, also from one of its own events, which runs to
// its end on the definition kept until the frame is over.
void F_ObjectDelete(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  const CObject* object = Object_Get(index);
  if (!object) {
    VM_Error("Trying to delete non-existing object.");
    SetReal(r, 0);
    return;
  }
  // Has to come before ForgetObject, which would strip the definition from live instances too.
  if (ObjectHasInstances(object)) {
    VM_Error("Trying to delete object %s, which has instances.", Object_GetName(index));
    SetReal(r, 0);
    return;
  }
  // References go before the object is retired, so no instance the walk reaches is left pointing
  // at a retired definition.
  ForgetObject(object);
  SetBool(r, Object_Retire(index));
}

void F_ObjectEventClear(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const CObject* o = ObjectArg(args);
  if (o && Object_GetOwnEvent(o, KXGI32(args, 1), KXGI32(args, 2))) Object_BuildEventLists();
}
void F_ObjectEventAdd(RValue&, CInstance*, CInstance*, int32_t, Args) {
  g_pReleaseConsole->Output("object_event_add :: deprecated function\n");
}

// --------------------------------------------------------------------------- rooms

CRoom* RoomArg(Args args) { return Room_GetTemplate(KXGId(args, 0)); }
// A null room is accepted, so callers pass RoomArg's result straight in. Views 0 to 7 are valid
// and 8 gives null; the index is read as 64 bits so that a huge one fails the range test instead
// of wrapping into it.
RoomView* ViewArg(CRoom* room, Args args) {
  const int64_t view = KXGIndex(args, 1);
  return room && view >= 0 && view < kRoomViewCount ? &room->views[view] : nullptr;
}

void F_RoomExists(RValue& r, CInstance*, CInstance*, int32_t, Args args) { SetBool(r, Room_Exists(KXGId(args, 0))); }
void F_RoomGetName(RValue& r, CInstance*, CInstance*, int32_t, Args args) { SetText(r, Room_GetName(KXGId(args, 0))); }

template <int32_t CRoom::*Field>
void F_RoomSetInt(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CRoom* room = RoomArg(args)) room->*Field = KXGI32(args, 1);
}
template <uint8_t CRoom::*Field>
void F_RoomSetFlag(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CRoom* room = RoomArg(args)) room->*Field = KXGB(args, 1) ? 1 : 0;
}

void F_RoomSetCaption(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CRoom* room = RoomArg(args);
  if (!room) return;
  const char* text = KXGS(args, 1);
  MemoryManager::Free(room->caption);
  // The room owns its caption, and CRoom::Clear frees it through MemoryManager, so it gets a copy
  // of the script's text. A null text is stored as an empty string.
  room->caption = String_Duplicate(text ? text : "");
}

void F_RoomSetBackgroundColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CRoom* room = RoomArg(args);
  if (!room) return;
  room->colour = KXGU32(args, 1);
  room->showColour = KXGB(args, 2) ? 1 : 0;
}

void F_RoomSetViewport(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  RoomView* view = ViewArg(RoomArg(args), args);
  if (!view) return;
  view->visible = KXGB(args, 2) ? 1 : 0;
  view->xport = KXGI32(args, 3), view->yport = KXGI32(args, 4);
  view->wport = KXGI32(args, 5), view->hport = KXGI32(args, 6);
}

void F_RoomGetViewport(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  // Zero-filled first, so a missing room or view still returns a five-element array, with zeros
  // throughout.
  double values[kViewportFields] = {};
  if (const RoomView* view = ViewArg(RoomArg(args), args)) {
    values[0] = view->visible ? 1 : 0;
    values[1] = view->xport, values[2] = view->yport, values[3] = view->wport, values[4] = view->hport;
  }
  ReturnRealArray(r, kViewportFields, values);
}

void F_RoomGetCamera(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const RoomView* view = ViewArg(RoomArg(args), args);
  // -1 stands for a missing view and also for one without a camera, as DefaultView starts cameraId
  // at -1.
  SetReal(r, view ? view->cameraId : -1);
}
void F_RoomSetCamera(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (RoomView* view = ViewArg(RoomArg(args), args)) view->cameraId = KXGId(args, 2);
}

void F_RoomAdd(RValue& r, CInstance*, CInstance*, int32_t, Args) { SetReal(r, Room_Add()); }

void F_RoomDuplicate(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t copy = Room_Duplicate(KXGId(args, 0));
  // A negative copy means nothing was duplicated; it is returned as it is and no views are read.
  // The hook may be null, and the cameras are then left alone.
  if (copy >= 0 && Room_CameraHooks().keep) {
    // The copy's cameras belong to it for good, not as a live room's temporary copies.
    for (const RoomView& view : Room_GetTemplate(copy)->views)
      if (view.cameraId != -1) Room_CameraHooks().keep(view.cameraId);
  }
  SetReal(r, copy);
}

void F_RoomAssign(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (!Room_Assign(KXGId(args, 0), KXGId(args, 1))) VM_Error("Error assigning a room.");
}

void F_RoomInstanceAdd(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  CRoom* room = RoomArg(args);
  if (!room) return SetReal(r, -1);
  // Appends a record to the room's data and does not create a live instance. The call returns
  // nothing, so the new id is read back from the last record.
  room->AddInstanceRecord(KXGF(args, 1), KXGF(args, 2), KXGId(args, 3));
  SetReal(r, room->instanceRecords[room->instanceRecordCount - 1].id);
}

// --------------------------------------------------------------------------- assets

void F_AssetGetIndex(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  RValue_Release(&r);
  Asset_Evaluate(KXGS(args, 0), &r);
}

void F_AssetGetType(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  int32_t kind = -1;
  Asset_FindByName(KXGS(args, 0), &kind);
  SetReal(r, kind);
}

// The last column is the argument count. -1 leaves it open, which is why the two execute handlers
// test argc before they touch an argument.
const BuiltinRow kScriptRows[] = {
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_execute", F_ScriptExecute, -1},
    {"script_execute_ext", F_ScriptExecuteExt, -1},
};

// These handlers read their arguments without testing argc, so a row's count must cover the
// highest index its handler reads: path_insert_point reads up to argument 4 and is entered with 5.
const BuiltinRow kPathToRoomRows[] = {
    {"path_name", F_PathGetName, 1},
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGet<Length, -1>, 1},
    {"path_get_kind", F_PathGet<Kind, -1>, 1},
    {"path_get_closed", F_PathGet<Closed, 0>, 1},
    {"path_get_precision", F_PathGet<Precision, -1>, 1},
    {"path_get_number", F_PathGet<Number, -1>, 1},
    {"path_get_point_x", F_PathGetPoint<&PathPoint::x>, 2},
    {"path_get_point_y", F_PathGetPoint<&PathPoint::y>, 2},
    {"path_get_point_speed", F_PathGetPoint<&PathPoint::speed>, 2},
    {"path_get_x", F_PathGetAt<Path_GetX>, 2},
    {"path_get_y", F_PathGetAt<Path_GetY>, 2},
    {"path_get_speed", F_PathGetAt<Path_GetSpeed>, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathEdit<&CPath::Clear>, 1},
    {"path_reverse", F_PathEdit<&CPath::Reverse>, 1},
    {"path_mirror", F_PathEdit<&CPath::Mirror>, 1},
    {"path_flip", F_PathEdit<&CPath::Flip>, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
    {"timeline_name", F_TimeLineGetName, 1},
    {"timeline_exists", F_TimeLineExists, 1},
    {"timeline_get_name", F_TimeLineGetName, 1},
    {"timeline_add", F_TimeLineAdd, 0},
    {"timeline_delete", F_TimeLineDelete, 1},
    {"timeline_moment_clear", F_TimeLineMomentClear, 2},
    {"timeline_clear", F_TimeLineClear, 1},
    {"timeline_moment_add", F_TimeLineMomentAdd, 3},
    {"timeline_moment_add_script", F_TimeLineMomentAddScript, 3},
    {"timeline_size", F_TimeLineSize, 1},
    {"timeline_max_moment", F_TimeLineMaxMoment, 1},
    {"object_name", F_ObjectGetName, 1},
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetIndex<&CObject::spriteIndex>, 1},
    {"object_get_solid", F_ObjectGetFlag<OBJECT_SOLID>, 1},
    {"object_get_visible", F_ObjectGetFlag<OBJECT_VISIBLE>, 1},
    {"object_get_persistent", F_ObjectGetFlag<OBJECT_PERSISTENT>, 1},
    {"object_get_mask", F_ObjectGetIndex<&CObject::maskIndex>, 1},
    {"object_get_parent", F_ObjectGetIndex<&CObject::parentIndex>, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetIndex<&CObject::spriteIndex>, 2},
    {"object_set_solid", F_ObjectSetFlag<OBJECT_SOLID>, 2},
    {"object_set_visible", F_ObjectSetFlag<OBJECT_VISIBLE>, 2},
    {"object_set_persistent", F_ObjectSetFlag<OBJECT_PERSISTENT>, 2},
    {"object_set_mask", F_ObjectSetIndex<&CObject::maskIndex>, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_event_clear", F_ObjectEventClear, 3},
    {"object_event_add", F_ObjectEventAdd, 4},
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_set_width", F_RoomSetInt<&CRoom::width>, 2},
    {"room_set_height", F_RoomSetInt<&CRoom::height>, 2},
    {"room_set_caption", F_RoomSetCaption, 2},
    {"room_set_persistent", F_RoomSetFlag<&CRoom::persistent>, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
};

// Separate from the neighbouring tables because only new-format data gets these rows, and they
// fall between two groups that are entered for both formats.
const BuiltinRow kViewportRows[] = {
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_get_viewport", F_RoomGetViewport, 2},
};

// room_instance_clear is bound to Builtin_DoNothing, so calling it changes no room while its name
// keeps its place in the table.
const BuiltinRow kRoomRows[] = {
    {"room_set_view_enabled", F_RoomSetFlag<&CRoom::viewsEnabled>, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", Builtin_DoNothing, 1},
};

const BuiltinRow kCameraRows[] = {
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
};

const BuiltinRow kAssetRows[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};

void Enter(void (*source)()) {
  if (source) source();
}

}  // namespace

void Resource_RegisterBuiltins(const ResourceRowSources& sources) {
  // The header must be loaded before this runs, since newFormat decides which groups are entered.
  const bool newFormat = g_GameHeader.newFormat;
  Enter(sources.sprites);
  if (newFormat) Enter(sources.textures);
  Enter(sources.fonts);
  BuiltinTable_AddRows(kScriptRows);
  BuiltinTable_AddRows(kPathToRoomRows);
  // The place matters as much as the condition: the two viewport rows push the room rows below
  // them two ids further, so the two formats number those rows differently.
  if (newFormat) BuiltinTable_AddRows(kViewportRows);
  BuiltinTable_AddRows(kRoomRows);
  if (newFormat) BuiltinTable_AddRows(kCameraRows);
  BuiltinTable_AddRows(kAssetRows);
  if (newFormat) Enter(sources.sequences);
  // Tag rows come last, so adding to them moves none of the ids entered above.
  Tags_AddBuiltinRows();
}
