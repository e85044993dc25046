// The script language's conversions. Number text is parsed over UTF-8 with a white-space
// set that includes the Unicode control, format, surrogate, private-use and spacing-mark
// categories (a generated range table).
#include "lang/js_conversions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instance/instance.h"
#include "lang/js_call.h"
#include "lang/js_exception.h"
#include "lang/js_global_functions.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "lang/js_string.h"
#include "platform/memory.h"
#include "platform/utf8.h"
#include "value/gc.h"
#include "value/language_link.h"
#include "value/number_text.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/error.h"

namespace {

// Converts values between the script language's kinds: to primitive, text, number, bool, 32-bit
// integer and wrapper object. Objects go through F_JS_ToPrimitive, which has
// JS_Object_DefaultValue call their valueOf and toString, and the primitive that comes back is
// converted again. Those calls can run script code, so such conversions return JS_OK, JS_FAILED
// when nothing usable came out, or JS_EXCEPTION when a call threw. A static initializer hands
// several of these functions to the value layer.
struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// JS_IsWhiteSpace searches this table by halves, so the ranges must be ascending and must not
// overlap.
const CodeRange kWhiteRanges[] = {
#include "lang/js_unicode_white.inc"
};

const char* SkipWhite(const char* p) {
  while (*p) {
    // Decoding moves q, so p still points at the first character that is not white when the loop
    // stops.
    const char* q = p;
    if (!JS_IsWhiteSpace(UTF8_DecodeNext(&q))) break;
    p = q;
  }
  return p;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The whole text must be one number with optional white space around it: "12px" gives NaN, while
// empty or all-white text gives 0.
void ParseText(RValue* out, const char* text, bool int64Mode) {
  const char* p = SkipWhite(text);
  if (!*p) return RValue_SetReal(out, 0.0);
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (!IsHexDigit(*p)) return RValue_SetReal(out, JS_GlobalNaN());
    uint64_t value = 0;
    // For the digits 1F, value goes from 1 to 1 * 16 + 15 = 31; or-ing 0x20 folds upper-case
    // letters to lower. More than 16 significant digits wrap modulo 2^64.
    for (; IsHexDigit(*p); ++p) value = value * 16 + (uint64_t)(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
    if (*SkipWhite(p)) return RValue_SetReal(out, JS_GlobalNaN());
    // The range test is on the signed value: 0xFF gives the real 255, 0x80000000 is above
    // INT32_MAX and stays an int64, and sixteen F digits read as -1 and give the real -1. In
    // int64Mode the result is an int64 whatever its size.
    if (!int64Mode && (int64_t)value >= INT32_MIN && (int64_t)value <= INT32_MAX) return RValue_SetReal(out, (double)(int64_t)value);
    return RValue_SetInt64(out, (int64_t)value);
  }
  double d;
  char* end = (char*)p;
  if (strncmp(p, "+Infinity", 9) == 0) {
    d = INFINITY;
    end += 9;
  } else if (strncmp(p, "-Infinity", 9) == 0) {
    d = -INFINITY;
    end += 9;
  } else if (strncmp(p, "Infinity", 8) == 0) {
    d = INFINITY;
    end += 8;
  } else if (*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) {
    // strtod is reached only from a sign, a point or a digit, since by itself it would also accept
    // a bare "inf" or "nan". A lone sign leaves end at p and gives NaN.
    d = strtod(p, &end);
    if (end == p) return RValue_SetReal(out, JS_GlobalNaN());
  } else {
    return RValue_SetReal(out, JS_GlobalNaN());
  }
  if (*SkipWhite(end)) return RValue_SetReal(out, JS_GlobalNaN());
  RValue_SetReal(out, d);
}

void RealToText(RValue* out, double d) {
  if (std::isnan(d)) return RValue_SetString(out, "NaN");
  if (std::isinf(d)) return RValue_SetString(out, d > 0 ? "Infinity" : "-Infinity");
  // Negative zero also equals 0, so it loses its sign here.
  if (d == 0) return RValue_SetString(out, "0");
  char text[256];
  // Seventeen significant digits are enough to read the same double back.
  if (!NumberToText(text, &d, 0, sizeof text)) snprintf(text, sizeof text, "%.17g", d);
  RValue_SetString(out, text);
}


// A wrapper: plain object whose prototype is then replaced.
KXObjectBase* NewWrapper(const char* className, KXObjectBase* prototype) {
  KXObjectBase* object = JS_NewPlainObject();
  object->m_className = className;
  object->m_prototype = prototype;
  GC_WriteBarrier(object, prototype);
  return object;
}

int ToObject(RValue* out, int32_t argc, const RValue* value, uint32_t kind) {
  switch (kind) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
      JS_NewNumberObject(out, argc, value);
      return JS_OK;
    case VALUE_STRING:
      JS_NewStringObject(out, argc, value);
      return JS_OK;
    case VALUE_BOOL:
      JS_NewBooleanObject(out, argc, value);
      return JS_OK;
    case VALUE_OBJECT:
      RValue_Release(out);
      *out = *value;
      // The object itself is the answer, not a wrapper around it; only the flags that came with
      // the cell are dropped.
      out->flags = 0;
      GC_WriteBarrier(OwnerStack_Top(), value->obj);
      return JS_OK;
    default:
      return -1;
  }
}

// The value layer receives JS_ToNumber's status through the link and must read a throw the same
// way.
static_assert(JS_EXCEPTION == VALUE_LINK_THREW);

const RValue* PendingThrow() { return JS_Unwinding ? &JS_PendingException : nullptr; }

// Installed before main: values convert and plain structs are made through these.
[[maybe_unused]] const bool s_LanguageLinkSet = (Value_SetLanguageLink({.toNumber = JS_ToNumber,
                                                                       .pendingThrow = PendingThrow,
                                                                       .defaultGetOwnProperty = JS_DefaultGetOwnProperty,
                                                                       .setDefaultHooks = JS_SetDefaultHooks,
                                                                       .newBuiltinFunction = JS_NewBuiltinFunction,
                                                                       .structToString = JS_StructToString}),
                                                 true);

}  // namespace

