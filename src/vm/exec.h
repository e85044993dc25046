// The interpreter's entry: runs a code object's bytecode to its end, on the pre-decoded
// loop normally and on the decoding loop while the debugger link is up.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CCode;
class CInstance;
class KXObjectBase;
struct VMBuffer;
struct VMExec;

void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int32_t argc,
                RValue* args, int32_t flag, KXObjectBase* arguments);

// What the runs of one code object share, worked out once for many of them (an event run for
// a list of instances): its buffer prepared and checked, the argument slots and the stack a
// run takes.
struct VMRunPlan {
  CCode* code = nullptr;
  VMBuffer* buffer = nullptr;
  int32_t argSlots = 0;
  int32_t stackBytes = 0;
};
// False when the code has no bytecode or cannot run (VM_Execute reports why); a plan holds
// while the code object lives.
bool VM_PlanRun(CCode* code, int32_t argc, VMRunPlan* plan);
// VM_Execute(plan.code, self, other, result, no locals, no arguments) by the plan.
void VM_ExecutePlanned(const VMRunPlan& plan, CInstance* self, CInstance* other, RValue* result);
void VM_RunFast(VMExec* exec, RValue* result);
void VM_RunDebug(VMExec* exec, RValue* result, bool releaseLocals);
// While set, VM_Execute runs the decoding loop (the debugger link sets it).
void VM_SetDebugLoop(bool on);

// Builds with RUNNER_STEP_BUDGET (sanitizer and fuzz builds) count the instructions run: once
// a budget is spent, the next instruction throws VMStepBudgetSpent, which no script try
// catches, until a new budget is set. 0 is no budget. Other builds count nothing.
struct VMStepBudgetSpent {};
void VM_SetStepBudget(int64_t steps);
bool VM_CountsSteps();

// The argument count and array of the script call being run.
extern int32_t g_CurrentArgCount;
extern RValue* g_CurrentArgs;

// When set, takes VM_Execute's calls in place of the run loops (tests install one).
using VMExecuteStandIn = void (*)(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals,
                                  int32_t argc, RValue* args, int32_t flag, KXObjectBase* arguments);
extern VMExecuteStandIn g_VMExecuteStandIn;
// The code object being run, null when no code runs; its method prototype holds the
// static variables of the running function.
extern CCode* g_RunningCode;
KXObjectBase* VM_RunningStatics();

// Frees the value-stack pool, the decode cache and the constant strings (process end, test
// teardown).
void VM_Shutdown();

// The string table's entry index as the holder every push of that constant shares (strings
// are immutable), made at its first push; null outside the table. The caller counts its own
// holding. Forgotten whenever the game's string table is set or goes.
RefCountedString* VM_ConstantString(uint32_t index);
void VM_ForgetConstantStrings();
