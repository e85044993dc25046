// The built-in variable registry.
#pragma once

void BuiltinVar_Init();
void BuiltinVar_Shutdown();  // also frees the set-flag table of the named variables
void VariableSetFlags_Init();
