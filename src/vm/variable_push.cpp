// The push instructions: constants, variables of every instance target, and the short
// pushes of locals, globals, built-ins and small integers.
//
// A variable read writes into a fresh 16-byte entry pushed before the read (targets -9
// and -10 reuse the entries they take). Failures are reported after the read from the
// index-error and instance-not-found flags the getters leave.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "instance/object.h"
#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_property.h"
#include "value/array.h"
#include "value/builtin_vars.h"
#include "value/conversions.h"
#include "value/game_data.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/code_object.h"
#include "vm/debug_eval.h"
#include "vm/error.h"
#include "vm/exec.h"
#include "vm/variable_access.h"
#include "vm/variable_target.h"

// When set, a base value that is undefined or unset raises nothing. VM_ObjectFromValue returns
// null quietly, the reads below then yield undefined, and the stores through a stack target or
// container drop the value. A number that matches no live instance is still reported.
bool g_VMBadReferenceMode = false;

// Pops what the operand word says is on the stack, the index first and the target after it, and
// returns the new sp. With an operand of 5 both are there, so id is 5 and sp moves by 8. With
// 0xA0000005 neither is: the index is ARRAY_NO_INDEX, the target comes from the instruction word
// and sp is unchanged.
uint8_t* VM_DecodeVarRef(uint32_t word, uint8_t* sp, const uint8_t* operand, bool forPush, VMVarRef* ref) {
  // Without an operand the word carries only a target: id -1, no index, and nothing popped.
  if (!(word & VM_WORD_HAS_OPERAND)) {
    *ref = {-1, ARRAY_NO_INDEX, VM_Immediate(word), false, false};
    return sp;
  }
  uint32_t op = VM_ReadWord(operand);
  ref->id = (int32_t)(op & 0x07FFFFFF);
  ref->makeArray = forPush && (op & 0x10000000u);
  // Growing needs both 0x80000000 and 0x10000000, and only for a push. A store decodes the same
  // bits with makeArray and grow false.
  ref->grow = forPush && (op & 0x90000000u) == 0x90000000u;
  ref->index = ARRAY_NO_INDEX;
  // The top bit means that no index was pushed, except in the growing form, which sets that bit
  // and still has one. Missing this case would leave sp 4 bytes off for everything that follows.
  if (!(op & 0x80000000u) || ref->grow) {
    ref->index = VM_Get<int32_t>(sp);
    sp += 4;
  }
  if (op & 0x20000000u) {
    ref->target = VM_Immediate(word);
  } else {
    ref->target = VM_Get<int32_t>(sp);
    sp += 4;
  }
  if (op & 0x40000000u) ref->target += 100000;
  // only a target in the word takes the stack forms, whose entries the loader checked
  if (!(op & 0x20000000u) && (ref->target == -9 || ref->target == -10)) ref->target = -4;
  return sp;
}

// Makes the statics object on first use and keeps it in the code object, so reads and stores of
// target -16 work on the same one. Null code gives null, which ReadStatic treats as a failed read.
KXObjectBase* VM_StaticsOf(CCode* code) {
  if (!code) return nullptr;
  if (!code->m_methodPrototype) {
    KXObjectBase* statics = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
    statics->m_className = "[[Method]]";
    GC_AddToRememberedSet(4, statics);
    code->m_methodPrototype = statics;
  }
  return code->m_methodPrototype;
}

// Caches the id of argument0, from which the argument index is counted. s_Count starts at -1,
// which no real count equals, so the first call always searches. Callers must test for a negative
// id before subtracting it.
int32_t VM_Argument0Id() {
  static int32_t s_Id = -1;
  static int32_t s_Count = -1;
  if (s_Count != BuiltinVar_Count()) {  // the registry changes only at start-up
    s_Id = BuiltinVar_Find("argument0");
    s_Count = BuiltinVar_Count();
  }
  return s_Id;
}

