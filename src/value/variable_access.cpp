// Variable access by id and by target, the holder's name for error texts, and the saved
// global variables.
#include "value/variable_access.h"

#include <cstring>
#include <initializer_list>

#include "buffer/buffer.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/memory.h"
#include "runner/instance_iterator.h"
#include "runner/room.h"
#include "value/array.h"
#include "value/builtin_vars.h"
#include "value/conversions.h"
#include "value/error.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/exec.h"

// Reads and writes script variables on one object or on a target, names objects for error texts,
// and saves and restores the global variables. An id is either a built-in, served by the
// registry's getter and setter records, or a named variable held in an object's cells. The target
// functions choose instances and then go through Variable_GetById or Variable_SetById: a read uses
// one instance, a write on an object index or the whole room goes to every usable match. This flag
// lets a caller tell a target without an instance from a variable that was not found.
bool g_VariableNoInstance = false;

namespace {

const char* const kUnknownObject = "<unknown_object>";
const char* const kNoInstance = "Unable to find any instance for object index '%d'";

CInstance* AsInstance(KXObjectBase* object) {
  return KXObjectBase_IsInstance(object) ? static_cast<CInstance*>(object) : nullptr;
}

// Instance built-ins take the ids below the first global index and global built-ins the rest of
// the built-in range. If that index were 100, id 99 would need an instance and id 100 would not.
bool IsGlobalBuiltinId(int32_t id) { return id >= BuiltinVar_FirstGlobalIndex() && id < VARID_BUILTIN_RANGE; }
bool IsInstanceBuiltinId(int32_t id) { return id >= 0 && id < BuiltinVar_FirstGlobalIndex(); }


// The object's own cell for the named variable spelled like built-in id.
RValue* OwnCellByBuiltinName(KXObjectBase* object, int32_t builtinId) {
  if (!object) return nullptr;
  // A script can register a built-in's spelling as a named variable too, so the same text may have
  // a second id. A negative id means the name was never registered.
  int32_t id = VariableId_Find(object, BuiltinVar_GetName(builtinId));
  return id >= 0 ? Variable_FindOwnCell(object, id) : nullptr;
}

// A struct member with a built-in's name: own cell by id, own by name, then the prototype's.
RValue* FindBuiltinNamedMember(KXObjectBase* object, int32_t id, KXObjectBase** holder) {
  // Both ids are tried on the object before its prototype, so an own member hides an inherited
  // one. The prototype may be null, as both searches accept that.
  for (KXObjectBase* o : {object, object->m_prototype}) {
    *holder = o;
    if (RValue* cell = Variable_FindOwnCell(o, id)) return cell;
    if (RValue* cell = OwnCellByBuiltinName(o, id)) return cell;
  }
  return nullptr;
}

// A named variable for reading: own cell, the prototype's, then the running statics'.
RValue* FindNamedForRead(KXObjectBase* object, int32_t id, KXObjectBase** holder) {
  // On a miss holder is left at the last object tried, so a caller must reset it before using it.
  for (KXObjectBase* o : {object, object->m_prototype, VM_RunningStatics()}) {
    *holder = o;
    if (RValue* cell = Variable_FindOwnCell(o, id)) return cell;
  }
  return nullptr;
}

RValue* NewArrayCell(KXObjectBase* object, int32_t id) {
  RValue* cell = KXObjectBase_GetCell(object, id);
  if (!cell) return nullptr;
  // RValue_SetArray comes after the release because the old value's reference would otherwise be
  // lost; the barrier then tells the collector that object refers to the new array.
  RValue_Release(cell);
  RValue_SetArray(cell, RefArray_New());
  GC_WriteBarrier(object, cell->arr);
  return cell;
}

bool IsPropertyCell(const RValue* cell) {
  return cell && RValue_Kind(cell) == VALUE_OBJECT && cell->obj && cell->obj->m_objectKind == OBJECT_KIND_PROPERTY;
}

bool IsUsable(const CInstance* instance) {
  return instance && !(instance->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED));
}

