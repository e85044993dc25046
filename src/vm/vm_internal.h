// What the instruction handlers share: the run state, the value-stack helpers, the handler
// table and the interpreter-wide state of the running call.
//
// The value stack grows towards lower addresses; entries are typed by the instructions
// (8-byte reals, int64s and string holders, 4-byte floats, int32s and bools, 16-byte
// RValues). A value entry owns what its RValue holds; a string entry owns one reference.
#pragma once

#include <cstdint>
#include <cstring>

#include "value/game_data.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "vm/code_object.h"
#include "vm/exec.h"
#include "vm/opcodes.h"
#include "vm/vm_buffer.h"
#include "lang/js_call.h"
#include "lang/js_exception.h"

class CCode;
class CInstance;
class KXObjectBase;

constexpr uint32_t VM_FRAME_MARKER = 0xAABBCCDDu;

// The record below the arguments of a script call, at an 8-byte boundary. Stack positions
// are distances from the block's high end, so they survive the stack's growth.
struct VMCallFrame {
  uint32_t marker;
  int32_t returnPc;          // the caller's next position
  int32_t callerArgCount;
  int32_t callerFrameDistance;  // -1: the caller has none
  int32_t callerLocalsGiven;
  int32_t callerArgBaseDistance;
  int32_t argTopDistance;    // just above the callee's arguments, where the caller's stack resumes
  int32_t returnIndex;       // the instruction index of returnPc, -1 past the caller's end
  CInstance* callerSelf;
  CInstance* callerOther;
  CCode* callerCode;         // null in the base frame of a run
  JS_TryRecord* tryRecord;   // newest first; freed with the frame
  KXObjectBase* callerLocals;
  KXObjectBase* callerPrototype;  // self's prototype, restored when a constructor returns (set for constructors only)
};

// The locals object outlives its frame: it enters the object table (no-op when there).
void VM_KeepLocals(KXObjectBase* locals);

// The run state of one VM_Execute; runs nest, the newest is g_VMCurrent.
// VM_Execute, its only maker, sets every field: a run starts often, and zero-filling the whole
// record first costs more than the run of a short event.
struct VMExec final : public IScriptRun {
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
  VMCallFrame* frame;
  VMBuffer* buffer;  // code's, prepared
  int32_t stackSize;
  int32_t pc;
  int32_t nextIndex;
  int32_t depth;
  int32_t length;
  int32_t instrPos;
  RValue* result;    // where a return from the base frame puts its value; null: nowhere
  uint8_t* callTop;  // above the arguments of the built-in being called
  bool abandoned;      // an exception was delivered to an older run: this one ends without a result
  bool stoppedBefore;  // the step budget stopped the run before instrPos ran: it took nothing yet
  // The profiler was on when the run started: its script calls open and close their regions,
  // and it runs the loop whose calls all take the handlers that do that.
  bool profiled;

  uint8_t* High() const { return stackBlock + stackSize; }
  int32_t Distance(const void* p) const { return (int32_t)(High() - (const uint8_t*)p); }
  uint8_t* At(int32_t distance) const { return High() - distance; }

  IScriptRun* Previous() override { return older; }
  bool HasFrame() override { return frame != nullptr; }
  uint32_t FrameMarker() override { return frame->marker; }
  JS_TryRecord** FrameTryList() override { return &frame->tryRecord; }
  int32_t CallDepth() override { return depth; }
  void PopFrame() override;
  void JumpTo(int32_t codePosition) override;
  int32_t StackPosition() override { return Distance(callTop ? callTop : (uint8_t*)frame); }
  int32_t CodePosition() override { return instrPos; }
  int32_t ArgCount() override { return argCount; }
  int32_t ArgBase() override { return Distance(args); }
  CInstance* Self() override { return self; }
  CInstance* Other() override { return other; }
  void SetSelfOther(CInstance* s, CInstance* o) override {
    self = s;
    other = o;
  }
  KXObjectBase* Locals() override { return locals; }
  void KeepLocals() override {
    VM_KeepLocals(locals);
    localsGiven = 1;
  }
};