const char* VM_VariableName(const VMExec* exec, int32_t target, int32_t id) {
  if (target != VARKIND_LOCAL) return VariableId_GetName(nullptr, id);
  // A local's id is its place among the running code's locals, not the index of a name.
  const char* local = nullptr;
  // An id of VARID_NAMED_BASE + 2 asks for place 2 among the running code's locals. Without
  // running code the name stays null and the unknown text is used, since looking the id up as a
  // name index would print an unrelated variable.
  if (exec && exec->code) local = CodeLocals_NameIn(exec->code->m_name, (uint32_t)(id - VARID_NAMED_BASE));
  return local ? local : VariableId_GetName(nullptr, -1);  // the text for an unknown name
}

// Turns a stack value into the object whose member is wanted. Objects and pointers are returned as
// they are, even when null. Undefined and unset values throw, and the rest is read as a number and
// resolved to an instance. Callers must be ready for null, which can come back with or without an
// error raised.
KXObjectBase* VM_ObjectFromValue(VMExec* exec, const RValue* value, const VMVarRef& ref) {
  uint32_t kind = RValue_Kind(value);
  if (kind == VALUE_OBJECT || kind == VALUE_PTR) return value->obj;
  if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
    if (g_VMBadReferenceMode) return nullptr;
    char message[1024];
    snprintf(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.", RValue_KindName(value),
             VM_VariableName(exec, ref.target, ref.id), ref.id, ref.index);
    if (kind == VALUE_UNDEFINED)
      JS_ThrowTypeError(message);
    else
      JS_ThrowReferenceError(message);
    return nullptr;
  }
  int32_t target;
  {
    VMErrorQuietScope quiet;  // kinds without a number give 0
    target = RValue_AsI32(value);
  }
  InstanceIterator it;
  InstanceIterator_Init(&it, target, exec->self, exec->other);
  for (KXObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
    // Takes the first usable match: anything that is not an instance is accepted at once, while
    // destroyed and deactivated instances are passed over. If the first of three instances is
    // destroyed and the second is live, the second is returned. When all are skipped the result is
    // the same error as for no instance.
    if (o->m_objectKind != OBJECT_KIND_INSTANCE) return o;
    CInstance* instance = static_cast<CInstance*>(o);
    if (!(instance->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED))) return o;
  }
  VM_Error("Unable to find instance for object index %d", target);
  return nullptr;
}

namespace {

// The script-language accessor holder in the object's own cell for the id, else in its
// prototype's; null when the member is a plain value or absent.
const RValue* AccessorCell(KXObjectBase* object, int32_t id) {
  // The object's own cell decides first. A plain value there ends the search with null, so it
  // hides an accessor of the same id in the prototype. An unset cell does not hide it. Only one
  // prototype level is searched.
  for (KXObjectBase* o : {object, object->m_prototype}) {
    const RValue* cell = Variable_FindOwnCell(o, id);
    if (cell && RValue_Kind(cell) != VALUE_UNSET) return JS_IsAccessor(cell) ? cell : nullptr;
  }
  return nullptr;
}

}  // namespace

// Reads the member, and when what came back is an accessor holder rather than a value, calls its
// getter with the object. Plain values keep the result of the lookup.
bool VM_GetMember(KXObjectBase* object, const VMVarRef& ref, RValue* out) {
  bool ok = Variable_GetById(object, ref.id, ref.index, out, ref.makeArray, ref.grow);
  if (!JS_IsAccessor(out)) return ok;
  RValue accessor = *out;  // the holder stays reachable through the member's cell
  // The holder must leave out before the getter runs, or a getter that returns nothing would hand
  // the accessor itself to the script. A result still unset afterwards becomes undefined, which
  // ReportRead accepts.
  RValue_SetUnset(out);
  JS_CallAccessorGetter(object, out, &accessor);
  if (RValue_Kind(out) == VALUE_UNSET) RValue_SetUndefined(out);
  return true;
}

