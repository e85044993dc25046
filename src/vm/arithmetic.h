// What the arithmetic instructions share with the built-ins: the longest text a string
// repetition may make, and the error that refuses a longer one.
#pragma once

#include <cstdint>

struct VMExec;

constexpr uint64_t VM_MAX_REPEAT_BYTES = 1ull << 30;

// Raises the repetition error for a text of bytes; exec is null outside the run loop.
void VM_RepeatTooLong(VMExec* exec, uint64_t bytes);
