// Asynchronous buffer saves and loads: each call (or each named group of calls) becomes one
// record on the asynchronous request list; the frame's asynchronous stage does all its file
// work in one pass and raises one Save-Load event for it.
#include "io/buffer_async.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "buffer/buffer_table.h"
#include "ds/ds_map.h"
#include "instance/object.h"
#include "io/async_request.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/error.h"

// One file of a request. Lists are pushed at the front, so they run newest first.
struct BufferAsyncEntry {
  BufferAsyncEntry* next = nullptr;
  int32_t bufferId = -1;  // loads
  char* name = nullptr;
  uint8_t* bytes = nullptr;  // saves: the range copied at the call
  int32_t size = 0;          // saves: bytes to write; loads: bytes to take (negative: all)
  int32_t offset = 0;
};

namespace {

void FreeEntries(BufferAsyncEntry* entry) {
  while (entry) {
    BufferAsyncEntry* next = entry->next;
    MemoryManager::Free(entry->name);
    MemoryManager::Free(entry->bytes);
    delete entry;
    entry = next;
  }
}

// Lowers the count a pending load raised; the texts say what was wrong with it.
void ReleaseBuffer(int32_t id) {
  if (id < 0 || id >= Buffer_TableCapacity()) {
    g_pReleaseConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", id);
    return;
  }
  IBuffer* b = Buffer_GetByIndex(id);
  if (!b) {
    g_pReleaseConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", id);
    return;
  }
  if (b->m_refCount <= 0) g_pReleaseConsole->Output("Decrementing buffer ref count to less than zero\n");
  --b->m_refCount;
}

void ReleaseLoads(const BufferAsyncEntry* entry) {
  for (; entry; entry = entry->next) ReleaseBuffer(entry->bufferId);
}

struct PendingState {
  BufferAsyncEntry* saves = nullptr;
  BufferAsyncEntry* loads = nullptr;
  char* group = nullptr;  // the open group; null when none
  // Kept for the options' sake; nothing on this platform reads them.
  char* subtitle = nullptr;
  char* slotTitle = nullptr;
  bool showDialog = false;
  int32_t savePadIndex = 0, saveSlotSize = 0, outOfSpaceMessage = 0, accountIndex = -1;
};
PendingState s_Pending;  // main thread only

}  // namespace

class ASYNC_SAVE_LOAD_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
 public:
  ASYNC_SAVE_LOAD_REQ_CONTEXT(BufferAsyncEntry* entries, const char* group, bool save)
      : HTTP_REQ_CONTEXT(nullptr, 0, BufferAsync_Complete, nullptr, nullptr, false),
        m_entries(entries),
        m_group(String_Duplicate(group)),
        m_save(save) {
    m_perFrame = BufferAsync_Process;
  }
  ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override {
    FreeEntries(m_entries);
    MemoryManager::Free(m_group);
  }

  BufferAsyncEntry* m_entries;
  char* m_group;
  bool m_save;
  int32_t m_fileStatus = 1;  // 0 once any file failed
  int32_t m_error = 0;
};

