// Variable names and ids, owner stack, set flags and global variables.
#include "value/variables.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/text_store.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/builtin_vars.h"
#include "value/error.h"
#include "value/gc.h"
#include "value/object.h"

KXObjectBase* GlobalObject = nullptr;
KXObjectBase* GlobalScopeObject = nullptr;

namespace {

const char* const kTag = "Files/Code/Code_Variable";
const char* const kUnknownVariable = "<unknown variable>";
constexpr int32_t kNameGrowth = 8;
constexpr int32_t kSetFlagsInitial = 10000;
constexpr int32_t kSetFlagsGrowth = 1000;
constexpr int32_t kArgumentsIndex = 10000000;

using NameMap = CRobinHoodMap<const char*, int32_t, StringKeyTraits>;

// The entries point into s_Texts.
struct NameArray {
  const char** names = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;      // one more than the highest used index
  int32_t firstFree = 0;  // every entry below it holds a name (entries are never emptied one by one)
};

NameArray s_Names;
NameArray s_OldNames;  // bytecode version 14 and older: names in order of first appearance
bool s_OldFormat = false;
NameMap* s_Map = nullptr;
uint32_t s_Generation = 0;
// Every name text of the module, copied once: a named entry shares its text with its map key.
TextStore s_Texts;

struct {
  uint8_t* bytes = nullptr;
  int32_t length = 0;
} s_SetFlags;

void NameArray_Free(NameArray& a) {
  MemoryManager::Free(a.names);
  a = NameArray{};
}

void NameArray_Reserve(NameArray& a, int32_t capacity) {
  if (capacity <= a.capacity) return;
  a.names = (const char**)MemoryManager::Realloc(a.names, sizeof(char*) * (uint64_t)capacity, kTag, __LINE__);
  memset(a.names + a.capacity, 0, sizeof(char*) * (uint64_t)(capacity - a.capacity));
  a.capacity = capacity;
}

// A full array grows by half again (at least the growth step), so that appending n names
// copies O(n) entries.
void NameArray_Grow(NameArray& a) {
  int64_t grown = (int64_t)a.capacity + std::max<int64_t>(kNameGrowth, a.capacity / 2);
  NameArray_Reserve(a, (int32_t)std::min<int64_t>(grown, INT32_MAX));
}

// text is the store's: an entry it replaces stays there, as the key of its map entry.
void NameArray_Store(NameArray& a, int32_t index, const char* text) {
  a.names[index] = text;
  if (a.count < index + 1) a.count = index + 1;
}

void Map_Free() {
  delete s_Map;
  s_Map = nullptr;
}

NameMap& Map() {
  if (!s_Map) s_Map = new NameMap(128);
  return *s_Map;
}

// An existing name gets the new id; a new one is entered with a copy. Answers the map's copy.
const char* Map_Insert(const char* name, int32_t id) {
  if (NameMap::Element* existing = Map().Find(name)) {
    if (existing->value != id) ++s_Generation;
    existing->value = id;
    return existing->key;
  }
  const char* key = TextStore_Add(&s_Texts, name);
  Map().Insert(key, id);
  return key;
}

// The named id of name by its hash (NameMap::HashOf); -1 for none.
int32_t NamedIdHashed(const char* name, int32_t hash) {
  NameMap::Element* named = s_Map ? s_Map->FindHashed(name, hash) : nullptr;
  return named ? named->value : -1;
}

int32_t Map_Find(const char* name) { return name ? NamedIdHashed(name, NameMap::HashOf(name)) : -1; }

int32_t OldList_Find(const char* name) {
  for (int32_t i = 0; i < s_OldNames.count; ++i)
    if (s_OldNames.names[i] && strcmp(s_OldNames.names[i], name) == 0) return i + VARID_NAMED_BASE;
  return -1;
}

// A named variable of the game's table must have an id that a word of bytecode can hold.
bool NamedIndexValid(int32_t index) { return index >= 0 && index < VARID_NAMED_NARROW_COUNT; }

int32_t RegisterNamed(const char* name, int32_t index) {
  if (index == kArgumentsIndex) {  // entered in the map alone
    Map_Insert(name, index + VARID_NAMED_BASE);
    return index + VARID_NAMED_BASE;
  }
  if (!NamedIndexValid(index)) return -1;
  const char* key = Map_Insert(name, index + VARID_NAMED_BASE);
  if (index < s_Names.capacity) NameArray_Store(s_Names, index, key);
  return index + VARID_NAMED_BASE;
}

int32_t RegisterBuiltinReference(const char* name, int32_t index) {
  int32_t id = Map_Find(name);
  if (id >= 0) return id;
  int32_t builtin = BuiltinVar_Find(name);
  if (builtin >= 0) return builtin;
  const char* key = Map_Insert(name, index + VARID_UNKNOWN_BUILTIN_BASE);
  if (index >= 0 && index < s_Names.capacity) NameArray_Store(s_Names, index, key);
  return index + VARID_UNKNOWN_BUILTIN_BASE;
}

}  // namespace

