// What the arithmetic instructions share with the built-ins: the size limit of value/error.h
// with the run state, so that a refused repetition or join in quiet mode ends the run.
#pragma once

#include <cstdint>

#include "value/error.h"

struct VMExec;

// Raises the repetition error for a text of bytes; exec is null outside the run loop.
void VM_RepeatTooLong(VMExec* exec, uint64_t bytes);
// VM_SizeAllowed with the run state; exec is null outside the run loop.
bool VM_SizeAllowed(VMExec* exec, const char* builtin, const char* what, uint64_t bytes);