bool JS_IsPrimitiveKind(uint32_t k) {
  return k == VALUE_REAL || k == VALUE_STRING || k == VALUE_UNDEFINED || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_NULL ||
         k == VALUE_BOOL;
}

bool JS_IsNumberKind(uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64; }

bool JS_IsWhiteSpace(uint32_t c) {
  if ((c >= 9 && c <= 13) || c == 32 || c == 0xA0 || c == 0x2028) return true;
  // Below 0xA0 the line above is the complete answer; the table counts only from there on.
  if (c < 0xA0) return false;
  // The search keeps the candidates from lo up to but not including hi, and ends with false when
  // none are left.
  size_t lo = 0, hi = sizeof kWhiteRanges / sizeof kWhiteRanges[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (c < kWhiteRanges[mid].first)
      hi = mid;
    else if (c > kWhiteRanges[mid].last)
      lo = mid + 1;
    else
      return true;
  }
  return false;
}

// out must hold an initialised value, because it is released before the new one is stored. When no
// primitive is found, out is left as it was.
int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint) {
  uint32_t k = RValue_Kind(value);
  if (JS_IsPrimitiveKind(k)) {
    RValue_Release(out);
    RValue_CopyShared(out, value);
    out->flags = 0;
    return JS_OK;
  }
  if (k == VALUE_OBJECT) {
    // A null reference has nothing to ask for a primitive.
    if (!value->obj) return JS_FAILED;
    return JS_Object_DefaultValue(value->obj, out, hint);
  }
  VM_Error("unhandled type for F_JS_ToPrimitive (%d)", (int)k);
  return JS_FAILED;
}