int32_t String_Hash(const char* text) {
  const uint8_t* data = (const uint8_t*)text;
  // Short names are measured here, cheaper than a call.
  size_t len = 0;
  while (len < 8 && text[len]) ++len;
  if (len == 8) len += strlen(text + 8);
  const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
  uint32_t h = 0;
  size_t blocks = len / 4;
  for (size_t i = 0; i < blocks; ++i) {
    uint32_t k;
    memcpy(&k, data + i * 4, 4);
    k *= c1;
    k = (k << 15) | (k >> 17);
    k *= c2;
    h ^= k;
    h = (h << 13) | (h >> 19);
    h = h * 5 + 0xe6546b64;
  }
  const uint8_t* tail = data + blocks * 4;
  uint32_t k = 0;
  switch (len & 3) {
    case 3:
      k ^= (uint32_t)tail[2] << 16;
      [[fallthrough]];
    case 2:
      k ^= (uint32_t)tail[1] << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = (k << 15) | (k >> 17);
      k *= c2;
      h ^= k;
  }
  h ^= (uint32_t)len;
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return (int32_t)(h & 0x7FFFFFFF);
}

static int32_t s_InstanceVariableCount = 0;
static int32_t s_GlobalVariableCount = 0;

int32_t VariableNames_InstanceCount() { return s_InstanceVariableCount > 0 ? s_InstanceVariableCount : 2; }
int32_t VariableNames_GlobalCount() { return s_GlobalVariableCount; }

int32_t VariableNames_NamedCount() { return s_OldFormat ? s_OldNames.count : s_Names.count; }

const char* VariableNames_NameAt(int32_t index) {
  const NameArray& names = s_OldFormat ? s_OldNames : s_Names;
  return index >= 0 && index < names.count ? names.names[index] : nullptr;
}

void VariableNames_Init(int32_t globalCount, int32_t instanceCount) {
  VariableNames_Free();
  s_GlobalVariableCount = globalCount > 0 ? globalCount : 0;
  s_InstanceVariableCount = instanceCount;
  if (instanceCount > 0) NameArray_Reserve(s_Names, instanceCount);
  s_Map = new NameMap(128);
}

// The counts go with the names: a later game or test starts from the state before any Init.
void VariableNames_Free() {
  ++s_Generation;
  NameArray_Free(s_Names);
  NameArray_Free(s_OldNames);
  Map_Free();
  TextStore_Free(&s_Texts);
  s_GlobalVariableCount = s_InstanceVariableCount = 0;
}

void VariableNames_SetOldFormat(bool on) { s_OldFormat = on; }

uint32_t VariableNames_Generation() { return s_Generation; }

void VariableNames_BuiltinsChanged() { ++s_Generation; }

void VariableNames_Reserve(int32_t count) {
  if (count <= 0) return;
  Map().Reserve(Map().Count() + count);
  int64_t names = (int64_t)s_Names.count + count;
  if (names > s_Names.capacity) NameArray_Reserve(s_Names, (int32_t)std::min<int64_t>(names, INT32_MAX));
}

int32_t VariableNames_Register(const char* name, int32_t instanceKind, int32_t index) {
  if (!name) return -1;
  switch (instanceKind) {
    case VARKIND_INSTANCE:
    case VARKIND_GLOBAL:
    case VARKIND_STATIC:
      return RegisterNamed(name, index);
    case VARKIND_BUILTIN:
      return RegisterBuiltinReference(name, index);
    default:
      return index + VARID_NAMED_BASE;
  }
}

int32_t VariableId_Lookup(const char* name) { return Map_Find(name); }
int32_t VariableId_Find(KXObjectBase*, const char* name) { return Map_Find(name); }

