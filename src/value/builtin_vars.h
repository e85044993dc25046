// The built-in variable registry.
#pragma once

#include <cstdint>

void BuiltinVar_Init();
void BuiltinVar_Shutdown();  // also frees the set-flag table of the named variables
// The registry index of the built-in variable with that name, -1 when none.
int32_t BuiltinVar_Find(const char* name);
// The name of built-in variable id; "<unknown variable>" when there is none.
const char* BuiltinVar_GetName(int32_t id);
