// The store instructions: pop into a variable or element of every instance target, delete,
// the stack shuffle, the pre-decoded store into a local, and popz.
//
// The value to store is read from its typed entry into one RValue (or used in place when
// it is a value entry); after the store it is released and its stack bytes dropped.
#include <cstdio>
#include <cstring>

#include "instance/instance.h"
#include "instance/object.h"
#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_property.h"
#include "value/array.h"
#include "value/builtin_vars.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/code_object.h"
#include "vm/error.h"
#include "vm/variable_access.h"
#include "vm/variable_target.h"

namespace {

bool HasSlots(const KXObjectBase* o) { return o && o->m_slotCount != 0; }

// The holder is the current owner for the whole write, so the collector sees a reference stored
// into it. Stores into cells that belong to an object should come through here.
void WriteCell(KXObjectBase* holder, RValue* cell, RValue* value, int32_t index) {
  OwnerStackScope owner(holder);
  RValue_WriteElement(cell, value, holder, index);
}

// A missing instance gives false, which ReportStore turns into the set-failed message.
bool StoreSelf(CInstance* self, const VMVarRef& ref, RValue* value) {
  return self && Variable_SetById(self, ref.id, ref.index, value);
}

bool StoreLocal(VMExec* e, const VMVarRef& ref, RValue* value) {
  if (!HasSlots(e->locals)) return true;  // nothing to store into, and not an error
  RValue* cell = VM_LocalCell(e->locals, ref.id);
  if (cell) WriteCell(e->locals, cell, value, ref.index);
  return true;
}

// Writes an existing static in place, otherwise sets it by id on the statics object. Code without
// statics drops the value and still counts as success.
bool StoreStatic(VMExec* e, const VMVarRef& ref, RValue* value) {
  KXObjectBase* statics = VM_StaticsOf(e->code);
  if (!statics) return true;
  if (RValue* cell = KXObjectBase_FindSlot(statics, ref.id)) {
    WriteCell(statics, cell, value, ref.index);
    return true;
  }
  return Variable_SetById(statics, ref.id, ref.index, value);
}

// Can only overwrite an argument that was passed. With argCount 2, argument2 gives n = 2 and
// fails; the argument array is not extended.
bool StoreArgument(VMExec* e, const VMVarRef& ref, RValue* value) {
  int32_t n = ref.id - VM_Argument0Id();
  if (VM_Argument0Id() < 0 || n < 0 || n >= e->argCount) return false;
  RValue_WriteElement(&e->args[n], value, nullptr, ref.index);
  return true;
}

bool StoreArgumentAt(VMExec* e, const VMVarRef& ref, RValue* value) {
  // Packed as in ReadArgumentAt: 0x0105 means p = 5 and d = 1.
  int32_t p = ref.id & 0xFF, d = (ref.id >> 8) & 0xFF;
  RValue* cell = nullptr;
  KXObjectBase* holder = nullptr;
  if (d == 0) {
    cell = p < e->argCount ? &e->args[p] : nullptr;
  } else {
    KXObjectBase* locals = e->locals;
    for (int32_t i = 0; i < d && locals; ++i) locals = locals->m_secondLink;
    RValue* slot0 = locals ? VM_LocalCell(locals, 0) : nullptr;
    RValue* slot1 = slot0 && RValue_Kind(slot0) == VALUE_OBJECT && slot0->obj ? KXObjectBase_GetCell(slot0->obj, 1) : nullptr;
    if (slot1 && RValue_Kind(slot1) == VALUE_OBJECT && slot1->obj) {
      holder = slot1->obj;
      cell = KXObjectBase_GetCell(holder, p);
    }
    if (!cell) {
      VM_Error("Unable to find any instance for argument scope '%d / %d'", p, d);
      // The error has been raised here, so true keeps ReportStore from adding a second one. An
      // argument past argCount at depth 0 takes the other way: false, and no message of its own.
      return true;
    }
  }
  if (!cell) return false;
  if (holder) {
    // An enclosing call's arguments live in an object: the collector must see the store into it.
    OwnerStackScope owner(holder);
    RValue_Assign(cell, value);
  } else {
    RValue_Assign(cell, value);
  }
  return true;
}

// Assigns to the nearest enclosing local that already has a value, and fails when there is none. A
// cell that is still unset is passed over, so it must first be made undefined, which the VMT_UNDEF
// form in DoPop does.
bool StoreEnclosing(VMExec* e, const VMVarRef& ref, RValue* value) {
  if (!e->locals) return true;
  for (KXObjectBase* o = e->locals; o; o = o->m_secondLink) {
    if ((uint32_t)(ref.id - 100000) >= o->m_slotCount) continue;
    RValue* cell = VM_LocalCell(o, ref.id);
    if (cell && RValue_Kind(cell) != VALUE_UNSET) {
      WriteCell(o, cell, value, ref.index);
      return true;
    }
  }
  return false;
}

bool StoreOnStackTarget(VMExec* e, const VMVarRef& ref, RValue* taken, RValue* value) {
  uint32_t k = RValue_Kind(taken);
  // Only these kinds can lead to an object. Strings, arrays, undefined and unset values throw a
  // type error instead, or are ignored in bad reference mode.
  bool named = k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL || k == VALUE_PTR ||
               k == VALUE_OBJECT;
  if (!named) {
    if (g_VMBadReferenceMode) return true;
    char message[1024];
    snprintf(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.", RValue_KindName(taken),
             VM_VariableName(e, ref.target, ref.id), ref.id, ref.index);
    JS_ThrowTypeError(message);
    return true;
  }
  KXObjectBase* object = VM_ObjectFromValue(e, taken, ref);
  // A null object counts as done, so that an error from VM_ObjectFromValue is not followed by a
  // set-failed message.
  return !object || VM_SetMember(object, ref, value);
}

bool StoreContainer(const VMVarRef& ref, RValue* container, RValue* key, RValue* value) {
  uint32_t kind = RValue_Kind(container);
  if (kind == VALUE_ARRAY) {
    double d = RValue_Kind(key) == VALUE_INT32 ? key->v32 : RValue_Kind(key) == VALUE_INT64 ? (double)key->v64 : key->real;
    // The array reference moves into a local and the container becomes undefined. DoPop's
    // TakenValues releases the container later, so without this step the array would be released
    // twice.
    RValue array = *container;
    RValue_SetUndefined(container);
    RValue_WriteElement(&array, value, nullptr, VM_RealToI32(d));
    RValue_Release(&array);
    return true;
  }
  if (kind == VALUE_OBJECT && container->obj) {
    RValue name;
    if (JS_ToString(&name, key) != JS_OK) {
      JS_ThrowTypeError("could not convert array-style access key to a string");
      return true;
    }
    // A property that does not exist is created, so storing under a new key extends the object.
    RValue* cell = KXObjectBase_FindOrAddProperty(container->obj, RValue_Text(&name) ? RValue_Text(&name) : "");
    if (cell) WriteCell(container->obj, cell, value, ARRAY_NO_INDEX);
    RValue_Release(&name);
    return true;
  }
  // Numbers end here as well: unlike ReadContainer, this store does not resolve them to an
  // instance.
  if (g_VMBadReferenceMode) return true;
  RValue text;
  const char* keyText = JS_ToString(&text, key) == JS_OK && RValue_Text(&text) ? RValue_Text(&text) : "";
  char message[1024];
  // The message is formatted before text is released, because keyText may point into it.
  snprintf(message, sizeof message, "Variable %s[%s](%d, %d) cannot be resolved.", RValue_KindName(container), keyText,
           ref.id, ref.index);
  if (RValue_Kind(&text) == VALUE_STRING) RValue_Release(&text);
  JS_ThrowTypeError(message);
  return true;
}

bool StoreOnTarget(VMExec* e, const VMVarRef& ref, RValue* value) {
  switch (ref.target) {
    case -1: return StoreSelf(e->self, ref, value);
    case -2: return StoreSelf(e->other, ref, value);
    case -3:
    case -4:
    case -14:
      // These targets cannot be stored to. The error is raised here, and true prevents a second
      // report.
      VM_Error("Pop :: Execution Error - Variable references invalid object (%d).%s", ref.target,
               VM_VariableName(e, ref.target, ref.id));
      return true;
    // The setter's result is not looked at, so a bad index shows only through g_ArrayIndexError,
    // which ReportStore tests first.
    case -5: GlobalVar_Set(ref.id, ref.index, value); return true;
    case -6:
    case -8:
      // The flag for the id picks the global store; otherwise the value goes to self. Target -8
      // does not try the locals here, although its read does.
      if (VariableSetFlag_Get(ref.id)) {
        GlobalVar_Set(ref.id, ref.index, value);
        return true;
      }
      return StoreSelf(e->self, ref, value);
    case -7: return StoreLocal(e, ref, value);
    case -11: GlobalScope_Set(ref.id, ref.index, value); return true;
    case -12: return StoreEnclosing(e, ref, value);
    case -13: return StoreArgumentAt(e, ref, value);
    case -15: return StoreArgument(e, ref, value);
    case -16: return StoreStatic(e, ref, value);
    // Negative targets without a case of their own fail here and are never taken for an object
    // index.
    default: return ref.target >= 0 && Variable_SetOnTarget(ref.target, ref.id, ref.index, value);
  }
}

// Reads a typed entry as the value to store; value entries are used in place.
RValue* ValueOfEntry(uint32_t type, uint8_t* p, RValue* scratch, VMExec* e, int32_t* bytes) {
  *bytes = kVMStackBytes[type];
  switch (type) {
    case VMT_REAL: RValue_SetReal(scratch, VM_Get<double>(p)); return scratch;
    // Integers are stored as reals, so 5 becomes 5.0. Only VMT_LONG keeps an integer kind.
    case VMT_INT: RValue_SetReal(scratch, VM_Get<int32_t>(p)); return scratch;
    case VMT_LONG: RValue_SetInt64(scratch, VM_Get<int64_t>(p)); return scratch;
    case VMT_BOOL: RValue_SetBool(scratch, VM_Get<int32_t>(p) != 0); return scratch;
    case VMT_VAR: *scratch = VM_LoadValue(p); return scratch;
    case VMT_STRING:
      // The pointer is taken over together with the stack's reference, so no count is added.
      // Releasing scratch later gives back that one reference.
      scratch->str = VM_Get<RefCountedString*>(p);
      scratch->flags = 0;
      scratch->kind = VALUE_STRING;
      return scratch;
    default:
      // An unknown type yields an unset value and zero bytes, so the caller does not move sp for
      // it.
      VM_ErrorWithState(e, "Pop :: Execution Engine");
      RValue_SetUnset(scratch);
      *bytes = 0;
      return scratch;
  }
}

// The index flag is tested even when ok is true, because several stores report success whatever
// happened to the index.
void ReportStore(VMExec* e, const VMVarRef& ref, bool ok) {
  if (g_ArrayIndexError.flag) {
    VM_Error("Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", g_ArrayIndexError.index,
             g_ArrayIndexError.length, ref.target, VM_VariableName(e, ref.target, ref.id), ref.id, ref.index);
  } else if (!ok) {
    VM_Error("Pop :: Execution Error - Variable set failed %s - read only variable?",
             VM_VariableName(e, ref.target, ref.id));
  }
}

// The .e form: moves entries within the stack.
uint8_t* Shuffle(uint32_t word, uint8_t* sp) {
  // Offsets n and m are signed and count 4-byte units. With 16-byte entries, n = 4 and m = 0 swap
  // the top two: the first is saved, the second moves down to sp, and the saved one goes to sp +
  // 16. Bytes are moved as they are and reference counts are not touched.
  int32_t size = VM_Type2(word) <= 6 ? kVMStackBytes[VM_Type2(word)] : 0;
  int32_t n = (int8_t)(word & 0xFF), m = (int8_t)((word >> 8) & 0xFF);
  uint8_t saved[16];
  memcpy(saved, sp, (size_t)size);
  // A negative n moves nothing and only writes the saved entry below sp. With n = -4 and m = -4, a
  // 16-byte top entry is copied to sp - 16, which becomes the new top.
  memmove(sp + 4 * n - size, sp + 4 * n, (size_t)(4 * (n > 0 ? n : 0)));
  memcpy(sp + 4 * n, saved, (size_t)size);
  return sp + 4 * m;
}

// The return value says whether the delete could be carried out, and result is the boolean the
// script receives. Only an enclosing variable found at no level returns false. A local (-7) is not
// removed: the answer is just whether it is undefined.
bool DeleteVariable(VMExec* e, const VMVarRef& ref, bool* result) {
  switch (ref.target) {
    case -7: {
      RValue* cell = HasSlots(e->locals) ? VM_LocalCell(e->locals, ref.id) : nullptr;
      *result = cell && RValue_Kind(cell) == VALUE_UNDEFINED;
      return true;
    }
    case -11: *result = GlobalScope_Delete(ref.id, ref.index); return true;
    case -12:
      if (!e->locals) return *result = false, true;
      for (KXObjectBase* o = e->locals; o; o = o->m_secondLink) {
        if ((uint32_t)(ref.id - 100000) >= o->m_slotCount) continue;
        RValue* cell = VM_LocalCell(o, ref.id);
        if (!cell || RValue_Kind(cell) == VALUE_UNSET) continue;
        // DoPop clears this flag on a value when the operand has 0x10000000. A cell without the
        // flag keeps its value, and the script gets false.
        if (!(cell->flags & RVFLAG_CONFIGURABLE)) return *result = false, true;
        RValue_Release(cell);
        return *result = true, true;
      }
      return false;
    default: *result = false; return true;
  }
}

// What a store took from the stack: released on every way out, a store that raises too.
struct TakenValues {
  RValue* values;
  int32_t count;
  ~TakenValues() {
    for (int32_t i = 0; i < count; ++i) RValue_Release(&values[i]);
  }
};

}  // namespace