// Whether the instance's object, or an ancestor of it, has the index. The walk is bounded
// so that a parent cycle in damaged game data cannot hang it.
bool IsOfObject(const CInstance* instance, int32_t objectIndex) {
  // Compared first, so the instance's own index matches even without an object definition.
  if (instance->objectIndex == objectIndex) return true;
  // A sound parent chain cannot be longer than the number of objects. With 3 objects the loop
  // visits at most 4 links and then gives up.
  int32_t steps = Object_Count() + 1;
  for (const CObject* o = instance->objectDef; o && steps-- > 0; o = o->parent)
    if (o->index == objectIndex) return true;
  return false;
}

// The pending arrays a target of an object index also reaches.
struct PendingSource {
  int32_t (*count)();
  CInstance* (*get)(int32_t);
};
// Binds the list number, so that this list fits the same argument-free shape as the activation
// list.
int32_t ChangedCount() { return Pending_Count(PENDING_OBJECT_CHANGE); }
CInstance* ChangedGet(int32_t i) { return Pending_Get(PENDING_OBJECT_CHANGE, i); }
const PendingSource kPendingSources[] = {{ChangedCount, ChangedGet}, {PendingActivation_Count, PendingActivation_Get}};

// The object's own list wins; the pending arrays are searched only when it has no usable instance
// or the index has no object.
CInstance* FirstInstanceOf(int32_t objectIndex) {
  if (CObject* object = Object_Get(objectIndex)) {
    for (ObjectInstanceNode* n = object->instances.head; n && n->instance; n = n->next)
      if (IsUsable(n->instance)) return n->instance;
  }
  for (const PendingSource& source : kPendingSources) {
    for (int32_t i = 0; i < source.count(); ++i) {
      CInstance* instance = source.get(i);
      if (IsUsable(instance) && IsOfObject(instance, objectIndex)) return instance;
    }
  }
  return nullptr;
}

CInstance* FirstRoomInstance() {
  for (CInstance* i = g_RunRoom ? g_RunRoom->firstActive : nullptr; i; i = i->roomNext)
    if (IsUsable(i)) return i;
  return nullptr;
}

bool SetOnRoom(int32_t id, int32_t index, RValue* value) {
  if (!g_RunRoom) return false;
  bool answer = false, found = false;
  for (CInstance* i = g_RunRoom->firstActive; i;) {
    // Taken before the write, so the walk survives a setter that unlinks this instance.
    CInstance* next = i->roomNext;
    if (IsUsable(i)) {
      found = true;
      // With several instances the last one's answer is returned; earlier failures are not
      // reported.
      answer = Variable_SetById(i, id, index, value);
    }
    i = next;
  }
  // Raised when the room has no usable instance. Having no room at all returns false silently.
  if (!found) VM_Error(kNoInstance, TARGET_ALL);
  return answer;
}

bool SetOnObject(int32_t objectIndex, int32_t id, int32_t index, RValue* value) {
  CObject* object = Object_Get(objectIndex);
  bool answer = false, written = false, matched = false;
  for (ObjectInstanceNode* n = object ? object->instances.head : nullptr; n && n->instance;) {
    ObjectInstanceNode* next = n->next;
    if (IsUsable(n->instance)) {
      written = true;
      answer = Variable_SetById(n->instance, id, index, value);
    }
    n = next;
  }
  for (const PendingSource& source : kPendingSources) {
    // The count is asked again on each step because a write may change the pending array.
    for (int32_t i = 0; i < source.count(); ++i) {
      CInstance* instance = source.get(i);
      if (!instance || !IsOfObject(instance, objectIndex)) continue;
      // Set even for a destroyed or deactivated instance: it gets no write, but its presence
      // suppresses the error below.
      matched = true;
      if (IsUsable(instance)) answer = Variable_SetById(instance, id, index, value);
    }
  }
  if (!matched && !written)
    VM_Error("Unable to find any instance for object index '%d' name '%s'", objectIndex,
             object && object->name ? object->name : "(null)");
  return answer;
}

}  // namespace

