// The extension records, the EXTN chunk reader, the preparation that binds every function
// and the per-id tables, the calls by id, and the init and final passes.
#include "extension/extension.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "extension/native_binder.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "platform/hash_map.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "platform/strings.h"
#include "runner/extension_hooks.h"
#include "runner/game_file.h"
#include "value/builtin_table.h"
#include "value/constants.h"
#include "value/variables.h"
#include "vm/error.h"
#include "vm/script.h"

namespace {

constexpr const char* kTag = "Files/Extension/Extension.cpp";
constexpr const char* kSkippedPackage = "RuvoGames";
constexpr int32_t kRandomNameRange = 999;
constexpr size_t kMessageSize = 1024;

// The old string is freed before the new text is copied, so text must not point into the field
// being replaced.
void SetText(char** field, const char* text) {
  MemoryManager::Free(*field);
  *field = String_Duplicate(text);
}

// A null on either side never matches, not even another null, so unnamed records are not found by
// name.
bool SameText(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// The package table and the per-id tables (made by Extension_Prepare).
struct ExtensionState {
  int32_t packageCount = 0;
  CExtensionPackage** packages = nullptr;
  int32_t highestId = -1;
  // bound, kind and functions run in parallel, indexed by function id, with highestId + 1 entries;
  // bound holds the index the native binder returned.
  int32_t* bound = nullptr;
  int32_t* kind = nullptr;
  CExtensionFunction** functions = nullptr;
  // Function names to ids, the first in package, file and function order; made at the first
  // look-up after the packages change (a load resolves every function name through it).
  CRobinHoodMap<const char*, int32_t, StringKeyTraits>* byName = nullptr;
};
ExtensionState s_Ext;

// The map is built from names and ids in the package records, so it has to go whenever those are
// deleted or replaced; the next Extension_FindFunction rebuilds it.
void ForgetNames() {
  delete s_Ext.byName;
  s_Ext.byName = nullptr;
}

constexpr int32_t kKindNative = 0;
constexpr int32_t kKindNone = -1;

void FreeIdTables() {
  MemoryManager::Free(s_Ext.bound);
  MemoryManager::Free(s_Ext.kind);
  MemoryManager::Free(s_Ext.functions);
  s_Ext.bound = s_Ext.kind = nullptr;
  s_Ext.functions = nullptr;
  s_Ext.highestId = -1;
}

// The name test matters because the skipped package stays in the table between Extension_Load and
// Extension_Prepare. A package with a null name counts as live.
bool Live(const CExtensionPackage* p) { return p && !SameText(p->m_name, kSkippedPackage); }

}  // namespace

// ------------------------------------------------------------------ records

template <typename T>
void ExtensionArray<T>::Resize(int32_t n) {
  // Only one of the two loops does work in a call. Shrinking from 5 to 3 deletes records 3 and 4
  // and keeps capacity at 5; growing back to 5 then makes two default records without
  // reallocating.
  if (n < 0) n = 0;
  for (int32_t i = n; i < count; ++i) {
    delete items[i];
    items[i] = nullptr;
  }
  if (n > capacity) {
    items = (T**)MemoryManager::Realloc(items, sizeof(T*) * (uint64_t)n, kTag, __LINE__);
    capacity = n;
  }
  for (int32_t i = count; i < n; ++i) items[i] = new T();
  count = n;
  if (n == 0) {
    MemoryManager::Free(items);
    items = nullptr;
    capacity = 0;
  }
}

template <typename T>
void ExtensionArray<T>::CopyFrom(const ExtensionArray& other) {
  // Emptying first drops the old records, so other has to be a different array. The copy is deep:
  // each record goes through its own copy constructor.
  Resize(0);
  if (other.count == 0) return;
  items = (T**)MemoryManager::Alloc(sizeof(T*) * (uint64_t)other.count, kTag, __LINE__, true);
  capacity = count = other.count;
  for (int32_t i = 0; i < count; ++i) items[i] = new T(*other.items[i]);
}

CExtensionConstant::CExtensionConstant(const CExtensionConstant& other)
    : m_name(String_Duplicate(other.m_name)), m_value(String_Duplicate(other.m_value)) {}
CExtensionConstant::~CExtensionConstant() {
  MemoryManager::Free(m_name);
  MemoryManager::Free(m_value);
}
void CExtensionConstant::SetName(const char* text) { SetText(&m_name, text); }
void CExtensionConstant::SetValue(const char* text) { SetText(&m_value, text); }

CExtensionFunction::CExtensionFunction() {
  // The array has no initial value of its own, and Extension_Prepare reads all 16 kinds whatever
  // the argument count, so unused positions must hold a valid kind.
  for (int32_t& k : m_argKinds) k = EXTENSION_KIND_REAL;
}
// Texts are duplicated, but m_package is copied as a plain pointer: the copy still refers to the
// original's package unless Extension_Prepare later walks the copy.
CExtensionFunction::CExtensionFunction(const CExtensionFunction& other)
    : m_name(String_Duplicate(other.m_name)),
      m_externalName(String_Duplicate(other.m_externalName)),
      m_kind(other.m_kind),
      m_id(other.m_id),
      m_argCount(other.m_argCount),
      m_returnKind(other.m_returnKind),
      m_extraText(String_Duplicate(other.m_extraText)),
      m_package(other.m_package) {
  memcpy(m_argKinds, other.m_argKinds, sizeof m_argKinds);
}
CExtensionFunction::~CExtensionFunction() {
  MemoryManager::Free(m_name);
  MemoryManager::Free(m_externalName);
  MemoryManager::Free(m_extraText);
}
int32_t CExtensionFunction::GetArgKind(int32_t n) const {
  return n >= 0 && n < EXTENSION_MAX_ARGS ? m_argKinds[n] : EXTENSION_KIND_REAL;
}
void CExtensionFunction::SetArgKind(int32_t n, int32_t kind) {
  if (n >= 0 && n < EXTENSION_MAX_ARGS) m_argKinds[n] = kind;
}

CExtensionFile::CExtensionFile(const CExtensionFile& other)
    : m_fileName(String_Duplicate(other.m_fileName)),
      m_kind(other.m_kind),
      m_initName(String_Duplicate(other.m_initName)),
      m_finalName(String_Duplicate(other.m_finalName)) {
  m_functions.CopyFrom(other.m_functions);
  m_constants.CopyFrom(other.m_constants);
}
CExtensionFile::~CExtensionFile() {
  MemoryManager::Free(m_fileName);
  MemoryManager::Free(m_initName);
  MemoryManager::Free(m_finalName);
}

namespace {

// The first record of the array that matches.
template <typename T, typename Match>
T* FirstOf(const ExtensionArray<T>& a, Match match) {
  for (int32_t i = 0; i < a.count; ++i)
    if (match(*a.items[i])) return a.items[i];
  return nullptr;
}

// The first answer of a file's look-up over the files in order.
template <typename T, typename Find>
T* FirstInFiles(const ExtensionArray<CExtensionFile>& files, Find find) {
  for (int32_t i = 0; i < files.count; ++i)
    if (T* found = find(*files.items[i])) return found;
  return nullptr;
}

}  // namespace

CExtensionFunction* CExtensionFile::FindFunction(const char* name) const {
  return FirstOf(m_functions, [&](const CExtensionFunction& f) { return SameText(f.m_name, name); });
}
CExtensionFunction* CExtensionFile::FindFunctionById(int32_t id) const {
  return FirstOf(m_functions, [&](const CExtensionFunction& f) { return f.m_id == id; });
}

CExtensionPackage::CExtensionPackage() {
  char name[16];
  // The prefix, at most ten digits and the terminator make 15 characters, so 16 hold any 32-bit
  // draw. Building a package this way advances the generator; copying one does not.
  snprintf(name, sizeof name, "temp%u", Random_Int(kRandomNameRange));
  m_name = String_Duplicate(name);
}
CExtensionPackage::CExtensionPackage(const CExtensionPackage& other)
    : m_secondText(String_Duplicate(other.m_secondText)),
      m_name(String_Duplicate(other.m_name)),
      m_thirdText(String_Duplicate(other.m_thirdText)) {
  m_files.CopyFrom(other.m_files);
}
CExtensionPackage::~CExtensionPackage() {
  MemoryManager::Free(m_secondText);
  MemoryManager::Free(m_name);
  MemoryManager::Free(m_thirdText);
}
CExtensionFunction* CExtensionPackage::FindFunction(const char* name) const {
  return FirstInFiles<CExtensionFunction>(m_files, [&](const CExtensionFile& f) { return f.FindFunction(name); });
}
CExtensionFunction* CExtensionPackage::FindFunctionById(int32_t id) const {
  return FirstInFiles<CExtensionFunction>(m_files, [&](const CExtensionFile& f) { return f.FindFunctionById(id); });
}

// The member functions are defined in this .cpp, so a record type used in an ExtensionArray
// elsewhere needs its instantiation here. It must have a default constructor for Resize and a copy
// constructor for CopyFrom.
template struct ExtensionArray<CExtensionConstant>;
template struct ExtensionArray<CExtensionFunction>;
template struct ExtensionArray<CExtensionFile>;

// ------------------------------------------------------------------ the package table

int32_t Extension_PackageCount() { return s_Ext.packageCount; }

CExtensionPackage* Extension_GetPackage(int32_t index) {
  return index >= 0 && index < s_Ext.packageCount ? s_Ext.packages[index] : nullptr;
}

void Extension_FreeAll() {
  for (int32_t i = 0; i < s_Ext.packageCount; ++i) delete s_Ext.packages[i];
  MemoryManager::Free(s_Ext.packages);
  s_Ext.packages = nullptr;
  s_Ext.packageCount = 0;
  FreeIdTables();
  ForgetNames();
}

// ------------------------------------------------------------------ the EXTN chunk

namespace {

// A walk over records at image offsets: every word and every string is read through the
// image cursor, every count is checked against the chunk; the first failure names what was wrong.
struct ChunkWalk {
  uint32_t chunkLength;

