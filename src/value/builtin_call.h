// The record of the running built-in call, which the argument readers, the owner stack and the
// pins read.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// The running built-in call: its name, which the readers' messages give, and its arguments,
// which bound their reads. Calls nest (a built-in runs a script that calls another); each
// call's record lies in its caller's frame and names the call it runs inside, so that a
// call publishes and withdraws itself with one pointer. Outside every call g_BuiltinCall
// names g_NoBuiltinCall, with the name "" and no arguments.
// The record also keeps what the call gives back when it returns, so that a call saves its
// state in one place: the owner stack's height (the holders below are its caller's, not the
// built-in's: OwnerStack_Top answers none for them) and, once it takes a temporary text, the
// texts' top before it (they go at its return). pin: the first object the call looked up
// (Builtin_Pin). tidy: what its return has to give back beyond that (BUILTIN_CALL_*), so
// that a call that took no text and pinned past its slot nothing tests one word.
// BUILTIN_CALL_UNWIND: an unwind began inside the call (BuiltinCall_MarkUnwinding), so that
// its return asks whether one goes on only after that one test.
enum : uint32_t { BUILTIN_CALL_TEXTS = 1, BUILTIN_CALL_PINS = 2, BUILTIN_CALL_UNWIND = 4 };
struct BuiltinCall {
  const char* name;
  RValue* args;
  int32_t count;
  uint32_t tidy;  // beside count: a call's start writes both in one store
  int32_t owners;
  BuiltinCall* outer;
  const void* pin;
  char* texts;  // set with BUILTIN_CALL_TEXTS
};
extern BuiltinCall* g_BuiltinCall;
extern BuiltinCall g_NoBuiltinCall;
// Marks every running call: an unwind begins (a throw found its way out).
void BuiltinCall_MarkUnwinding();
