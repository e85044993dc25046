// Calls, returns and script call frames; the script call stack as text.
#pragma once

#include <cstdint>

#include "lang/js_call.h"
#include "value/builtin_table.h"
#include "value/profiler.h"
#include "value/rvalue.h"

class CInstance;
class CScript;
class CScriptRef;
class KXObjectBase;
struct VMExec;

// A code object's flags carry its index's top bit: the code is a constructor, which gives the
// struct it runs on the code's static object as prototype.
constexpr uint32_t CODE_FLAG_CONSTRUCTOR = 0x80000000u;

// Pushes a frame for script (c arguments at sp, argument 0 lowest) with a new locals object
// (holding the arguments object when given) and switches the run state to it; answers the
// callee's stack top. The run loop then executes the script.
uint8_t* VM_CallScript(CScript* script, int32_t c, uint8_t* sp, VMExec* exec, KXObjectBase* arguments);
// After a method's frame is pushed with a locals object: the method's bound scope encloses
// those locals, and code that keeps its locals hands them to the collector.
void VM_BindMethodScope(VMExec* exec, const CScriptRef* function);
// Whether a call of the function puts bound arguments in front of the caller's.
bool VM_HasBoundArgs(const CScriptRef* function);
// Pops the top frame; answers the stack top just above the callee's arguments.
uint8_t* VM_PopFrame(VMExec* exec);
// The call of built-in id with the c arguments at sp, in one of three ways: a plain built-in's
// (BUILTIN_PLAIN: all but the interpreter's helpers that change its state), such a helper's,
// and the others (no routine, the profiler on, the throw helper, fewer arguments than the
// built-in declares or arguments off the 8-byte boundary, which the first two pass on). Only
// the choice is inline, so that the run loop's calls pay no frame for it and neither way pays
// for the other's saved registers.
uint8_t* VM_CallBuiltinOther(VMExec* exec, uint8_t* sp, int32_t id, int32_t c, const BuiltinRecord* record);
// The calls by the row's flags (a helper's that changes the run's state, BUILTIN_PLAIN,
// BUILTIN_SPECIAL: the other way) and argument count: one for each count below
// VM_CALL_COUNTS given at least what the built-in declares, then one for any count, which pads
// the arguments first.
constexpr uint32_t VM_CALL_COUNTS = 4;
using VMBuiltinCall = uint8_t* (*)(VMExec* exec, uint8_t* sp, const BuiltinRecord* record, int32_t c);
extern const VMBuiltinCall g_VMBuiltinCalls[BUILTIN_SPECIAL + 1][VM_CALL_COUNTS + 1];
// The column of the call of record's built-in (null: of any) with c arguments.
inline uint32_t VM_CallIndex(const BuiltinRecord* record, int32_t c) {
  return record && c >= record->argCount && (uint32_t)c < VM_CALL_COUNTS ? (uint32_t)c : VM_CALL_COUNTS;
}
// callIndex: VM_CallIndex for id's row, which the run loop finds once for an instruction.
inline uint8_t* VM_CallBuiltin(VMExec* exec, uint8_t* sp, int32_t id, int32_t c, uint32_t callIndex) {
  const BuiltinRecord* record = BuiltinTable_Record(id);
  if (record && !g_ProfilerActive) return g_VMBuiltinCalls[record->flags][callIndex](exec, sp, record, c);
  return VM_CallBuiltinOther(exec, sp, id, c, record);
}
inline uint8_t* VM_CallBuiltin(VMExec* exec, uint8_t* sp, int32_t id, int32_t c) {
  return VM_CallBuiltin(exec, sp, id, c, VM_CallIndex(BuiltinTable_Record(id), c));
}
// Delivers a pending unwind request to exec when it is the target (answers the new stack
// top), or ends exec when an older run is.
uint8_t* VM_ApplyUnwind(VMExec* exec, uint8_t* sp);
// Whether some running frame has a try record that would take an exception (changes nothing).
bool VM_HandlerExists();

// The one call of a native routine from native code: a built-in run by script_execute, a function
// value called back by a built-in or run as a function object. It makes the interpreter's call of
// a built-in, as its direct call would: given fewer arguments than it declares, the routine reads
// the argc values at args (which stay the caller's) with undefined after and is told argc; its
// call is published under its name, which the argument readers' errors give; the texts it took
// and the owner state it changed are given back on every way out. A callee without a routine
// raises the error the interpreter raises for one.
struct VMNativeCallee {
  BuiltinRoutine routine = nullptr;
  int32_t declared = 0;      // the arguments the routine may read (-1 any number)
  const char* name = "method";
  int32_t id = -1;           // its row of the built-in table, which the profiler counts; -1 none
};
// Built-in id's row (no routine when id names none).
VMNativeCallee VM_BuiltinCallee(int32_t id);
// A function value's native routine; a built-in's value is named as the built-in.
VMNativeCallee VM_FunctionCallee(const CScriptRef* function);
void VM_CallNative(const VMNativeCallee& callee, RValue* result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args);

// Calls a method value (or a function number) from native code.
void Method_Call(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* callee, RValue* args);

// Method_Call in two halves, for a built-in that calls one method value many times (a
// comparator): Method_Prepare checks and resolves the callee once (false after the error
// when it is no method), and each Method_CallPrepared makes one call. Valid while the
// method value lives.
struct MethodCall {
  VMNativeCallee native;  // a native function's (with a routine), called by VM_CallNative
  CInstance* self = nullptr;
  CInstance* other = nullptr;
  JSPreparedCall script;  // else a script function's call
};
bool Method_Prepare(MethodCall* call, CInstance* self, CInstance* other, const RValue* callee);
void Method_CallPrepared(const MethodCall& call, RValue* result, int32_t argc, RValue* args);

// The script call stack, newest first, one "name:line" per line; a new text (MemoryManager::Free).
char* VM_GetCallStackText();
int32_t VM_FrameCount();
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
