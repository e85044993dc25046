// The script language's operations the interpreter calls: primitive conversion, text,
// bool and 32-bit integer conversions, comparisons and equality, property look-up, and
// the language's type and reference errors. Status codes are those of js_conversions.h.
//
// Objects convert through their "toString"/"valueOf" members only where the language
// module provides them; a struct without them fails the conversion.
#pragma once

#include <cstdint>

#include "lang/js_conversions.h"
#include "value/rvalue.h"

class KXObjectBase;

// Raise the language's TypeError / ReferenceError with the message; they return only while
// errors are suppressed.
void JS_ThrowTypeError(const char* message);
void JS_ThrowReferenceError(const char* message);

// out (fresh) becomes a primitive copy of v (strings share their holder).
int F_JS_ToPrimitive(RValue* out, const RValue* v, int hint);
// out (fresh) becomes a string value with the text form of v.
int JS_ToString(RValue* out, const RValue* v);
bool JS_ToBoolean(const RValue* v);
int JS_ToInt32(RValue* out, const RValue* v);
int JS_ToUint32(RValue* out, const RValue* v);

// Abstract relational comparison x < y: out is a bool, or undefined when a NaN is involved.
int JS_Compare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
// Abstract equality: out is the real 1.0 or 0.0.
int JS_LooseEquals(RValue* out, const RValue* x, const RValue* y);
bool JS_StrictEquals(const RValue* x, const RValue* y);

// The property of that name on the object or its prototype chain (accessors not called);
// out is unset when absent.
void JS_FindProperty(KXObjectBase* object, RValue* out, const char* name);
void JS_GetProperty(KXObjectBase* object, RValue* out, const char* name);