int JS_Object_DefaultValue(KXObjectBase* object, RValue* out, int hint) {
  // Number-like hints try valueOf first and the string hint toString first; with any other hint
  // only Date objects start with toString.
  bool stringFirst;
  if (hint == JS_HINT_NUMBER || hint == 7 || hint == 10)
    stringFirst = false;
  else if (hint == JS_HINT_STRING)
    stringFirst = true;
  else
    stringFirst = object->m_className && strcmp(object->m_className, "Date") == 0;
  const char* names[2] = {"valueOf", "toString"};
  if (stringFirst) std::swap(names[0], names[1]);
  // The second method is tried when the first is not callable or returns an object. An exception
  // ends the search at once.
  for (const char* name : names) {
    RValue method;
    JS_GetProperty(object, &method, name);
    uint32_t k = RValue_Kind(&method);
    if (k != VALUE_UNSET && !JS_IsPrimitiveKind(k) && k != VALUE_OBJECT) {
      VM_Error("unhandled type for JS_IsCallable %d", (int)k);
      RValue_Release(&method);
      continue;
    }
    if (k != VALUE_OBJECT || !method.obj || !JS_IsFunctionObject(method.obj)) {
      if (k != VALUE_UNSET) RValue_Release(&method);
      continue;
    }
    RValue result;
    RValue_SetUndefined(&result);
    int status = JS_CallFunctionObject(object, object, &result, method.obj, 0, nullptr);
    if (status == JS_EXCEPTION) {
      RValue_Release(&result);
      return JS_EXCEPTION;
    }
    if (JS_IsPrimitiveKind(RValue_Kind(&result))) {
      // result hands its value over to out, so it is not released itself.
      RValue_Release(out);
      *out = result;
      return JS_OK;
    }
    RValue_Release(&result);
  }
  // Nothing is thrown here: the caller decides whether JS_FAILED becomes a type error.
  return JS_FAILED;
}

int JS_ToString(RValue* out, const RValue* value) {
  // The earlier content of out is dropped without a release, so out must not own anything on
  // entry.
  RValue_SetUnset(out);
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
      RealToText(out, value->real);
      return JS_OK;
    case VALUE_INT32: {
      char text[16];
      snprintf(text, sizeof text, "%d", value->v32);
      RValue_SetString(out, text);
      return JS_OK;
    }
    case VALUE_INT64: {
      char text[24];
      snprintf(text, sizeof text, "%lld", (long long)value->v64);
      RValue_SetString(out, text);
      return JS_OK;
    }
    case VALUE_STRING:
      RValue_CopyShared(out, value);
      out->flags = 0;
      return JS_OK;
    case VALUE_UNDEFINED:
      RValue_SetString(out, "undefined");
      return JS_OK;
    case VALUE_NULL:
      RValue_SetString(out, "null");
      return JS_OK;
    case VALUE_BOOL:
      RValue_SetString(out, value->real == 0.0 ? "false" : "true");
      return JS_OK;
    case VALUE_OBJECT: {
      RValue primitive;
      RValue_SetUnset(&primitive);
      int status = F_JS_ToPrimitive(&primitive, value, JS_HINT_STRING);
      if (status != JS_OK) {
        if (RValue_Kind(&primitive) != VALUE_UNSET) RValue_Release(&primitive);
        RValue_SetUnset(out);
        return status;
      }
      // The recursion goes one level deep, as F_JS_ToPrimitive succeeds only with a primitive.
      status = JS_ToString(out, &primitive);
      RValue_Release(&primitive);
      return status;
    }
    default:
      RValue_SetString(out, "[[unknown]]");
      return JS_OK;
  }
}

int JS_ToNumber(RValue* out, const RValue* value, bool int64Mode) {
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      RValue_SetReal(out, value->real);
      return JS_OK;
    case VALUE_INT32:
      RValue_SetReal(out, (double)value->v32);
      return JS_OK;
    case VALUE_INT64:
      RValue_SetReal(out, (double)value->v64);
      return JS_OK;
    case VALUE_NULL:
      RValue_SetReal(out, 0.0);
      return JS_OK;
    case VALUE_UNDEFINED:
      RValue_SetReal(out, JS_GlobalNaN());
      return JS_OK;
    case VALUE_STRING:
      ParseText(out, RValue_Text(value) ? RValue_Text(value) : "", int64Mode);
      return JS_OK;
    case VALUE_OBJECT: {
      if (!value->obj) return JS_FAILED;
      // An instance converts to its id, without looking for valueOf.
      if (value->obj->m_objectKind == OBJECT_KIND_INSTANCE) {
        RValue_SetReal(out, (double)((CInstance*)value->obj)->id);
        return JS_OK;
      }
      RValue primitive;
      RValue_SetUnset(&primitive);
      int status = F_JS_ToPrimitive(&primitive, value, JS_HINT_NUMBER);
      if (status != JS_OK) {
        if (RValue_Kind(&primitive) != VALUE_UNSET) RValue_Release(&primitive);
        return status;
      }
      status = JS_ToNumber(out, &primitive, int64Mode);
      RValue_Release(&primitive);
      return status;
    }
    // out is not written, though the status is JS_OK, so a caller has to set it beforehand to know
    // what it will read.
    default:
      return JS_OK;
  }
}

