// Variable names and ids, the owner stack, the set flags of named variables and the global
// variables.
//
// Id space: 0..499 built-in variables (registry index); 100000 + i named variable i
// (instance, global and static share one numbering) for i below 899994; 1000000 + i a name
// the compiled code marked built-in that the runner does not know (i its variable-table
// index, -6 for every entry whose index field is -6); 10100000 is "arguments" under the
// object semantics; 2^27 + (i - 899994) named variable i from 899994 on: only a running
// game names that many (struct members, JSON keys), and no id a word of bytecode holds
// reaches that range. Every other id is invalid.
// Names are private copies, one per name: a named entry and its map key share it.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "value/builtin_call.h"
#include "value/rvalue.h"

class KXObjectBase;

constexpr int32_t VARID_NAMED_BASE = 100000;
constexpr int32_t VARID_UNKNOWN_BUILTIN_BASE = 1000000;
constexpr int32_t VARID_BUILTIN_LIMIT = 500;
// Named ids end below the lowest id an unknown built-in takes.
constexpr int32_t VARID_NAMED_NARROW_COUNT = VARID_UNKNOWN_BUILTIN_BASE - 6 - VARID_NAMED_BASE;
constexpr int32_t VARID_NAMED_WIDE_BASE = 1 << 27;
// The most names one run can hold: every id stays an int32.
constexpr int32_t VARID_NAMED_LIMIT = INT32_MAX - VARID_NAMED_WIDE_BASE + VARID_NAMED_NARROW_COUNT;

// The id of named variable index (0 up to VARID_NAMED_LIMIT), and back: -1 for an id of no
// named variable.
inline int32_t VariableId_OfNamed(int32_t index) {
  if (index < VARID_NAMED_NARROW_COUNT) return VARID_NAMED_BASE + index;
  return VARID_NAMED_WIDE_BASE + (index - VARID_NAMED_NARROW_COUNT);
}
inline int32_t VariableId_NamedIndex(int32_t id) {
  if (id >= VARID_NAMED_BASE && id < VARID_NAMED_BASE + VARID_NAMED_NARROW_COUNT) return id - VARID_NAMED_BASE;
  return id >= VARID_NAMED_WIDE_BASE ? id - VARID_NAMED_WIDE_BASE + VARID_NAMED_NARROW_COUNT : -1;
}

// Instance kinds of the variable table.
constexpr int32_t VARKIND_INSTANCE = -1;
constexpr int32_t VARKIND_GLOBAL = -5;
constexpr int32_t VARKIND_BUILTIN = -6;
constexpr int32_t VARKIND_LOCAL = -7;
constexpr int32_t VARKIND_STATIC = -16;

// MurmurHash3 (x86, 32-bit) of the bytes, seed 0, top bit cleared.
int32_t String_Hash(const char* text);
struct StringKeyTraits {
  static int32_t Hash(const char* key) { return String_Hash(key); }
  // Keys are mostly short names: their first bytes are compared here, cheaper than a call.
  static bool Equal(const char* a, const char* b) {
    for (int32_t i = 0; i < 8; ++i, ++a, ++b)
      if (*a != *b || !*a) return *a == *b;
    return strcmp(a, b) == 0;
  }
};

// The object holding the global variables, and the head of the global scope chain.
extern KXObjectBase* GlobalObject;
extern KXObjectBase* GlobalScopeObject;

void VariableNames_Init(int32_t globalCount, int32_t instanceCount);
// One variable-table entry; answers its id, negative when the entry cannot be named.
int32_t VariableNames_Register(const char* name, int32_t instanceKind, int32_t index);
void VariableNames_Free();
// Instance variables of the game's variable table (2 when it gives none).
int32_t VariableNames_InstanceCount();
// Global variables the game declares (the variable table's global count).
int32_t VariableNames_GlobalCount();
// The table of named variables (id 100000 + index): its length and one entry's name, null
// for an empty entry.
int32_t VariableNames_NamedCount();
const char* VariableNames_NameAt(int32_t index);
// Whether the bytecode of the loaded game is version 14 or older (old name list).
void VariableNames_SetOldFormat(bool on);
// Makes room for `count` more names, so that adding that many grows neither the name table
// nor its map on the way (ids are given as without it).
void VariableNames_Reserve(int32_t count);

// Changes whenever a name may have taken another id (a new table, a name registered again):
// what keeps ids found earlier checks it.
uint32_t VariableNames_Generation();
// Starts a new generation: the built-in variables, whose ids a name takes first, changed.
void VariableNames_BuiltinsChanged();