int32_t VariableId_FindOrAdd(KXObjectBase*, const char* name) {
  if (!name) return -1;
  return VariableId_FindOrAddHashed(name, NameMap::HashOf(name));
}

// The hash serves both the search and the entry.
int32_t VariableId_FindOrAddHashed(const char* name, int32_t hash) {
  NameMap::Element* found = Map().FindHashed(name, hash);
  if (found && found->value >= 0) return found->value;
  // The first free entry, searched from where the last search ended: names are only ever
  // added, so each entry is passed over once and a run of new names costs linear time.
  int32_t index = s_Names.firstFree;
  while (index < s_Names.count && s_Names.names[index]) ++index;
  s_Names.firstFree = index;
  if (index >= VARID_NAMED_LIMIT) {
    VM_Error("Too many variable names: a game can hold %d", VARID_NAMED_LIMIT);
    return -1;
  }
  if (index == s_Names.count && s_Names.count == s_Names.capacity) NameArray_Grow(s_Names);
  const char* key = found ? found->key : TextStore_Add(&s_Texts, name);
  NameArray_Store(s_Names, index, key);
  int32_t id = VariableId_OfNamed(index);
  if (found) found->value = id;
  else Map().InsertHashed(key, id, hash);
  return id;
}

namespace {

// The last name found by both ids. A game that tests a member and then reads or writes it names
// it twice running, most often by a short name. Kept only with a named id: that and the
// built-in index stay for the names' generation, whereas a name without one may get one at any
// time.
struct {
  char text[16];
  uint32_t generation;
  VariableIds ids;
} s_Last = {{}, 0, {-1, -1}};

bool IsLastName(const char* name) {
  for (size_t i = 0; i < sizeof s_Last.text; ++i) {
    if (name[i] != s_Last.text[i]) return false;
    if (!name[i]) return s_Last.ids.named >= 0 && s_Last.generation == s_Generation;
  }
  return false;
}

VariableIds KeepLastName(const char* name, VariableIds ids) {
  s_Last.ids.named = -1;
  if (ids.named < 0) return ids;
  for (size_t i = 0; i < sizeof s_Last.text; ++i) {
    if (!(s_Last.text[i] = name[i])) {
      s_Last.generation = s_Generation;
      s_Last.ids = ids;
      break;
    }
  }
  return ids;
}

// Out of line, so that a name found in the memo costs no more than the test.
[[gnu::noinline]] VariableIds FindBothHashed(const char* name, bool add) {
  int32_t hash = NameMap::HashOf(name);
  int32_t builtin = BuiltinVar_FindHashed(name, hash);
  bool adds = add && builtin < 0;
  return KeepLastName(name, {builtin, adds ? VariableId_FindOrAddHashed(name, hash) : NamedIdHashed(name, hash)});
}

}  // namespace

VariableIds VariableId_FindBoth(const char* name) {
  if (!name) return {-1, -1};
  return IsLastName(name) ? s_Last.ids : FindBothHashed(name, false);
}

VariableIds VariableId_FindOrAddBoth(const char* name) {
  if (!name) return {-1, -1};
  return IsLastName(name) ? s_Last.ids : FindBothHashed(name, true);
}

int32_t VariableId_Hash(const char* name) { return NameMap::HashOf(name); }

void VariableId_Prefetch(int32_t hash) {
  if (s_Map) s_Map->PrefetchHashed(hash);
}

const char* VariableId_GetName(void*, int32_t id) {
  if (id < 0) return kUnknownVariable;
  if (id < VARID_NAMED_BASE) return BuiltinVar_GetName(id);
  if (s_OldFormat) {
    int32_t i = id - VARID_NAMED_BASE;
    return i < s_OldNames.count && s_OldNames.names[i] ? s_OldNames.names[i] : kUnknownVariable;
  }
  int32_t i = VariableId_NamedIndex(id);
  if (i >= 0 && i < s_Names.count) return s_Names.names[i];
  if (s_Map) {
    NameMap::Element* e = s_Map->Elements();
    for (int32_t k = 0; k < s_Map->Capacity(); ++k)
      if (e[k].hash > 0 && e[k].value == id) return e[k].key;
  }
  return kUnknownVariable;
}

