// Native extension functions.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// The index of the extension function with that name, -1 when none.
int32_t Extension_FindFunction(const char* name);
int32_t Extension_GetArgCount(int32_t index);
// Calls extension function index with argc arguments; the result is left as given when
// no such function is loaded.
void Extension_Call(int32_t index, int32_t argc, RValue* args, RValue* result);
