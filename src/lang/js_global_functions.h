// The global functions of the object semantics (isNaN, isFinite, parseInt, parseFloat), the
// struct text routine, the global "resource" object and the names of the global built-in
// variables.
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
// Defines the global "resource" object: every existing asset's name with its index, from
// the asset tables (runner/asset.h). The loader calls it once the game's resources exist.
void JS_BuildResourceObject();
bool IsGlobalBuiltinVariableName(const char* name);