namespace {

// The bytes of a file a load names: from the save area when it holds the name, else from
// the bundle; null when neither gives it.
void* ReadEither(const std::string& name, int* length) {
  if (LoadSave_SaveFileExists(name.c_str())) return LoadSave_ReadSaveFile(name.c_str(), length);
  return LoadSave_ReadBundleFile(name.c_str(), length);
}

std::string InGroup(const char* group, const char* name) {
  return group && *group ? std::string(group) + "/" + name : std::string(name);
}

bool SaveEntry(const ASYNC_SAVE_LOAD_REQ_CONTEXT* request, const BufferAsyncEntry* entry) {
  // The save-area mapping refuses what it cannot place (too long, escaping the area).
  const std::string name = InGroup(request->m_group, entry->name);
  if (LoadSave_ReplaceFile(name.c_str(), entry->bytes, entry->size)) return true;
  LoadSave_ReportUnwritten("buffer_save_async", name.c_str());
  return false;
}

bool LoadEntry(const ASYNC_SAVE_LOAD_REQ_CONTEXT* request, const BufferAsyncEntry* entry) {
  int length = 0;
  void* bytes = ReadEither(InGroup(request->m_group, entry->name), &length);
  if (!bytes) bytes = ReadEither(entry->name, &length);
  if (!bytes) return false;
  if (IBuffer* b = Buffer_GetByIndex(entry->bufferId))
    IBuffer_CopyFromMemory(b, (const uint8_t*)bytes, length, 0, entry->size, entry->offset, true, false, false);
  MemoryManager::Free(bytes);
  return true;
}

// The name between the last separator and the end.
const char* BareName(const char* name) {
  const char* slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// Loads of two or more files must all come from the save area or all from the bundle;
// true when the group holds a bundle file.
bool HoldsBundleFile(const BufferAsyncEntry* entries) {
  int32_t n = 0;
  for (const BufferAsyncEntry* e = entries; e; e = e->next) ++n;
  if (n < 2) return false;
  bool found = false;
  for (const BufferAsyncEntry* e = entries; e && !found; e = e->next) {
    g_pReleaseConsole->Output("LOAD: checking file %s\n", BareName(e->name));
    found = LoadSave_BundleFileExists(BareName(e->name));
  }
  g_pReleaseConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", n, found ? 1 : 0);
  return found;
}

// Whether a folder lies inside the save area or the system's temporary folder.
bool InsideAllowedFolder(const char* folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string path = fs::weakly_canonical(fs::path(folder), ec).lexically_normal().string();
  if (ec) return false;
  const char* tmp = getenv("TMPDIR");
  for (const char* root : {GetSavePrePend(), tmp && *tmp ? tmp : "/tmp"}) {
    if (!root || !*root) continue;
    std::string base = fs::weakly_canonical(fs::path(root), ec).lexically_normal().string();
    if (ec || base.empty()) continue;
    if (base.back() != '/') base += '/';
    if (path + "/" == base || path.starts_with(base)) return true;
  }
  return false;
}

void SetReal(RValue& r, double d) {
  RValue_Release(&r);
  RValue_SetReal(&r, d);
}

// A call outside a group becomes its own request at once.
int32_t RequestUnlessGrouped(bool save) {
  if (s_Pending.group) return -1;
  return BufferAsync_CreateRequest(save, save ? s_Pending.saves : s_Pending.loads, "default");
}

}  // namespace

int32_t BufferAsync_CreateRequest(bool save, BufferAsyncEntry* entries, const char* group) {
  s_Pending.saves = nullptr;
  s_Pending.loads = nullptr;
  if (!save && HoldsBundleFile(entries)) {
    // Released here rather than leaked with raised counts that would block buffer_delete.
    ReleaseLoads(entries);
    FreeEntries(entries);
    VM_Error("Do not mix buffer loads from bundle and savedata in one group.");
    return -1;
  }
  HttpMutexHold hold;
  return (new ASYNC_SAVE_LOAD_REQ_CONTEXT(entries, group, save))->m_id;
}

void BufferAsync_Process(HTTP_REQ_CONTEXT* base) {
  auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
  if (request->m_state == ASYNC_STATE_DONE) return;
  for (const BufferAsyncEntry* e = request->m_entries; e; e = e->next)
    if (!(request->m_save ? SaveEntry(request, e) : LoadEntry(request, e))) request->m_fileStatus = 0;
  request->m_state = ASYNC_STATE_DONE;
}

void BufferAsync_WritePendingSaves() {
  HttpMutexHold hold;
  for (HTTP_REQ_CONTEXT* request = AsyncRequest_Head(); request; request = request->m_next)
    if (request->m_perFrame == BufferAsync_Process && static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request)->m_save)
      BufferAsync_Process(request);
}

int BufferAsync_Complete(HTTP_REQ_CONTEXT* base, void*, int* outMap) {
  auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
  if (!request->m_save) ReleaseLoads(request->m_entries);
  const DsMapPair pairs[] = {{"id", (double)request->m_id, nullptr},
                             {"status", (double)request->m_fileStatus, nullptr},
                             {"error", (double)request->m_error, nullptr}};
  *outMap = DsMap_CreateFromPairs((int32_t)std::size(pairs), pairs);
  return EVENT_OTHER_ASYNC_SAVE_LOAD;
}