extern VMExec* g_VMCurrent;
// The subcodes of the extended instruction that both loops tell apart.
enum VMExtendedCode : int32_t { VM_EXT_PUSHAF = -2, VM_EXT_POPAF = -3, VM_EXT_PUSHAC = -4 };
// The array holding the element the last pushac referred to (the current element holder),
// until popaf writes through the reference; null for none.
extern RefDynamicArrayOfRValue* g_VMElementHolder;

// The name a run or frame shows for its code (null: none).
inline const char* VM_CodeName(const CCode* code) { return code ? code->m_name : nullptr; }

// Frees the try records a frame holds (a try left without its unhook, by exit or an error).
void VM_FreeTryRecords(VMCallFrame* frame);
// Releases what an error leaves on the stack of every frame of a run it ends: the entries
// below what each frame's running instruction takes, known from the code's stack check.
void VM_ReleaseLooseEntries(VMExec* exec);
// Releases the entries the running frame holds below what the instruction at pc takes (at
// pc == length: what the code holds at its end). A return or exit finds them where code left
// entries under it; they are looked up once per place.
void VM_ReleaseFrameEntries(VMExec* exec, int32_t pc);
void VM_FreeStackFacts(VMStackFacts* facts);
// The size in bytes of the with state whose highest byte lies just below bottom, and the
// release of what it holds when it is left without running to its end.
int32_t VM_WithStateBytes(const uint8_t* bottom);
void VM_DropWithState(uint8_t* bottom);

// The running call lives in its VMExec; the globals that native code reads (the argument
// array and count, the owner token, the running code) are copies, refreshed from the run
// state by this routine whenever a call or return changes it.
inline void VM_PublishCall(VMExec* exec) {
  g_CurrentArgs = exec->args;
  g_CurrentArgCount = exec->argCount;
  CurrentOwnerToken = (int64_t)(intptr_t)exec->self;
  g_RunningCode = exec->code;
}

// The 32 handlers by slot (opcode & 31).
extern const VMHandler kVMHandlers[32];

