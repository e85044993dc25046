// The Number and Boolean constructors and their prototypes' members. A wrapper object keeps
// its primitive in its own "[[PrimitiveValue]]" property.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "value/object.h"
#include "value/script_ref.h"

namespace {

// Implements Number and Boolean as callable converters, as constructors of wrapper objects and as
// prototypes with formatting methods. A prototype method first gets the wrapped value through
// PrimitiveOf, raises a TypeError if the receiver does not fit, then checks its arguments and
// formats. Each init function creates its prototype, gives it a primitive of its own, adds the
// methods and then registers the constructor, so JS_ObjectPrototype must be set before either
// runs.
constexpr const char* kPrimitive = "[[PrimitiveValue]]";
// The upper limit shared by toFixed, toExponential and toPrecision.
constexpr int kMaxFractionDigits = 20;
// An odd radix mostly gives a fraction without end; the text stops after this many places.
constexpr size_t kMaxRadixFractionPlaces = 1100;

const RValue kUndefined = {{0}, 0, VALUE_UNDEFINED};

// this's own primitive when this is a wrapper of the class, else null.
const RValue* PrimitiveOf(CInstance* self, const char* className) {
  KXObjectBase* object = (KXObjectBase*)self;
  if (!object || !object->m_className || strcmp(object->m_className, className) != 0) return nullptr;
  // A wrapper of the right class without a primitive of its own gives null. The pointer refers to
  // the object's own property, so callers must not release it.
  return KXObjectBase_HasOwnProperty(object, kPrimitive) ? KXObjectBase_FindProperty(object, kPrimitive) : nullptr;
}

void SetText(RValue& result, const std::string& text) {
  RValue_Release(&result);
  RValue_SetString(&result, text.c_str());
}

// On success the text moves into result by plain assignment, so it must not be released here. On
// failure result keeps its old value.
void SetToString(RValue& result, const RValue* value) {
  RValue text;
  if (JS_ToString(&text, value) != JS_OK) return;
  RValue_Release(&result);
  result = text;
}

// The format has to take an int precision and then a double, like "%.*f". The first snprintf only
// measures. The second writes, and its extra byte is the string's own terminator. A negative
// length from the first gives an empty text.
std::string Format(const char* format, int digits, double d) {
  int n = snprintf(nullptr, 0, format, digits, d);
  std::string text((size_t)(n > 0 ? n : 0), '\0');
  snprintf(text.data(), text.size() + 1, format, digits, d);
  return text;
}

// NaN counts as 0; zeros and infinities stay; anything else loses its fraction toward zero.
double ToInteger(double d) {
  // Callers rely on NaN being gone afterwards, but infinities pass through, so a range check is
  // still needed before any cast to int. -2.7 gives -2.
  if (std::isnan(d)) return 0;
  if (d == 0 || std::isinf(d)) return d;
  return std::trunc(d);
}

// The argument as an integer (JS_ToNumber, then ToInteger); a value that does not convert
// counts as 0. False when an exception is pending.
bool IntegerArg(const RValue* arg, double* out) {
  double d;
  int status = JS_ToReal(arg, &d);
  if (status == JS_EXCEPTION) return false;
  *out = status == JS_OK ? ToInteger(d) : 0;
  return true;
}

// Digits in a radix: the integer part most significant digit first, then the fraction
// place by place until it is exactly 0.
std::string RadixText(double d, int radix) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  // NaN and infinity must be handled by the caller: an infinite whole part would stay above 0 and
  // the loop below would not end.
  double magnitude = std::fabs(d), whole = std::floor(magnitude), fraction = magnitude - whole;
  // A do loop, so that a whole part of 0 still yields the digit "0". Digits come out lowest first
  // and the sign is pushed last, because the text is reversed afterwards. 255 in radix 16 gives f,
  // then f.
  do {
    text.push_back(kDigits[(int)std::fmod(whole, radix)]);
    whole = std::floor(whole / radix);
  } while (whole > 0);
  if (d < 0) text.push_back('-');
  std::string out(text.rbegin(), text.rend());
  if (fraction == 0) return out;
  out.push_back('.');
  for (size_t places = 0; fraction != 0 && places < kMaxRadixFractionPlaces; ++places) {
    // Multiplying moves the next digit in front of the point, where floor picks it off. 0.625 in
    // radix 2 becomes 1.25, 0.5 and 1.0, which writes ".101".
    fraction *= radix;
    double digit = std::floor(fraction);
    out.push_back(kDigits[(int)digit]);
    fraction -= digit;
  }
  return out;
}

// --- Number --------------------------------------------------------------------------------

void NumberCall(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Number() answers 0, whereas an explicit undefined goes through the conversion.
  if (argc < 1) {
    RValue_Release(&result);
    RValue_SetReal(&result, 0);
    return;
  }
  RValue n;
  RValue_SetUnset(&n);
  int status = JS_ToNumber(&n, &args[0], false);
  if (status == JS_EXCEPTION) return;
  if (status != JS_OK) return JS_ThrowTypeError("Could not convert to a number");
  RValue_Release(&result);
  // n is handed over with whatever it owns, so it is not released.
  result = n;
}

