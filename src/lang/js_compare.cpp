// Relational comparison, strict and loose equality of the object semantics.
#include "lang/js_compare.h"

#include <cmath>
#include <cstring>

#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "platform/utf8.h"
#include "value/conversions.h"
#include "value/object.h"

namespace {


// Orders and equates values of mixed kinds. JS_Compare first turns both sides into primitives,
// then compares two strings as text, two integers exactly and other pairs as doubles.
// JS_LooseEquals settles pairs of like kind through SameKindEquals and otherwise has
// ConvertAndCompare convert one side and call it again, until the kinds match or no rule applies.
// JS_StrictEquals compares without running script. The conversions of the other two can call
// script methods, so their status must be checked before out is used.
const char* TextOf(const RValue* v) { return RValue_Text(v) ? RValue_Text(v) : ""; }

// 1 when x's text sorts before y's, by prefix and then by code point.
double StringLess(const char* x, const char* y) {
  // The order of the tests matters: equal strings are prefixes of each other, and the first test
  // answers 0 for them. "ab" against "a" gives 0, "a" against "ab" gives 1.
  size_t nx = strlen(x), ny = strlen(y);
  if (strncmp(x, y, ny) == 0) return 0;  // y is a prefix of x
  if (strncmp(x, y, nx) == 0) return 1;  // x is a prefix of y
  while (*x && *y) {
    uint32_t a = UTF8_DecodeNext(&x), b = UTF8_DecodeNext(&y);
    if (a != b) return a < b ? 1 : 0;
  }
  return 0;
}

double NumberLess(double x, double y) {
  if (x == y) return 0;
  if (x == INFINITY) return 0;
  if (y == INFINITY) return 1;
  if (y == -INFINITY) return 0;
  if (x == -INFINITY) return 1;
  return x < y ? 1 : 0;
}

// Two int32 or int64 values, whose whole value a double may not hold (2^62 + 1).
bool BothIntegers(const RValue* x, const RValue* y) {
  uint32_t kx = RValue_Kind(x), ky = RValue_Kind(y);
  return (kx == VALUE_INT32 || kx == VALUE_INT64) && (ky == VALUE_INT32 || ky == VALUE_INT64);
}
int64_t IntegerOf(const RValue* v) { return RValue_Kind(v) == VALUE_INT32 ? v->v32 : v->v64; }

void Release(RValue* v) {
  if (RValue_Kind(v) != VALUE_UNSET) RValue_Release(v);
}

bool SameKindEquals(const RValue* x, const RValue* y) {
  uint32_t k = RValue_Kind(x);
  // Integers are compared whole: 2^53 and 2^53 + 1 would be the same number as doubles.
  if (BothIntegers(x, y)) return IntegerOf(x) == IntegerOf(y);
  if (JS_IsNumberKind(k) && JS_IsNumberKind(RValue_Kind(y))) return JS_NumberValue(x) == JS_NumberValue(y);
  switch (k) {
    case VALUE_STRING:
      return strcmp(TextOf(x), TextOf(y)) == 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
      return true;
    case VALUE_OBJECT:
      return x->obj == y->obj;
    case VALUE_BOOL:
      return x->real == y->real;
    default:
      return false;
  }
}

// Converts one side and compares again; the temporary is released in every case.
int ConvertAndCompare(RValue* out, const RValue* x, const RValue* y, bool left, bool primitive, const char* message) {
  RValue converted;
  RValue_SetUnset(&converted);
  const RValue* side = left ? x : y;
  int status = primitive ? F_JS_ToPrimitive(&converted, side, JS_HINT_NUMBER) : JS_ToNumber(&converted, side, false);
  if (status == JS_FAILED && primitive && left) {
    Release(&converted);
    RValue_SetUnset(&converted);
    status = F_JS_ToPrimitive(&converted, side, JS_HINT_NUMBER);
  }
  // JS_ToNumber answers JS_OK without writing for a kind it does not handle; such a value counts
  // as 0.
  if (status == JS_OK && RValue_Kind(&converted) == VALUE_UNSET) RValue_SetReal(&converted, 0);
  // Each conversion takes one step: true == "1" becomes 1 == "1", then 1 == 1. A failure inside
  // the nested comparison is not thrown again here, since the else branch sees only this
  // conversion's own failure.
  if (status == JS_OK) status = left ? JS_LooseEquals(out, &converted, y) : JS_LooseEquals(out, x, &converted);
  else if (status == JS_FAILED)
    JS_ThrowTypeError(message);
  Release(&converted);
  return status;
}

}  // namespace

