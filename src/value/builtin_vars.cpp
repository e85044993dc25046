#include "value/builtin_vars.h"

#include "value/variables.h"

// The registry is filled by the built-in variable step; until then no name is known.
void BuiltinVar_Init() {}
void BuiltinVar_Shutdown() { VariableSetFlags_Free(); }
int32_t BuiltinVar_Find(const char*) { return -1; }
const char* BuiltinVar_GetName(int32_t) { return "<unknown variable>"; }
