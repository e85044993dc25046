// Getters of the constant built-in variables. Self and the index are ignored.
#include "value/constant_vars.h"

#include "value/builtin_var_support.h"

namespace {

// Each getter releases what result held and then writes one fixed value; the kRows table both
// registers the getters and answers ConstantVars_IsGetter, so a row added there is covered by
// both.
bool GV_pointer_invalid(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  result->v64 = -1;
  result->kind = VALUE_PTR;
  return true;
}

bool GV_pointer_null(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  RValue_SetPtr(result, nullptr);
  return true;
}

bool GV_undefined(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  return true;
}

bool GV_NaN(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  // The bit pattern of a quiet NaN with the sign clear, written directly so each read gives
  // identical bits.
  result->v64 = 0x7FF8000000000000LL;
  result->kind = VALUE_REAL;
  return true;
}

bool GV_infinity(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  return BV_SetReal(result, HUGE_VAL);
}

const BuiltinVarRow kRows[] = {BUILTIN_ROW_RO(pointer_invalid), BUILTIN_ROW_RO(pointer_null), BUILTIN_ROW_RO(undefined),
                               BUILTIN_ROW_RO(NaN), BUILTIN_ROW_RO(infinity)};

}  // namespace

void ConstantVars_Register() { BuiltinVar_BindRows(kRows); }

bool ConstantVars_IsGetter(BuiltinGetter getter) {
  for (const BuiltinVarRow& row : kRows)
    if (getter && row.getter == getter) return true;
  return false;
}
