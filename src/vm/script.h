// Scripts.
#pragma once

#include <cstdint>

void Script_FreeAll();
// The index of the script with exactly that name (searched from the last), -1 when none.
int32_t Script_FindByName(const char* name);