  // A record of n words at an image offset; 0 names none and fails too.
  bool Words(uint32_t at, uint32_t n, const char* what, GameDataCursor* c) {
    *c = GameDataCursor_Image(at);
    // The size is computed in 64 bits so that a large n cannot wrap: 0x40000000 words would come
    // out as 0 bytes in 32 bits.
    if (at == 0 || !GameDataCursor_Fits(*c, at, 4 * (uint64_t)n))
      return GameFile_Fail("extension %s at %u lies outside the file", what, at);
    return true;
  }
  bool Count(uint32_t n, const char* what) {
    // An entry is a four-byte word, so a 100-byte chunk can list at most 25. The limit also keeps
    // the later casts to int32_t positive, since chunkLength / 4 stays below 2^30.
    if (n > chunkLength / 4) return GameFile_Fail("extension %s count %u is larger than the chunk", what, n);
    return true;
  }
  bool Text(GameDataCursor* c, char** field) {
    const char* text = nullptr;
    if (!GameDataCursor_String(c, &text)) return false;
    SetText(field, text);
    return true;
  }

  bool Function(uint32_t at, CExtensionFunction* f) {
    constexpr uint32_t kFixedWords = 6;  // name, id, kind, return kind, external name, argument count
    GameDataCursor c, list;
    uint32_t id, argc;
    // Words checks that all six fixed words fit before the cursor reads any of them, which is why
    // the U32 and I32 reads below carry no check of their own.
    if (!Words(at, kFixedWords, "function", &c) || !Text(&c, &f->m_name)) return false;
    GameDataCursor_U32(&c, &id);
    // The test is unsigned and comes before the cast, so a stored -1, read as 4294967295, is
    // refused rather than becoming a negative table index.
    if (id > (uint32_t)EXTENSION_MAX_ID)
      return GameFile_Fail("extension function id %u is above %d", id, EXTENSION_MAX_ID);
    f->m_id = (int32_t)id;
    GameDataCursor_I32(&c, &f->m_kind);
    GameDataCursor_I32(&c, &f->m_returnKind);
    if (!Text(&c, &f->m_externalName)) return false;
    GameDataCursor_U32(&c, &argc);
    if (!Count(argc, "argument") || !Words(c.at, argc, "argument list", &list)) return false;
    f->m_argCount = (int32_t)argc;
    for (uint32_t k = 0; k < argc && k < (uint32_t)EXTENSION_MAX_ARGS; ++k) {
      int32_t kind;
      GameDataCursor_I32(&list, &kind);
      f->SetArgKind((int32_t)k, kind);
    }
    return true;
  }