// --- By id -----------------------------------------------------------------------------------

RValue* Variable_FindOwnCell(KXObjectBase* object, int32_t id) {
  if (!object) return nullptr;
  // An object with a slot array is indexed directly by id, within its capacity; one without is
  // searched. An existing slot is returned even if its value is unset.
  if (object->m_slots) return id >= 0 && (uint32_t)id < object->m_slotCapacity ? &object->m_slots[id] : nullptr;
  return KXObjectBase_FindSlot(object, id);
}

// object must not be null. A built-in's name may resolve to the prototype's cell, which is then
// written itself. For another name only an inherited property is used, so that it receives the
// write; a plain inherited value is left alone and the object's own cell is taken.
RValue* Variable_FindCellForWrite(KXObjectBase* object, int32_t id) {
  if (IsInstanceBuiltinId(id)) {
    KXObjectBase* holder;
    if (RValue* cell = FindBuiltinNamedMember(object, id, &holder)) return cell;
  } else {
    if (RValue* cell = Variable_FindOwnCell(object, id)) return cell;
    RValue* inherited = Variable_FindOwnCell(object->m_prototype, id);
    if (IsPropertyCell(inherited)) return inherited;
  }
  return KXObjectBase_GetCell(object, id);
}

bool Variable_GetById(KXObjectBase* object, int32_t id, int32_t index, RValue* result, bool makeArray, bool grow) {
  // Overwrites without releasing, so result must not hold a reference on entry.
  RValue_SetUnset(result);
  // A global built-in is answered before the null test, so it can be read without an object.
  if (IsGlobalBuiltinId(id) || (IsInstanceBuiltinId(id) && KXObjectBase_IsInstance(object))) {
    const BuiltinVariableRecord* record = BuiltinVar_Get(id);
    return record && record->getter(AsInstance(object), index, result);
  }
  if (!object) return false;
  KXObjectBase* holder = object;
  RValue* cell = IsInstanceBuiltinId(id) ? FindBuiltinNamedMember(object, id, &holder) : FindNamedForRead(object, id, &holder);
  if (!cell && makeArray && !IsInstanceBuiltinId(id)) {
    // The failed search moved holder on to the prototype or the statics, but the new array belongs
    // to object.
    holder = object;
    cell = NewArrayCell(object, id);
  }
  if (!cell) {
    g_CurrentHolder = nullptr;
    return false;
  }
  g_CurrentHolder = holder;
  // The read gets the object asked for, while g_CurrentHolder names the one whose cell was found.
  // It is set for this call alone, so no later read sees a stale holder.
  bool answer = RValue_ReadElement(result, cell, object, index, makeArray, grow);
  g_CurrentHolder = nullptr;
  return answer;
}

bool Variable_SetById(KXObjectBase* object, int32_t id, int32_t index, RValue* value) {
  if (!object) return false;
  if (IsGlobalBuiltinId(id) || (IsInstanceBuiltinId(id) && KXObjectBase_IsInstance(object))) {
    const BuiltinVariableRecord* record = BuiltinVar_Get(id);
    if (!record) return false;  // an id the registry never issued
    // The setter's own answer is passed on. A record without a setter is a read-only variable and
    // ends in the error below.
    if (record->setter) return record->setter(AsInstance(object), index, value);
    VM_Error("unable to set built in variable %s\n", record->name);
    return false;
  }
  RValue* cell = Variable_FindCellForWrite(object, id);
  if (!cell) return false;
  // Writes with object as the array owner and keeps the cell's flags; a formerly unset cell
  // becomes enumerable, configurable and writable.
  Variable_WriteCell(object, cell, value, index);
  return true;
}

// --- On a target -----------------------------------------------------------------------------

bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t index, RValue* result, bool makeArray, bool grow) {
  g_VariableNoInstance = false;
  CInstance* instance = nullptr;
  if (target == TARGET_ALL) {
    instance = FirstRoomInstance();
  } else if (target >= TARGET_FIRST_INSTANCE_ID) {
    instance = InstanceMap_Find(target);
    // Only destroyed instances are refused here: a deactivated one can still be read by its id,
    // though not through its object index or TARGET_ALL.
    if (instance && (instance->flags & INSTFLAG_DESTROYED)) instance = nullptr;
  } else if (target >= 0) {
    instance = FirstInstanceOf(target);
  }
  if (!instance) {
    g_VariableNoInstance = true;
    return false;
  }
  return Variable_GetById(instance, id, index, result, makeArray, grow);
}

bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t index, RValue* value) {
  // TARGET_ALL is tested before the negative check, so that its value is not mistaken for an
  // invalid target.
  if (target == TARGET_ALL) return SetOnRoom(id, index, value);
  if (target < 0) return false;
  if (target < TARGET_FIRST_INSTANCE_ID) return SetOnObject(target, id, index, value);
  CInstance* instance = InstanceMap_Find(target);
  if (!instance) {
    VM_Error(kNoInstance, target);
    return false;
  }
  // A destroyed instance fails silently, whereas an id that is not in the map raises an error.
  return !(instance->flags & INSTFLAG_DESTROYED) && Variable_SetById(instance, id, index, value);
}

// --- Names for error texts -------------------------------------------------------------------

namespace {

const char* Unknown() {
  // Describing a target that exists does not clear the flag; the next Variable_GetOnTarget does.
  g_VariableNoInstance = true;
  return kUnknownObject;
}

const char* ClassDescription(const char* className) {
  if (!className) return Unknown();
  static const char kScriptPrefix[] = "vll_Script_";
  static const char kStructPrefix[] = "___struct___";
  // The script prefix goes first, so the struct test sees what follows it: "vll_Script_foo" gives
  // "foo" and "vll_Script____struct___5" gives "struct". The answer may point into className, so
  // it lives only as long as that text.
  if (strncmp(className, kScriptPrefix, sizeof kScriptPrefix - 1) == 0) className += sizeof kScriptPrefix - 1;
  if (strncmp(className, kStructPrefix, sizeof kStructPrefix - 1) == 0) return "struct";
  return className;
}

}  // namespace

const char* Object_DescribeForError(CInstance* self, CInstance* other, int32_t target) {
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  KXObjectBase* object = InstanceIterator_Current(&it);
  if (!object) return Unknown();
  switch (object->m_objectKind) {
    case OBJECT_KIND_SCRIPTREF:
      return "function";
    case OBJECT_KIND_ACCESSOR:
      return "accessor";
    case OBJECT_KIND_INSTANCE: {
      const CObject* definition = static_cast<CInstance*>(object)->objectDef;
      return definition && definition->name ? definition->name : Unknown();
    }
    default:
      return ClassDescription(object->m_className);
  }
}

// --- Saved global variables ------------------------------------------------------------------

namespace {

const char* const kSaveTag = "Files/Code/Variable_BuiltIn";

void WriteI32(IBuffer* buffer, int32_t v) {
  RValue r;
  RValue_SetInt32(&r, v);
  buffer->Write(BUFFER_S32, &r);
}

bool ReadI32(IBuffer* buffer, int32_t* out) {
  RValue r;
  // Gives the release below a valid value even when the read fails.
  RValue_SetUndefined(&r);
  bool ok = buffer->Read(BUFFER_S32, &r) == BUFFER_OK;
  *out = ok ? RValue_AsI32(&r) : 0;
  RValue_Release(&r);
  return ok;
}

RValue* GlobalCell(int32_t i) { return GlobalObject ? KXObjectBase_GetCell(GlobalObject, VARID_NAMED_BASE + i) : nullptr; }

}  // namespace