// The first type sets the order on the stack. For VMT_INT the value is on top, with index and
// target beneath it. For VMT_VAR index and target come first and the value last. Popping in the
// wrong order would misread every entry.
VM_HANDLER(DoPop) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  if (t1 == VMT_ERROR) return Shuffle(word, sp);
  if (t1 != VMT_INT && t1 != VMT_VAR) {
    VM_ErrorWithState(exec, "Pop :: Execution Error - Instruction malformed");
    return sp;
  }
  RValue scratch;
  RValue_SetUnset(&scratch);
  TakenValues takenValue{&scratch, 1};  // the value taken from the stack owns what it holds
  RValue* value = &scratch;
  int32_t valueBytes = 0;
  if (t1 == VMT_INT) {
    value = ValueOfEntry(t2, sp, &scratch, exec, &valueBytes);
    sp += valueBytes;
    if ((word & VM_WORD_HAS_OPERAND) && (VM_ReadWord(operand) & 0x10000000u)) value->flags &= ~RVFLAG_CONFIGURABLE;
  }
  VMVarRef ref;
  sp = VM_DecodeVarRef(word, sp, operand, false, &ref);
  RValue stackTarget[2];
  int32_t stackTargetBytes = ref.target == -10 ? 32 : ref.target == -9 ? 16 : 0;
  if (stackTargetBytes) memcpy((void*)stackTarget, sp, (size_t)stackTargetBytes), sp += stackTargetBytes;
  // The count is 2 for -10, 1 for -9 and 0 otherwise, so entries that were not filled are never
  // released. For -10, entry 0 is the container and entry 1 the key.
  TakenValues takenTargets{stackTarget, stackTargetBytes / 16};
  bool isDelete = t1 == VMT_VAR && t2 == VMT_DELETE;
  if (t1 == VMT_VAR && !isDelete) {
    // This form has no value on the stack. For an enclosing variable other than id 100000 it sets
    // the innermost cell to undefined and is finished; otherwise the store goes on with an unset
    // value.
    if (t2 == VMT_UNDEF) {
      if (ref.target == -12 && ref.id != 100000 && HasSlots(exec->locals)) {
        RValue undefined;
        RValue_SetUndefined(&undefined);
        if (RValue* cell = VM_LocalCell(exec->locals, ref.id)) WriteCell(exec->locals, cell, &undefined, ARRAY_NO_INDEX);
        return sp;
      }
    } else {
      value = ValueOfEntry(t2, sp, &scratch, exec, &valueBytes);
      sp += valueBytes;
    }
  }
  // Cleared just before the work, so that ReportStore sees only an index error of this
  // instruction.
  g_ArrayIndexError.flag = 0;
  if (isDelete) {
    bool result = false;
    bool ok;
    if ((ref.target == -9 || ref.target == -10) && RValue_Kind(&stackTarget[0]) == VALUE_UNSET) {
      JS_ThrowReferenceError("Cannot find variable to delete");
      ok = true;
    } else {
      ok = DeleteVariable(exec, ref, &result);
    }
    if (!ok) ReportStore(exec, ref, false);
    // A delete leaves its boolean as a new 16-byte entry, after the target entries have been
    // dropped.
    sp -= 16;
    RValue pushed;
    RValue_SetBool(&pushed, result);
    VM_StoreValue(sp, pushed);
    return sp;
  }
  bool ok = true;
  // Object semantics refuse to store an unset value into any target. Without them it is passed on
  // to the store.
  if (VM_ObjectSemantics() && RValue_Kind(value) == VALUE_UNSET) {
    char message[1024];
    snprintf(message, sizeof message, "Attempting to set variable %s to an invalid value",
             VM_VariableName(exec, ref.target, ref.id));
    JS_ThrowReferenceError(message);
  } else if (ref.target == -9) {
    ok = StoreOnStackTarget(exec, ref, &stackTarget[0], value);
  } else if (ref.target == -10) {
    ok = StoreContainer(ref, &stackTarget[0], &stackTarget[1], value);
  } else {
    ok = StoreOnTarget(exec, ref, value);
  }
  ReportStore(exec, ref, ok);
  return sp;
}

