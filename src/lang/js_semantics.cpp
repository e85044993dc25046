// The script language's operations on primitive values. Structs take part through their
// callable "toString" only; the language module extends these rules to its objects.
#include "lang/js_semantics.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "value/number_text.h"
#include "value/object.h"
#include "vm/error.h"

namespace {

bool IsNumberKind(uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64; }
bool IsNullish(uint32_t k) { return k == VALUE_UNDEFINED || k == VALUE_NULL; }

// Reads the value as a double through JS_ToNumber. A failed conversion becomes NaN, so callers
// need no status check: a NaN makes every equality false and a relational comparison undefined. An
// int64 result is widened, which can lose low bits above 2^53.
double NumberOf(const RValue* v) {
  RValue n;
  RValue_SetReal(&n, JS_GlobalNaN());
  if (JS_ToNumber(&n, v, false) != JS_OK) return JS_GlobalNaN();
  return RValue_Kind(&n) == VALUE_INT64 ? (double)n.v64 : n.real;
}

// ECMAScript ToInt32/ToUint32: the number modulo 2^32.
uint32_t Modulo32(double d) {
  // NaN and the infinities have no remainder, and casting them to an integer would be undefined
  // behaviour.
  if (!std::isfinite(d)) return 0;
  double t = std::trunc(d);
  double m = std::fmod(t, 4294967296.0);
  // fmod keeps the sign of the dividend, so a negative remainder is moved up into range: -1
  // becomes 4294967295, which JS_ToInt32 then reads back as -1.
  if (m < 0) m += 4294967296.0;
  return (uint32_t)m;
}

}  // namespace

void JS_ThrowTypeError(const char* message) { VM_ErrorText(message); }
void JS_ThrowReferenceError(const char* message) { VM_ErrorText(message); }

// The hint is ignored. On failure out is left untouched, so a caller that releases it on its error
// path must have unset it beforehand.
int F_JS_ToPrimitive(RValue* out, const RValue* v, int) {
  if (RValue_Kind(v) != VALUE_OBJECT) {
    RValue_CopyShared(out, v);
    return JS_OK;
  }
  RValue text;
  RValue_SetUnset(&text);
  // A "toString" that answers with another object counts as a failure, which is why a successful
  // result is a primitive. The text moves into out without a release, as out now owns it.
  if (v->obj && KXObjectBase_CallToString(v->obj, &text) && RValue_Kind(&text) != VALUE_OBJECT) {
    *out = text;
    return JS_OK;
  }
  // The refused result may hold a reference of its own, so it is dropped here.
  RValue_Release(&text);
  return JS_FAILED;
}

int JS_ToString(RValue* out, const RValue* v) {
  char buffer[64];
  const char* text = buffer;
  switch (RValue_Kind(v)) {
    case VALUE_STRING:
      RValue_CopyShared(out, v);
      // A string value without a holder becomes a real empty string, so that callers find a holder
      // in out.
      if (!out->str) RValue_InitString(out, "");
      return JS_OK;
    case VALUE_UNDEFINED: text = "undefined"; break;
    case VALUE_NULL: text = "null"; break;
    case VALUE_BOOL: text = v->real != 0.0 ? "true" : "false"; break;
    case VALUE_REAL:  // -0 reads as 0
      // -0.0 == 0.0 holds, so both zeros take this branch and the sign does not reach the text.
      if (v->real == 0.0) text = "0";
      else NumberToText(buffer, &v->real, 0, sizeof buffer);
      break;
    case VALUE_INT32: snprintf(buffer, sizeof buffer, "%d", v->v32); break;
    case VALUE_INT64: snprintf(buffer, sizeof buffer, "%" PRId64, v->v64); break;
    // The recursion goes one level deep, because the primitive it passes on is not an object.
    case VALUE_OBJECT: {
      RValue primitive;
      if (F_JS_ToPrimitive(&primitive, v, 1) != JS_OK) return JS_FAILED;
      int status = JS_ToString(out, &primitive);
      RValue_Release(&primitive);
      return status;
    }
    default: return JS_FAILED;
  }
  RValue_InitString(out, text);
  return JS_OK;
}

bool JS_ToBoolean(const RValue* v) {
  switch (RValue_Kind(v)) {
    // The self-comparison is false for NaN alone, which makes NaN false like zero.
    case VALUE_REAL: return v->real != 0.0 && v->real == v->real;
    case VALUE_INT32: return v->v32 != 0;
    case VALUE_INT64: return v->v64 != 0;
    // Only the empty text is false; "0" and "false" are true, since their content is not
    // interpreted.
    case VALUE_STRING: return v->str && v->str->text && v->str->text[0];
    case VALUE_UNDEFINED:
    case VALUE_NULL: return false;
    case VALUE_OBJECT: return true;
    case VALUE_BOOL: return v->real != 0.0;
    default:
      VM_Error("unhandled type (%d) for JS_ToBoolean", (int)RValue_Kind(v));
      return false;
  }
}

int JS_ToInt32(RValue* out, const RValue* v) {
  // Objects are refused here without trying their "toString"; the caller must convert them first.
  if (RValue_Kind(v) == VALUE_OBJECT) return JS_FAILED;
  // The upper half of the unsigned range wraps to negative numbers: 3000000000 becomes
  // -1294967296.
  RValue_SetReal(out, (double)(int32_t)Modulo32(NumberOf(v)));
  return JS_OK;
}

int JS_ToUint32(RValue* out, const RValue* v) {
  if (RValue_Kind(v) == VALUE_OBJECT) return JS_FAILED;
  RValue_SetReal(out, (double)Modulo32(NumberOf(v)));
  return JS_OK;
}

