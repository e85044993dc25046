// How the string, maths and vector built-ins hand back a result: the value they were given is
// released first, so a built-in may return early after any of these.
#pragma once

#include "value/rvalue.h"

inline void Return_Real(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

// A new string holding the text up to its first 0 byte.
inline void Return_Text(RValue& result, const char* text) { RValue_SetString(&result, text); }