// leftFirst fixes which side's valueOf or toString runs first. A caller that swaps the operands
// can pass false to keep the order in which they were written.
int JS_Compare(RValue* out, const RValue* x, const RValue* y, bool leftFirst) {
  RValue_SetReal(out, 0);
  RValue px, py;
  RValue_SetUnset(&px);
  RValue_SetUnset(&py);
  int status = JS_OK;
  if (leftFirst) {
    status = F_JS_ToPrimitive(&px, x, JS_HINT_NUMBER);
    if (status == JS_OK) status = F_JS_ToPrimitive(&py, y, JS_HINT_NUMBER);
  } else {
    status = F_JS_ToPrimitive(&py, y, JS_HINT_NUMBER);
    if (status == JS_OK) status = F_JS_ToPrimitive(&px, x, JS_HINT_NUMBER);
  }
  if (status != JS_OK) {
    Release(&px);
    Release(&py);
    if (status == JS_FAILED) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
    return status;
  }
  // Two strings compare as text, so "10" < "9" gives 1; with a number on either side both become
  // numbers, and 10 < "9" gives 0.
  if (RValue_Kind(&px) == VALUE_STRING && RValue_Kind(&py) == VALUE_STRING) {
    RValue_SetReal(out, StringLess(TextOf(&px), TextOf(&py)));
  } else if (BothIntegers(&px, &py)) {
    RValue_SetReal(out, IntegerOf(&px) < IntegerOf(&py) ? 1 : 0);
  } else {
    RValue nx, ny;
    RValue_SetReal(&nx, 0);
    RValue_SetReal(&ny, 0);
    // The statuses are not read: both sides are primitives here, and JS_ToNumber answers JS_OK for
    // those.
    JS_ToNumber(&nx, &px, false);
    JS_ToNumber(&ny, &py, false);
    double a = JS_NumberValue(&nx), b = JS_NumberValue(&ny);
    if (std::isnan(a) || std::isnan(b))
      RValue_SetUndefined(out);
    else
      RValue_SetReal(out, NumberLess(a, b));
  }
  Release(&px);
  Release(&py);
  return JS_OK;
}

bool JS_StrictEquals(const RValue* x, const RValue* y) {
  uint32_t kx = RValue_Kind(x), ky = RValue_Kind(y);
  // Numbers and bools form one group, so true and 1 are strictly equal here, while 1 and "1" are
  // not.
  auto numberOrBool = [](uint32_t k) { return JS_IsNumberKind(k) || k == VALUE_BOOL; };
  if (kx != ky && !(numberOrBool(kx) && numberOrBool(ky))) return false;
  if (BothIntegers(x, y)) return IntegerOf(x) == IntegerOf(y);
  if (numberOrBool(kx)) return JS_NumberValue(x) == RValue_AsReal(y);
  switch (kx) {
    case VALUE_STRING:
      return strcmp(TextOf(x), TextOf(y)) == 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
      return true;
    case VALUE_OBJECT:
      return x->obj == y->obj;
    default:
      return false;
  }
}

int JS_LooseEquals(RValue* out, const RValue* x, const RValue* y) {
  uint32_t kx = RValue_Kind(x), ky = RValue_Kind(y);
  RValue_SetReal(out, 0);
  if ((JS_IsNumberKind(kx) && JS_IsNumberKind(ky)) || kx == ky) {
    out->real = SameKindEquals(x, y) ? 1 : 0;
    return JS_OK;
  }
  if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) {
    out->real = 1;
    return JS_OK;
  }
  const char* right = "Failed to convert right-hand-side of == to a number.";
  const char* left = "Failed to convert left-hand-side of == to a number.";
  if (JS_IsNumberKind(kx) && ky == VALUE_STRING) return ConvertAndCompare(out, x, y, false, false, right);
  // A bool becomes a number before the object rules are reached, so true against an object is
  // first 1 against that object.
  if ((kx == VALUE_STRING && JS_IsNumberKind(ky)) || kx == VALUE_BOOL) return ConvertAndCompare(out, x, y, true, false, left);
  if (ky == VALUE_BOOL) return ConvertAndCompare(out, x, y, false, false, right);
  if ((JS_IsNumberKind(kx) || kx == VALUE_STRING) && ky == VALUE_OBJECT)
    return ConvertAndCompare(out, x, y, false, true, "Failed to convert right-hand-side of == to a primitive.");
  if (kx == VALUE_OBJECT && (JS_IsNumberKind(ky) || ky == VALUE_STRING))
    return ConvertAndCompare(out, x, y, true, true, "Failed to convert left-hand-side of == to a primitive.");
  // Pairs with no rule keep the 0 set at the top, so null == 0 is not equal.
  return JS_OK;
}