  bool File(uint32_t at, CExtensionFile* file) {
    constexpr uint32_t kFixedWords = 5;  // three names, kind, function count
    GameDataCursor c, list;
    uint32_t n;
    if (!Words(at, kFixedWords, "file", &c)) return false;
    // The final name is stored before the init name; swapping the last two reads would exchange
    // the two passes' functions without raising an error.
    if (!Text(&c, &file->m_fileName) || !Text(&c, &file->m_finalName) || !Text(&c, &file->m_initName)) return false;
    GameDataCursor_I32(&c, &file->m_kind);
    GameDataCursor_U32(&c, &n);
    if (!Count(n, "function") || !Words(c.at, n, "function list", &list)) return false;
    file->m_functions.Resize((int32_t)n);
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t function;
      GameDataCursor_U32(&list, &function);
      if (!Function(function, file->m_functions.items[k])) return false;
    }
    return true;
  }

  bool Package(uint32_t at, CExtensionPackage* p) {
    constexpr uint32_t kFixedWords = 4;  // three names, file count
    GameDataCursor c, list;
    uint32_t n;
    if (!Words(at, kFixedWords, "package", &c)) return false;
    if (!Text(&c, &p->m_name) || !Text(&c, &p->m_secondText) || !Text(&c, &p->m_thirdText)) return false;
    GameDataCursor_U32(&c, &n);
    if (!Count(n, "file") || !Words(c.at, n, "file list", &list)) return false;
    p->m_files.Resize((int32_t)n);
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t file;
      GameDataCursor_U32(&list, &file);
      // An offset of 0 leaves the default record, without names or functions, in its position. A
      // function offset of 0 is not skipped that way: Words refuses it.
      if (file != 0 && !File(file, p->m_files.items[k])) return false;
    }
    return true;
  }
};

}  // namespace

