// Direct forms of built-ins: the run loop's pre-decoded call of a plain built-in runs the
// built-in's direct form first, in place of the call, and takes the call only when it declines.
// A direct form does the whole of the built-in's common case without the call's frame
// (published arguments, owner stack, text arena, releases), so it keeps to cases that raise no
// error, run no script and take no text from the arena.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"
#include "value/rvalue.h"

// Called with the c argument values in place (8-byte aligned) and *result undefined. Answers
// false, having changed nothing (*result included), to send the call the usual way; true
// when it has done everything the built-in would and no argument owns anything (the loop
// drops them without releases).
using VMDirectBuiltin = bool (*)(RValue* result, RValue* args, int32_t c);

constexpr int32_t VM_DIRECT_BUILTIN_MAX = 8;
struct VMDirectBuiltinEntry {
  BuiltinRoutine routine;
  VMDirectBuiltin direct;
};
// Entries from index 1; 0 stands for none.
extern VMDirectBuiltinEntry g_VMDirectBuiltins[VM_DIRECT_BUILTIN_MAX + 1];

// Gives routine its direct form (at start-up, with the routine's rows); a routine entered
// twice keeps its first. A row whose routine has since been replaced takes the usual call.
void VM_AddDirectBuiltin(BuiltinRoutine routine, VMDirectBuiltin direct);
// The entry of routine's direct form, 0 for none.
int32_t VM_DirectBuiltinIndex(BuiltinRoutine routine);