// Does the work of DoPop for a value entry and target -7 without the general decoding. With
// neither 0x80000000 nor 0x20000000 in the operand it drops 4 bytes of index, 4 of target and 16
// of value, 24 in all.
VM_HANDLER(DoPopLocal) {
  uint32_t op = VM_ReadWord(operand);
  int32_t index = ARRAY_NO_INDEX;
  if (!(op & 0x80000000u)) index = VM_Get<int32_t>(sp), sp += 4;
  // A target word on the stack is skipped unread, as the instruction always stores into the
  // locals.
  if (!(op & 0x20000000u)) sp += 4;
  KXObjectBase* locals = exec->locals;
  RValue item = VM_LoadValue(sp);
  // The item is released on return even when there are no locals or no cell for the id, where the
  // value is dropped without an error.
  TakenValues taken{&item, 1};
  if (HasSlots(locals)) {
    const int32_t id = (int32_t)(op & 0x07FFFFFF);
    if (RValue* cell = VM_LocalCell(locals, id)) {
      g_ArrayIndexError.flag = 0;
      WriteCell(locals, cell, &item, index);
      // A negative index is refused as for every other holder of the array.
      if (g_ArrayIndexError.flag) ReportStore(exec, VMVarRef{id, index, -7, false, false}, true);
    }
  }
  return sp + 16;
  (void)word;
}

VM_HANDLER(DoPopNull) {
  // Break instructions share this handler and must be sent on before the type bits are used to pop
  // anything.
  if (VM_Opcode(word) == OP_BREAK) return DoExtended(word, sp, operand, exec);
  switch (VM_Type1(word)) {
    case VMT_REAL:
    case VMT_LONG: return sp + 8;
    case VMT_STRING:
      // The discarded entry held its own reference, which has to be given back.
      VM_ReleaseString(VM_Get<RefCountedString*>(sp));
      return sp + 8;
    case VMT_VAR: {
      RValue item = VM_LoadValue(sp);
      // With object semantics a push lets an unset value through, so an expression whose result is
      // thrown away has its missing variable raised here.
      if (RValue_Kind(&item) == VALUE_UNSET) JS_ThrowReferenceError("DoPopNull : Could not find variable");
      RValue_Release(&item);
      return sp + 16;
    }
    default:
      // Types from 7 up have no bytes to drop; the remaining ones take 4.
      return VM_Type1(word) >= 7 ? sp : sp + 4;
  }
  (void)operand, (void)exec;
}