// Runtime error with the running state: in quiet mode the running code ends after this
// instruction; otherwise it throws.
void VM_ErrorWithState(VMExec* exec, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The game's object semantics flag (structs, exceptions as values).
bool VM_ObjectSemantics();

// Room kept free below the deepest stack a code unit can reach.
constexpr int32_t VM_STACK_SLACK = 1024;
// Script frames one run may hold: endless recursion ends in a runtime error, not in a
// stack that grows until the process is killed.
constexpr int32_t VM_MAX_CALL_DEPTH = 65536;
// Whether a run may start with its entry's frame at `here` of the thread's C stack, below
// *floor (UINTPTR_MAX: not known yet, found now): no, after the call depth error (in quiet
// mode, which returns), when too little of the stack is left for the calls a run can nest.
bool VM_StackAllowsRun(VMExec* exec, uintptr_t here, uintptr_t* floor);
// Moves the run's stack to a block with at least `needed` more bytes below its used part;
// the run state's pointers into the stack follow. False (after the runtime error, in quiet
// mode) when the stack would outgrow its 32-bit offsets.
bool VM_GrowStack(VMExec* exec, int32_t needed);
// Locals objects their frames freed, emptied and kept for the next calls, so that a call
// allocates nothing (see exec.cpp).
struct VMKeptLocals {
  static constexpr int32_t kMost = 64;  // deeper recursion than this allocates and frees
  KXObjectBase* objects[kMost];
  int32_t count = 0;
};
extern VMKeptLocals g_VMKeptLocals;
// A new locals object, for when none is kept.
KXObjectBase* VM_MakeLocals();
// A "Locals" object sized for code, outside the object table (see exec.cpp); its frame frees
// it with VM_FreeLocals unless VM_KeepLocals handed it to the collector first. The code's own
// locals get slots (see VM_LocalCell); the slot count says how many locals the reads and
// stores accept, the game's largest count when that is larger. A kept object may have more
// slots than the code's own: the extra ones stay unset, as map cells would. Inline, as its
// release: script calls take one each.
inline KXObjectBase* VM_NewLocalsFor(CCode* code) {
  int32_t own = code->m_localCount > 0 ? code->m_localCount : 0;
  int32_t count = g_GameData.localVariableCount > own ? g_GameData.localVariableCount : own;
  KXObjectBase* locals = g_VMKeptLocals.count > 0 ? g_VMKeptLocals.objects[--g_VMKeptLocals.count] : VM_MakeLocals();
  if (own > 0 && (!locals->m_slots || locals->m_slotCapacity < (uint32_t)own)) KXObjectBase_ReserveSlots(locals, (uint32_t)own);
  locals->m_slotCount = (uint32_t)count;
  return locals;
}
// Whether a run of code can do without a locals object: no instruction of it can reach one
// and none is handed an arguments object, so nothing could tell, and the run allocates and
// clears nothing for it.
inline bool VM_RunsWithoutLocals(const CCode* code, const KXObjectBase* arguments) {
  return !arguments && !code->m_code->reachesLocals && !(code->m_flags & (CODE_USES_ARGUMENTS | CODE_KEEPS_LOCALS));
}
inline void VM_FreeLocals(KXObjectBase* locals) {
  if (locals->m_tableIndex >= 0) return;  // kept: the collector frees it
  KXObjectBase_ClearKeepingSlots(locals);
  if (g_VMKeptLocals.count < VMKeptLocals::kMost)
    g_VMKeptLocals.objects[g_VMKeptLocals.count++] = locals;
  else
    delete locals;
}
// Under object semantics, the locals' first cell holds the arguments object (none: nothing).
void VM_SetArgumentsObject(KXObjectBase* locals, KXObjectBase* arguments);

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
// Writes a value back to its stack entry however the code that fills it leaves, a raised
// error included.
struct VMStoreOnExit {
  uint8_t* at;
  RValue* v;
  ~VMStoreOnExit() { VM_StoreValue(at, *v); }
};

// conv.i.v: the int32 entry at sp becomes a real value entry (its flags bytes left as they
// lie); answers the new stack top.
inline uint8_t* VM_IntEntryToValue(uint8_t* sp) {
  double d = VM_Get<int32_t>(sp);
  sp -= 12;
  VM_Put(sp, d);
  VM_Put<uint32_t>(sp + 12, VALUE_REAL);
  return sp;
}

// A new string holder with count 1 and a copy of length bytes of text, terminated (null: the
// length bytes are left for the caller to fill).
RefCountedString* VM_NewString(const char* text, int32_t length);
// A new holder of a's text followed by b's (either may be null or hold no text), of
// VM_ConcatBytes bytes; the caller has checked them against the size limit. The parts may
// learn their form, which the new holder keeps from them.
RefCountedString* VM_ConcatStrings(RefCountedString* a, RefCountedString* b);
uint64_t VM_ConcatBytes(const RefCountedString* a, const RefCountedString* b);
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
inline int64_t VM_RealToI64(double d) {
  if (d != d) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return (int64_t)d;
}
inline int32_t VM_RealToI32(double d) {
  if (d > -2147483648.0 && d < 2147483647.0) return (int32_t)d;  // a NaN fails both
  if (d != d) return 0;
  return d > 0 ? INT32_MAX : INT32_MIN;
}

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
VM_HANDLER(DoCallBuiltin);
VM_HANDLER(DoCallScript);
VM_HANDLER(DoExtended);
VM_HANDLER(DoPushEnv);
VM_HANDLER(DoPopEnv);
VM_HANDLER(DoRet);
VM_HANDLER(DoExit);
VM_HANDLER(DoPopNull);
