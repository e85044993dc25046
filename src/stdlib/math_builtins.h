// The maths family's registrar: the string, maths and random, vector, type and array
// built-ins, each family in its table's order.
#pragma once

void Math_RegisterBuiltins();
double DegToRad(double degrees);
