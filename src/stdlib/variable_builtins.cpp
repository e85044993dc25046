// Variables reached by a name known only at run time: the globals, the variables of instances
// and the members of structs (one routine per operation for both families), with existence
// tests, reads, writes, names, counts and member removal.
//
// Missing targets, names never used and absent members never raise: tests answer false, reads
// undefined, writes and removals do nothing, counts -1. Only the immediate prototype is read.
#include "stdlib/variable_builtins.h"

#include <vector>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/builtin_vars.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/variable_target.h"

namespace {

using Args = RValue*;

// Instances whose flags meet this are skipped by the instance existence test.
constexpr uint32_t kSkippedInstance = INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED;

int32_t FirstGlobal() { return BuiltinVar_FirstGlobalIndex(); }

// A built-in variable's index, else the user variable's id; -1 for a name never used.
int32_t IdOf(VariableIds ids) { return ids.builtin >= 0 ? ids.builtin : ids.named; }
int32_t FindId(const char* name) { return IdOf(VariableId_FindBoth(name)); }

int32_t FindOrAddId(const char* name) { return IdOf(VariableId_FindOrAddBoth(name)); }

// Whether a read of a built-in variable's or a named cell's own storage applies.
bool ReadsOwnCell(const KXObjectBase* object, int32_t id) { return object != GlobalObject && id > FirstGlobal(); }

void ResultUndefinedIfUnset(RValue& result) {
  if (RValue_Kind(&result) == VALUE_UNSET) RValue_SetUndefined(&result);
}

void Return_Bool(RValue& result, bool b) {
  RValue_Release(&result);
  RValue_SetBool(&result, b);
}

// The first candidate of an instance target, active or not; null when none.
KXObjectBase* FirstCandidate(int32_t target, CInstance* self, CInstance* other) {
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  return InstanceIterator_Current(&it);
}

// A struct, method or function argument is its object; anything else an instance target.
KXObjectBase* TargetObject(Args args, CInstance* self, CInstance* other) {
  if (RValue_Kind(&args[0]) == VALUE_OBJECT) return args[0].obj;
  return FirstCandidate(KXGId(args, 0), self, other);
}

bool HasCell(KXObjectBase* object, int32_t id) {
  return Variable_FindOwnCell(object, id) || (object->m_prototype && Variable_FindOwnCell(object->m_prototype, id));
}

// The existence test of a name on an object; a member holding undefined exists.
bool HasVariable(KXObjectBase* object, const char* name) {
  VariableIds ids = VariableId_FindBoth(name);
  int32_t id = IdOf(ids);
  if (id < 0) return false;
  if (object->m_objectKind == OBJECT_KIND_INSTANCE) {
    RValue v;
    bool found = Variable_GetById(object, id, ARRAY_NO_INDEX, &v, false, false) && RValue_Kind(&v) != VALUE_UNSET;
    RValue_Release(&v);
    return found;
  }
  if (HasCell(object, id)) return true;
  // A member may hold a built-in's name under its named id.
  return ids.named >= 0 && ids.named != id && HasCell(object, ids.named);
}

// The value of a name on an object into result (unset when none).
void ReadVariable(KXObjectBase* object, int32_t id, RValue& result) {
  RValue_Release(&result);
  RValue_SetUnset(&result);
  if (!ReadsOwnCell(object, id)) {
    Variable_GetById(object, id, ARRAY_NO_INDEX, &result, false, false);
    return;
  }
  // A native accessor found in the prototype reads the object, not the prototype.
  for (KXObjectBase* holder : {object, object->m_prototype}) {
    if (RValue* cell = Variable_FindOwnCell(holder, id)) {
      RValue_ReadElement(&result, cell, object, ARRAY_NO_INDEX, false, false);
      return;
    }
  }
}

enum class SetResult { Prepared, Before, After };

void WriteVariable(RValue& result, Args args, CInstance* self, CInstance* other, SetResult form) {
  KXObjectBase* object = TargetObject(args, self, other);
  if (!object) return;
  int32_t id = FindOrAddId(KXGS(args, 1));
  if (id < 0) return;
  RValue* value = &args[2];
  if (ReadsOwnCell(object, id)) {
    // A native accessor of the prototype takes the value; it never gets a plain twin.
    RValue* cell = Variable_FindCellForWrite(object, id);
    if (!cell) return;
    if (form == SetResult::Before) {
      RValue_Release(&result);
      PropertyObject_Get(&result, cell, object, ARRAY_NO_INDEX);  // unset for a member that did not exist
    }
    Variable_WriteCell(object, cell, value, ARRAY_NO_INDEX);
  } else {
    if (form == SetResult::Before) {
      RValue_Release(&result);
      Variable_GetById(object, id, ARRAY_NO_INDEX, &result, false, false);
    }
    Variable_SetById(object, id, ARRAY_NO_INDEX, value);
  }
  if (form == SetResult::After) {
    RValue_Release(&result);
    RValue_CopyShared(&result, value);
  }
}

// ---- Globals -----------------------------------------------------------------------------

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Bool(result, false);
  int32_t id = FindId(KXGS(args, 0));
  if (id < 0) return;
  RValue v;
  bool found = Variable_GetById(GlobalObject, id, ARRAY_NO_INDEX, &v, false, false) && RValue_Kind(&v) != VALUE_UNSET;
  RValue_Release(&v);
  Return_Bool(result, found);
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  VariableIds ids = VariableId_FindBoth(KXGS(args, 0));
  RValue_Release(&result);
  RValue_SetUnset(&result);
  if (ids.builtin >= FirstGlobal()) {
    Variable_GetById(GlobalObject, ids.builtin, ARRAY_NO_INDEX, &result, false, false);
  } else if (ids.builtin < 0 && ids.named >= 0) {
    GlobalVar_Get(ids.named, ARRAY_NO_INDEX, &result, false, false);
  }
  ResultUndefinedIfUnset(result);
}

