// Scripts: the game's named script resources, each with its code object, by script index.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class CCode;

class CScript {
 public:
  char* m_name = nullptr;  // full name, with the "vll_Script_" prefix
  CCode* m_code = nullptr;  // not owned
  CCode* GetCode() const { return m_code; }
};

// Stores a script at index (replacing one there); the name is copied.
CScript* Script_Add(int32_t index, const char* name, CCode* code);
void Script_FreeAll();
int32_t Script_Count();
bool Script_Exists(int32_t index);
CScript* Script_GetByIndex(int32_t index);  // null when out of range or absent
const char* Script_GetFullName(int32_t index);  // "<undefined>" when absent
// The index of the script with exactly that name (searched from the last), -1 when none.
int32_t Script_FindByName(const char* name);
// Runs script id (an index, or 100000 + index) with self and other into result; false when
// there is no such script.
bool Script_RunByIndex(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);
