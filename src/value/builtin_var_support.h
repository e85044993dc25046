// The conversions every built-in variable getter and setter shares: a written value is used
// as a real (other kinds through the real conversion), integers are rounded to nearest with
// ties to even, flags are set by a rounded value above 0. The modules that own the variables
// bind their routines to the registry's rows with BUILTIN_ROW_RW and BUILTIN_ROW_RO.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/memory.h"
#include "value/builtin_vars.h"
#include "value/conversions.h"
#include "value/rvalue.h"

#define BUILTIN_ROW_RW(name) BuiltinVarRow{#name, GV_##name, SV_##name}
#define BUILTIN_ROW_RO(name) BuiltinVarRow{#name, GV_##name, nullptr}

inline double BV_Real(const RValue* value) {
  return RValue_Kind(value) == VALUE_REAL ? value->real : RValue_AsReal(value);
}

// Saturates out-of-range values and gives 0 for NaN, so no cast is undefined.
inline int32_t BV_ToI32(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return (int32_t)d;
}

inline int32_t BV_Round(double d) { return BV_ToI32(std::nearbyint(d)); }
inline int32_t BV_RoundValue(const RValue* value) { return BV_Round(BV_Real(value)); }
// Rounded after narrowing to a float, as the float fields of instances are.
inline int32_t BV_RoundFloatValue(const RValue* value) { return BV_Round((double)(float)BV_Real(value)); }
inline int32_t BV_TruncValue(const RValue* value) { return BV_ToI32(std::trunc(BV_Real(value))); }
inline bool BV_FlagValue(const RValue* value) { return BV_RoundValue(value) > 0; }

inline bool BV_SetReal(RValue* result, double d) {
  RValue_SetReal(result, d);
  return true;
}

// The array index of an array-like variable: 0..count-1 selects that element, anything else
// (the no-index value included) element 0.
inline int32_t BV_Index(int32_t index, int32_t count) { return index >= 0 && index < count ? index : 0; }

inline bool BV_SetUndefined(RValue* result) {
  RValue_SetUndefined(result);
  return true;
}

inline bool BV_SetString(RValue* result, const char* text) {
  RValue_InitString(result, text ? text : "");
  return true;
}

// Takes over a memory-manager text.
inline bool BV_SetOwnedString(RValue* result, char* text) {
  BV_SetString(result, text);
  MemoryManager::Free(text);
  return true;
}

// A caption-style string variable: a string reads as itself, anything else as "".
inline bool BV_GetCaption(const RValue* caption, RValue* result) {
  if (RValue_Kind(caption) == VALUE_STRING) {
    RValue_CopyShared(result, caption);
    return true;
  }
  return BV_SetString(result, "");
}
