// Shared by the variable reads and stores: the decoded variable operand, the cells the
// interpreter finds itself (locals, statics, arguments), and the stack-named targets.
#pragma once

#include <cstdint>

#include "value/object.h"
#include "value/rvalue.h"
#include "value/variables.h"
#include "vm/vm_internal.h"

struct VMVarRef {
  int32_t id;
  int32_t index;  // ARRAY_NO_INDEX when none
  int32_t target;
  bool makeArray;
  bool grow;
};

// Takes the index and then the target from the stack as the operand says; answers the new
// stack pointer. forPush: bits 28 and 31 both set still take an index.
uint8_t* VM_DecodeVarRef(uint32_t word, uint8_t* sp, const uint8_t* operand, bool forPush, VMVarRef* ref);

// The static object of a code object, made on first use.
KXObjectBase* VM_StaticsOf(CCode* code);
// The id of "argument0" among the built-in variables.
int32_t VM_Argument0Id();
// While on, a stack target that names nothing reads and writes nothing instead of raising.
extern bool g_VMBadReferenceMode;

// The object a value names as an instance target (-9 and -10): structs and pointers
// themselves, numbers the first instance of that target. Null after the report.
KXObjectBase* VM_ObjectFromValue(VMExec* exec, const RValue* value, const VMVarRef& ref);
// The name a message gives variable id of target: a local's as the running code names it.
const char* VM_VariableName(const VMExec* exec, int32_t target, int32_t id);

// Members of a struct or an instance as compiled code reads and writes them: a member that
// is a script-language accessor (an Array's "length", one defined with a getter) is read
// through its getter and written through its setter, with the object as this.
bool VM_GetMember(KXObjectBase* object, const VMVarRef& ref, RValue* out);
bool VM_SetMember(KXObjectBase* object, const VMVarRef& ref, RValue* value);

// A locals object made by the interpreter holds local k (id VARID_NAMED_BASE + k) in slot k
// of its slot array; other cells (the arguments object in cell 0, the ids of enclosing
// scopes past the slots) and locals objects made elsewhere use the map. Only these two
// routines reach a local's cell.
// The slot array of a locals object taken once for many reads (the run loop holds it while
// no handler runs, and nothing else can resize the object).
struct VMLocalSlots {
  RValue* slots;
  uint32_t capacity;  // 0 without slots
  [[gnu::always_inline]] RValue* At(int32_t id) const {
    uint32_t k = (uint32_t)id - (uint32_t)VARID_NAMED_BASE;
    return k < capacity ? &slots[k] : nullptr;
  }
};
[[gnu::always_inline]] inline VMLocalSlots VM_LocalSlotsOf(const KXObjectBase* locals) {
  return {locals->m_slots, locals->m_slots ? locals->m_slotCapacity : 0};
}
[[gnu::always_inline]] inline RValue* VM_LocalSlot(const KXObjectBase* locals, int32_t id) {
  return VM_LocalSlotsOf(locals).At(id);
}
inline RValue* VM_LocalCell(KXObjectBase* locals, int32_t id) {
  RValue* slot = VM_LocalSlot(locals, id);
  return slot ? slot : KXObjectBase_FindOrAddSlot(locals, id);
}