SavedGlobals::~SavedGlobals() {
  // Only the first count values were read in full, so a load that stopped early releases just
  // those.
  for (int32_t i = 0; i < count; ++i) RValue_Release(&values[i]);
  MemoryManager::Free(values);
  MemoryManager::Free(setFlags);
}

// Fills saved without touching the live globals, so a mismatched or damaged buffer leaves the
// running game's variables as they were.
bool GlobalVars_Read(IBuffer* buffer, SavedGlobals* saved) {
  int32_t savedCount;
  if (!ReadI32(buffer, &savedCount)) return false;
  int32_t n = VariableNames_GlobalCount();
  if (savedCount != n) {
    VM_Error("Save game format has changed");
    return false;  // quiet mode: the values that follow are another game's
  }
  // Every stored value takes at least four bytes.
  if (n > (buffer->m_size - buffer->m_position) / 4) return false;
  saved->values = (RValue*)MemoryManager::Alloc(sizeof(RValue) * (uint64_t)(n > 0 ? n : 1), kSaveTag, __LINE__, true);
  // count advances only after a successful read: a failure on the third value leaves it at 2.
  for (; saved->count < n; ++saved->count) {
    RValue* v = &saved->values[saved->count];
    RValue_SetUndefined(v);
    if (!RValue_ReadFromBuffer(v, buffer)) return false;
  }
  int32_t m;
  if (!ReadI32(buffer, &m)) return false;
  // Each entry takes four bytes, so a count beyond what remains is damage.
  if (m < 0 || m > (buffer->m_size - buffer->m_position) / 4) return false;
  saved->setFlags = (uint8_t*)MemoryManager::Alloc((uint64_t)(m > 0 ? m : 1), kSaveTag, __LINE__, true);
  for (; saved->setFlagCount < m; ++saved->setFlagCount) {
    RValue r;
    RValue_SetUndefined(&r);
    if (buffer->Read(BUFFER_S32, &r) != BUFFER_OK) return false;
    saved->setFlags[saved->setFlagCount] = RValue_AsReal(&r) > 0.5 ? 1 : 0;
  }
  return true;
}

void GlobalVars_Apply(const SavedGlobals& saved) {
  OwnerStack_Push(GlobalObject);
  // Each cell takes its own share of the value, so saved can still release its references
  // afterwards.
  for (int32_t i = 0; i < saved.count; ++i)
    if (RValue* cell = GlobalCell(i)) RValue_Assign(cell, &saved.values[i]);
  OwnerStack_Pop(1);
  // Must precede the loop, because VariableSetFlags_SetAt ignores an index beyond the current
  // length.
  VariableSetFlags_Resize(saved.setFlagCount);
  for (int32_t i = 0; i < saved.setFlagCount; ++i) VariableSetFlags_SetAt(i, saved.setFlags[i] != 0);
}

// Writes what GlobalVars_Read expects, in the same order. Two globals and three flags become the
// number 2, two values, the number 3 and three words of 0 or 1.
bool GlobalVars_Save(IBuffer* buffer) {
  int32_t n = VariableNames_GlobalCount();
  WriteI32(buffer, n);
  RValue undefined;
  RValue_SetUndefined(&undefined);
  for (int32_t i = 0; i < n; ++i) {
    const RValue* cell = GlobalCell(i);
    // A missing cell is written as undefined, so that the values still match the count ahead of
    // them.
    RValue_WriteToBuffer(cell ? cell : &undefined, buffer);
  }
  int32_t m = VariableSetFlags_Length();
  WriteI32(buffer, m);
  for (int32_t i = 0; i < m; ++i) WriteI32(buffer, VariableSetFlags_GetAt(i) ? 1 : 0);
  return true;
}

bool GlobalVars_Load(IBuffer* buffer) {
  SavedGlobals saved;
  if (!GlobalVars_Read(buffer, &saved)) return false;
  GlobalVars_Apply(saved);
  return true;
}
