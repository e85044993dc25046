// Script exceptions: pending value, throws, handler search and the try/catch/finally hooks.
#include "lang/js_exception.h"

#include <cstdio>

#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_error.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "platform/memory.h"
#include "platform/reach.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/game_header.h"
#include "value/object_container.h"
#include "value/variables.h"
#include "vm/error.h"

// Keeps one pending script exception in global state and steers running scripts to the code that
// handles it. A throw stores the value and walks the chain of runs from the innermost outward,
// looking for a frame with a try record; the run found is moved to its catch or finally code and
// the resume globals are filled from the record. If there is none, the exception is reported as a
// runtime error. The try hooks push and pop the records, and the finish hooks either end the
// exception or carry on with the unwind.
RValue JS_PendingException = {{0}, 0, VALUE_UNDEFINED};
// Stays true while catch or finally code runs, until F_JS_FinishCatch or a reset clears it;
// F_JS_FinishFinally depends on that.
bool JS_ExceptionHeld = false;
bool JS_Unwinding = false;
// The run whose handler was chosen. The resume values below are copied from its try record and
// belong to it.
IScriptRun* JS_CatchingRun = nullptr;
int32_t JS_ResumeStackPosition = 0;
int32_t JS_ResumeHookPosition = 0;
int32_t JS_ResumeArgCount = 0;
int32_t JS_ResumeArgBase = 0;
// Holds a counted copy, and an object in it is also registered as a global root. The two must be
// changed together.
RValue JS_UnhandledHandler = {{0}, 0, VALUE_UNDEFINED};
IScriptRun* JS_InnermostRun = nullptr;

namespace {

void ThrowKind(const char* kind, KXObjectBase* prototype, const char* message) {
  RValue text;
  RValue_InitString(&text, message);
  RValue error;
  // Needs a defined state, because JS_NewError releases the old value of its result.
  RValue_SetUndefined(&error);
  JS_NewError(kind, prototype, &error, 1, &text);
  RValue_Release(&text);  // before the throw: a report without a handler leaves by a runtime error
  JS_ThrowValue(&error);
}

// A handler in this run: its frames without try records are popped first.
bool FindHandlerIn(IScriptRun* run) {
  // Without a frame there can be no try record, so the search goes on in the run before.
  if (!run->HasFrame()) {
    JS_Unwinding = true;
    return false;
  }
  // The marker is checked before the frame's try list is used. The loop then stops at a frame with
  // a record or at call depth 0, so the record read below may still be null.
  if (run->FrameMarker() != JS_FRAME_MARKER) VM_Error("Unable to unwind: script call frame is corrupt");
  while (run->CallDepth() > 0 && run->HasFrame() && !*run->FrameTryList()) run->PopFrame();
  JS_Unwinding = true;
  JS_TryRecord* record = run->HasFrame() ? *run->FrameTryList() : nullptr;
  if (!record) return false;
  // Catch code is preferred and -1 means absent. With catch -1 and finally 240 the run jumps to
  // 240, and the exception stays held for F_JS_FinishFinally to pass on.
  int32_t position = record->catchPosition != -1 ? record->catchPosition : record->finallyPosition;
  if (position == -1) return false;
  run->JumpTo(position);
  JS_CatchingRun = run;
  // The positions and argument state noted when the try block was entered.
  JS_ResumeStackPosition = record->stackPosition;
  JS_ResumeHookPosition = record->hookPosition;
  JS_ResumeArgCount = record->argCount;
  JS_ResumeArgBase = record->argBase;
  return true;
}

void ReportUnhandled() {
  // Cleared before the conversion below, which can run script code through the value's toString or
  // valueOf.
  JS_Unwinding = false;
  RValue text;
  RValue_SetUnset(&text);
  if (JS_ToString(&text, &JS_PendingException) != JS_OK || !RValue_Text(&text)) {
    if (RValue_Kind(&text) != VALUE_UNSET) RValue_Release(&text);
    return;
  }
  RValue callstack;
  RValue_SetUnset(&callstack);
  // Only an object can carry a call stack; a thrown number, for example, is reported with "NO
  // CALLSTACK".
  if (RValue_Kind(&JS_PendingException) == VALUE_OBJECT && JS_PendingException.obj) {
    RValue found;
    JS_GetOwnProperty(JS_PendingException.obj, &found, "callstack");
    if (RValue_Text(&found)) RValue_CopyShared(&callstack, &found);
  }
  const char* where = RValue_Text(&callstack) ? RValue_Text(&callstack) : "NO CALLSTACK";
  char* message = nullptr;
  // The first call only measures the text; the extra byte allocated is for the terminator.
  int n = snprintf(nullptr, 0, "Unable to find a handler for exception %s\n%s\n", RValue_Text(&text), where);
  message = (char*)MemoryManager::Alloc((uint64_t)n + 1, "Files/Javascript/JS_Exception", __LINE__, false);
  snprintf(message, (size_t)n + 1, "Unable to find a handler for exception %s\n%s\n", RValue_Text(&text), where);
  RValue_Release(&text);
  if (RValue_Kind(&callstack) != VALUE_UNSET) RValue_Release(&callstack);
  // The error call may leave this function through a runtime error, so the buffer is freed by a
  // destructor. The two values are released before it for the same reason.
  struct Free {
    char* p;
    ~Free() { MemoryManager::Free(p); }
  } freeMessage{message};
  VM_ErrorText(message);
}

bool IsNumberOrBool(uint32_t k) { return JS_IsNumberKind(k) || k == VALUE_BOOL; }

}  // namespace