bool Extension_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  Extension_FreeAll();
  GameDataTable table;
  if (!GameData_OpenTable(body, length, "EXTN", &table)) return false;
  const uint32_t count = table.count;
  // The slots must start as nulls, because empty entries and a load that stops early leave theirs
  // unwritten. A count of 0 still gets room for one pointer.
  s_Ext.packages = (CExtensionPackage**)MemoryManager::Alloc(sizeof(CExtensionPackage*) * (uint64_t)(count ? count : 1),
                                                             kTag, __LINE__, true);
  s_Ext.packageCount = (int32_t)count;
  ChunkWalk walk{length};
  return GameData_ForEachEntry(table, GameDataCursor_Image(0), [&walk](uint32_t i, GameDataCursor entry) {
    if (entry.at == 0) return true;
    // The table owns the package before it is filled, and packageCount is already set, so
    // Extension_FreeAll also reaches the packages of a load that failed midway.
    s_Ext.packages[i] = new CExtensionPackage();
    return walk.Package(entry.at, s_Ext.packages[i]);
  });
}

// ------------------------------------------------------------------ preparation and calls

bool Extension_Prepare() {
  // Two walks are needed. The first drops the skipped package, passes the constants on and finds
  // the highest id; only then can the tables be sized for the second, which binds the functions.
  FreeIdTables();
  ForgetNames();
  int32_t highest = 0;
  for (int32_t i = 0; i < s_Ext.packageCount; ++i) {
    CExtensionPackage* p = s_Ext.packages[i];
    if (!p) continue;
    if (!Live(p)) {
      delete p;
      s_Ext.packages[i] = nullptr;
      continue;
    }
    for (int32_t f = 0; f < p->m_files.count; ++f) {
      const CExtensionFile* file = p->m_files.items[f];
      for (int32_t c = 0; c < file->m_constants.count; ++c)
        if (file->m_constants.items[c]->m_name) Constant_ParseEntry(file->m_constants.items[c]->m_name);
      for (int32_t k = 0; k < file->m_functions.count; ++k)
        if (file->m_functions.items[k]->m_id > highest) highest = file->m_functions.items[k]->m_id;
    }
  }
  // highest starts at 0, so there is at least one entry. Ids 3 and 7 give 8 entries, with 0 to 2
  // and 4 to 6 left unbound; with no functions, the single entry keeps kind -1 and Extension_Call
  // returns false for id 0.
  size_t entries = (size_t)highest + 1;
  s_Ext.highestId = highest;
  s_Ext.bound = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * entries, kTag, __LINE__, false);
  s_Ext.kind = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * entries, kTag, __LINE__, false);
  s_Ext.functions = (CExtensionFunction**)MemoryManager::Alloc(sizeof(CExtensionFunction*) * entries, kTag, __LINE__, true);
  for (size_t i = 0; i < entries; ++i) s_Ext.bound[i] = -1, s_Ext.kind[i] = kKindNone;
  for (int32_t i = 0; i < s_Ext.packageCount; ++i) {
    CExtensionPackage* p = s_Ext.packages[i];
    if (!p) continue;
    for (int32_t fi = 0; fi < p->m_files.count; ++fi) {
      const CExtensionFile* file = p->m_files.items[fi];
      for (int32_t k = 0; k < file->m_functions.count; ++k) {
        CExtensionFunction* f = file->m_functions.items[k];
        f->m_package = p;
        // When two records share an id, the later one in walk order takes the entry in all three
        // tables, whereas FindFunctionById returns the first.
        s_Ext.functions[f->m_id] = f;
        int32_t flags[EXTENSION_MAX_ARGS];
        for (int32_t a = 0; a < EXTENSION_MAX_ARGS; ++a) flags[a] = f->GetArgKind(a) == EXTENSION_KIND_STRING;
        int32_t callType = f->m_kind == EXTENSION_CALL_KIND_CDECL ? 0 : 1;
        s_Ext.bound[f->m_id] = NativeExtension_Define(file->m_fileName, f->m_externalName, callType, f->m_argCount, flags,
                                                      f->m_returnKind == EXTENSION_KIND_STRING);
        // Set whatever index the binder returned: kind says that a function has this id, not that
        // binding it succeeded.
        s_Ext.kind[f->m_id] = kKindNative;
      }
    }
  }
  return true;
}

