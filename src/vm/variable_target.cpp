// Variable access by id and by target, and the holder's name for error texts.
#include "vm/variable_target.h"

#include <cstring>
#include <initializer_list>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "value/array.h"
#include "value/builtin_vars.h"
#include "value/conversions.h"
#include "value/error.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/exec.h"

// Turns a variable id plus an object, or plus a numeric target, into one cell or one built-in
// getter or setter call. The target functions choose the instances and pass each to the by-id
// functions, which split on the id: global built-ins go to the registry, instance built-in ids do
// so only on instances, and on other objects those ids are looked up as members. Reads publish the
// object whose cell was found in g_CurrentHolder while the element is read. A target read clears
// g_VariableNoInstance first and sets it when nothing matches; the error-text code sets it too.
bool g_VariableNoInstance = false;

namespace {

const char* const kUnknownObject = "<unknown_object>";
const char* const kNoInstance = "Unable to find any instance for object index '%d'";

CInstance* AsInstance(KXObjectBase* object) {
  return KXObjectBase_IsInstance(object) ? static_cast<CInstance*>(object) : nullptr;
}

// A negative id fails both range tests, so callers handle it like a named variable.
bool IsGlobalBuiltinId(int32_t id) { return id >= BuiltinVar_FirstGlobalIndex() && id < VARID_BUILTIN_RANGE; }
bool IsInstanceBuiltinId(int32_t id) { return id >= 0 && id < BuiltinVar_FirstGlobalIndex(); }


// The object's own cell for the named variable spelled like built-in id.
RValue* OwnCellByBuiltinName(KXObjectBase* object, int32_t builtinId) {
  if (!object) return nullptr;
  int32_t id = VariableId_Find(object, BuiltinVar_GetName(builtinId));
  return id >= 0 ? Variable_FindOwnCell(object, id) : nullptr;
}

// A struct member with a built-in's name: own cell by id, own by name, then the prototype's.
RValue* FindBuiltinNamedMember(KXObjectBase* object, int32_t id, KXObjectBase** holder) {
  // The list reads object->m_prototype before the first pass, so object must not be null; a null
  // prototype is fine, as both finders answer null for it. The holder is written even on a miss
  // and means something only when a cell is returned.
  for (KXObjectBase* o : {object, object->m_prototype}) {
    *holder = o;
    if (RValue* cell = Variable_FindOwnCell(o, id)) return cell;
    if (RValue* cell = OwnCellByBuiltinName(o, id)) return cell;
  }
  return nullptr;
}

// A named variable for reading: own cell, the prototype's, then the running statics'.
RValue* FindNamedForRead(KXObjectBase* object, int32_t id, KXObjectBase** holder) {
  for (KXObjectBase* o : {object, object->m_prototype, VM_RunningStatics()}) {
    *holder = o;
    if (RValue* cell = Variable_FindOwnCell(o, id)) return cell;
  }
  return nullptr;
}

RValue* NewArrayCell(KXObjectBase* object, int32_t id) {
  RValue* cell = KXObjectBase_GetCell(object, id);
  if (!cell) return nullptr;
  // Drops whatever the cell held before the array overwrites it.
  RValue_Release(cell);
  RValue_SetArray(cell, RefArray_New());
  // The object now refers to a fresh array, which the collector has to be told about.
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
  if (instance->objectIndex == objectIndex) return true;
  // With 3 objects the walk looks at no more than 4 definitions, enough for a sound parent chain
  // and still finite for a cyclic one.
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
int32_t ChangedCount() { return Pending_Count(PENDING_OBJECT_CHANGE); }
CInstance* ChangedGet(int32_t i) { return Pending_Get(PENDING_OBJECT_CHANGE, i); }
const PendingSource kPendingSources[] = {{ChangedCount, ChangedGet}, {PendingActivation_Count, PendingActivation_Get}};

CInstance* FirstInstanceOf(int32_t objectIndex) {
  if (CObject* object = Object_Get(objectIndex)) {
    for (ObjectInstanceNode* n = object->instances.head; n && n->instance; n = n->next)
      if (IsUsable(n->instance)) return n->instance;
  }
  // The pending arrays are searched only after the object's own list gave no usable instance, and
  // also when the index has no object.
  for (const PendingSource& source : kPendingSources) {
    for (int32_t i = 0; i < source.count(); ++i) {
      CInstance* instance = source.get(i);
      if (IsUsable(instance) && IsOfObject(instance, objectIndex)) return instance;
    }
  }
  return nullptr;
}

CInstance* FirstRoomInstance() {
  CInstance* first;
  Instance_RoomFirstActive(&first);
  for (CInstance* i = first; i; i = i->roomNext)
    if (IsUsable(i)) return i;
  return nullptr;
}

bool SetOnRoom(int32_t id, int32_t index, RValue* value) {
  CInstance* first;
  if (!Instance_RoomFirstActive(&first)) return false;
  bool answer = false, found = false;
  for (CInstance* i = first; i;) {
    // Read before the write, since a setter may change the links of i.
    CInstance* next = i->roomNext;
    if (IsUsable(i)) {
      found = true;
      // Each write replaces the answer, so the caller gets the last usable instance's result:
      // true, true, false gives false.
      answer = Variable_SetById(i, id, index, value);
    }
    i = next;
  }
  if (!found) VM_Error(kNoInstance, TARGET_ALL);
  return answer;
}

bool SetOnObject(int32_t objectIndex, int32_t id, int32_t index, RValue* value) {
  CObject* object = Object_Get(objectIndex);
  bool answer = false, written = false, matched = false;
  for (ObjectInstanceNode* n = object ? object->instances.head : nullptr; n && n->instance;) {
    // Fetched ahead of the write for the same reason as in SetOnRoom.
    ObjectInstanceNode* next = n->next;
    if (IsUsable(n->instance)) {
      written = true;
      answer = Variable_SetById(n->instance, id, index, value);
    }
    n = next;
  }
  for (const PendingSource& source : kPendingSources) {
    for (int32_t i = 0; i < source.count(); ++i) {
      CInstance* instance = source.get(i);
      if (!instance || !IsOfObject(instance, objectIndex)) continue;
      // Set before the usability test: a destroyed or deactivated pending match is not written,
      // yet it keeps the error below from being raised.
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
  // A slot array is indexed directly, and the slot's content is not examined, so a non-null result
  // does not prove that the variable was assigned. With capacity 8, id 7 yields a cell and id 8
  // yields null.
  if (object->m_slots) return id >= 0 && (uint32_t)id < object->m_slotCapacity ? &object->m_slots[id] : nullptr;
  return KXObjectBase_FindSlot(object, id);
}

RValue* Variable_FindCellForWrite(KXObjectBase* object, int32_t id) {
  if (IsInstanceBuiltinId(id)) {
    KXObjectBase* holder;
    // This may be the prototype's cell, in which case the write lands there and is seen by
    // whatever shares that prototype.
    if (RValue* cell = FindBuiltinNamedMember(object, id, &holder)) return cell;
  } else {
    if (RValue* cell = Variable_FindOwnCell(object, id)) return cell;
    RValue* inherited = Variable_FindOwnCell(object->m_prototype, id);
    // Only a property is taken from the prototype; a plain inherited value is passed over so that
    // the write makes an own cell hiding it.
    if (IsPropertyCell(inherited)) return inherited;
    if (!object->m_slots) return KXObjectBase_AddSlot(object, id);  // its own map was just searched
  }
  return KXObjectBase_GetCell(object, id);
}

bool Variable_GetById(KXObjectBase* object, int32_t id, int32_t index, RValue* result, bool makeArray, bool grow) {
  // Done first, so each failing path below leaves the result unset.
  RValue_SetUnset(result);
  // Tested ahead of the null check because a global built-in needs no object; its getter receives
  // null when the object is not an instance.
  if (IsGlobalBuiltinId(id) || (IsInstanceBuiltinId(id) && KXObjectBase_IsInstance(object))) {
    const BuiltinVariableRecord* record = BuiltinVar_Get(id);
    return record && record->getter(AsInstance(object), index, result);
  }
  if (!object) return false;
  KXObjectBase* holder = object;
  RValue* cell = IsInstanceBuiltinId(id) ? FindBuiltinNamedMember(object, id, &holder) : FindNamedForRead(object, id, &holder);
  if (!cell && makeArray && !IsInstanceBuiltinId(id)) {
    // The failed search left holder on its last candidate, the running statics, while the new
    // array belongs to the object itself.
    holder = object;
    cell = NewArrayCell(object, id);
  }
  if (!cell) {
    g_CurrentHolder = nullptr;
    return false;
  }
  g_CurrentHolder = holder;
  // The original object is passed even when the cell was inherited; the holder travels separately
  // through g_CurrentHolder.
  bool answer = RValue_ReadElement(result, cell, object, index, makeArray, grow);
  g_CurrentHolder = nullptr;
  return answer;
}

bool Variable_SetById(KXObjectBase* object, int32_t id, int32_t index, RValue* value) {
  // Unlike in the read, null is refused before the split, so even a global built-in cannot be set
  // without an object.
  if (!object) return false;
  if (IsGlobalBuiltinId(id) || (IsInstanceBuiltinId(id) && KXObjectBase_IsInstance(object))) {
    const BuiltinVariableRecord* record = BuiltinVar_Get(id);
    if (!record) return false;  // an id the registry never issued
    // A record without a setter is read-only and ends in the error below.
    if (record->setter) return record->setter(AsInstance(object), index, value);
    VM_Error("unable to set built in variable %s\n", record->name);
    return false;
  }
  RValue* cell = Variable_FindCellForWrite(object, id);
  if (!cell) return false;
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
    // Only destroyed instances are refused here, so a deactivated one can still be read by its id,
    // though not through an object index or TARGET_ALL.
    if (instance && (instance->flags & INSTFLAG_DESTROYED)) instance = nullptr;
  } else if (target >= 0) {
    instance = FirstInstanceOf(target);
  }
  if (!instance) {
    // On this path result is left untouched, as only Variable_GetById resets it.
    g_VariableNoInstance = true;
    return false;
  }
  return Variable_GetById(instance, id, index, result, makeArray, grow);
}

bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t index, RValue* value) {
  if (target == TARGET_ALL) return SetOnRoom(id, index, value);
  if (target < 0) return false;
  if (target < TARGET_FIRST_INSTANCE_ID) return SetOnObject(target, id, index, value);
  // An unknown id raises an error, whereas a destroyed instance just answers false; a deactivated
  // one is written.
  CInstance* instance = InstanceMap_Find(target);
  if (!instance) {
    VM_Error(kNoInstance, target);
    return false;
  }
  return !(instance->flags & INSTFLAG_DESTROYED) && Variable_SetById(instance, id, index, value);
}

// --- Names for error texts -------------------------------------------------------------------

namespace {

const char* Unknown() {
  g_VariableNoInstance = true;
  return kUnknownObject;
}

const char* ClassDescription(const char* className) {
  if (!className) return Unknown();
  static const char kScriptPrefix[] = "vll_Script_";
  static const char kStructPrefix[] = "___struct___";
  // The script prefix goes first so that the struct test sees what follows it: "vll_Script_Point"
  // gives "Point", and "vll_Script____struct___5" gives "struct". The result can point into
  // className, so it lives no longer than that string.
  if (strncmp(className, kScriptPrefix, sizeof kScriptPrefix - 1) == 0) className += sizeof kScriptPrefix - 1;
  if (strncmp(className, kStructPrefix, sizeof kStructPrefix - 1) == 0) return "struct";
  return className;
}

}  // namespace

const char* Object_DescribeForError(CInstance* self, CInstance* other, int32_t target) {
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  // Only the first object the target yields is described, even when the target covers several.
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
