// The type tests, conversions, method and weak-reference built-ins of the maths family.
#pragma once

void Type_RegisterBuiltins();