void NumberConstruct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args) {
  JS_NewNumberObject(result, argc, args);
}

void NumberToString(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  const RValue* primitive = PrimitiveOf(self, "Number");
  if (!primitive)
    return JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
  // A missing or undefined radix means the ordinary decimal text.
  if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED) return SetToString(result, primitive);
  double radix;
  if (!IntegerArg(&args[0], &radix)) return;
  // Radix 10 stays with the general conversion, so RadixText is used for the other radixes alone.
  // The argument has lost its fraction by now: 10.9 counts as 10.
  if (radix == 10) return SetToString(result, primitive);
  // Also stops infinity, and NaN, which arrived here as 0. The cast of radix to int below depends
  // on this. It runs before the value is looked at, so a bad radix raises even for NaN.
  if (radix < 2 || radix > 36) return JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
  double d = JS_NumberValue(primitive);
  if (std::isnan(d)) return SetText(result, "NaN");
  if (std::isinf(d)) return SetToString(result, primitive);
  SetText(result, RadixText(d, (int)radix));
}

void NumberToLocaleString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  const RValue* primitive = PrimitiveOf(self, "Number");
  if (!primitive) return JS_ThrowTypeError("NoMessage");
  SetToString(result, primitive);
}

void NumberValueOf(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  const RValue* primitive = PrimitiveOf(self, "Number");
  if (!primitive) return JS_ThrowTypeError("NoMessage");
  RValue_Release(&result);
  RValue_SetReal(&result, JS_NumberValue(primitive));
}

// The digits argument of toFixed and toExponential: absent (or undefined where allowed)
// gives the default; outside 0..20 raises the RangeError. False when the routine ends here.
bool DigitsArg(int32_t argc, RValue* args, bool undefinedIsAbsent, int absent, const char* rangeError, int* digits) {
  // The default is handed out without a conversion. toFixed passes false for undefinedIsAbsent, so
  // there an explicit undefined is converted like any other value.
  if (argc < 1 || (undefinedIsAbsent && RValue_Kind(&args[0]) == VALUE_UNDEFINED)) {
    *digits = absent;
    return true;
  }
  double d;
  if (!IntegerArg(&args[0], &d)) return false;
  // d is whole or infinite here, so the check makes the cast below well defined. 20.9 has already
  // become 20 and is accepted, and -0.5 has become -0 and counts as 0.
  if (d < 0 || d > kMaxFractionDigits) {
    JS_ThrowRangeError(rangeError);
    return false;
  }
  *digits = (int)d;
  return true;
}

void NumberToFixed(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  const RValue* primitive = PrimitiveOf(self, "Number");
  if (!primitive) return JS_ThrowTypeError("NoMessage");
  int digits;
  if (!DigitsArg(argc, args, false, 0, "Number.prototype.toFixed fraction digits should be >= 1 and <= 20", &digits))
    return;
  double d = JS_NumberValue(primitive);
  if (std::isnan(d)) return SetText(result, "NaN");
  // From 1e21 on, and for plus infinity, the ordinary number text is used in place of a long run
  // of digits.
  if (d >= 1e21) return SetToString(result, primitive);
  // Rounds the binary value, not the decimal one that was typed: 1.005 is stored slightly below
  // 1.005, so two digits give "1.00".
  SetText(result, Format("%.*f", digits, d));
}

void NumberToExponential(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  const RValue* primitive = PrimitiveOf(self, "Number");
  if (!primitive) return JS_ThrowTypeError("NoMessage");
  int digits;
  // Without an argument five digits follow the point: 12345 gives "1.23450e+04".
  if (!DigitsArg(argc, args, true, 5, "Number.prototype.toExponential fraction digits should be >= 1 and <= 20", &digits))
    return;
  double d = JS_NumberValue(primitive);
  if (std::isnan(d)) return SetText(result, "NaN");
  SetText(result, Format("%.*e", digits, d));
}

