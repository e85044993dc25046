// The runner's own conversions of one value: to native numbers, pointer bits, bool and hash;
// and the text form used for printing and for string arguments.
//
// A wrong kind is reported through VM_Error; in quiet mode the conversion gives its
// fall-back (0, 0.0 or false). The text form never recurses into an array or struct that is
// already being written further up.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// The script language's global NaN: every mantissa bit set. What ToNumber gives for undefined
// and bad text.
constexpr uint64_t JS_NAN_BITS = 0x7FFFFFFFFFFFFFFFull;
double JS_GlobalNaN();
bool JS_IsGlobalNaN(const RValue* v);

// Whether converting v to a number or a text can run code of the game: a struct's valueOf or
// toString, or those of an array's items. A caller holding something that code could free or
// resize (a container, a cell, a buffer) finds it again after such a conversion.
inline bool RValue_ConversionRunsCode(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  return (k == VALUE_OBJECT && v->obj) || (k == VALUE_ARRAY && v->arr);
}

double RValue_AsReal(const RValue* v);
int32_t RValue_AsI32(const RValue* v);
int64_t RValue_AsI64(const RValue* v);
int64_t RValue_AsPtr(const RValue* v);
bool RValue_AsBool(const RValue* v);
uint32_t RValue_Hash(const RValue* v);

// Appends the text form of v to a growable buffer (memory manager): base and capacity in
// bytes, cursor at the terminating zero. A null base starts a new buffer. A text past the size
// limit (value/error.h) raises its error. When a runtime error leaves it, the buffer is freed
// and base is null again.
void RValueToString(char** cursor, char** base, int32_t* capacity, const RValue* v);