int32_t VariableId_Lookup(const char* name);
int32_t VariableId_Find(KXObjectBase* object, const char* name);
int32_t VariableId_FindOrAdd(KXObjectBase* object, const char* name);
// A caller with many names hashes each once (name not null), brings its table entry near a
// few names ahead, then finds or adds it by that hash, the same as VariableId_FindOrAdd.
int32_t VariableId_Hash(const char* name);
void VariableId_Prefetch(int32_t hash);
int32_t VariableId_FindOrAddHashed(const char* name, int32_t hash);
// Both ids a name can have, found by one hash: a built-in variable's index and a named
// variable's id (they differ when a game names a member like a built-in), each -1 when none.
struct VariableIds {
  int32_t builtin;
  int32_t named;
};
VariableIds VariableId_FindBoth(const char* name);
// The same, but a name that is not a built-in's gets a named id (as by VariableId_FindOrAdd).
VariableIds VariableId_FindOrAddBoth(const char* name);
const char* VariableId_GetName(void* ignored, int32_t id);
int32_t VariableId_FindByKind(const char* name, int32_t kind);
int32_t VariableId_FindOrAppend(const char* name);
int32_t VariableId_FindOld(const char* name);

// The owners of the values being written, innermost on top; inline, as every built-in call
// and every stored reference touches it.
struct OwnerStackState {
  KXObjectBase** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
extern OwnerStackState g_OwnerStack;
void OwnerStack_Grow();
inline void OwnerStack_Push(KXObjectBase* object) {
  if (g_OwnerStack.count == g_OwnerStack.capacity) OwnerStack_Grow();
  g_OwnerStack.items[g_OwnerStack.count++] = object;
}
inline int32_t OwnerStack_Pop(int32_t n) {
  g_OwnerStack.count = n >= g_OwnerStack.count ? 0 : g_OwnerStack.count - n;
  return g_OwnerStack.count;
}
// The owners pushed so far, and the pop of all pushed since the height was read.
inline int32_t OwnerStack_Height() { return g_OwnerStack.count; }
inline void OwnerStack_PopTo(int32_t height) { g_OwnerStack.count = height; }
// The innermost holder; none for the holders of a running built-in's caller (a store the
// built-in makes without naming its holder is its own, as into its result).
inline KXObjectBase* OwnerStack_Top() {
  return g_OwnerStack.count > g_BuiltinCall->owners ? g_OwnerStack.items[g_OwnerStack.count - 1] : nullptr;
}
// Pushes an owner for its lifetime: a runtime error thrown past it (and caught by a script)
// must not leave the owner on the stack.
struct OwnerStackScope {
  explicit OwnerStackScope(KXObjectBase* object) { OwnerStack_Push(object); }
  ~OwnerStackScope() { OwnerStack_Pop(1); }
  OwnerStackScope(const OwnerStackScope&) = delete;
  OwnerStackScope& operator=(const OwnerStackScope&) = delete;
};

void VariableSetFlags_Init();
void VariableSetFlags_Free();
void VariableSetFlag_Set(int32_t id);
bool VariableSetFlag_Get(int32_t id);
// The whole table, as saved games keep it: its length and entries by index.
int32_t VariableSetFlags_Length();
bool VariableSetFlags_GetAt(int32_t i);
// Resizes to length entries (new entries clear); 0 frees the table.
void VariableSetFlags_Resize(int32_t length);
void VariableSetFlags_SetAt(int32_t i, bool set);

// Writes value into object's cell through the element write, with object on the owner
// stack; a cell that was unset becomes enumerable, configurable and writable.
void Variable_WriteCell(KXObjectBase* object, RValue* cell, RValue* value, int32_t index);

// What the global reads and writes take from the script language, installed at start-up:
// a function object for a function id (a script or built-in), an accessor's getter and setter.
struct GlobalVarHooks {
  void (*functionObject)(int32_t functionId, RValue* out) = nullptr;
  void (*accessorGet)(KXObjectBase* self, RValue* out, const RValue* accessor) = nullptr;
  void (*accessorSet)(KXObjectBase* self, const RValue* value, const RValue* accessor) = nullptr;
};
void GlobalVar_SetHooks(const GlobalVarHooks& hooks);
const GlobalVarHooks& GlobalVar_Hooks();

// An unset global whose name is a script's or a built-in's reads as its function object.
bool GlobalVar_Get(int32_t id, int32_t index, RValue* out, bool makeArray, bool grow);
void GlobalVar_Set(int32_t id, int32_t index, RValue* value);
// An accessor found on the chain is read through its getter and written through its setter.
bool GlobalScope_Get(int32_t id, int32_t index, RValue* out);
void GlobalScope_Set(int32_t id, int32_t index, RValue* value);
bool GlobalScope_Delete(int32_t id, int32_t index);