bool Extension_Call(int32_t id, int32_t argc, RValue* args, RValue* result) {
  // The range test has to come first: before Extension_Prepare highestId is -1, so no id passes
  // and the null kind table is not read.
  if (id < 0 || id > s_Ext.highestId || s_Ext.kind[id] != kKindNative) return false;
  // True means the id has a function, not that native code ran: on a wrong argument count, for
  // example, the thunk sets the result to 0.0 and returns.
  ExtensionThunk_Call(s_Ext.bound[id], argc, args, result);
  return true;
}

bool NativeExtension_Call(int32_t id, int32_t argc, RValue* args, RValue* result) {
  // An id below the base turns negative and Extension_Call rejects it; the base plus 5 calls
  // function 5.
  return Extension_Call(id - FUNCID_EXTENSION_BASE, argc, args, result);
}

int32_t Extension_HighestId() { return s_Ext.highestId; }

int32_t Extension_BoundIndex(int32_t id) { return id >= 0 && id <= s_Ext.highestId ? s_Ext.bound[id] : -1; }

int32_t Extension_FindFunction(const char* name) {
  if (!name) return -1;
  if (!s_Ext.byName) {
    s_Ext.byName = new CRobinHoodMap<const char*, int32_t, StringKeyTraits>(16);
    for (int32_t i = 0; i < s_Ext.packageCount; ++i) {
      const CExtensionPackage* p = s_Ext.packages[i];
      if (!Live(p)) continue;
      for (int32_t k = 0; k < p->m_files.count; ++k)
        for (int32_t f = 0; f < p->m_files.items[k]->m_functions.count; ++f) {
          // Looking the name up before inserting keeps the first of several equal names, so a
          // later package cannot replace an earlier one's function.
          const CExtensionFunction* function = p->m_files.items[k]->m_functions.items[f];
          // The load refuses ids outside 0..EXTENSION_MAX_ID: a match is the answer.
          if (function->m_name && !s_Ext.byName->FindValue(function->m_name)) s_Ext.byName->Insert(function->m_name, function->m_id);
        }
    }
  }
  const int32_t* id = s_Ext.byName->FindValue(name);
  return id ? *id : -1;
}

