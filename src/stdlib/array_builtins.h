// The array built-ins of the maths family.
#pragma once

void Array_RegisterBuiltins();
