// What the arithmetic instructions share with the built-ins: the largest block a string
// repetition, or a built-in making a text, an array or a grid from a count, may make, and the
// error that refuses a larger one before anything is built.
#pragma once

#include <cstdint>

struct VMExec;

constexpr uint64_t VM_MAX_REPEAT_BYTES = 1ull << 30;

// Raises the repetition error for a text of bytes; exec is null outside the run loop.
void VM_RepeatTooLong(VMExec* exec, uint64_t bytes);
// count items of itemBytes each, saturated at UINT64_MAX; 0 for a count below 1.
uint64_t VM_BytesOf(int64_t count, uint64_t itemBytes);
// True when bytes is within the limit; else false (in quiet mode) after the error naming the
// built-in and what it makes ("array_create", "array").
bool VM_SizeAllowed(VMExec* exec, const char* builtin, const char* what, uint64_t bytes);
