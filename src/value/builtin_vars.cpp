#include "value/builtin_vars.h"

void BuiltinVar_Init() {}
void BuiltinVar_Shutdown() {}
void VariableSetFlags_Init() {}
