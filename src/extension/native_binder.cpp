// The native function table, the library look-up with its file-name patterns, and the four
// entry points a library's "RegisterCallbacks" function receives.
#include "extension/native_binder.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/strings.h"

namespace {

// The tag handed to the memory manager with each allocation this table makes.
constexpr const char* kTag = "Files/Extension/Extension_Native.cpp";
constexpr int32_t kTableGrowth = 5;
constexpr const char* kRegisterCallbacks = "RegisterCallbacks";

// Tried in order with the library name cut at its last '.'.
constexpr const char* kNamePatterns[] = {
    "%s.so",       "lib%s.so",          "%s_linux.so",           "lib%s_linux.so",
    "%s_arm.so",   "lib%s_arm.so",      "lib%s_linux_arm.so",    "%s_armeabi-v7a.so",
    "lib%s_armeabi-v7a.so", "lib%s_linux_armeabi-v7a.so",
};

// Entries are separate allocations reached through an array of pointers, so growing the array
// moves only the pointers: an entry handed out by NativeExtension_Get keeps its address until
// NativeExtension_FreeAll. Slots from count up to capacity are null or hold a record kept for
// reuse.
struct NativeTable {
  NativeFunction** entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
NativeTable s_Native;

// A null matches nothing, not even another null.
bool SameText(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// The bundle's copy when there is one, else the name as given; a full path stays as given.
char* ChoosePath(const char* name) {
  // Only a relative name is tried in the bundle. Either way the answer is a fresh copy that the
  // caller frees or hands on.
  if (name[0] != '/') {
    char bundle[kLoadSavePathSize];
    if (LoadSave_BundlePath(bundle, sizeof bundle, name) == 0 && LoadSave_PathExists(bundle))
      return String_Duplicate(bundle);
  }
  return String_Duplicate(name);
}

// The search stops at the newest entry of the path, even when its handle was cleared by a free.
// The null answer then makes NativeExtension_LoadLibrary open the path again.
void* LastHandleOf(const char* path) {
  for (int32_t i = s_Native.count - 1; i >= 0; --i)
    if (SameText(s_Native.entries[i]->libraryPath, path)) return s_Native.entries[i]->handle;
  return nullptr;
}

// Writes the index only on a match, so the caller's -1 survives a miss.
NativeFunction* FindEntry(const char* path, const char* function, int32_t* index) {
  for (int32_t i = s_Native.count - 1; i >= 0; --i) {
    NativeFunction* e = s_Native.entries[i];
    if (SameText(e->libraryPath, path) && SameText(e->functionName, function)) {
      *index = i;
      return e;
    }
  }
  return nullptr;
}

// A slot at the end of the table, not yet counted: a failed symbol look-up leaves it for the
// next definition.
NativeFunction* NextSlot() {
  // The capacity goes 0, 5, 10 and so on, and the array is moved only when it is full.
  if (s_Native.count == s_Native.capacity) {
    int32_t capacity = s_Native.capacity + kTableGrowth;
    s_Native.entries = (NativeFunction**)MemoryManager::Realloc(s_Native.entries, sizeof(NativeFunction*) * (uint64_t)capacity,
                                                                kTag, __LINE__);
    // The new tail must be null: the test below and NativeExtension_FreeAll both take a non-null
    // pointer for an allocated record.
    for (int32_t i = s_Native.capacity; i < capacity; ++i) s_Native.entries[i] = nullptr;
    s_Native.capacity = capacity;
  }
  // A reference into the array, so that a new record is stored in the table as well as returned.
  NativeFunction*& slot = s_Native.entries[s_Native.count];
  if (!slot) slot = (NativeFunction*)MemoryManager::Alloc(sizeof(NativeFunction), kTag, __LINE__, true);
  MemoryManager::Free(slot->libraryPath);
  MemoryManager::Free(slot->functionName);
  memset(slot, 0, sizeof *slot);
  return slot;
}

// What a library's "RegisterCallbacks" receives; each may be called from any thread.
extern "C" void Callback_PostEvent(int32_t mapId, int32_t eventKind) { PostAsyncEvent(mapId, eventKind); }

// The variable arguments come in triples of key, real and text, and count is the number of
// triples: a count of 2 means six further arguments.
extern "C" int32_t Callback_CreateMap(int32_t count, ...) {
  std::vector<DsMapPair> pairs;
  va_list args;
  va_start(args, count);
  for (int32_t i = 0; i < count; ++i) {
    DsMapPair pair;
    // All three values are read before the key is tested, since skipping one would shift every
    // later read. The real must be passed as a double, because va_arg converts nothing.
    pair.key = va_arg(args, const char*);
    pair.number = va_arg(args, double);
    pair.text = va_arg(args, const char*);
    // A triple with a null key is dropped, so the map can start with fewer pairs than count.
    if (pair.key) pairs.push_back(pair);
  }
  va_end(args);
  return DsMap_CreateFromPairs((int32_t)pairs.size(), pairs.data());
}

extern "C" bool Callback_AddReal(int32_t mapId, const char* key, double number) {
  return DsMap_AddRealLocked(mapId, key, number);
}

extern "C" bool Callback_AddString(int32_t mapId, const char* key, const char* text) {
  return DsMap_AddStringLocked(mapId, key, text);
}

// The order of the four pointers is the contract with the library: post event, create map, add
// real, add string. They travel as untyped pointers, so a changed order would go unnoticed by the
// compiler.
void HandOverCallbacks(void* symbol) {
  using Register = void (*)(void*, void*, void*, void*);
  reinterpret_cast<Register>(symbol)((void*)Callback_PostEvent, (void*)Callback_CreateMap, (void*)Callback_AddReal,
                                     (void*)Callback_AddString);
}

// Loads name, else each pattern over the name cut at its last '.'; the handle and its path.
void* LoadWithPatterns(const char* library, char** path) {
  void* handle = NativeExtension_LoadLibrary(library, path);
  if (handle) return handle;
  // "tools.dll" gives the base "tools" and the tries "tools.so", "libtools.so" and so on;
  // "tools.v2.dll" gives "tools.v2". A name without a dot gets no second try.
  const char* dot = strrchr(library, '.');
  if (!dot) return nullptr;
  std::string base(library, (size_t)(dot - library));
  for (const char* pattern : kNamePatterns) {
    std::string name = pattern;
    // Plain text replacement rather than formatting, so a percent sign in the library name does no
    // harm. Every pattern must contain "%s", or find would give no valid position.
    name.replace(name.find("%s"), 2, base);
    handle = NativeExtension_LoadLibrary(name.c_str(), path);
    if (handle) return handle;
  }
  return nullptr;
}

}  // namespace

void* NativeExtension_LoadLibrary(const char* name, char** path) {
  *path = nullptr;
  if (!name || !*name) return nullptr;
  char* chosen = ChoosePath(name);
  // dlopen counts its openings, while NativeExtension_Free closes a path once per call, so a
  // handle that is still open is reused instead of opened again.
  void* handle = LastHandleOf(chosen);
  // Lazy binding resolves functions at their first call, so an undefined function inside the
  // library need not fail the load here.
  if (!handle) handle = dlopen(chosen, RTLD_LAZY);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    g_pReleaseConsole->Output("error trying to load %s - %s\n", chosen, why ? why : "");
    MemoryManager::Free(chosen);
    return nullptr;
  }
  *path = chosen;
  return handle;
}

int32_t NativeExtension_Define(const char* library, const char* function, int32_t callType, int32_t argCount,
                               const int32_t* stringFlags, bool stringResult) {
  // The upper bound protects the fixed stringFlags array of the entry.
  if (!library || !function || argCount < 0 || argCount > NATIVE_MAX_ARGS) return -1;
  // Four arguments may mix text and reals; with five, a single text flag refuses the definition.
  if (argCount > NATIVE_MAX_TEXT_ARGS)
    for (int32_t i = 0; i < argCount; ++i)
      if (stringFlags[i]) return -1;
  char* path = nullptr;
  void* handle = LoadWithPatterns(library, &path);
  if (!handle) return -1;
  int32_t index = -1;
  // Defining the same path and function again updates the entry in place, so the index a caller
  // already holds stays good.
  NativeFunction* entry = FindEntry(path, function, &index);
  if (entry) {
    // The library may have been freed and opened anew: the symbol is the new image's.
    if (entry->handle != handle) {
      void* symbol = dlsym(handle, function);
      if (!symbol) {
        MemoryManager::Free(path);
        return -1;
      }
      entry->handle = handle;
      entry->symbol = symbol;
    }
    // The entry has its own copy of the path, so the one from the load is released.
    MemoryManager::Free(path);
  } else {
    // The symbol is resolved before a slot is taken, so a failure adds no entry.
    void* symbol = dlsym(handle, function);
    if (!symbol) {
      MemoryManager::Free(path);
      return -1;
    }
    entry = NextSlot();
    // The entry takes over the path; it is not copied again.
    entry->libraryPath = path;
    entry->handle = handle;
    entry->functionName = String_Duplicate(function);
    entry->symbol = symbol;
    index = s_Native.count++;
  }
  entry->callType = callType;
  entry->argCount = argCount;
  for (int32_t i = 0; i < argCount; ++i) entry->stringFlags[i] = stringFlags[i] ? 1 : 0;
  entry->stringResult = stringResult ? 1 : 0;
  // A substring test, so a decorated name that contains the word also counts. The library's
  // function runs at once, during the definition, and again at each redefinition, which gives a
  // reopened library its callbacks.
  if (strstr(function, kRegisterCallbacks)) HandOverCallbacks(entry->symbol);
  return index;
}

// The text must equal the stored path, which is the one ChoosePath picked and not always the name
// given to the definition.
void NativeExtension_Free(const char* libraryPath) {
  if (!libraryPath) return;
  bool closed = false;
  for (int32_t i = 0; i < s_Native.count; ++i) {
    NativeFunction* e = s_Native.entries[i];
    if (!e->handle || !SameText(e->libraryPath, libraryPath)) continue;
    // All entries of a path share the library, so it is closed for the first one found and the
    // handle is cleared in the rest.
    if (!closed) dlclose(e->handle);
    closed = true;
    e->handle = nullptr;
  }
}

int32_t NativeExtension_Count() { return s_Native.count; }

const NativeFunction* NativeExtension_Get(int32_t index) {
  return index >= 0 && index < s_Native.count ? s_Native.entries[index] : nullptr;
}

void NativeExtension_FreeAll() {
  // Closing comes first because it compares the path strings freed below. Later entries of a path
  // already closed have a null handle and are passed over.
  for (int32_t i = 0; i < s_Native.count; ++i) NativeExtension_Free(s_Native.entries[i]->libraryPath);
  // Runs to the capacity, not the count, to reach records in slots that were never counted.
  for (int32_t i = 0; i < s_Native.capacity; ++i) {
    if (!s_Native.entries[i]) continue;
    MemoryManager::Free(s_Native.entries[i]->libraryPath);
    MemoryManager::Free(s_Native.entries[i]->functionName);
    MemoryManager::Free(s_Native.entries[i]);
  }
  MemoryManager::Free(s_Native.entries);
  s_Native = NativeTable();
}
