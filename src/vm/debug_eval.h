// Expressions the debugger sends (watches and breakpoint conditions): a compiled block is
// checked against the bytes received, linked into a private copy of its code and run
// quietly in the paused call's frame.
//
// Block layout: string text (discarded); u32 code size and the code; u32 count of variable
// references, each string name, u32 k, k x {u32 kind, u32 offset}; u32 count of function
// references, each string name, u32 k, k x u32 offset; u32 count of string constants, each
// a string; u32 count of string-constant sites, each u32 offset. A string is a u32 length and
// that many bytes. Variable kinds: 0 global, 1 instance, 2 local, 4 any.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

class CInstance;

// The text a failed evaluation answers.
extern const char* const kDebugEvalFailed;

// Checks, links and runs one block from data; *used receives the bytes the block took (0
// when it could not be read whole). Self, other and locals are the paused call's; with no
// call running they are `fallback` and new locals. False after any error (a bad block, a
// name that names nothing, a runtime error), *result then undefined.
bool Debug_Evaluate(const uint8_t* data, size_t length, size_t* used, CInstance* fallback, RValue* result);
// A watch: as Debug_Evaluate, but a failure answers the string kDebugEvalFailed.
void Debug_EvaluateWatch(const uint8_t* data, size_t length, size_t* used, CInstance* fallback, RValue* result);
// A breakpoint condition: its value as a real; *failed when it could not be evaluated.
double Debug_EvaluateCondition(const uint8_t* data, size_t length, bool* failed);

// The strings the code received from the debugger pushes by index (the .ds operand); none
// outside such a run.
RefCountedString* VM_DebuggerCodeString(uint32_t index);
