// Native extension functions.
#pragma once

#include <cstdint>

// The index of the extension function with that name, -1 when none.
int32_t Extension_FindFunction(const char* name);
int32_t Extension_GetArgCount(int32_t index);