void JS_ThrowValue(const RValue* value) {
  RValue copy;
  RValue_CopyShared(&copy, value);  // the value may be the pending one itself
  RValue_Release(&JS_PendingException);
  JS_PendingException = copy;
  // The pending value must not keep flags that came with the copied one.
  JS_PendingException.flags = 0;
  JS_ExceptionHeld = true;
  JS_UnwindToHandler();
}

void JS_ThrowTypeError(const char* message) {
  // Without object semantics the message becomes a plain runtime error and no error object is
  // made. The three throws below have no such test.
  if (!(g_GameHeader.flags & kHeaderFlagObjectSemantics)) {
    VM_ErrorText(message);
    return;
  }
  ThrowKind("TypeError", JS_TypeErrorPrototype, message);
}

void JS_ThrowReferenceError(const char* message) { ThrowKind("ReferenceError", JS_ReferenceErrorPrototype, message); }
void JS_ThrowSyntaxError(const char* message) { ThrowKind("SyntaxError", JS_SyntaxErrorPrototype, message); }
void JS_ThrowRangeError(const char* message) { ThrowKind("RangeError", JS_RangeErrorPrototype, message); }

void JS_UnwindToHandler() {
  BuiltinCall_MarkUnwinding();  // each running call's return goes on with the unwind
  // The nearest handler wins. This function then returns normally, so native code that threw must
  // still return by itself.
  for (IScriptRun* run = JS_InnermostRun; run; run = run->Previous())
    if (FindHandlerIn(run)) return;
  ReportUnhandled();
}

void JS_ResetExceptionState() {
  Reach_Note(REACH_EXCEPTION_RESET);
  RValue_Release(&JS_PendingException);
  JS_ExceptionHeld = JS_Unwinding = false;
  JS_CatchingRun = nullptr;
  JS_ResumeStackPosition = JS_ResumeHookPosition = JS_ResumeArgCount = JS_ResumeArgBase = 0;
  // The root is removed while the object pointer can still be read, before the value is released.
  if (RValue_Kind(&JS_UnhandledHandler) == VALUE_OBJECT && JS_UnhandledHandler.obj) GlobalRoots_Remove(JS_UnhandledHandler.obj);
  RValue_Release(&JS_UnhandledHandler);
  JS_InnermostRun = nullptr;
}

// --- support built-ins -------------------------------------------------------------------

void F_JS_Throw(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // A throw without an argument throws undefined. A local is enough, since JS_ThrowValue takes a
  // copy.
  RValue undefinedValue;
  RValue_SetUndefined(&undefinedValue);
  JS_ThrowValue(argc > 0 ? &args[0] : &undefinedValue);
}

