// The script language's conversions (object semantics): ToPrimitive through "valueOf" and
// "toString", ToString, ToNumber, ToBoolean, ToObject with the Number, String and Boolean
// wrapper objects, ToInt32/ToUint32 and the callability tests.
//
// Every conversion writes a fresh value that the caller owns and answers a status: JS_OK,
// JS_FAILED (the caller decides whether to raise a TypeError) or JS_EXCEPTION (a script
// exception is pending and the caller returns at once). Callers pass an unset output.
#pragma once

#include <cstdint>

#include "value/conversions.h"
#include "value/rvalue.h"

class KXObjectBase;
class CInstance;

constexpr int JS_OK = 0;
constexpr int JS_FAILED = 1;
constexpr int JS_EXCEPTION = 2;

// ToPrimitive hints.
constexpr int JS_HINT_NUMBER = 0;
constexpr int JS_HINT_STRING = 1;

bool JS_IsPrimitiveKind(uint32_t kind);
bool JS_IsNumberKind(uint32_t kind);
// The number a value of a number kind (or bool) holds; 0 for every other kind.
double JS_NumberValue(const RValue* v);

int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint);
int JS_Object_DefaultValue(KXObjectBase* object, RValue* out, int hint);
int JS_ToString(RValue* out, const RValue* value);
// out becomes a real, or an int64 for hexadecimal text beyond int32 and always for
// hexadecimal text in int64 mode. Kinds that do not convert leave out untouched.
int JS_ToNumber(RValue* out, const RValue* value, bool int64Mode);
// ToNumber read as a double (0 when the conversion did not give a number); ToNumber's status.
int JS_ToReal(const RValue* value, double* out);
bool JS_ToBoolean(const RValue* value);
int F_JS_ToObject(RValue* out, const RValue* value);
int JS_ToObjectChecked(RValue* out, int32_t argc, const RValue* value);
int JS_ToInt32(RValue* out, const RValue* value);
int JS_ToUint32(RValue* out, const RValue* value);
bool JS_IsCallable(const RValue* value);
bool JS_IsFunctionObject(const KXObjectBase* object);
bool JS_IsNonFinite(double d);
// Whether the code point is white space for number text.
bool JS_IsWhiteSpace(uint32_t codePoint);

// Wrapper objects; also the construct routines of Number, String and Boolean.
void JS_NewNumberObject(RValue* out, int32_t argc, const RValue* value);
void JS_NewStringObject(RValue* out, int32_t argc, const RValue* value);
void JS_NewBooleanObject(RValue* out, int32_t argc, const RValue* value);

// A conversion's output (or any owned value) released when it goes out of scope, also when a
// runtime error leaves through it.
struct CHeldValue {
  RValue v = {{0}, 0, VALUE_UNSET};
  CHeldValue() = default;
  CHeldValue(const CHeldValue&) = delete;
  CHeldValue& operator=(const CHeldValue&) = delete;
  ~CHeldValue() { RValue_Release(&v); }
  // The text of a string value, "" for any other.
  const char* Text() const {
    const char* t = RValue_Text(&v);
    return t ? t : "";
  }
};