void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  VariableIds ids = VariableId_FindOrAddBoth(KXGS(args, 0));
  if (ids.builtin >= FirstGlobal()) {
    Variable_SetById(GlobalObject, ids.builtin, ARRAY_NO_INDEX, &args[1]);
  } else if (ids.builtin < 0 && ids.named >= 0) {
    GlobalVar_Set(ids.named, ARRAY_NO_INDEX, &args[1]);
  }
}

// ---- Instances and structs ---------------------------------------------------------------

// Whether an instance of the target, destroyed and deactivated ones aside, has the name. Out of
// line, so that a struct's test does not set up the iterator's frame.
[[gnu::noinline]] bool AnyInstanceHas(int32_t target, CInstance* self, CInstance* other, const char* name) {
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  for (KXObjectBase* candidate; (candidate = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
    if (candidate->m_objectKind == OBJECT_KIND_INSTANCE && (((CInstance*)candidate)->flags & kSkippedInstance)) continue;
    if (HasVariable(candidate, name)) return true;
  }
  return false;
}

void F_VariableExists(RValue& result, CInstance* self, CInstance* other, int32_t, Args args) {
  Return_Bool(result, false);
  const char* name = KXGS(args, 1);
  if (RValue_Kind(&args[0]) == VALUE_OBJECT) Return_Bool(result, args[0].obj && HasVariable(args[0].obj, name));
  else Return_Bool(result, AnyInstanceHas(KXGId(args, 0), self, other, name));
}

void F_VariableGet(RValue& result, CInstance* self, CInstance* other, int32_t, Args args) {
  KXObjectBase* object = TargetObject(args, self, other);
  int32_t id = object ? FindId(KXGS(args, 1)) : -1;
  RValue_Release(&result);
  RValue_SetUnset(&result);
  if (id >= 0) ReadVariable(object, id, result);
  ResultUndefinedIfUnset(result);
}

void F_VariableSet(RValue& result, CInstance* self, CInstance* other, int32_t, Args args) {
  WriteVariable(result, args, self, other, SetResult::Prepared);
}
void F_VariableSetPost(RValue& result, CInstance* self, CInstance* other, int32_t, Args args) {
  WriteVariable(result, args, self, other, SetResult::Before);
}
void F_VariableSetPre(RValue& result, CInstance* self, CInstance* other, int32_t, Args args) {
  WriteVariable(result, args, self, other, SetResult::After);
}

void F_VariableNamesCount(RValue& result, CInstance* self, CInstance* other, int32_t, Args args) {
  KXObjectBase* object = TargetObject(args, self, other);
  RValue_Release(&result);
  RValue_SetReal(&result, !object ? -1 : object->m_map ? object->m_map->Count() : 0);
}

void F_VariableGetNames(RValue& result, CInstance* self, CInstance* other, int32_t, Args args) {
  KXObjectBase* object = TargetObject(args, self, other);
  std::vector<RealOrString> names;
  if (object && object->m_map) {
    const PropertyMap::Element* e = object->m_map->Elements();
    for (int32_t i = 0; i < object->m_map->Capacity(); ++i)
      if (e[i].hash > 0) names.push_back({0.0, VariableId_GetName(nullptr, e[i].key)});
  }
  ReturnRealOrStringArray(result, (int32_t)names.size(), names.data());
}

void F_VariableStructRemove(RValue&, CInstance* self, CInstance* other, int32_t, Args args) {
  KXObjectBase* object = TargetObject(args, self, other);
  VariableIds ids = object ? VariableId_FindBoth(KXGS(args, 1)) : VariableIds{-1, -1};
  int32_t id = IdOf(ids);
  if (id < 0 || !object->m_map) return;
  if (!object->m_map->Find(id)) id = ids.named;
  RValue** found = id >= 0 ? object->m_map->FindValue(id) : nullptr;
  if (!found) return;
  RValue* cell = *found;
  RValue_Release(cell);
  object->m_map->Remove(id);
  RValueCell_Free(cell, nullptr, nullptr);
}

const BuiltinRow kRows[] = {
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_VariableExists, 2},
    {"variable_instance_get", F_VariableGet, 2},
    {"variable_instance_set", F_VariableSet, 3},
    {"variable_instance_get_names", F_VariableGetNames, 1},
    {"variable_instance_names_count", F_VariableNamesCount, 1},
    {"variable_struct_exists", F_VariableExists, 2},
    {"variable_struct_get", F_VariableGet, 2},
    {"variable_struct_set", F_VariableSet, 3},
    {"variable_struct_set_pre", F_VariableSetPre, 3},
    {"variable_struct_set_post", F_VariableSetPost, 3},
    {"variable_struct_get_names", F_VariableGetNames, 1},
    {"variable_struct_names_count", F_VariableNamesCount, 1},
    {"variable_struct_remove", F_VariableStructRemove, 2},
};

}  // namespace

void VariableByName_RegisterBuiltins() { BuiltinTable_AddRows(kRows); }
