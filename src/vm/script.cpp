// The script table: slots by script index, null where the game defines none, with a
// parallel array of owned name copies. Names of chunk entries point into the game image.
#include "vm/script.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/hash_map.h"
#include "platform/memory.h"
#include "platform/reach.h"
#include "platform/strings.h"
#include "value/builtin_table.h"
#include "value/game_data.h"
#include "value/game_header.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/code_object.h"
#include "vm/debug_link.h"
#include "vm/error.h"
#include "vm/exec.h"
#include "vm/vm_buffer.h"

CScript** g_ScriptEntries = nullptr;
int32_t g_ScriptCount = 0;

namespace {

const char* const kTag = "Files/Script/Script_Main";
constexpr const char* kPrefix = "vll_Script_";

const char** s_Names = nullptr;  // a chunk script's points into the game image; an added one's is owned
// The chunk's scripts, made in one block: a game may have tens of thousands.
CScript* s_Block = nullptr;
// Counts the scripts built in the block, not its capacity, so that InBlock covers constructed
// objects only.
uint32_t s_BlockCount = 0;
CCode** s_GlobalCodes = nullptr;
int32_t s_GlobalCount = 0;

// Names to the last index stored under each, made from the table when first asked after a
// change: a load resolves every function name through it.
using NameIndex = CRobinHoodMap<const char*, int32_t, StringKeyTraits>;
// Null means there is no current index; Script_FindByName then builds one from the table.
NameIndex* s_ByName = nullptr;

void ForgetNames() {
  delete s_ByName;
  s_ByName = nullptr;
}

// 100003 becomes 3 and 3 stays 3. Negative ids pass through unchanged, so callers still check the
// range.
int32_t Reduce(int32_t id) { return id >= 100000 ? id - 100000 : id; }

// Nulls only the slots above the old count, so g_ScriptCount must change last: growing from 3 to 6
// clears slots 3, 4 and 5.
void Resize(int32_t count) {
  g_ScriptEntries = (CScript**)MemoryManager::Realloc(g_ScriptEntries, sizeof(CScript*) * (uint64_t)(count ? count : 1), kTag, __LINE__);
  s_Names = (const char**)MemoryManager::Realloc(s_Names, sizeof(char*) * (uint64_t)(count ? count : 1), kTag, __LINE__);
  for (int32_t i = g_ScriptCount; i < count; ++i) g_ScriptEntries[i] = nullptr, s_Names[i] = nullptr;
  g_ScriptCount = count;
}

// A null script is never in the block, even before a block exists, because the range is then
// empty.
bool InBlock(const CScript* script) {
  return (uintptr_t)script >= (uintptr_t)s_Block && (uintptr_t)script < (uintptr_t)(s_Block + s_BlockCount);
}

// Empties one slot; i must be within the table. A block script is only destroyed, since its memory
// goes with the block and its name belongs to the game image. An added script is freed together
// with its name copy.
void DeleteScript(int32_t i) {
  if (g_ScriptEntries[i]) ForgetNames();
  CScript* script = g_ScriptEntries[i];
  if (InBlock(script)) {
    script->~CScript();
  } else {
    delete script;
    MemoryManager::Free((void*)s_Names[i]);
  }
  g_ScriptEntries[i] = nullptr;
  s_Names[i] = nullptr;
}

void FreeTable() {
  ForgetNames();
  // The scripts go before the block and its count are reset, because DeleteScript needs both to
  // tell block scripts from added ones.
  for (int32_t i = 0; i < g_ScriptCount; ++i) DeleteScript(i);
  MemoryManager::Free(s_Block);
  s_Block = nullptr;
  s_BlockCount = 0;
  MemoryManager::Free(g_ScriptEntries);
  MemoryManager::Free(s_Names);
  g_ScriptEntries = nullptr;
  s_Names = nullptr;
  g_ScriptCount = 0;
}

// Restores the interpreter's current arguments on every way out of a script run.
struct ArgumentScope {
  // The initialisers take the snapshot on construction, so the scope must be declared before the
  // globals are overwritten.
  int32_t count = g_CurrentArgCount;
  RValue* args = g_CurrentArgs;
  ~ArgumentScope() {
    g_CurrentArgCount = count;
    g_CurrentArgs = args;
  }
};

}  // namespace

// The name is not freed here: whether it is owned depends on where the script came from, which
// DeleteScript decides.
CScript::~CScript() {
  if (m_ownsCode) delete m_code;
  MemoryManager::Free(m_text);
}

