// Getters and setters of the running call's arguments (argument, argument0..15,
// argument_count) and of the last error (error_occurred, error_last). Self is ignored.
#include "vm/vm_vars.h"

#include "value/array.h"
#include "value/builtin_var_support.h"
#include "vm/error.h"
#include "vm/exec.h"

namespace {

// Limit given to BV_Index for writes through argument[i]. Reads go by g_CurrentArgCount alone.
constexpr int32_t kMaxArguments = 16;

// Returns null when no arguments are set, or when i is negative or at least the count, so callers
// need only one test. With three arguments, 0 to 2 give a slot and 3 gives null.
RValue* Argument(int32_t i) { return g_CurrentArgs && i >= 0 && i < g_CurrentArgCount ? &g_CurrentArgs[i] : nullptr; }

// N picks the argument; index picks an element inside it.
template <int N>
bool GetArgumentN(int32_t index, RValue* result) {
  RValue_Release(result);
  // A missing argument is no error here, unlike in GV_argument: the result stays released and the
  // getter still reports success. With two arguments passed, argument2 stops here because 2 <= 2.
  if (g_CurrentArgCount <= N || !g_CurrentArgs) return true;
  return RValue_ReadElement(result, &g_CurrentArgs[N], nullptr, index, false, false);
}

// A write to an argument the call did not receive is dropped without an error; the call's argument
// count never grows.
template <int N>
bool SetArgumentN(int32_t index, RValue* value) {
  if (RValue* slot = Argument(N)) RValue_WriteElement(slot, value, nullptr, index);
  return true;
}

bool GV_argument_relative(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, 0.0); }

// Here index picks the argument itself, not an element of it, and a missing one raises an error.
bool GV_argument(CInstance*, int32_t index, RValue* result) {
  RValue_Release(result);
  RValue* arg = Argument(index);
  if (!arg) {
    VM_Error("illegal access of argument, argument is not provided to script");
    return true;
  }
  RValue_CopyShared(result, arg);
  return true;
}

// The index passes two bounds: BV_Index with the limit of 16, then the real count in Argument. In
// a call with three arguments, a write to argument[5] therefore changes nothing.
bool SV_argument(CInstance*, int32_t index, RValue* value) {
  if (RValue* slot = Argument(BV_Index(index, kMaxArguments))) RValue_Assign(slot, value);
  return true;
}

// Accessors receive only an element index, so each argumentN needs its own pair with N fixed at
// compile time.
#define ARGUMENT_N(n)                                                                                  \
  bool GV_argument##n(CInstance*, int32_t index, RValue* result) { return GetArgumentN<n>(index, result); } \
  bool SV_argument##n(CInstance*, int32_t index, RValue* value) { return SetArgumentN<n>(index, value); }
ARGUMENT_N(0)
ARGUMENT_N(1)
ARGUMENT_N(2)
ARGUMENT_N(3)
ARGUMENT_N(4)
ARGUMENT_N(5)
ARGUMENT_N(6)
ARGUMENT_N(7)
ARGUMENT_N(8)
ARGUMENT_N(9)
ARGUMENT_N(10)
ARGUMENT_N(11)
ARGUMENT_N(12)
ARGUMENT_N(13)
ARGUMENT_N(14)
ARGUMENT_N(15)
#undef ARGUMENT_N

bool GV_argument_count(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  return BV_SetReal(result, g_CurrentArgCount);
}

bool GV_error_occurred(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_ErrorOccurred); }
bool SV_error_occurred(CInstance*, int32_t, RValue* value) {
  // Numbers become a flag at 0.5: 0.4 clears it, 1 sets it.
  g_ErrorOccurred = BV_Real(value) >= 0.5;
  return true;
}
bool GV_error_last(CInstance*, int32_t, RValue* result) { return BV_GetCaption(&g_ErrorLast, result); }
bool SV_error_last(CInstance*, int32_t, RValue* value) {
  // Values of another kind are ignored, so the previous error text stays.
  if (RValue_Kind(value) == VALUE_STRING) RValue_Assign(&g_ErrorLast, value);
  return true;
}

}  // namespace

void VMVars_Register() {
  // The macros build rows from the bare names, so a GV_ or SV_ function and its row must be
  // renamed together. RO marks the two variables that have no setter above.
  const BuiltinVarRow rows[] = {
      BUILTIN_ROW_RO(argument_relative), BUILTIN_ROW_RW(argument),   BUILTIN_ROW_RW(argument0),
      BUILTIN_ROW_RW(argument1),         BUILTIN_ROW_RW(argument2),  BUILTIN_ROW_RW(argument3),
      BUILTIN_ROW_RW(argument4),         BUILTIN_ROW_RW(argument5),  BUILTIN_ROW_RW(argument6),
      BUILTIN_ROW_RW(argument7),         BUILTIN_ROW_RW(argument8),  BUILTIN_ROW_RW(argument9),
      BUILTIN_ROW_RW(argument10),        BUILTIN_ROW_RW(argument11), BUILTIN_ROW_RW(argument12),
      BUILTIN_ROW_RW(argument13),        BUILTIN_ROW_RW(argument14), BUILTIN_ROW_RW(argument15),
      BUILTIN_ROW_RO(argument_count),    BUILTIN_ROW_RW(error_occurred), BUILTIN_ROW_RW(error_last)};
  BuiltinVar_BindRows(rows);
}