int32_t VariableId_FindByKind(const char* name, int32_t kind) {
  int32_t builtin = BuiltinVar_Find(name);
  if (builtin >= 0) return builtin;
  if (kind == 0 || kind == 1 || kind == 4) return Map_Find(name);
  return -1;
}

int32_t VariableId_FindOrAppend(const char* name) {
  int32_t builtin = BuiltinVar_Find(name);
  if (builtin >= 0) return builtin;
  int32_t id = OldList_Find(name);
  if (id >= 0) return id;
  if (s_OldNames.count == s_OldNames.capacity) NameArray_Grow(s_OldNames);
  NameArray_Store(s_OldNames, s_OldNames.count, TextStore_Add(&s_Texts, name));
  return s_OldNames.count - 1 + VARID_NAMED_BASE;
}

int32_t VariableId_FindOld(const char* name) { return OldList_Find(name); }

OwnerStackState g_OwnerStack;

void OwnerStack_Grow() {
  g_OwnerStack.capacity = g_OwnerStack.capacity ? g_OwnerStack.capacity * 2 : 1;
  g_OwnerStack.items = (KXObjectBase**)MemoryManager::Realloc(
      g_OwnerStack.items, sizeof(KXObjectBase*) * (uint64_t)g_OwnerStack.capacity, kTag, __LINE__);
}

void VariableSetFlags_Init() {
  MemoryManager::Free(s_SetFlags.bytes);
  s_SetFlags.bytes = (uint8_t*)MemoryManager::Alloc(kSetFlagsInitial, kTag, __LINE__, true);
  s_SetFlags.length = kSetFlagsInitial;
}

void VariableSetFlags_Free() {
  MemoryManager::Free(s_SetFlags.bytes);
  s_SetFlags.bytes = nullptr;
  s_SetFlags.length = 0;
}

void VariableSetFlag_Set(int32_t id) {
  if (id < VARID_NAMED_BASE) return;
  int32_t i = id - VARID_NAMED_BASE;
  if (i >= s_SetFlags.length) {
    int32_t length = s_SetFlags.length;
    while (length <= i) length += kSetFlagsGrowth;
    s_SetFlags.bytes = (uint8_t*)MemoryManager::Realloc(s_SetFlags.bytes, (uint64_t)length, kTag, __LINE__);
    memset(s_SetFlags.bytes + s_SetFlags.length, 0, (size_t)(length - s_SetFlags.length));
    s_SetFlags.length = length;
  }
  s_SetFlags.bytes[i] = 1;
}

bool VariableSetFlag_Get(int32_t id) {
  if (id < VARID_NAMED_BASE || id - VARID_NAMED_BASE >= s_SetFlags.length) return false;
  return s_SetFlags.bytes[id - VARID_NAMED_BASE] == 1;
}

int32_t VariableSetFlags_Length() { return s_SetFlags.length; }

bool VariableSetFlags_GetAt(int32_t i) { return i >= 0 && i < s_SetFlags.length && s_SetFlags.bytes[i] == 1; }

void VariableSetFlags_Resize(int32_t length) {
  if (length <= 0) {
    VariableSetFlags_Free();
    return;
  }
  s_SetFlags.bytes = (uint8_t*)MemoryManager::Realloc(s_SetFlags.bytes, (uint64_t)length, kTag, __LINE__);
  if (length > s_SetFlags.length) memset(s_SetFlags.bytes + s_SetFlags.length, 0, (size_t)(length - s_SetFlags.length));
  s_SetFlags.length = length;
}

void VariableSetFlags_SetAt(int32_t i, bool set) {
  if (i >= 0 && i < s_SetFlags.length) s_SetFlags.bytes[i] = set ? 1 : 0;
}

namespace {

GlobalVarHooks s_GlobalHooks;

bool HasVariables(const KXObjectBase* object) { return object && object->m_slotCount != 0; }

// An unset read of a global named like a script or a built-in gives its function object.
bool FunctionObjectFor(int32_t id, RValue* out) {
  if (RValue_Kind(out) != VALUE_UNSET || !s_GlobalHooks.functionObject) return false;
  int32_t functionId = -1;
  if (!FunctionId_FromName(VariableId_GetName(nullptr, id), &functionId)) return false;
  if (functionId >= FUNCID_EXTENSION_BASE) return false;  // extension functions have no function object
  s_GlobalHooks.functionObject(functionId, out);
  return true;
}

bool IsAccessorHolder(const RValue* v) {
  return v->kind == VALUE_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_ACCESSOR;
}

}  // namespace

