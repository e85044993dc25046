// The vector, angle and epsilon built-ins' registrar.
#pragma once

void Vector_RegisterBuiltins();