bool JS_ToBoolean(const RValue* value) {
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
      return !std::isnan(value->real) && value->real != 0.0;
    case VALUE_INT32:
      return value->v32 != 0;
    case VALUE_INT64:
      return value->v64 != 0;
    case VALUE_STRING:
      // Only emptiness counts: "0" and "false" are true.
      return RValue_Text(value) && *RValue_Text(value);
    case VALUE_UNDEFINED:
    case VALUE_NULL:
      return false;
    case VALUE_OBJECT:
      return true;
    case VALUE_BOOL:
      return value->real != 0.0;
    default:
      VM_Error("unhandled type (%d) for JS_ToBoolean", (int)RValue_Kind(value));
      return false;
  }
}

int F_JS_ToObject(RValue* out, const RValue* value) {
  uint32_t k = RValue_Kind(value);
  // These two have no wrapper object; no error is raised here, only the status tells.
  if (k == VALUE_UNDEFINED || k == VALUE_NULL) return JS_FAILED;
  if (ToObject(out, 1, value, k) == JS_OK) return JS_OK;
  VM_Error("unhandled type (%d) for F_JS_ToObject", (int)k);
  return JS_FAILED;
}

int JS_ToObjectChecked(RValue* out, int32_t argc, const RValue* value) {
  uint32_t k = value->kind;  // the whole word: high bits set make the kind unhandled
  if (k == VALUE_UNDEFINED || k == VALUE_NULL) return JS_FAILED;
  if (ToObject(out, argc, value, k) == JS_OK) return JS_OK;
  VM_Error("Calling ToObject on an unhandled type %d", (int)k);
  return JS_OK;
}

namespace {

// Both results keep the low 32 bits of the integer part: 4294967295 gives -1 signed and 4294967295
// unsigned, and -1.5 gives 4294967295 unsigned. NaN and infinities give 0.
int ToIntegerBits(RValue* out, const RValue* value, bool isSigned) {
  RValue n;
  RValue_SetUnset(&n);
  int status = JS_ToNumber(&n, value, false);
  if (status != JS_OK) return status;
  double d = RValue_Kind(&n) == VALUE_UNSET ? 0.0 : JS_NumberValue(&n);
  // Released only after the conversion succeeded, so a failure leaves out unchanged.
  RValue_Release(out);
  if (std::isnan(d) || std::isinf(d) || d == 0) {
    RValue_SetReal(out, 0.0);
    return JS_OK;
  }
  double t = isSigned ? std::copysign(std::floor(std::fabs(d)), d) : std::trunc(d);
  // A magnitude of 2^63 or more is not cast, because a double outside the int64 range makes the
  // cast undefined; such values give 0.
  int64_t wide = std::fabs(t) >= 9223372036854775808.0 ? 0 : (int64_t)t;
  uint32_t low = (uint32_t)(uint64_t)wide;
  RValue_SetReal(out, isSigned ? (double)(int32_t)low : (double)low);
  return JS_OK;
}

}  // namespace

int JS_ToInt32(RValue* out, const RValue* value) { return ToIntegerBits(out, value, true); }
int JS_ToUint32(RValue* out, const RValue* value) { return ToIntegerBits(out, value, false); }

bool JS_IsCallable(const RValue* value) {
  uint32_t k = RValue_Kind(value);
  if (JS_IsPrimitiveKind(k) || k == VALUE_UNSET) return false;
  if (k == VALUE_OBJECT) return value->obj && JS_IsFunctionObject(value->obj);
  VM_Error("unhandled type for JS_IsCallable %d", (int)k);
  return false;
}

bool JS_IsFunctionObject(const KXObjectBase* object) { return object && object->m_objectKind == OBJECT_KIND_SCRIPTREF; }

bool JS_IsNonFinite(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  // All eleven exponent bits set mean an infinity or NaN.
  return ((bits >> 52) & 0x7FF) == 0x7FF;
}

