// The global functions of the object semantics (isNaN, isFinite, parseInt, parseFloat), the
// struct text routine and the names of the global built-in variables.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

void JS_Global_isNaN(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_Global_isFinite(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_Global_parseInt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_Global_parseFloat(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// "{ name : value, ... }" of self's own properties.
void JS_StructToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
bool IsGlobalBuiltinVariableName(const char* name);