void GlobalVar_SetHooks(const GlobalVarHooks& hooks) { s_GlobalHooks = hooks; }
const GlobalVarHooks& GlobalVar_Hooks() { return s_GlobalHooks; }

void Variable_WriteCell(KXObjectBase* object, RValue* cell, RValue* value, int32_t index) {
  uint32_t flags = RValue_Kind(cell) == VALUE_UNSET ? (RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE) : cell->flags;
  {
    OwnerStackScope owner(object);
    RValue_WriteElement(cell, value, object, index);
  }
  cell->flags = flags;
}

bool GlobalVar_Get(int32_t id, int32_t index, RValue* out, bool makeArray, bool grow) {
  if (!HasVariables(GlobalObject)) return false;
  RValue* cell = KXObjectBase_GetCell(GlobalObject, id);
  if (!cell) return false;
  if (makeArray && RValue_Kind(cell) != VALUE_ARRAY) {
    RValue_Release(cell);
    RValue_SetArray(cell, RefArray_New());
    GC_WriteBarrier(GlobalObject, cell->arr);
  }
  g_CurrentHolder = GlobalObject;
  bool ok = RValue_ReadElement(out, cell, GlobalObject, index, makeArray, grow);
  g_CurrentHolder = nullptr;
  return FunctionObjectFor(id, out) || ok;
}

void GlobalVar_Set(int32_t id, int32_t index, RValue* value) {
  if (!HasVariables(GlobalObject)) return;
  RValue* cell = KXObjectBase_GetCell(GlobalObject, id);
  if (cell) Variable_WriteCell(GlobalObject, cell, value, index);
}

bool GlobalScope_Get(int32_t id, int32_t index, RValue* out) {
  RValue_SetUnset(out);
  bool answer = false;
  for (KXObjectBase* o = GlobalScopeObject; o; o = o->m_secondLink) {
    if (!HasVariables(o)) continue;
    RValue* cell = KXObjectBase_GetCell(o, id);
    if (!cell) continue;
    answer = RValue_ReadElement(out, cell, o, index, false, false);
    if (RValue_Kind(out) == VALUE_UNSET) continue;
    if (!IsAccessorHolder(out) || !s_GlobalHooks.accessorGet) return true;
    RValue accessor = *out;  // the holder stays reachable through the cell
    RValue_SetUnset(out);
    s_GlobalHooks.accessorGet(o, out, &accessor);
    if (RValue_Kind(out) != VALUE_UNSET) return true;
    break;
  }
  return FunctionObjectFor(id, out) || answer;
}

void GlobalScope_Set(int32_t id, int32_t index, RValue* value) {
  KXObjectBase* head = GlobalScopeObject;
  for (KXObjectBase* o = head; o; o = o->m_secondLink) {
    if (!HasVariables(o)) continue;
    RValue* cell = KXObjectBase_GetCell(o, id);
    if (!cell || RValue_Kind(cell) == VALUE_UNSET) continue;
    if (IsAccessorHolder(cell) && s_GlobalHooks.accessorSet) {
      RValue accessor = *cell;
      s_GlobalHooks.accessorSet(o, value, &accessor);
    } else {
      Variable_WriteCell(o, cell, value, index);
    }
    return;
  }
  if (!HasVariables(head)) return;
  RValue* cell = KXObjectBase_GetCell(head, id);
  if (cell) Variable_WriteCell(head, cell, value, index);
}

bool GlobalScope_Delete(int32_t id, int32_t index) {
  for (KXObjectBase* o = GlobalScopeObject; o; o = o->m_secondLink) {
    if (!HasVariables(o)) continue;
    RValue* cell = KXObjectBase_GetCell(o, id);
    if (!cell) continue;
    RValue read;
    RValue_SetUnset(&read);
    RValue_ReadElement(&read, cell, o, index, false, false);
    bool present = RValue_Kind(&read) != VALUE_UNSET;
    uint32_t flags = read.flags;
    RValue_Release(&read);
    if (!present) continue;
    if (!(flags & RVFLAG_CONFIGURABLE)) return false;
    RValue unset;
    RValue_SetUnset(&unset);
    OwnerStackScope owner(o);
    RValue_WriteElement(cell, &unset, o, index);
    return true;
  }
  return true;
}
