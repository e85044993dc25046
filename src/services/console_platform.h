// The built-in names of console and store platforms this runner does not serve. Each is bound
// to ConsolePlatform_Stub, which answers -1 whatever its arguments, so a game that calls one on
// another platform's branch still loads and runs. The known names are registered with their
// argument counts; any other name with one of the families' prefixes is bound when a game
// file asks for it (with any argument count), and logged once.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"

void ConsolePlatform_Stub(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void ConsolePlatform_RegisterBuiltins();
// True when the name has a family prefix; binds it as above and gives its function id.
bool ConsolePlatform_BindUnknown(const char* name, int32_t* id);
