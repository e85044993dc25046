// What the instruction handlers share: the run state, the value-stack helpers, the handler
// table and the interpreter-wide state of the running call.
//
// The value stack grows towards lower addresses; entries are typed by the instructions
// (8-byte reals, int64s and string holders, 4-byte floats, int32s and bools, 16-byte
// RValues). A value entry owns what its RValue holds; a string entry owns one reference.
#pragma once

#include <cstdint>
#include <cstring>

#include "value/rvalue.h"
#include "vm/opcodes.h"
#include "vm/vm_buffer.h"

class CCode;
class CInstance;
class KXObjectBase;

constexpr uint32_t VM_FRAME_MARKER = 0xAABBCCDDu;

// The record below the arguments of a call; positions are distances from the high end.
struct VMCallFrame {
  uint32_t marker;
  int32_t argCount;
  int32_t outerDistance;  // -1: the base frame
  int32_t savedPc;
  VMBuffer* savedBuffer;
  CCode* savedCode;
  KXObjectBase* savedLocals;
  CInstance* savedSelf;
  CInstance* savedOther;
};

struct VMExec {
  VMExec* newer;
  VMExec* older;
  uint8_t* stackBlock;
  int32_t localsGiven;
  KXObjectBase* locals;
  CInstance* self;
  CInstance* other;
  CCode* code;
  RValue* args;
  int32_t argCount;
  const uint8_t* bytes;
  VMCallFrame* frame;
  VMBuffer* buffer;
  const char* name;
  int32_t stackSize;
  int32_t pc;
  int32_t nextIndex;
  int32_t depth;
  int32_t length;
  int32_t instrPos;
  VMHandler* handlers;
  int32_t* pcMap;
};

extern VMExec* g_VMCurrent;

// The 32 handlers by slot (opcode & 31).
extern const VMHandler kVMHandlers[32];

// Runtime error with the running state: in quiet mode the running code ends after this
// instruction; otherwise it throws.
void VM_ErrorWithState(VMExec* exec, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The game's object semantics flag (structs, exceptions as values).
bool VM_ObjectSemantics();

// --- stack access ----------------------------------------------------------------------------
template <typename T>
inline T VM_Get(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void VM_Put(uint8_t* p, T v) {
  memcpy(p, &v, sizeof v);
}
// Value entries may sit at any 4-byte boundary: they are copied in and out, never used
// in place.
inline RValue VM_LoadValue(const uint8_t* p) {
  RValue v;
  memcpy((void*)&v, p, sizeof v);
  return v;
}
inline void VM_StoreValue(uint8_t* p, const RValue& v) { memcpy(p, (const void*)&v, sizeof v); }

// A new string holder with count 1 and a copy of length bytes of text (null: empty).
RefCountedString* VM_NewString(const char* text, int32_t length);
inline const char* VM_StringText(const RefCountedString* s) { return s && s->text ? s->text : ""; }
inline void VM_ReleaseString(RefCountedString* s) {
  if (s) RefCountedString_Release(s);
}

// Reads the entry of type t at p into a fresh RValue the way the script-standard operators
// do (.i/.l/.f reals, .b bool, .s a string sharing the entry's reference, .u undefined).
// False when the type has no value form (the operand counts as not found).
bool VM_EntryToValue(uint32_t type, const uint8_t* p, RValue* out);
// Releases what the entry of type t at p owns.
void VM_ReleaseEntry(uint32_t type, uint8_t* p);

// --- double to integer -----------------------------------------------------------------------
// The one truncation of reals to integers: toward zero, NaN gives 0, out of range saturates.
int64_t VM_RealToI64(double d);
int32_t VM_RealToI32(double d);

// --- handlers --------------------------------------------------------------------------------
#define VM_HANDLER(name) uint8_t* name(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
VM_HANDLER(DoPush);
VM_HANDLER(DoPushLocal);
VM_HANDLER(DoPushGlobal);
VM_HANDLER(DoPushBuiltin);
VM_HANDLER(DoPushI);
VM_HANDLER(DoPop);
VM_HANDLER(DoPopLocal);
VM_HANDLER(DoDup);
VM_HANDLER(DoConv);
VM_HANDLER(DoConvIntToValue);
VM_HANDLER(DoMul);
VM_HANDLER(DoDiv);
VM_HANDLER(DoRem);
VM_HANDLER(DoMod);
VM_HANDLER(DoAdd);
VM_HANDLER(DoSub);
VM_HANDLER(DoAnd);
VM_HANDLER(DoOr);
VM_HANDLER(DoXor);
VM_HANDLER(DoNeg);
VM_HANDLER(DoNot);
VM_HANDLER(DoShl);
VM_HANDLER(DoShr);
VM_HANDLER(DoSet);
VM_HANDLER(DoBranch);
VM_HANDLER(DoBranchTrue);
VM_HANDLER(DoBranchFalse);
VM_HANDLER(DoCall);
VM_HANDLER(DoPushEnv);
VM_HANDLER(DoPopEnv);
VM_HANDLER(DoRet);
VM_HANDLER(DoExit);
VM_HANDLER(DoPopNull);