// Looks for an accessor before writing, so that its setter runs instead of the cell being written.
// This applies to whole members only; a write with an index goes straight to Variable_SetById.
bool VM_SetMember(KXObjectBase* object, const VMVarRef& ref, RValue* value) {
  if (ref.index == ARRAY_NO_INDEX && object) {
    if (const RValue* cell = AccessorCell(object, ref.id)) {
      RValue accessor = *cell;
      JS_CallAccessorSetter(object, value, &accessor);
      return true;
    }
  }
  return Variable_SetById(object, ref.id, ref.index, value);
}

namespace {

bool HasSlots(const KXObjectBase* o) { return o && o->m_slotCount != 0; }

// Names the cell's owner in g_CurrentHolder while the element is read, as that read may create or
// grow an array inside the cell. Afterwards it is set to null, not to its earlier value.
bool ReadCell(RValue* out, RValue* cell, KXObjectBase* holder, const VMVarRef& ref) {
  g_CurrentHolder = holder;
  bool ok = RValue_ReadElement(out, cell, holder, ref.index, ref.makeArray, ref.grow);
  g_CurrentHolder = nullptr;
  return ok;
}

bool ReadLocal(VMExec* e, RValue* out, const VMVarRef& ref) {
  KXObjectBase* locals = e->locals;
  if (!HasSlots(locals)) return false;
  RValue* cell = VM_LocalCell(locals, ref.id);
  if (!cell) return false;
  // A read that must yield an array replaces any other value in the local, so the old value is
  // released first. The barrier then tells the collector that the locals object refers to the new
  // array.
  if (ref.makeArray && RValue_Kind(cell) != VALUE_ARRAY) {
    RValue_Release(cell);
    RValue_SetArray(cell, RefArray_New());
    GC_WriteBarrier(locals, cell->arr);
  }
  return ReadCell(out, cell, locals, ref);
}

// Looks in the code's own statics first and then through self's prototype. A store never takes the
// second step: StoreStatic writes to the statics object itself.
bool ReadStatic(VMExec* e, RValue* out, const VMVarRef& ref) {
  KXObjectBase* statics = VM_StaticsOf(e->code);
  if (!statics) return false;
  if (RValue* cell = KXObjectBase_FindSlot(statics, ref.id)) return ReadCell(out, cell, statics, ref);
  KXObjectBase* prototype = e->self ? e->self->m_prototype : nullptr;
  return prototype && Variable_GetById(prototype, ref.id, ref.index, out, ref.makeArray, ref.grow);
}

// The argument number is the distance from argument0. With argCount 2, argument1 gives n = 1 and
// is read, while argument2 gives n = 2 and fails. The holder is null because these values lie in
// the call's argument array, not in an object.
bool ReadArgument(VMExec* e, RValue* out, const VMVarRef& ref) {
  int32_t n = ref.id - VM_Argument0Id();
  if (VM_Argument0Id() < 0 || n < 0 || n >= e->argCount) return false;
  return RValue_ReadElement(out, &e->args[n], nullptr, ref.index, ref.makeArray, ref.grow);
}

// Slot p of the locals object d levels out, reached through its slot 0 and that object's
// slot 1.
bool ReadArgumentAt(VMExec* e, RValue* out, const VMVarRef& ref) {
  // The low byte is the argument and the next byte the depth: 0x0203 means p = 3 and d = 2. Depth
  // 0 is the running call's own argument array.
  int32_t p = ref.id & 0xFF, d = (ref.id >> 8) & 0xFF;
  if (d == 0) {
    if (p >= e->argCount) return false;
    RValue_CopyShared(out, &e->args[p]);
    return true;
  }
  KXObjectBase* locals = e->locals;
  // Each step follows m_secondLink once. A chain shorter than d ends in null, which the tests
  // below turn into a failed read. The index in the reference plays no part for this target.
  for (int32_t i = 0; i < d && locals; ++i) locals = locals->m_secondLink;
  RValue* slot0 = locals ? VM_LocalCell(locals, 0) : nullptr;
  if (!slot0 || RValue_Kind(slot0) != VALUE_OBJECT || !slot0->obj) return false;
  RValue* slot1 = KXObjectBase_GetCell(slot0->obj, 1);
  if (!slot1 || RValue_Kind(slot1) != VALUE_OBJECT || !slot1->obj) return false;
  RValue* cell = KXObjectBase_GetCell(slot1->obj, p);
  if (!cell) return false;
  RValue_CopyShared(out, cell);
  return true;
}

// Searches from the innermost locals outwards. A level whose value is unset does not stop the
// search, so a local not yet assigned does not hide an outer one.
bool ReadEnclosing(VMExec* e, RValue* out, const VMVarRef& ref) {
  bool ok = false;
  for (KXObjectBase* o = e->locals; o; o = o->m_secondLink) {
    // Compared unsigned, so an id below 100000 wraps to a huge number and is skipped. Id 100002
    // needs an object with at least three slots.
    if ((uint32_t)(ref.id - 100000) >= o->m_slotCount) continue;
    RValue* cell = VM_LocalCell(o, ref.id);
    if (!cell) continue;
    // Cleared at every level, so that the test after the read speaks of this level alone.
    RValue_SetUnset(out);
    ok = RValue_ReadElement(out, cell, o, ref.index, false, false);
    if (RValue_Kind(out) != VALUE_UNSET) return ok;
  }
  return ok;
}

// A set local wins; if it is unset or its element cannot be read, self is tried. The local is read
// without makeArray or grow, so this attempt does not turn it into an array.
bool ReadSelfOrLocal(VMExec* e, RValue* out, const VMVarRef& ref) {
  if (ref.id >= 100000 && HasSlots(e->locals)) {
    RValue* cell = VM_LocalCell(e->locals, ref.id);
    if (cell && RValue_Kind(cell) != VALUE_UNSET && RValue_ReadElement(out, cell, e->locals, ref.index, false, false))
      return true;
  }
  return e->self && Variable_GetById(e->self, ref.id, ref.index, out, ref.makeArray, ref.grow);
}

bool ReadOnTarget(VMExec* e, RValue* out, const VMVarRef& ref) {
  switch (ref.target) {
    // Self and other go through VM_GetMember, so script accessors run. Targets -6 and -8 call
    // Variable_GetById directly.
    case -1: return e->self && VM_GetMember(e->self, ref, out);
    case -2: return e->other && VM_GetMember(e->other, ref, out);
    // Always fails; the flag makes ReportRead name a missing instance rather than a failed get.
    case -4: g_VariableNoInstance = true; return false;
    case -5: return GlobalVar_Get(ref.id, ref.index, out, ref.makeArray, ref.grow);
    case -6:
      if (VariableSetFlag_Get(ref.id)) return GlobalVar_Get(ref.id, ref.index, out, ref.makeArray, ref.grow);
      return e->self && Variable_GetById(e->self, ref.id, ref.index, out, ref.makeArray, ref.grow);
    case -7: return ReadLocal(e, out, ref);
    case -8: return ReadSelfOrLocal(e, out, ref);
    case -11: return GlobalScope_Get(ref.id, ref.index, out);
    case -12: return ReadEnclosing(e, out, ref);
    case -13: return ReadArgumentAt(e, out, ref);
    // Succeeds with the result still unset. ReportRead then raises the not-set error, unless
    // object semantics are on, where the unset value stays on the stack for a later instruction to
    // judge.
    case -14: return true;
    case -15: return ReadArgument(e, out, ref);
    case -16: return ReadStatic(e, out, ref);
    default: break;
  }
  if (ref.target != -3 && ref.target < 0) return false;
  bool ok = Variable_GetOnTarget(ref.target, ref.id, ref.index, out, ref.makeArray, ref.grow);
  // An index error is left to ReportRead, which reports the index and the length.
  if (!ok && g_VariableNoInstance && !g_ArrayIndexError.flag) {
    const char* name = Object_GetName(ref.target);
    VM_Error("Unable to find any instance for object index '%d' name '%s'", ref.target, name ? name : "(null)");
  }
  return ok;
}

// Target -9: the value on top names the object; the variable replaces it in the same slot.
bool ReadOnStackTarget(VMExec* e, RValue* slot, const VMVarRef& ref) {
  // The naming value is moved out so that the slot can take the result. It is released only after
  // the read, because it may hold the last reference to the object being read.
  RValue taken = *slot;
  RValue_SetUnset(slot);
  KXObjectBase* object = VM_ObjectFromValue(e, &taken, ref);
  bool ok = false;
  if (object) ok = VM_GetMember(object, ref, slot);
  else if (g_VMBadReferenceMode) RValue_SetUndefined(slot), ok = true;
  RValue_Release(&taken);
  return ok;
}

// Target -10: container A on top, key K beneath; the result replaces K.
bool ReadContainer(VMExec* e, RValue* keySlot, RValue* container, const VMVarRef& ref) {
  RValue key = *keySlot;
  RValue_SetUnset(keySlot);
  bool ok = true;
  uint32_t kind = RValue_Kind(container);
  if (kind == VALUE_ARRAY) {
    // Integer keys are converted to double first, so that one conversion yields the array index:
    // an int64 key 3 becomes 3.0 and then 3.
    double d = RValue_Kind(&key) == VALUE_INT32 ? key.v32 : RValue_Kind(&key) == VALUE_INT64 ? (double)key.v64 : key.real;
    ok = RValue_ReadElement(keySlot, container, nullptr, VM_RealToI32(d), false, false);
  } else if (KXObjectBase* object = VM_ObjectFromValue(e, container, ref)) {
    RValue name;
    if (JS_ToString(&name, &key) == JS_OK) {
      JS_GetProperty(object, keySlot, RValue_Text(&name) ? RValue_Text(&name) : "");
      RValue_Release(&name);
    }
    // A missing property, or a key that has no text form, reads as undefined. Left unset, it would
    // be reported as a variable not set.
    if (RValue_Kind(keySlot) == VALUE_UNSET) RValue_SetUndefined(keySlot);
  } else if (kind == VALUE_UNSET || g_VMBadReferenceMode) {
    RValue_SetUndefined(keySlot);
  }
  RValue_Release(&key);
  RValue_Release(container);
  return ok;
}

// The target a failed read names: self's instance id for -1, the global target when self is
// the global object (a global init script's), -1 for another self that is not an instance.
int32_t ReportedTarget(const VMExec* e, int32_t target) {
  if (target != -1 || !e->self) return target;
  if (e->self->m_objectKind == OBJECT_KIND_INSTANCE) return e->self->id;
  return e->self == GlobalObject ? VARKIND_GLOBAL : target;
}

// Unset is tested before ok, because a getter can succeed and still deliver an unset value. With
// object semantics such a value passes here. Among real failures the index error comes first, as
// it says the most about the cause.
void ReportRead(VMExec* e, const RValue* result, bool ok, const VMVarRef& ref) {
  if (RValue_Kind(result) == VALUE_UNSET && !VM_ObjectSemantics()) {
    VM_Error("Variable %s.%s(%d, %d) not set before reading it.", Object_DescribeForError(e->self, e->other, ref.target),
             VM_VariableName(e, ref.target, ref.id), ref.id, ref.index);
    return;
  }
  if (ok) return;
  if (g_ArrayIndexError.flag) {
    VM_Error("Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", g_ArrayIndexError.index,
             g_ArrayIndexError.length, ref.target, VM_VariableName(e, ref.target, ref.id), ref.id, ref.index);
  } else if (g_VariableNoInstance) {
    const char* name = Object_GetName(ref.target);
    VM_Error("Unable to find any instance for object index '%d' name '%s'", ref.target, name ? name : "(null)");
  } else {
    VM_Error("Push :: Execution Error - Variable Get %d.%s(%d, %d)", ReportedTarget(e, ref.target),
             VM_VariableName(e, ref.target, ref.id), ref.id, ref.index);
  }
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* e) {
  VMVarRef ref;
  sp = VM_DecodeVarRef(word, sp, operand, true, &ref);
  // Both flags are cleared for each push, since ReportRead takes whatever is set as the outcome of
  // this read.
  g_ArrayIndexError.flag = 0;
  g_VariableNoInstance = false;
  OwnerStackScope owner(nullptr);
  bool ok;
  RValue result;
  if (ref.target == -9) {
    result = VM_LoadValue(sp);
    ok = ReadOnStackTarget(e, &result, ref);
  } else if (ref.target == -10) {
    RValue container = VM_LoadValue(sp);
    // The key lies 16 bytes above the container. Its slot receives the result, and the later sp +=
    // 16 drops the container, so two entries of 32 bytes become one of 16.
    result = VM_LoadValue(sp + 16);
    ok = ReadContainer(e, &result, &container, ref);
    sp += 16;
  } else {
    sp -= 16;
    RValue_SetUnset(&result);
    ok = ReadOnTarget(e, &result, ref);
  }
  // Stored before any report, so the entry at sp is complete and owns the result by the time an
  // error is raised.
  VM_StoreValue(sp, result);
  ReportRead(e, &result, ok, ref);
  return sp;
}

// A string-table entry {u32 length, text} as a new holder.
RefCountedString* TableString(uint32_t index) {
  // Offset and length come from the game data, so each is range-checked before it is followed. Any
  // failure gives null.
  if (index >= g_GameData.stringCount || !g_GameData.stringTable) return nullptr;
  // The table holds 4-byte offsets, so entry 3 is at byte 12. The product is taken in 64 bits so
  // that a large index cannot wrap.
  uint32_t at = VM_ReadWord(g_GameData.stringTable + 4 * (uint64_t)index);
  if (!GameData_HasRange(at, 4)) return nullptr;
  uint32_t length = GameData_U32(at);
  if (!GameData_HasRange(at + 4, length)) return nullptr;
  return VM_NewString((const char*)g_GameData.base + at + 4, (int32_t)length);
}

// The string table's holders made so far, each holding one count of its own: one per entry
// (null until its first push). No static object, whose destruction at exit would leave them
// unreachable before the process ends.
RefCountedString** s_ConstantStrings = nullptr;
uint32_t s_ConstantCount = 0;

}  // namespace