// --- wrapper objects ---------------------------------------------------------------------

void JS_NewNumberObject(RValue* out, int32_t argc, const RValue* value) {
  KXObjectBase* object = NewWrapper("Number", JS_NumberPrototype);
  RValue n;
  // This 0 stands when no argument is given, and is set again when the conversion fails.
  RValue_SetReal(&n, 0.0);
  // a real, or an int64 for wide hexadecimal text
  if (argc >= 1 && JS_ToNumber(&n, value, false) != JS_OK) RValue_SetReal(&n, 0.0);
  KXObjectBase_AddRValue(object, "[[PrimitiveValue]]", &n, 0);
  RValue_Release(out);
  *out = JS_ObjectValue(object);
}

void JS_NewBooleanObject(RValue* out, int32_t argc, const RValue* value) {
  KXObjectBase* object = NewWrapper("Boolean", JS_BooleanPrototype);
  KXObjectBase_AddBool(object, "[[PrimitiveValue]]", argc >= 1 && JS_ToBoolean(value), 0);
  // Besides having JS_BooleanPrototype as its own prototype, the wrapper gets a new object in its
  // prototype cell, whose hidden "constructor" points back to the wrapper.
  KXObjectBase* prototype = JS_NewPlainObject();
  prototype->m_prototype = JS_ObjectPrototype;
  KXObjectBase_AddObject(prototype, "constructor", object, JS_FLAGS_HIDDEN);
  RValue* cell = KXObjectBase_GetCell(object, JS_PROTOTYPE_CELL);
  *cell = JS_ObjectValue(prototype, JS_FLAGS_HIDDEN);
  GC_WriteBarrier(object, prototype);
  RValue_Release(out);
  *out = JS_ObjectValue(object);
}

// With no argument the text is empty, while an explicit undefined gives "undefined". If the
// conversion throws or fails, out is left as it was.
void JS_NewStringObject(RValue* out, int32_t argc, const RValue* value) {
  RValue text;
  RValue_SetUnset(&text);
  if (argc >= 1) {
    int status = JS_ToString(&text, value);
    if (status == JS_EXCEPTION) return;
    if (status != JS_OK) {
      JS_ThrowTypeError("Could not convert argument to a string in new String");
      return;
    }
  } else {
    RValue_InitString(&text, "");
  }
  KXObjectBase* object = NewWrapper("String", JS_StringPrototype);
  object->m_getOwnProperty = JS_StringGetOwnProperty;
  KXObjectBase_AddRValue(object, "[[PrimitiveValue]]", &text, 0);
  C_UTF16String* view = new C_UTF16String(RValue_Text(&text) ? RValue_Text(&text) : "");
  // The flag marks the view as owned by the property, so it is not deleted here. The cast decides
  // which base address is stored.
  KXObjectBase_AddPtr(object, "[[PrimitiveValue_UTF16]]", static_cast<IOwnedPointee*>(view), RVFLAG_OWNED_PTR);
  int32_t length = view->Length();
  RValue undefinedValue;
  RValue_SetUndefined(&undefinedValue);
  // For "abc" this adds "0", "1" and "2", each holding undefined rather than its character; the
  // count comes from the UTF-16 view, not from the UTF-8 bytes.
  for (int32_t i = 0; i < length; ++i) {
    char name[16];
    snprintf(name, sizeof name, "%d", i);
    KXObjectBase_AddRValue(object, name, &undefinedValue, JS_FLAGS_ALL);
  }
  KXObjectBase_AddReal(object, "length", length, 0);
  RValue_Release(&text);
  RValue_Release(out);
  *out = JS_ObjectValue(object);
}

// A failure puts 0 in out besides returning the status, so out is written either way.
int JS_ToReal(const RValue* value, double* out) {
  RValue n;
  RValue_SetUnset(&n);
  int status = JS_ToNumber(&n, value, false);
  *out = status == JS_OK ? JS_NumberValue(&n) : 0.0;
  return status;
}

// Reads a value that already is a number or bool; a string gives 0 and is not parsed. An int64
// beyond 2^53 may lose its low digits.
double JS_NumberValue(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
      return (double)v->v64;
    case VALUE_REAL:
    case VALUE_BOOL:
      return v->real;
    default:
      return 0;
  }
}