void F_JS_TryHook(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  IScriptRun* run = JS_InnermostRun;
  if (!run || !run->HasFrame()) return;
  JS_TryRecord* record = new JS_TryRecord;
  // New records go to the head of the frame's list, so the innermost try block is found first.
  JS_TryRecord** head = run->FrameTryList();
  record->previous = *head;
  record->self = self;
  record->other = other;
  record->stackPosition = run->StackPosition();
  record->hookPosition = run->CodePosition();
  // A missing argument is stored as -1, which FindHandlerIn reads as no such handler.
  record->catchPosition = argc > 0 ? KXGI32(args, 0) : -1;
  record->finallyPosition = argc > 1 ? KXGI32(args, 1) : -1;
  record->argCount = run->ArgCount();
  record->argBase = run->ArgBase();
  *head = record;
}

void F_JS_TryUnhook(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  IScriptRun* run = JS_InnermostRun;
  if (!run || !run->HasFrame()) return;
  JS_TryRecord** head = run->FrameTryList();
  JS_TryRecord* record = *head;
  if (!record) return;
  // Gives the run back the self and other that were current when the try block was entered; this
  // has to come before the record is deleted.
  run->SetSelfOther(record->self, record->other);
  *head = record->previous;
  delete record;
}

void F_JS_FinishCatch(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  // The pending value itself stays stored; only the flag is cleared, so a finally block that
  // follows does not throw it again.
  JS_ExceptionHeld = false;
  JS_CatchingRun = nullptr;
}

void F_JS_FinishFinally(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // After a normal end of the try block, or a finished catch, there is nothing to pass on.
  if (!JS_ExceptionHeld) return;
  JS_UnwindToHandler();
  RValue_Assign(&result, &JS_PendingException);  // counted: the unwind releases the result
}

void F_ExceptionUnhandledHandler(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue undefinedValue;
  RValue_SetUndefined(&undefinedValue);
  const RValue* arg = argc > 0 ? &args[0] : &undefinedValue;
  uint32_t k = RValue_Kind(arg);
  RValue handler;
  RValue_SetUndefined(&handler);
  if (IsNumberOrBool(k)) {
    // Argument 0 exists here, because a missing one counts as undefined and does not reach this
    // branch.
    int32_t index = KXGId(args, 0);
    bool script = index >= FUNCID_SCRIPT_BASE && JS_ScriptExists(index - FUNCID_SCRIPT_BASE);
    // Accepts an index inside the built-in table or the id of an existing script, counted from
    // FUNCID_SCRIPT_BASE.
    if (index < 0 || (index >= BuiltinTable_Count() && !script)) {
      VM_Error("attempting to call invalid function with script index %d", index);
      return;
    }
    handler = JS_ObjectValue(Method_ForFunction(index));
  } else if (k == VALUE_OBJECT) {
    if (!JS_IsCallable(arg)) {
      VM_Error("argument needs to be callable");
      return;
    }
    // A plain copy without a count; the counted one is taken when the handler is stored at the
    // end.
    handler = *arg;
  } else if (k != VALUE_UNDEFINED) {
    if (k == VALUE_STRING || k == VALUE_NULL || k == VALUE_UNSET)
      VM_Error("argument needs to be callable");
    else
      VM_Error("unhandled type for JS_IsCallable %d", (int)k);
    return;
  }
  // Removing the old root before adding the new one also works when both are the same object: one
  // root remains.
  if (RValue_Kind(&JS_UnhandledHandler) == VALUE_OBJECT && JS_UnhandledHandler.obj) GlobalRoots_Remove(JS_UnhandledHandler.obj);
  if (RValue_Kind(&handler) == VALUE_OBJECT && handler.obj) GlobalRoots_Add(handler.obj);
  RValue_Release(&result);
  // The caller gets the previous handler, which must be copied before the stored value is released
  // and replaced.
  RValue_CopyShared(&result, &JS_UnhandledHandler);
  RValue_Release(&JS_UnhandledHandler);
  RValue_CopyShared(&JS_UnhandledHandler, &handler);
}

// --- error kind constructors ---------------------------------------------------------------

void JS_TypeError(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // These routines only build the error object; the throw functions above call JS_NewError
  // directly and then unwind.
  JS_NewError("TypeError", JS_TypeErrorPrototype, &result, argc, args);
}
void JS_ReferenceError(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  JS_NewError("ReferenceError", JS_ReferenceErrorPrototype, &result, argc, args);
}
void JS_SyntaxError(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  JS_NewError("SyntaxError", JS_SyntaxErrorPrototype, &result, argc, args);
}
void JS_RangeError(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  JS_NewError("RangeError", JS_RangeErrorPrototype, &result, argc, args);
}
