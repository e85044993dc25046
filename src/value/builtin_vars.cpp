// The built-in variable registry: a fixed table of 500 records and a name map.
//
// Invariants: records at and above the count are all zero; the name map's keys are the
// registrars' static texts, never the records' copies; ids never change between start-up
// and shutdown.
#include "value/builtin_vars.h"

#include <cstring>

#include "platform/hash_map.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "services/os_builtins.h"
#include "value/builtin_var_list.h"
#include "value/variables.h"
#include "vm/strings.h"

namespace {

using NameMap = CRobinHoodMap<const char*, int32_t, StringKeyTraits>;

BuiltinVariableRecord s_Records[kBuiltinVarCapacity];
int32_t s_Count = 0;
int32_t s_FirstGlobal = 0;
NameMap* s_Map = nullptr;

}  // namespace

void BuiltinVar_Register(const char* name, BuiltinGetter getter, BuiltinSetter setter) {
  if (s_Count == kBuiltinVarCapacity) {
    ShowMessage("INTERNAL ERROR: Adding too many variables");
    return;
  }
  BuiltinVariableRecord& record = s_Records[s_Count];
  MemoryManager::Free(record.name);
  record.name = String_Duplicate(name);
  record.getter = getter;
  record.setter = setter;
  record.canSet = setter != nullptr;
  if (!s_Map) s_Map = new NameMap(128);
  s_Map->Insert(name, s_Count);
  ++s_Count;
}

#define BUILTIN_REGISTER_RW(name) BuiltinVar_Register(#name, GV_##name, SV_##name);
#define BUILTIN_REGISTER_RO(name) BuiltinVar_Register(#name, GV_##name, nullptr);
#define BUILTIN_REGISTER_ALIAS(name, other) BuiltinVar_Register(#name, GV_##other, SV_##other);

void BuiltinVar_RegisterInstanceVars() {
  BUILTIN_INSTANCE_VARS(BUILTIN_REGISTER_RW, BUILTIN_REGISTER_RO, BUILTIN_REGISTER_ALIAS)
}

void BuiltinVar_RegisterGlobalVars() {
  s_FirstGlobal = s_Count;
  BUILTIN_GLOBAL_VARS(BUILTIN_REGISTER_RW, BUILTIN_REGISTER_RO, BUILTIN_REGISTER_ALIAS)
  OS_AddBuiltinVariables();
}

void BuiltinVar_Init() {
  delete s_Map;
  s_Map = new NameMap(128);
  for (BuiltinVariableRecord& record : s_Records) {
    MemoryManager::Free(record.name);
    record = BuiltinVariableRecord{};
  }
  s_Count = 0;
  BuiltinVar_RegisterInstanceVars();
  BuiltinVar_RegisterGlobalVars();
}

void BuiltinVar_Shutdown() {
  for (BuiltinVariableRecord& record : s_Records) {
    MemoryManager::Free(record.name);
    record = BuiltinVariableRecord{};
  }
  s_Count = 0;
  VariableSetFlags_Free();
}

int32_t BuiltinVar_Find(const char* name) {
  if (!name || !s_Map) return -1;
  int32_t* index = s_Map->FindValue(name);
  return index ? *index : -1;
}

const char* BuiltinVar_GetName(int32_t id) {
  return id >= 0 && id < s_Count ? s_Records[id].name : "<unknown built-in variable>";
}

int32_t BuiltinVar_Count() { return s_Count; }
int32_t BuiltinVar_FirstGlobalIndex() { return s_FirstGlobal; }
const BuiltinVariableRecord* BuiltinVar_Get(int32_t id) { return id >= 0 && id < s_Count ? &s_Records[id] : nullptr; }
