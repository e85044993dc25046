// Shared by the variable reads and stores: the decoded variable operand, the cells the
// interpreter finds itself (locals, statics, arguments), and the stack-named targets.
#pragma once

#include <cstdint>

#include "value/rvalue.h"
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
const char* VM_VariableName(const VMExec* exec, int32_t id);
