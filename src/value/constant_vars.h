// The built-in variables that are constants of the value model: pointer_invalid, pointer_null,
// undefined, NaN and infinity.
#pragma once

#include "value/builtin_vars.h"

void ConstantVars_Register();
// Whether getter is one of these variables' (a read that gives the same value always).
bool ConstantVars_IsGetter(BuiltinGetter getter);
