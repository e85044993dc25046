// Scripts: the game's named script resources by index (scripts see index + 100000 as the
// id), each bound to its code unit; the SCPT chunk, preparation (binding and the global
// initialisation code), running a script by id and the look-ups by name.
//
// Every routine that takes an id accepts an index too: ids of 100000 and more are reduced.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class CCode;

class CScript {
 public:
  virtual ~CScript();

  CCode* m_code = nullptr;       // bound code unit; owned when m_ownsCode
  bool m_ownsCode = false;
  uint32_t m_codeIndex = 0;      // bit 31: constructor
  char* m_text = nullptr;        // an owned text, when the game has no code chunk
  const char* m_name = nullptr;  // full name, with the "vll_Script_" prefix
  int32_t m_flags = 0;
  CCode* GetCode() const { return m_code; }
};

bool Script_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
void Script_Init();
bool Script_Prepare();
bool Script_RunByIndex(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);
void Script_Free();
void Script_Shutdown();

// Stores a script at index (replacing one there) with a code unit it does not own (tests).
CScript* Script_Add(int32_t index, const char* name, CCode* code);
int32_t Script_Count();
bool Script_Exists(int32_t id);
// The table by index (inline: every script call looks its callee up).
extern CScript** g_ScriptEntries;
extern int32_t g_ScriptCount;
// Null outside 0..count-1 or for an empty entry.
inline CScript* Script_GetByIndex(int32_t index) {
  return (uint32_t)index < (uint32_t)g_ScriptCount ? g_ScriptEntries[index] : nullptr;
}
// The index of the last script stored under exactly that name, -1 when none.
int32_t Script_FindByName(const char* name);
// The id of the last script stored under "vll_Script_" + name or exactly name, -1 when none.
int32_t Script_IdFromName(const char* name);
const char* Script_GetStoredName(int32_t index);  // "<undefined>" when absent
const char* Script_GetName(int32_t id);           // without the "vll_Script_" prefix
CScript* Script_FindByCodeIndex(int32_t codeIndex);
