// What the interpreter asks of the remote debugger, and the single-step request the
// debugger leaves for the debug run loop. The debugger sits above the interpreter: it
// installs its routines here at start-up; until then none is called.
#pragma once

#include <cstdint>
#include <vector>

struct VMExec;
struct RValue;
class CCode;
class CInstance;
class KXObjectBase;

struct VMDebuggerLink {
  bool (*connected)() = nullptr;        // a debugger client is attached
  int (*waitWhilePaused)() = nullptr;   // serves the link until resumed; 1 when a step was asked for
  void (*pause)() = nullptr;            // a breakpoint or a step has stopped the game
  void (*waitForAttach)() = nullptr;    // the game's preparation waits for an expected debugger
};
void VM_SetDebuggerLink(const VMDebuggerLink& link);
const VMDebuggerLink& VM_GetDebuggerLink();
bool VM_DebuggerConnected();

// Step kinds: into (stop at any new line), over (not in deeper calls), out (not in the code
// where the step began, nor deeper).
constexpr int32_t VM_STEP_NONE = -1;
constexpr int32_t VM_STEP_INTO = 0;
constexpr int32_t VM_STEP_OVER = 1;
constexpr int32_t VM_STEP_OUT = 2;

struct VMStepRequest {
  int32_t mode = VM_STEP_NONE;
  const char* source = nullptr;  // the source text of the code where the step began
  int32_t line = -1;
  int32_t depth = 0;             // call depth where it began
};
extern VMStepRequest g_VMStep;

// A step of the kind from where the running code stands now (from nowhere without one).
void VM_RequestStep(int32_t mode);
void VM_ClearStep();
// Whether an active step stops before the instruction at pc of the run; clears the request
// when it does.
bool VM_StepStopsAt(VMExec* e, int32_t pc);
// The sum over the run states of their script depth + 1.
int32_t VM_CallDepth();

// The runtime error that holds the game in the debugger's pause loop; "" when none.
const char* VM_DebuggerErrorText();
void VM_SetDebuggerErrorText(const char* text);

// One call of the running code as the debugger shows it: the code, where it stands (the
// next position of a caller), self, other, its arguments and its locals.
struct VMDebugCall {
  CCode* code = nullptr;
  int32_t position = 0;
  CInstance* self = nullptr;
  CInstance* other = nullptr;
  const RValue* args = nullptr;
  int32_t argCount = 0;
  KXObjectBase* locals = nullptr;
};
constexpr int32_t kVMDebugCallsPerRun = 100;  // script calls shown per interpreter run
// The innermost running call; false when no code runs.
bool VM_DebugCurrent(VMDebugCall* out);
// The calls outward from the innermost: per run its script callers (up to
// kVMDebugCallsPerRun), then the run below it itself.
void VM_DebugCallStack(std::vector<VMDebugCall>* out);