// Replaces the whole table, but only once the chunk's own table has been read. A bad entry returns
// false and leaves the entries before it in place; the later slots are null, so FreeTable can
// still clear up.
bool Script_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  uint32_t count;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "SCPT", &count, &offsets)) return false;
  FreeTable();
  // A new table, cleared once by the allocation rather than once more by Resize.
  g_ScriptEntries = (CScript**)MemoryManager::Alloc(sizeof(CScript*) * (uint64_t)(count ? count : 1), kTag, __LINE__, true);
  s_Names = (const char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)(count ? count : 1), kTag, __LINE__, true);
  g_ScriptCount = (int32_t)count;
  // Left uncleared, since placement new constructs each script as it is read.
  s_Block = (CScript*)MemoryManager::Alloc(sizeof(CScript) * (uint64_t)(count ? count : 1), kTag, __LINE__, false);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = Bytes_U32(offsets + 4 * i);
    // A zero offset marks an index without a script. With offsets a, 0, b the scripts at indices 0
    // and 2 take block places 0 and 1.
    if (at == 0) continue;
    if (!GameData_HasRange(at, 8)) return GameFile_Fail("script %u lies outside the game data", i);
    const char* name;
    if (!GameData_String(GameData_U32(at), &name)) return false;
    // The second word is a code index when the game has a code chunk, otherwise the offset of the
    // script's text.
    uint32_t code = GameData_U32(at + 4);
    const char* text = nullptr;
    if (!g_GameData.codePresent && !GameData_String(code, &text)) return false;
    CScript* script = new (s_Block + s_BlockCount++) CScript;
    script->m_name = name ? name : "";
    if (g_GameData.codePresent)
      script->m_codeIndex = code;
    else
      script->m_text = String_Duplicate(text ? text : "");
    g_ScriptEntries[i] = script;
    s_Names[i] = script->m_name;
  }
  return true;
}

// Empties the table rather than filling it, and leaves the global codes alone, unlike Script_Free.
void Script_Init() {
  Reach_Note(REACH_SCRIPT_INIT);
  if (!g_ScriptEntries) return;
  g_pReleaseConsole->Output("Script_Init called with Script_Main_number %d\n", g_ScriptCount);
  FreeTable();
}

namespace {

void FreeGlobalCodes() {
  for (int32_t k = 0; k < s_GlobalCount; ++k) delete s_GlobalCodes[k];
  MemoryManager::Free(s_GlobalCodes);
  s_GlobalCodes = nullptr;
  s_GlobalCount = 0;
}

}  // namespace

// Binds first and runs afterwards, so that initialisation code can call any script in the table.
bool Script_Prepare() {
  for (int32_t i = 0; i < g_ScriptCount; ++i) {
    CScript* script = g_ScriptEntries[i];
    // Scripts that already have code keep it, which also makes a second call skip those bound by
    // the first.
    if (!script || script->m_code) continue;
    if (!g_GameData.codePresent) {
      const char* last = RValue_Text(&g_ErrorLast);
      VM_Error("COMPILATION ERROR in Script: %s\n%s", script->m_name, last ? last : "");
      return false;
    }
    script->m_code = new CCode(script->m_codeIndex, 0);
    script->m_ownsCode = true;
  }
  // An expected debugger attaches, and sends its breakpoints, before any game code runs.
  if (auto waitForAttach = VM_GetDebuggerLink().waitForAttach) waitForAttach();
  // A game loaded again in the same process prepares again: the earlier table would leak and
  // its count would index past the new one.
  FreeGlobalCodes();
  // The extra slot keeps the allocation from being empty when there are no global codes.
  s_GlobalCodes = (CCode**)MemoryManager::Alloc(sizeof(CCode*) * (uint64_t)(g_GameData.globCount + 1), kTag, __LINE__, true);
  for (uint32_t k = 0; k < g_GameData.globCount; ++k) {
    CCode* code = new CCode(Bytes_U32(g_GameData.globList + 4 * k), 0);
    // Recorded before it runs, so FreeGlobalCodes will delete it however the run ends.
    s_GlobalCodes[s_GlobalCount++] = code;
    RValue discard = {{0}, 0, VALUE_UNDEFINED};
    CCode_RunEvent((CInstance*)GlobalObject, (CInstance*)GlobalObject, code, &discard, 0);
    RValue_Release(&discard);
  }
  if (g_GameHeader.flags & kHeaderFlagObjectSemantics) {
    for (int32_t i = 0; i < g_ScriptCount; ++i) {
      CScript* script = g_ScriptEntries[i];
      // Only scripts whose code begins at offset 0 of their unit are run here, once each and
      // without arguments.
      if (!script || !script->m_code || script->m_code->m_startOffset != 0) continue;
      RValue discard = {{0}, 0, VALUE_UNDEFINED};
      Script_RunByIndex(i, (CInstance*)GlobalObject, (CInstance*)GlobalObject, 0, &discard, nullptr);
      RValue_Release(&discard);
    }
  }
  return true;
}