// Returns the shared holder without adding a reference: the count it has belongs to the cache. A
// caller that keeps the pointer must add its own, as DoPush does.
RefCountedString* VM_ConstantString(uint32_t index) {
  if (index < s_ConstantCount && s_ConstantStrings[index]) return s_ConstantStrings[index];
  RefCountedString* s = TableString(index);
  if (!s) return nullptr;
  if (index >= s_ConstantCount) {  // the first push (TableString knows the index is in the table)
    // Sized once for the whole table. The trailing parentheses null every entry, and null is what
    // marks a string not made yet.
    RefCountedString** grown = new RefCountedString*[g_GameData.stringCount]();
    std::copy(s_ConstantStrings, s_ConstantStrings + s_ConstantCount, grown);
    delete[] s_ConstantStrings;
    s_ConstantStrings = grown;
    s_ConstantCount = g_GameData.stringCount;
  }
  return s_ConstantStrings[index] = s;
}

// Gives up only the cache's own counts, so a string still held by a variable or the stack lives
// on. Pointer and count are reset together, which lets a later push build a new cache from the
// table loaded then.
void VM_ForgetConstantStrings() {
  for (uint32_t i = 0; i < s_ConstantCount; ++i) VM_ReleaseString(s_ConstantStrings[i]);
  delete[] s_ConstantStrings;
  s_ConstantStrings = nullptr;
  s_ConstantCount = 0;
}

