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
void JS_BuildResourceObject();
// The sound table as the resource object reads it; the audio module installs it at start-up
// (without it no sound is listed).
struct ResourceSoundNames {
  int32_t (*count)() = nullptr;
  bool (*exists)(int32_t index) = nullptr;
  const char* (*name)(int32_t index) = nullptr;
};
void JS_InstallSoundNames(const ResourceSoundNames& names);
bool IsGlobalBuiltinVariableName(const char* name);
