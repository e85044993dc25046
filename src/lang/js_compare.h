// Comparisons of the object semantics: the relational comparison behind < <= > >=, strict
// and loose equality. They rest on the script-language conversions and answer their status.
#pragma once

#include "value/rvalue.h"

// out: real 1 when x < y, real 0 when not, undefined when either is NaN.
int JS_Compare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
bool JS_StrictEquals(const RValue* x, const RValue* y);
// out: real 1 or 0.
int JS_LooseEquals(RValue* out, const RValue* x, const RValue* y);