int32_t Extension_GetArgCount(int32_t id) {
  // Walks the records rather than the per-id tables, so it also answers before Extension_Prepare.
  // A match with a negative count, the field's default, is passed over and the search goes on in
  // the next package.
  for (int32_t i = 0; i < s_Ext.packageCount; ++i) {
    const CExtensionPackage* p = s_Ext.packages[i];
    if (!Live(p)) continue;
    const CExtensionFunction* f = p->FindFunctionById(id);
    if (f && f->m_argCount >= 0) return f->m_argCount;
  }
  return EXTENSION_NO_FUNCTION;
}

const char* Extension_GetFunctionName(int32_t id) {
  for (int32_t i = 0; i < s_Ext.packageCount; ++i) {
    const CExtensionPackage* p = s_Ext.packages[i];
    if (!Live(p)) continue;
    for (int32_t f = 0; f < p->m_files.count; ++f) {
      const CExtensionFile* file = p->m_files.items[f];
      for (int32_t k = 0; k < file->m_functions.count; ++k) {
        const CExtensionFunction* fn = file->m_functions.items[k];
        if (fn->m_id == id && fn->m_name && *fn->m_name) return fn->m_name;
      }
    }
  }
  return nullptr;
}

namespace {

// Runs the init (or final) function of every file: the game's script of that name when
// there is one, else the package's extension function; a missing one ends the pass.
bool CallPass(bool init) {
  for (int32_t i = 0; i < s_Ext.packageCount; ++i) {
    const CExtensionPackage* p = s_Ext.packages[i];
    if (!Live(p)) continue;
    for (int32_t fi = 0; fi < p->m_files.count; ++fi) {
      const char* name = init ? p->m_files.items[fi]->m_initName : p->m_files.items[fi]->m_finalName;
      if (!name || !*name) continue;
      // The instance is made afresh for each named function and serves as both self and other for
      // a script. The unique_ptr destroys it at the end of the round, on the error returns too.
      std::unique_ptr<CInstance> self(CInstance_New(0, Object_InternalIndex(), false, 0.0f, 0.0f));
      RValue result;
      RValue_SetUndefined(&result);
      int32_t script = Script_IdFromName(name);
      if (script >= 0) {
        if (!Script_RunByIndex(script, self.get(), self.get(), 0, &result, nullptr)) {
          RValue_Release(&result);
          const char* last = RValue_Text(&g_ErrorLast);
          VM_ErrorText(last ? last : "");
          return false;
        }
      } else {
        // The search covers the whole package, so the function may be declared under another of
        // its files.
        const CExtensionFunction* f = p->FindFunction(name);
        if (!f) {
          char message[kMessageSize];
          snprintf(message, sizeof message,
                   init ? "Could not locate initialization function %s" : "Could not locate finalization function %s", name);
          VM_ErrorText(message);
          return false;
        }
        // No arguments are passed, so a function declared with some does not run:
        // ExtensionThunk_Call compares argc with the declared count. The pass goes on either way.
        Extension_Call(f->m_id, 0, nullptr, &result);
      }
      RValue_Release(&result);
    }
  }
  return true;
}

}  // namespace

bool Extension_CallInitFunctions() { return CallPass(true); }
bool Extension_CallFinalFunctions() { return CallPass(false); }

// Nothing is loaded here; the loader, the function id look-up and the runner call back through
// what is installed. The chunk has to be loaded before the prepare hook, and that has to run
// before the start and end passes, because Extension_Call refuses every id until the tables exist.
void Extension_Init() {
  GameFile_InstallReader("EXTN", Extension_Load, Extension_FreeAll);
  FunctionId_SetExtensionSource(Extension_FindFunction, Extension_GetArgCount, Extension_Call);
  RunnerExtensionHooks hooks;
  hooks.prepare = Extension_Prepare;
  hooks.gameStart = Extension_CallInitFunctions;
  hooks.gameEnd = Extension_CallFinalFunctions;
  Runner_SetExtensionHooks(hooks);
}
