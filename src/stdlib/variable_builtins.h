// The variable_global_*, variable_instance_* and variable_struct_* built-ins of the
// miscellaneous group.
#pragma once

void VariableByName_RegisterBuiltins();
