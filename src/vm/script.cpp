// The script table: slots by script index, null where the game defines none.
#include "vm/script.h"

#include <cstring>

#include "platform/memory.h"

namespace {

const char* const kTag = "Files/Code/VM_Exec";
CScript** s_Scripts = nullptr;
int32_t s_Count = 0;

}  // namespace

CScript* Script_Add(int32_t index, const char* name, CCode* code) {
  if (index < 0) return nullptr;
  if (index >= s_Count) {
    s_Scripts = (CScript**)MemoryManager::Realloc(s_Scripts, sizeof(CScript*) * ((uint64_t)index + 1), kTag, __LINE__);
    for (int32_t i = s_Count; i <= index; ++i) s_Scripts[i] = nullptr;
    s_Count = index + 1;
  }
  CScript* script = s_Scripts[index];
  if (!script) script = s_Scripts[index] = new CScript;
  MemoryManager::Free(script->m_name);
  size_t n = strlen(name ? name : "") + 1;
  script->m_name = (char*)MemoryManager::Alloc(n, kTag, __LINE__, false);
  memcpy(script->m_name, name ? name : "", n);
  script->m_code = code;
  return script;
}

void Script_FreeAll() {
  for (int32_t i = 0; i < s_Count; ++i) {
    if (!s_Scripts[i]) continue;
    MemoryManager::Free(s_Scripts[i]->m_name);
    delete s_Scripts[i];
  }
  MemoryManager::Free(s_Scripts);
  s_Scripts = nullptr;
  s_Count = 0;
}

int32_t Script_Count() { return s_Count; }
bool Script_Exists(int32_t index) { return index >= 0 && index < s_Count && s_Scripts[index]; }
CScript* Script_GetByIndex(int32_t index) { return Script_Exists(index) ? s_Scripts[index] : nullptr; }
const char* Script_GetFullName(int32_t index) { return Script_Exists(index) ? s_Scripts[index]->m_name : "<undefined>"; }

int32_t Script_FindByName(const char* name) {
  for (int32_t i = s_Count - 1; i >= 0; --i)
    if (s_Scripts[i] && name && strcmp(s_Scripts[i]->m_name, name) == 0) return i;
  return -1;
}

// Running a script comes with the interpreter's run loops.
bool Script_RunByIndex(int32_t, CInstance*, CInstance*, int32_t, RValue*, RValue*) { return false; }
