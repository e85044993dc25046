// The built-in variable registry: a fixed table of 500 records and a name map.
//
// Invariants: records at and above the count are all zero; the name map's keys are the
// list's static texts, never the records' copies; ids never change between start-up
// and shutdown; a row is bound at most once per start-up.
#include "value/builtin_vars.h"

#include <cstring>

#include "platform/assert.h"
#include "platform/hash_map.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/builtin_var_list.h"
#include "value/variables.h"

namespace {

using NameMap = CRobinHoodMap<const char*, int32_t, StringKeyTraits>;

// Indexed by variable id. Each record owns its name, a memory-manager copy that must be freed
// before the record is overwritten.
BuiltinVariableRecord s_Records[kBuiltinVarCapacity];
// Both the number of rows in use and the id the next registered row receives.
int32_t s_Count = 0;
int32_t s_FirstGlobal = 0;
NameMap* s_Map = nullptr;
// Runs parallel to s_Records, so that a second binding of the same row can be caught and rows
// still on their placeholders can be found.
bool s_Bound[kBuiltinVarCapacity] = {};

// A row of the list: its name, whether it can be written and, for an alias, the row it copies.
struct RowSpec {
  const char* name;
  bool canSet;
  const char* aliasOf;
};

// Stringizes the name and ends in the comma the lists leave out: RW(x) becomes {"x", true,
// nullptr}, and ALIAS(background_colour, background_color) becomes {"background_colour", true,
// "background_color"},.
#define ROW_RW(name) {#name, true, nullptr},
#define ROW_RO(name) {#name, false, nullptr},
#define ROW_ALIAS(name, other) {#name, true, #other},
const RowSpec kInstanceRows[] = {BUILTIN_INSTANCE_VARS(ROW_RW, ROW_RO, ROW_ALIAS)};
const RowSpec kGlobalRows[] = {BUILTIN_GLOBAL_VARS(ROW_RW, ROW_RO, ROW_ALIAS) BUILTIN_PLATFORM_VARS(ROW_RW, ROW_RO, ROW_ALIAS)};
#undef ROW_RW
#undef ROW_RO
#undef ROW_ALIAS

bool Unbound(CInstance*, int32_t, RValue* result) {
  RValue_SetUndefined(result);
  return true;
}
// A reserved writable row needs a non-null setter, because canSet is derived from it; this
// placeholder makes canSet right before the owner binds.
bool UnboundSet(CInstance*, int32_t, RValue*) { return true; }

template <int N>
void Reserve(const RowSpec (&rows)[N]) {
  for (const RowSpec& row : rows) BuiltinVar_Register(row.name, Unbound, row.canSet ? UnboundSet : nullptr);
}

void BindId(int32_t id, const BuiltinVarRow& row) {
  // The id is tested first, so a name missing from the list (-1) never indexes the arrays.
  RUNNER_ASSERT(id >= 0 && !s_Bound[id] && (row.setter != nullptr) == s_Records[id].canSet);
  if (id < 0) return;
  BuiltinVariableRecord& record = s_Records[id];
  record.getter = row.getter;
  record.setter = row.setter;
  record.canSet = row.setter != nullptr;
  s_Bound[id] = true;
}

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
  // The key is the caller's pointer, not the record's copy, so a name passed here must outlive the
  // map; the list's string literals do.
  s_Map->Insert(name, s_Count);
  ++s_Count;
  VariableNames_BuiltinsChanged();
}

void BuiltinVar_RegisterInstanceVars() { Reserve(kInstanceRows); }

void BuiltinVar_RegisterGlobalVars() {
  // Taken before any global row is reserved, while the count still equals the number of instance
  // rows; the instance rows must therefore be registered first.
  s_FirstGlobal = s_Count;
  Reserve(kGlobalRows);
}

void BuiltinVar_Bind(const BuiltinVarRow& row) {
  BindId(BuiltinVar_Find(row.name), row);
  // Binding background_color also binds background_colour here, so an owner never binds an alias
  // itself; doing so would trip the bound-once assert.
  for (const RowSpec& alias : kGlobalRows)
    if (alias.aliasOf && strcmp(alias.aliasOf, row.name) == 0) BindId(BuiltinVar_Find(alias.name), row);
}

bool BuiltinVar_AllBound() {
  for (int32_t id = 0; id < s_Count; ++id)
    if (!s_Bound[id]) return false;
  // An empty table counts as not bound, so the answer is false before start-up.
  return s_Count > 0;
}

void BuiltinVar_Init() {
  delete s_Map;
  s_Map = new NameMap(128);
  // Covers the whole capacity, not just the rows in use, and must finish before registration
  // starts filling rows from id 0 again.
  for (BuiltinVariableRecord& record : s_Records) {
    MemoryManager::Free(record.name);
    record = BuiltinVariableRecord{};
  }
  for (bool& bound : s_Bound) bound = false;
  s_Count = 0;
  VariableNames_BuiltinsChanged();
  BuiltinVar_RegisterInstanceVars();
  BuiltinVar_RegisterGlobalVars();
}

void BuiltinVar_Shutdown() {
  for (BuiltinVariableRecord& record : s_Records) {
    MemoryManager::Free(record.name);
    record = BuiltinVariableRecord{};
  }
  for (bool& bound : s_Bound) bound = false;
  s_Count = 0;
  VariableNames_BuiltinsChanged();
  VariableSetFlags_Free();
}

int32_t BuiltinVar_Find(const char* name) { return name ? BuiltinVar_FindHashed(name, NameMap::HashOf(name)) : -1; }

int32_t BuiltinVar_FindHashed(const char* name, int32_t hash) {
  NameMap::Element* found = s_Map ? s_Map->FindHashed(name, hash) : nullptr;
  return found ? found->value : -1;
}

// The text belongs to the record, so the pointer is good only until the next BuiltinVar_Init or
// BuiltinVar_Shutdown.
const char* BuiltinVar_GetName(int32_t id) {
  return id >= 0 && id < s_Count ? s_Records[id].name : "<unknown built-in variable>";
}

int32_t BuiltinVar_Count() { return s_Count; }
int32_t BuiltinVar_FirstGlobalIndex() { return s_FirstGlobal; }
const BuiltinVariableRecord* BuiltinVar_Get(int32_t id) { return id >= 0 && id < s_Count ? &s_Records[id] : nullptr; }
