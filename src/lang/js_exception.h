// Script exceptions: the pending thrown value, the throws of values and of error objects,
// the search for the nearest try record through the running interpreter runs, the support
// built-ins of try/catch/finally, and the unhandled-exception handler.
//
// Invariants (main thread only):
// - a throw records the value and, when some run has a try record, sets JS_Unwinding with
//   the catching run and its resume state; the thrower then returns normally and the
//   interpreter unwinds after the call;
// - JS_ExceptionHeld stays set from a throw until @@finish_catch@@;
// - a try record belongs to one frame and is freed by @@try_unhook@@ or the frame's pop.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class KXObjectBase;

struct JS_TryRecord {
  JS_TryRecord* previous;
  CInstance* self;
  CInstance* other;
  int32_t stackPosition;  // offset from the run's stack base, just above the hook's arguments
  int32_t hookPosition;   // the code position of the instruction that made the hook
  int32_t catchPosition;  // -1 none
  int32_t finallyPosition;  // -1 none
  int32_t argCount;
  int32_t argBase;  // offset from the run's stack base
};

constexpr uint32_t JS_FRAME_MARKER = 0xaabbccdd;

// What the exception machinery needs of one interpreter run; the interpreter's run record
// implements it and registers the innermost run with JS_SetCurrentRun.
class IScriptRun {
 public:
  virtual ~IScriptRun() = default;
  virtual IScriptRun* Previous() = 0;  // the outer run, null for the outermost
  virtual bool HasFrame() = 0;
  virtual uint32_t FrameMarker() = 0;
  virtual JS_TryRecord** FrameTryList() = 0;  // head of the current frame's try records
  virtual int32_t CallDepth() = 0;
  virtual void PopFrame() = 0;  // frees the popped frame's try records
  // Moves the code position (and the instruction index) to a code offset.
  virtual void JumpTo(int32_t codePosition) = 0;
  virtual int32_t StackPosition() = 0;  // offset from the stack base
  virtual int32_t CodePosition() = 0;   // the running instruction's
  virtual int32_t ArgCount() = 0;
  virtual int32_t ArgBase() = 0;  // offset from the stack base
  virtual CInstance* Self() = 0;
  virtual CInstance* Other() = 0;
  virtual void SetSelfOther(CInstance* self, CInstance* other) = 0;
  virtual KXObjectBase* Locals() = 0;  // the run's locals object
  virtual void KeepLocals() = 0;  // the locals object outlives its frame
};

// The innermost run; every call of a built-in sets it back, so it is read and set inline.
extern IScriptRun* JS_InnermostRun;
inline void JS_SetCurrentRun(IScriptRun* run) { JS_InnermostRun = run; }
inline IScriptRun* JS_CurrentRun() { return JS_InnermostRun; }

extern RValue JS_PendingException;
extern bool JS_ExceptionHeld;
extern bool JS_Unwinding;
extern IScriptRun* JS_CatchingRun;
// Resume state for the catching run: offsets from its stack base.
extern int32_t JS_ResumeStackPosition;
extern int32_t JS_ResumeHookPosition;
extern int32_t JS_ResumeArgCount;
extern int32_t JS_ResumeArgBase;
extern RValue JS_UnhandledHandler;

void JS_ThrowValue(const RValue* value);
void JS_ThrowTypeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_UnwindToHandler();
// Back to the start state (game end, tests).
void JS_ResetExceptionState();

void F_JS_Throw(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_TryHook(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_TryUnhook(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_FinishCatch(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_FinishFinally(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ExceptionUnhandledHandler(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Constructor routines of the error kinds raised by the object model.
void JS_TypeError(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_ReferenceError(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_SyntaxError(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_RangeError(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