namespace {

void BufferAsync_SaveBuiltin(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) {
  SetReal(r, -1);
  if (s_Pending.loads) return VM_Error("mixing async save and loads in the same group");
  int32_t id = KXGId(a, 0);
  const char* name = KXGS(a, 1);
  int32_t offset, size;
  if (!Buffer_RangeArg(a, 2, "buffer_save_async", "offset", &offset) ||
      !Buffer_RangeArg(a, 3, "buffer_save_async", "size", &size))
    return;
  // Looked up after the arguments: reading a struct among them runs a script that may delete it.
  IBuffer* b = Buffer_GetByIndex(id);
  if (!b) return VM_Error("Illegal Buffer Index %d", id);
  BufferAsyncEntry* entry = new BufferAsyncEntry;
  entry->bytes = b->CopyUsedRange(offset, size, &entry->size);  // clipped as buffer_save clips
  entry->name = String_Duplicate(name ? name : "");
  entry->offset = offset;
  entry->next = s_Pending.saves;
  s_Pending.saves = entry;
  SetReal(r, RequestUnlessGrouped(true));
}

void BufferAsync_LoadBuiltin(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) {
  SetReal(r, -1);
  if (s_Pending.saves) return VM_Error("mixing async save and loads in the same group");
  int32_t id = KXGId(a, 0);
  const char* name = KXGS(a, 1);
  int32_t offset, size;
  if (!Buffer_RangeArg(a, 2, "buffer_load_async", "offset", &offset) ||
      !Buffer_RangeArg(a, 3, "buffer_load_async", "size", &size))
    return;
  // Looked up after the arguments: reading a struct among them runs a script that may delete it.
  IBuffer* b = Buffer_GetByIndex(id);
  if (!b) return VM_Error("Illegal Buffer Index %d", id);
  ++b->m_refCount;
  BufferAsyncEntry* entry = new BufferAsyncEntry;
  entry->bufferId = id;
  entry->name = String_Duplicate(name ? name : "");
  entry->offset = offset;
  entry->size = size;
  entry->next = s_Pending.loads;
  s_Pending.loads = entry;
  SetReal(r, RequestUnlessGrouped(false));
}

void BufferAsync_GroupBeginBuiltin(RValue&, CInstance*, CInstance*, int32_t, RValue* a) {
  if (s_Pending.group) return VM_Error("only one buffer group at a time");
  const char* name = KXGS(a, 0);
  if (!name) name = "";
  if (strpbrk(name, " \t\r\n\\/")) return VM_Error("Group name should not contain whitespace or slash characters.");
  s_Pending.group = String_Duplicate(name);
}

void BufferAsync_GroupEndBuiltin(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(r, -1);
  if (!s_Pending.group) return VM_Error("no matching buffer_group_begin");
  bool save = s_Pending.loads == nullptr;
  BufferAsyncEntry* entries = save ? s_Pending.saves : s_Pending.loads;
  if (!entries) return VM_Error("no content in group to save");
  int32_t id = BufferAsync_CreateRequest(save, entries, s_Pending.group);
  if (id < 0) return;  // refused: the group stays open
  SetReal(r, id);
  s_Pending.accountIndex = -1;
  MemoryManager::Free(s_Pending.group);
  s_Pending.group = nullptr;
}

void KeepText(char** slot, const char* text) {
  MemoryManager::Free(*slot);
  *slot = String_Duplicate(text ? text : "");
}

void BufferAsync_GroupOptionBuiltin(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) {
  SetReal(r, 0);
  const char* option = KXGS(a, 0);
  if (!option) option = "";
  if (!strcmp(option, "subtitle") || !strcmp(option, "slottitle")) {
    KeepText(!strcmp(option, "subtitle") ? &s_Pending.subtitle : &s_Pending.slotTitle, KXGS(a, 1));
    SetReal(r, 1);
  } else if (!strcmp(option, "showdialog")) {
    s_Pending.showDialog = KXGI32(a, 1) != 0;
    SetReal(r, 1);
  } else if (!strcmp(option, "temprloc")) {
    // Only folders the game may write anyway: the option must not open the file system.
    const char* folder = KXGS(a, 1);
    if (folder && (LoadSave_IsUnrestricted() || InsideAllowedFolder(folder)))
      FileWhitelist_Add(&g_FileWhitelist, folder, true);
    else
      g_pReleaseConsole->Output("temprloc %s is outside the save area, ignored\n", folder ? folder : "");
  } else if (!strcmp(option, "savepadindex")) {
    s_Pending.savePadIndex = KXGI32(a, 1);
  } else if (!strcmp(option, "saveslotsize")) {
    s_Pending.saveSlotSize = KXGI32(a, 1);
  } else if (!strcmp(option, "vita_outofspace_msg")) {
    s_Pending.outOfSpaceMessage = KXGI32(a, 1);
  } else if (!strcmp(option, "accountindex")) {
    s_Pending.accountIndex = KXGI32(a, 1);
  } else {
    g_pReleaseConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
  }
}

}  // namespace

void BufferAsync_AddRows() {
  static const BuiltinRow kRows[] = {
      {"buffer_save_async", BufferAsync_SaveBuiltin, 4},
      {"buffer_load_async", BufferAsync_LoadBuiltin, 4},
      {"buffer_async_group_begin", BufferAsync_GroupBeginBuiltin, 1},
      {"buffer_async_group_end", BufferAsync_GroupEndBuiltin, 0},
      {"buffer_async_group_option", BufferAsync_GroupOptionBuiltin, 2},
  };
  BuiltinTable_AddRows(kRows);
}

void BufferAsync_Reset() {
  ReleaseLoads(s_Pending.loads);
  FreeEntries(s_Pending.saves);
  FreeEntries(s_Pending.loads);
  for (char** text : {&s_Pending.group, &s_Pending.subtitle, &s_Pending.slotTitle}) MemoryManager::Free(*text);
  s_Pending = PendingState{};
}