// leftFirst sets only the order in which the operands are converted, which matters because
// "toString" runs script code. The comparison itself is x < y in both cases.
int JS_Compare(RValue* out, const RValue* x, const RValue* y, bool leftFirst) {
  RValue px, py;
  // Both are unset up front because the failure path releases both, even when the second was not
  // converted.
  RValue_SetUnset(&px);
  RValue_SetUnset(&py);
  int status = leftFirst ? F_JS_ToPrimitive(&px, x, 1) : F_JS_ToPrimitive(&py, y, 1);
  if (status == JS_OK) status = leftFirst ? F_JS_ToPrimitive(&py, y, 1) : F_JS_ToPrimitive(&px, x, 1);
  if (status != JS_OK) {
    RValue_Release(&px);
    RValue_Release(&py);
    JS_ThrowTypeError(leftFirst ? "Comparison failed to convert left argument to primitive value."
                                : "Comparison failed to convert right argument to primitive value.");
    return JS_FAILED;
  }
  // Two strings compare by bytes, so "10" < "9" is true; if either side is not a string, both are
  // compared as numbers, and 10 < "9" is false.
  if (RValue_Kind(&px) == VALUE_STRING && RValue_Kind(&py) == VALUE_STRING) {
    const char* a = RValue_Text(&px);
    const char* b = RValue_Text(&py);
    RValue_SetBool(out, strcmp(a ? a : "", b ? b : "") < 0);
  } else {
    double a = NumberOf(&px), b = NumberOf(&py);
    if (a != a || b != b)
      RValue_SetUndefined(out);
    else
      RValue_SetBool(out, a < b);
  }
  RValue_Release(&px);
  RValue_Release(&py);
  return JS_OK;
}

int JS_LooseEquals(RValue* out, const RValue* x, const RValue* y) {
  uint32_t kx = RValue_Kind(x), ky = RValue_Kind(y);
  auto answer = [out](bool b) {
    RValue_SetReal(out, b ? 1.0 : 0.0);
    return JS_OK;
  };
  // Undefined and null equal each other and nothing else, so null == 0 is false. The later steps
  // can rely on neither side being nullish.
  if (IsNullish(kx) || IsNullish(ky)) return answer(IsNullish(kx) && IsNullish(ky));
  // A bool is replaced by the real 1 or 0 and the rules start again: true == "1" becomes 1 == "1",
  // then 1 == 1. No bool is left after that, so this step runs once.
  if (kx == VALUE_BOOL || ky == VALUE_BOOL) {
    RValue nx, ny;
    RValue_SetReal(&nx, kx == VALUE_BOOL ? x->real : 0.0);
    RValue_SetReal(&ny, ky == VALUE_BOOL ? y->real : 0.0);
    return JS_LooseEquals(out, kx == VALUE_BOOL ? &nx : x, ky == VALUE_BOOL ? &ny : y);
  }
  if (kx == VALUE_STRING && ky == VALUE_STRING) {
    const char* a = RValue_Text(x);
    const char* b = RValue_Text(y);
    return answer(strcmp(a ? a : "", b ? b : "") == 0);
  }
  bool primitiveX = IsNumberKind(kx) || kx == VALUE_STRING, primitiveY = IsNumberKind(ky) || ky == VALUE_STRING;
  if (primitiveX && primitiveY) return answer(NumberOf(x) == NumberOf(y));
  // The object is compared through its primitive form. If it has none, the call fails and out is
  // not written.
  if (kx == VALUE_OBJECT && primitiveY) {
    RValue p;
    if (F_JS_ToPrimitive(&p, x, 0) != JS_OK) return JS_FAILED;
    int status = JS_LooseEquals(out, &p, y);
    RValue_Release(&p);
    return status;
  }
  // Swapping the operands lets the branch above serve both orders.
  if (ky == VALUE_OBJECT && primitiveX) return JS_LooseEquals(out, y, x);
  // What remains, such as two objects, is equal only with the same kind and the same payload bits,
  // so two objects with equal contents differ.
  return answer(kx == ky && x->v64 == y->v64);
}

bool JS_StrictEquals(const RValue* x, const RValue* y) {
  uint32_t kx = RValue_Kind(x), ky = RValue_Kind(y);
  bool numberX = IsNumberKind(kx) || kx == VALUE_BOOL, numberY = IsNumberKind(ky) || ky == VALUE_BOOL;
  // Number kinds compare by value across their representations, so an int32 2 equals a real 2.0. A
  // number against any other kind, such as the text "2", is unequal without conversion.
  if (numberX || numberY) return numberX && numberY && NumberOf(x) == NumberOf(y);
  if (kx != ky) return false;
  if (kx == VALUE_STRING) {
    const char* a = RValue_Text(x);
    const char* b = RValue_Text(y);
    return strcmp(a ? a : "", b ? b : "") == 0;
  }
  // The payload of undefined and null carries no meaning, so it is not compared.
  if (IsNullish(kx)) return true;
  return x->v64 == y->v64;
}

void JS_FindProperty(KXObjectBase* object, RValue* out, const char* name) {
  RValue_SetUnset(out);
  // The depth limit ends the walk if the prototype chain loops back on itself.
  for (int32_t depth = 0; object && depth < 256; object = object->m_prototype, ++depth) {
    if (RValue* cell = KXObjectBase_FindProperty(object, name)) {
      // An unset cell counts as absent, and the search goes on in the prototype.
      if (RValue_Kind(cell) == VALUE_UNSET) continue;
      RValue_CopyShared(out, cell);
      return;
    }
  }
}

void JS_GetProperty(KXObjectBase* object, RValue* out, const char* name) { JS_FindProperty(object, out, name); }
