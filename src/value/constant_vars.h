// The built-in variables that are constants of the value model: pointer_invalid, pointer_null,
// undefined, NaN and infinity.
#pragma once

void ConstantVars_Register();
