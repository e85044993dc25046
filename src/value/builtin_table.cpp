// The built-in function table and the lookup of callables by name.
#include "value/builtin_table.h"
#include "value/late_binding.h"

#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/hash_map.h"
#include "platform/memory.h"
#include "value/variables.h"

// Holds the built-in functions in one growing array, where a record's position is its function id,
// and resolves names to ids across scripts, extension functions and built-ins. Registration
// appends records and enters their names in a hash map whose keys point into those records.
// Scripts, extensions and late binding are reached through installed function pointers, and a
// lookup treats a source that is not installed as having no match. Registration order fixes the
// ids, so rows must keep their order.
BuiltinTable g_BuiltinTable;

namespace {

constexpr int32_t kGrowth = 500;

// Names to the first record of each (a load resolves every function name of the game through
// it); the keys are the records' names, so the map is made again when the records move.
using NameMap = CRobinHoodMap<const char*, int32_t, StringKeyTraits>;
NameMap* s_ByName = nullptr;

void IndexName(int32_t k) {
  // The first record of a name wins. A later duplicate still gets its own id but is not found by
  // name.
  if (!s_ByName->Find(g_BuiltinTable.records[k].name)) s_ByName->Insert(g_BuiltinTable.records[k].name, k);
}

// The interpreter's helpers that change its state by design (BUILTIN_PLAIN).
bool ChangesRunState(const char* name) {
  static const char* const kNames[] = {"@@try_hook@@", "@@try_unhook@@", "@@finish_catch@@", "@@finish_finally@@",
                                       "@@array_set_owner@@"};
  // All the listed names start with '@', so this spares other names the comparisons.
  if (name[0] != '@') return false;
  for (const char* n : kNames)
    if (strcmp(name, n) == 0) return true;
  return false;
}

// A row's flags, which follow from its name and routine alone.
int32_t FlagsFor(const char* name, BuiltinRoutine routine) {
  // A missing routine is tested first, so such a row is special whatever its name.
  if (!routine || strcmp(name, BUILTIN_THROW_NAME) == 0) return BUILTIN_SPECIAL;
  return ChangesRunState(name) ? 0 : BUILTIN_PLAIN;
}

}  // namespace

void BuiltinTable_Add(const char* name, BuiltinRoutine routine, int32_t argCount, bool) {
  size_t length = name ? strlen(name) : 0;
  if (!name || length >= (size_t)BUILTIN_NAME_SIZE) {
    g_pDebugConsole->Output("Built-in name too long: %s\n", name ? name : "");
    return;
  }
  BuiltinTable& t = g_BuiltinTable;
  // The first add makes room for 500 records and a map sized for 1000; the 501st makes it 1000 and
  // 2000. The old map's keys may dangle once the block moves, so it is not searched again before
  // it is rebuilt from the records.
  if (t.count == t.capacity) {
    t.capacity += kGrowth;
    t.records = (BuiltinRecord*)MemoryManager::Realloc(t.records, sizeof(BuiltinRecord) * (uint64_t)t.capacity,
                                                       "Files/Code/Code_Function", __LINE__);
    memset(t.records + t.count, 0, sizeof(BuiltinRecord) * (size_t)(t.capacity - t.count));
    delete s_ByName;
    s_ByName = new NameMap(2 * t.capacity);
    for (int32_t k = 0; k < t.count; ++k) IndexName(k);
  }
  BuiltinRecord& r = t.records[t.count++];
  // The length check above leaves room for the closing zero, at most 127 + 1 bytes.
  memcpy(r.name, name, length + 1);
  r.routine = routine;
  r.argCount = argCount;
  r.flags = FlagsFor(name, routine);
  IndexName(t.count - 1);
}

void BuiltinTable_AddRows(const BuiltinRow* rows, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    BuiltinTable_Add(rows[i].name, rows[i].routine, rows[i].argCount);
  }
}

void Builtin_AnswerMinusOne(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Release(&result);
  RValue_SetReal(&result, -1);
}
void Builtin_AnswerZero(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Release(&result);
  RValue_SetReal(&result, 0);
}
void Builtin_DoNothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

void Builtin_CallPadded(BuiltinRoutine routine, int32_t declared, RValue& result, CInstance* self, CInstance* other,
                        int32_t argc, RValue* args) {
  // For 3 declared and 1 given, the routine sees the value and two undefined ones. The copies die
  // with the vector on return, so a routine must not keep pointers to them. Builtin_Call gets here
  // only when argc is below declared, so a declared count of -1 never sizes the vector.
  std::vector<RValue> padded((size_t)declared);  // the given values stay the caller's
  for (int32_t i = 0; i < declared; ++i) {
    if (i < argc) padded[(size_t)i] = args[i];
    else RValue_SetUndefined(&padded[(size_t)i]);
  }
  routine(result, self, other, argc, padded.data());
}