void NumberToPrecision(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  static const char kRangeError[] = "Number.prototype.toPrecision fraction digits should be > 1 and <= 20";
  const RValue* primitive = PrimitiveOf(self, "Number");
  if (!primitive) return JS_ThrowTypeError("NoMessage");
  bool given = argc >= 1 && RValue_Kind(&args[0]) != VALUE_UNDEFINED;
  double precision = 0;
  if (given) {
    int status = JS_ToReal(&args[0], &precision);
    if (status == JS_EXCEPTION) return;
    // DigitsArg does not fit here: a precision that fails to convert or is NaN is a RangeError,
    // not 0, and the lowest value allowed is 1.
    if (status != JS_OK || std::isnan(precision)) return JS_ThrowRangeError(kRangeError);
    precision = ToInteger(precision);
    if (precision < 1 || precision > kMaxFractionDigits) return JS_ThrowRangeError(kRangeError);
  }
  double d = JS_NumberValue(primitive);
  if (std::isnan(d)) return SetText(result, "NaN");
  // Comes after the NaN test and before the use of precision, which is still 0 when no argument
  // was given.
  if (!given) return SetToString(result, primitive);
  std::string text = Format("%.*g", (int)precision, d);
  // "%g" drops trailing zeros, so a short text without a point is formatted again with the missing
  // places. 5 with precision 3 first gives "5", and 3 - 1 = 2 places turn it into "5.00".
  if ((size_t)precision > text.size() && text.find('.') == std::string::npos)
    text = Format("%.*f", (int)precision - (int)text.size(), d);
  SetText(result, text);
}

// --- Boolean -------------------------------------------------------------------------------

void BooleanCall(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  bool truth = JS_ToBoolean(argc >= 1 ? &args[0] : &kUndefined);
  RValue_Release(&result);
  RValue_SetBool(&result, truth);
}

void BooleanConstruct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args) {
  JS_NewBooleanObject(result, argc, args);
}

// Kept apart from PrimitiveOf so the callers can tell a wrong receiver, which raises, from a
// Boolean that lacks its primitive, which does not.
bool IsBoolean(CInstance* self) {
  KXObjectBase* object = (KXObjectBase*)self;
  return object && object->m_className && strcmp(object->m_className, "Boolean") == 0;
}

void BooleanToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  if (!IsBoolean(self)) return JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
  const RValue* primitive = PrimitiveOf(self, "Boolean");
  // The missing primitive has to be tested first, since JS_NumberValue is given the pointer.
  SetText(result, !primitive ? "unknown-bool" : JS_NumberValue(primitive) == 0 ? "false" : "true");
}

void BooleanValueOf(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  if (!IsBoolean(self)) return JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
  // Without a primitive, result is left as it was and nothing is raised.
  if (const RValue* primitive = PrimitiveOf(self, "Boolean")) {
    RValue_Release(&result);
    RValue_SetBool(&result, JS_NumberValue(primitive) != 0);
  }
}

}  // namespace

void JS_InitBooleanObject(KXObjectBase* global) {
  JS_BooleanPrototype = JS_NewPrototypeObject(JS_ObjectPrototype, "Boolean");
  // The prototype holds a primitive itself: false here, 0 for Number.
  KXObjectBase_AddBool(JS_BooleanPrototype, kPrimitive, false, 0);
  JS_AddMethod(JS_BooleanPrototype, "toString", BooleanToString, 0, 0);
  JS_AddMethod(JS_BooleanPrototype, "valueOf", BooleanValueOf, 0, 0);
  JS_AddConstructor(global, "Boolean", JS_BooleanPrototype, BooleanCall, BooleanConstruct);
}

void JS_InitNumberObject(KXObjectBase* global) {
  JS_NumberPrototype = JS_NewPrototypeObject(JS_ObjectPrototype, "Number");
  KXObjectBase_AddReal(JS_NumberPrototype, kPrimitive, 0, 0);
  static const struct {
    const char* name;
    BuiltinRoutine routine;
    int32_t length;
  } kMembers[] = {
      {"toString", NumberToString, 0},           {"toLocaleString", NumberToLocaleString, 0},
      {"valueOf", NumberValueOf, 0},             {"toFixed", NumberToFixed, 1},
      {"toExponential", NumberToExponential, 1}, {"toPrecision", NumberToPrecision, 1},
  };
  for (const auto& m : kMembers) JS_AddMethod(JS_NumberPrototype, m.name, m.routine, m.length, JS_FLAGS_HIDDEN);
  KXObjectBase* number = JS_AddConstructor(global, "Number", JS_NumberPrototype, NumberCall, NumberConstruct);
  // The bit patterns of the largest finite double, about 1.8e308, and of the smallest positive
  // one, about 5e-324. Spelling out the bits avoids any rounding of a decimal literal.
  uint64_t maxBits = 0x7FEFFFFFFFFFFFFFull, minBits = 1;
  double maxValue, minValue;
  // memcpy reinterprets the bits without breaking the aliasing rules. It assumes a double of 8
  // bytes.
  memcpy(&maxValue, &maxBits, 8);
  memcpy(&minValue, &minBits, 8);
  KXObjectBase_AddReal(number, "MAX_VALUE", maxValue, 0);
  KXObjectBase_AddReal(number, "MIN_VALUE", minValue, 0);
  KXObjectBase_AddReal(number, "NaN", JS_GlobalNaN(), 0);
  KXObjectBase_AddReal(number, "NEGATIVE_INFINITY", -INFINITY, 0);
  KXObjectBase_AddReal(number, "POSITIVE_INFINITY", INFINITY, 0);
}