// A missing script returns false. One with no code, a native entry or an empty body returns true
// without running, and result is not touched.
bool Script_RunByIndex(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args) {
  int32_t index = Reduce(id);
  if (index < 0 || index >= g_ScriptCount || !g_ScriptEntries[index]) return false;
  CCode* code = g_ScriptEntries[index]->m_code;
  if (!code || code->m_nativeEntry || !code->m_code || code->m_code->length <= 0) return true;
  bool ok;
  {
    // The inner braces restore the caller's arguments before the error text is built and the
    // arguments are released.
    ArgumentScope saved;
    g_CurrentArgs = args;
    // Without an argument array the count is 0, whatever argc says.
    g_CurrentArgCount = args ? argc : 0;
    ok = CCode_RunScript(self, other, code, result, self != nullptr);
  }
  if (!ok) {
    // Each failing level run through here puts its name in front of the error: script b called
    // from a can give "In script a:", then "In script b:", then the cause.
    char message[1024];
    const char* last = RValue_Text(&g_ErrorLast);
    snprintf(message, sizeof message, "In script %s:\n%s", Script_GetStoredName(index), last ? last : "");
    // The text behind last is already copied into message, so the old error value can be released.
    RValue_Release(&g_ErrorLast);
    RValue_InitString(&g_ErrorLast, message);
  }
  for (int32_t i = 0; args && i < argc; ++i) {  // the callee owns its arguments
    RValue_Release(&args[i]);
    // Undefined slots leave nothing to release twice if the caller cleans up its array as well.
    RValue_SetUndefined(&args[i]);
  }
  return ok;
}

void Script_Free() {
  g_pReleaseConsole->Output("Script_Free called\n");
  FreeTable();
  FreeGlobalCodes();
}

void Script_Shutdown() { Script_Free(); }

// Adding at index 5 to a table of 2 grows it to 6 and leaves slots 2 to 4 null. A negative index
// gives null. The code stays the caller's, as m_ownsCode remains false.
CScript* Script_Add(int32_t index, const char* name, CCode* code) {
  if (index < 0) return nullptr;
  if (index >= g_ScriptCount) Resize(index + 1);
  DeleteScript(index);
  // DeleteScript drops the name index only for an occupied slot; a name added to an empty slot
  // makes it stale too.
  ForgetNames();
  CScript* script = g_ScriptEntries[index] = new CScript;
  s_Names[index] = String_Duplicate(name ? name : "");
  // Shares the copy held in s_Names, which DeleteScript frees once.
  script->m_name = s_Names[index];
  script->m_code = code;
  return script;
}

int32_t Script_Count() { return g_ScriptCount; }

bool Script_Exists(int32_t id) {
  int32_t i = Reduce(id);
  return i >= 0 && i < g_ScriptCount && g_ScriptEntries[i];
}


const char* Script_GetStoredName(int32_t index) {
  return index >= 0 && index < g_ScriptCount && g_ScriptEntries[index] && s_Names[index] ? s_Names[index] : "<undefined>";
}

// "vll_Script_jump" gives "jump", a pointer into the stored name that lasts no longer than that
// name. Names without the prefix, and "<undefined>", come back whole.
const char* Script_GetName(int32_t id) {
  const char* name = Script_GetStoredName(Reduce(id));
  size_t n = strlen(kPrefix);
  return strncmp(name, kPrefix, n) == 0 ? name + n : name;
}

int32_t Script_FindByName(const char* name) {
  if (!name) return -1;
  if (!s_ByName) {
    s_ByName = new NameIndex(8);
    s_ByName->Reserve(g_ScriptCount);
    for (int32_t i = 0; i < g_ScriptCount; ++i)  // a later index replaces an earlier one
      if (g_ScriptEntries[i] && s_Names[i]) s_ByName->Insert(s_Names[i], i);
  }
  const int32_t* index = s_ByName->FindValue(name);
  return index ? *index : -1;
}

namespace {

// Linking the scripts is what lets function names find them.
[[maybe_unused]] const bool s_NamesInstalled = (FunctionId_SetScriptSource(Script_FindByName), true);

}  // namespace

int32_t Script_IdFromName(const char* name) {
  if (!name) return -1;
  char prefixed[1024];
  snprintf(prefixed, sizeof prefixed, "vll_Script_%s", name);
  // The higher index wins: prefixed at 4 and plain at 7 gives 100007. Two misses leave -1, which
  // must not have 100000 added.
  int32_t index = std::max(Script_FindByName(prefixed), Script_FindByName(name));
  return index >= 0 ? index + 100000 : -1;
}

// A linear scan in which the lowest index wins. Scripts read from the chunk are found only after
// Script_Prepare has bound their code.
CScript* Script_FindByCodeIndex(int32_t codeIndex) {
  for (int32_t i = 0; i < g_ScriptCount; ++i)
    if (g_ScriptEntries[i] && g_ScriptEntries[i]->m_code && g_ScriptEntries[i]->m_code->m_index == codeIndex) return g_ScriptEntries[i];
  return nullptr;
}