VM_HANDLER(DoPush) {
  switch (VM_Type1(word)) {
    case VMT_REAL:
    case VMT_LONG:
      sp -= 8;
      memcpy(sp, operand, 8);
      return sp;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
      sp -= 4;
      memcpy(sp, operand, 4);
      return sp;
    // The value is the immediate in the instruction word, pushed as a 4-byte integer without
    // reading the operand.
    case VMT_ERROR:
      sp -= 4;
      VM_Put<int32_t>(sp, VM_Immediate(word));
      return sp;
    case VMT_STRING: {
      RefCountedString* s = VM_ConstantString(VM_ReadWord(operand));
      // The stack entry needs its own reference, because popping it releases one. If the string
      // could not be made, a null pointer is pushed and the stack keeps its shape.
      if (s) ++s->refCount;
      sp -= 8;
      VM_Put(sp, s);
      return sp;
    }
    case VMT_DSTRING:  // strings of code sent by the debugger
      sp -= 8;
      VM_Put(sp, VM_DebuggerCodeString(VM_ReadWord(operand)));
      return sp;
    case VMT_VAR:
      return PushVariable(word, sp, operand, exec);
    default:
      return sp;
  }
}

VM_HANDLER(DoPushI) {
  sp -= 4;
  VM_Put<int32_t>(sp, VM_Immediate(word));
  return sp;
  (void)operand, (void)exec;
}