// Changes the first record of that name in place, the same one the name map finds, so its id,
// argument count and the map stay valid. An unknown name changes nothing.
void BuiltinTable_Replace(const char* name, BuiltinRoutine routine) {
  for (int32_t i = 0; i < g_BuiltinTable.count; ++i) {
    if (strcmp(g_BuiltinTable.records[i].name, name) == 0) {
      g_BuiltinTable.records[i].routine = routine;
      // The flags depend on the routine too: replacing a null one moves the row out of the special
      // case.
      g_BuiltinTable.records[i].flags = FlagsFor(name, routine);
      return;
    }
  }
}

void BuiltinTable_Get(int32_t id, BuiltinRecord** record, BuiltinRoutine* routine, int32_t* argCount) {
  BuiltinRecord* r = BuiltinTable_Record(id);
  // The outputs keep their old values for an unknown id, so callers set defaults beforehand. Each
  // output pointer may be null.
  if (!r) return;
  if (record) *record = r;
  if (routine) *routine = r->routine;
  if (argCount) *argCount = r->argCount;
}

int32_t BuiltinTable_Count() { return g_BuiltinTable.count; }
uint32_t BuiltinTable_Generation() { return g_BuiltinTable.generation; }

void BuiltinTable_Free() {
  MemoryManager::Free(g_BuiltinTable.records);
  g_BuiltinTable.records = nullptr;
  g_BuiltinTable.count = 0;
  g_BuiltinTable.capacity = 0;
  // Record pointers and ids taken earlier are now stale, and a holder can tell by comparing
  // generations. The installed sources stay in place.
  ++g_BuiltinTable.generation;
  delete s_ByName;
  s_ByName = nullptr;
}

namespace {

int32_t (*s_ScriptByName)(const char*) = nullptr;
int32_t (*s_ExtensionByName)(const char*) = nullptr;
int32_t (*s_ExtensionArgCount)(int32_t) = nullptr;
bool (*s_LateBinder)(const char*, int32_t*) = nullptr;
ExtensionCallRoutine s_ExtensionCall = nullptr;

}  // namespace

void FunctionId_SetScriptSource(int32_t (*indexByName)(const char* name)) { s_ScriptByName = indexByName; }

void FunctionId_SetExtensionSource(int32_t (*indexByName)(const char* name), int32_t (*argCount)(int32_t index),
                                   ExtensionCallRoutine call) {
  s_ExtensionByName = indexByName;
  s_ExtensionArgCount = argCount;
  s_ExtensionCall = call;
}

bool FunctionId_CallExtension(int32_t index, int32_t argc, RValue* args, RValue* result) {
  return s_ExtensionCall && s_ExtensionCall(index, argc, args, result);
}

bool FunctionId_ScriptSourceInstalled() { return s_ScriptByName; }
// All three are required, since an id found by name must also be countable and callable.
bool FunctionId_ExtensionSourceInstalled() { return s_ExtensionByName && s_ExtensionArgCount && s_ExtensionCall; }

void FunctionId_SetLateBinder(bool (*bind)(const char* name, int32_t* id)) { s_LateBinder = bind; }

bool FunctionId_LateBinderInstalled() { return s_LateBinder; }

// The binder runs only when one is installed and the name is not null; otherwise id is left
// untouched.
bool FunctionId_BindLate(const char* name, int32_t* id) { return s_LateBinder && name && s_LateBinder(name, id); }

bool FunctionId_FromName(const char* name, int32_t* id) {
  *id = -1;
  if (!name || !*name) return false;
  // The order of the three searches decides which function a shared name means: a script hides an
  // extension function, and both hide a built-in. Script index 7 becomes id 100007 and extension
  // index 2 becomes 500002.
  int32_t script = s_ScriptByName ? s_ScriptByName(name) : -1;
  if (script >= 0) {
    *id = script + FUNCID_SCRIPT_BASE;
    return true;
  }
  int32_t extension = s_ExtensionByName ? s_ExtensionByName(name) : -1;
  if (extension >= 0) {
    *id = extension + FUNCID_EXTENSION_BASE;
    return true;
  }
  // There is no map before the first registration or after the table is freed, and then no
  // built-in is found.
  const int32_t* k = s_ByName ? s_ByName->FindValue(name) : nullptr;
  *id = k ? *k : -1;
  return k != nullptr;
}

int32_t FunctionId_ArgCount(int32_t id) {
  // The highest range is tested first, because extension ids also lie above the script base. A
  // script answers -1, as does an extension without a source, while -100 marks an id that names no
  // built-in.
  if (id >= FUNCID_EXTENSION_BASE) return s_ExtensionArgCount ? s_ExtensionArgCount(id - FUNCID_EXTENSION_BASE) : -1;
  if (id >= FUNCID_SCRIPT_BASE) return -1;
  if (id < 0 || id >= g_BuiltinTable.count) return -100;
  return g_BuiltinTable.records[id].argCount;
}
