// The script language's conversions (object semantics). For now ToNumber, which the runner's
// argument readers call for numeric text and structs.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Status of the script-language conversions.
constexpr int JS_OK = 0;
constexpr int JS_FAILED = 1;
constexpr int JS_EXCEPTION = 2;

// The global NaN: every mantissa bit set. What ToNumber gives for undefined and bad text.
constexpr uint64_t JS_NAN_BITS = 0x7FFFFFFFFFFFFFFFull;
double JS_GlobalNaN();
bool JS_IsGlobalNaN(const RValue* v);

// out (fresh) becomes a real, or an int64 for hexadecimal text beyond int32 and always for
// hexadecimal text in int64 mode. Kinds that do not convert leave out untouched.
int JS_ToNumber(RValue* out, const RValue* v, bool int64Mode);
