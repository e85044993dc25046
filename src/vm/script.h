// Scripts.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

void Script_FreeAll();
// The index of the script with exactly that name (searched from the last), -1 when none.
int32_t Script_FindByName(const char* name);
// Runs script id (an index, or 100000 + index) with self and other into result; false when
// there is no such script.
bool Script_RunByIndex(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);
