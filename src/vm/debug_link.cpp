// The debugger's hooks into the interpreter and the single-step request.
#include "vm/debug_link.h"

#include <string>

#include "vm/code_object.h"
#include "vm/debug_info.h"
#include "vm/vm_internal.h"

// Holds the debugger's installed routines, the error text it shows and the single pending step,
// and reads the interpreter's runs from g_VMCurrent outward. VM_RequestStep records the source,
// line and call depth of the running code. VM_StepStopsAt later compares a position with that
// record and clears the request once it stops.
VMStepRequest g_VMStep;

namespace {

VMDebuggerLink s_Link;
std::string s_ErrorText;

int32_t LineAt(const CCode* code, int32_t pc) {
  if (!code || !code->m_debugInfo) return -1;
  return DebugInfo_GetLine(DebugInfo_FindEntry(code->m_debugInfo, pc), CCode_GetSource(code), nullptr);
}

}  // namespace

void VM_SetDebuggerLink(const VMDebuggerLink& link) { s_Link = link; }
const VMDebuggerLink& VM_GetDebuggerLink() { return s_Link; }
bool VM_DebuggerConnected() { return s_Link.connected && s_Link.connected(); }

int32_t VM_CallDepth() {
  int32_t depth = 0;
  for (VMExec* e = g_VMCurrent; e; e = e->older) depth += e->depth + 1;
  return depth;
}

void VM_RequestStep(int32_t mode) {
  VMStepRequest step;
  if (VMExec* e = g_VMCurrent) {
    step.source = e->code ? CCode_GetSource(e->code) : nullptr;
    step.line = LineAt(e->code, e->pc);
    step.depth = VM_CallDepth();
  }
  step.mode = mode;
  g_VMStep = step;
}

void VM_ClearStep() { g_VMStep = VMStepRequest(); }

bool VM_StepStopsAt(VMExec* e, int32_t pc) {
  const char* source = e->code ? CCode_GetSource(e->code) : nullptr;
  if (!source) return false;
  const VMStepRequest& step = g_VMStep;
  // Sources are compared by pointer, so the same text held at another address counts as different
  // code.
  if (source == step.source && LineAt(e->code, pc) == step.line) return false;
  // A cleared request falls out at the depth test: its depth is 0, while a current run makes
  // VM_CallDepth at least 1.
  if (step.mode != VM_STEP_INTO) {
    if (step.mode == VM_STEP_OUT && source == step.source) return false;
    if (VM_CallDepth() > step.depth) return false;
  }
  VM_ClearStep();
  return true;
}

const char* VM_DebuggerErrorText() { return s_ErrorText.c_str(); }
void VM_SetDebuggerErrorText(const char* text) { s_ErrorText = text ? text : ""; }

bool VM_DebugCurrent(VMDebugCall* out) {
  VMExec* e = g_VMCurrent;
  if (!e || !e->code) return false;
  *out = {e->code, e->instrPos, e->self, e->other, e->args, e->argCount, e->locals};
  return true;
}

void VM_DebugCallStack(std::vector<VMDebugCall>* out) {
  for (VMExec* e = g_VMCurrent; e; e = e->older) {
    // The innermost run's own call is left out because VM_DebugCurrent gives it. Callers are
    // linked by distances that At() turns into addresses, and a negative distance ends the chain.
    if (e != g_VMCurrent && e->code) out->push_back({e->code, e->instrPos, e->self, e->other, e->args, e->argCount, e->locals});
    int32_t shown = 0;
    for (VMCallFrame* f = e->frame; f && f->callerCode && shown < kVMDebugCallsPerRun; ++shown) {
      const RValue* args = (const RValue*)e->At(f->callerArgBaseDistance);
      out->push_back({f->callerCode, f->returnPc, f->callerSelf, f->callerOther, args, f->callerArgCount, f->callerLocals});
      f = f->callerFrameDistance < 0 ? nullptr : (VMCallFrame*)e->At(f->callerFrameDistance);
    }
  }
}