VM_HANDLER(DoPushLocal) {
  int32_t id = (int32_t)(VM_ReadWord(operand) & 0x07FFFFFF);
  sp -= 16;
  RValue result;
  RValue* out = &result;
  RValue_SetUnset(out);
  KXObjectBase* locals = exec->locals;
  RValue* cell = nullptr;
  // Tries the direct slot first and the search by id only when there is none. Both may give null,
  // which leaves the result unset.
  if (HasSlots(locals)) cell = VM_LocalSlot(locals, id) ? VM_LocalSlot(locals, id) : KXObjectBase_FindSlot(locals, id);
  if (cell) RValue_CopyShared(out, cell);
  VM_StoreValue(sp, result);
  // Raised whether or not object semantics are on, unlike in ReportRead. The entry is already on
  // the stack.
  if (RValue_Kind(out) == VALUE_UNSET)
    VM_Error("local variable %s(%d) not set before reading it.", VM_VariableName(exec, VARKIND_LOCAL, id), id);
  return sp;
  (void)word;
}

VM_HANDLER(DoPushGlobal) {
  int32_t id = (int32_t)(VM_ReadWord(operand) & 0x07FFFFFF);
  sp -= 16;
  RValue result;
  RValue* out = &result;
  RValue_SetUnset(out);
  // Reads the global object's cell directly, without index or accessor handling. A missing cell
  // ends as the not-set error below.
  RValue* cell = HasSlots(GlobalObject) ? KXObjectBase_GetCell(GlobalObject, id) : nullptr;
  if (cell) RValue_CopyShared(out, cell);
  VM_StoreValue(sp, result);
  if (RValue_Kind(out) == VALUE_UNSET)
    VM_Error("global variable name '%s' index (%d) not set before reading it.",
             VM_VariableName(exec, VARKIND_GLOBAL, id), id);
  return sp;
  (void)word;
}

VM_HANDLER(DoPushBuiltin) {
  int32_t id = (int32_t)(VM_ReadWord(operand) & 0x07FFFFFF);
  sp -= 16;
  RValue result;
  RValue* out = &result;
  // Starting from 0 means that a bad id, or a variable without a getter, still leaves a valid
  // number on the stack.
  RValue_SetReal(out, 0.0);
  // Writes the result into the entry when the scope ends, so both returns below need no store of
  // their own.
  VMStoreOnExit store{sp, out};
  // Only the upper bound needs a test: the 27-bit mask keeps id from being negative.
  const BuiltinVariableRecord* record = id < BuiltinVar_Count() ? BuiltinVar_Get(id) : nullptr;
  if (!record) {
    VM_Error("DoPushBuiltin :: variable index is out of range %d max is %d", id, BuiltinVar_Count());
    return sp;
  }
  if (record->getter) record->getter(nullptr, ARRAY_NO_INDEX, out);
  return sp;
  (void)word, (void)exec;
}
