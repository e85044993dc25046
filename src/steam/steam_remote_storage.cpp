/*
 * Wraps Steam's cloud files, workshop publishing and screenshots. Most calls pass straight through
 * and answer 0 when the interface is missing. Publishing takes several steps: the file and the
 * optional preview are shared, the last share's answer sends the publish call, and that call's
 * answer ends the operation, with the shared state in s_Publish. Handlers for pending shares
 * delete themselves after their answer and sit in sets so that shutdown can free the rest. Each
 * Init has to run before the feature's answers or requests can be received.
 */
#include "steam/steam_remote_storage.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "steam/steam_callback.h"
#include "steam/steam_lib.h"
#include "steam/steam_results.h"

namespace {

constexpr uint32_t kAllPlatforms = 0xFFFFFFFFu;
constexpr int32_t kResultOK = 1;

// The file write alone decides the result; the answers of the calls before and after it are
// ignored. The platforms are set last, when the file exists.
bool Write(const char* name, const void* data, int32_t length) {
  Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_FileForget", false, name);
  if (!Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_FileWrite", false, name, data, length)) return false;
  Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_SetSyncPlatforms", false, name, kAllPlatforms);
  return true;
}

// One share request; deleted once its result ran, or at shutdown.
class CFileShareResultHandler;
std::set<CFileShareResultHandler*> s_Shares;

class CFileShareResultHandler {
 public:
  explicit CFileShareResultHandler(uint64_t handle) {
    s_Shares.insert(this);
    m_result.Set(handle, this, &CFileShareResultHandler::OnShared);
  }
  ~CFileShareResultHandler() { s_Shares.erase(this); }

 private:
  void OnShared(RemoteStorageFileShareResult_t* r, bool ioFailure) {
    if (ioFailure) g_pReleaseConsole->Output("File share failed : IO Failure\n");
    else if (r->m_eResult == kResultOK) g_pReleaseConsole->Output("File share success\n");
    else g_pReleaseConsole->Output("File share failed with error: %d\n", r->m_eResult);
    // The call result is a member, so it goes with the handler; nothing may use the object after
    // this.
    delete this;
  }
  CCallResult<CFileShareResultHandler, RemoteStorageFileShareResult_t> m_result;
};

// The two-step publish under way.
struct PublishState {
  // Blocks a second publish, which would overwrite the names the first one still needs.
  bool inProgress = false;
  int pendingShares = 0;
  // Remembers a failure until the last share has answered, so one failed file stops the publish
  // whichever order the answers come in.
  bool shareFailed = false;
  std::string file, preview, title, description;
};
PublishState s_Publish;

struct RemoteStorageCallbacks {
  CCallResult<RemoteStorageCallbacks, RemoteStoragePublishFileResult_t> published;
  void OnPublished(RemoteStoragePublishFileResult_t* r, bool ioFailure) {
    if (r->m_eResult == kResultOK && !ioFailure) g_pReleaseConsole->Output("workshop publish success\n");
    else g_pReleaseConsole->Output("Error publishing to workshop - error code %d\n", r->m_eResult);
    s_Publish.inProgress = false;
  }
};
RemoteStorageCallbacks* s_RemoteStorage = nullptr;

// One share of a publish; its completion publishes after the last one.
class CPublishShareHandler;
std::set<CPublishShareHandler*> s_PublishShares;

class CPublishShareHandler {
 public:
  explicit CPublishShareHandler(uint64_t handle) {
    s_PublishShares.insert(this);
    m_result.Set(handle, this, &CPublishShareHandler::OnShared);
  }
  ~CPublishShareHandler() { s_PublishShares.erase(this); }

 private:
  void OnShared(RemoteStorageFileShareResult_t* r, bool ioFailure) {
    if (ioFailure) {
      g_pReleaseConsole->Output("File share failed: IO Failure\n");
      s_Publish.shareFailed = true;
    } else if (r->m_eResult != kResultOK) {
      g_pReleaseConsole->Output("File share failed with error: %d\n", r->m_eResult);
      s_Publish.shareFailed = true;
    } else {
      g_pReleaseConsole->Output("File share success\n");
    }
    // With a file and a preview the count goes 2, 1, 0, and the second answer continues here.
    // Without a preview it starts at 1 and the first answer does.
    if (--s_Publish.pendingShares <= 0) {
      if (s_Publish.shareFailed) {
        s_Publish.inProgress = false;
      } else {
        uint32_t app = Steam_Call<uint32_t>(kSteamUtils, "ISteamUtils_GetAppID", 0u);
        // The typed null matters: Steam_Call derives the C signature from its arguments, and a
        // bare nullptr would not have pointer type there.
        uint64_t call = Steam_Call<uint64_t>(kSteamRemoteStorage, "ISteamRemoteStorage_PublishWorkshopFile", 0ull,
                                             s_Publish.file.c_str(), s_Publish.preview.c_str(), app,
                                             s_Publish.title.c_str(), s_Publish.description.c_str(), 0,
                                             (const void*)nullptr, 0);
        if (s_RemoteStorage) s_RemoteStorage->published.Set(call, s_RemoteStorage, &RemoteStorageCallbacks::OnPublished);
      }
    }
    delete this;
  }
  CCallResult<CPublishShareHandler, RemoteStorageFileShareResult_t> m_result;
};

bool CloudHas(const char* name) {
  return Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_FileExists", false, name);
}

struct ScreenshotCallbacks {
  bool requested = false;
  // Declared after the flag so that the flag is initialised before the watcher registers.
  CCallback<ScreenshotCallbacks, ScreenshotRequested_t> watcher{this, &ScreenshotCallbacks::OnRequested};
  // Only latches the request; several before the next poll count as one.
  void OnRequested(ScreenshotRequested_t*) { requested = true; }
};
ScreenshotCallbacks* s_Screenshots = nullptr;

}  // namespace

void Steam_RemoteStorage_Init() {
  // Deleting first lets a repeated Init replace the object without leaking it.
  delete s_RemoteStorage;
  s_RemoteStorage = new RemoteStorageCallbacks();
  s_Publish = PublishState{};
}

// The handlers erase themselves from their sets when deleted, which is what ends both loops.
// Pending answers are dropped and the publish state is reset.
void Steam_RemoteStorage_Shutdown() {
  while (!s_Shares.empty()) delete *s_Shares.begin();
  while (!s_PublishShares.empty()) delete *s_PublishShares.begin();
  delete s_RemoteStorage;  // its call result unregisters itself when bound
  s_RemoteStorage = nullptr;
  s_Publish = PublishState{};
}

// Returns 1 when the shares have been requested, not when the item is published; the outcome is
// only logged. Both files must already be in the cloud, and the user must be logged on.
double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description) {
  if (s_Publish.inProgress) {
    g_pReleaseConsole->Output("Workshop publish already in progress...\n");
    return 0;
  }
  file = file ? file : "";
  preview = preview ? preview : "";
  // Picks the first missing name for the message, the file before the preview. An empty preview is
  // allowed and not looked up.
  const char* absent = !CloudHas(file) ? file : (*preview && !CloudHas(preview)) ? preview : nullptr;
  if (absent) {
    g_pReleaseConsole->Output("Write file \"%s\" to remote storage first\n", absent);
    return 0;
  }
  if (!Steam_Call<bool>(kSteamUser, "ISteamUser_BLoggedOn", false)) {
    g_pReleaseConsole->Output("Workshop publish error - user must be logged on\n");
    return 0;
  }
  g_pReleaseConsole->Output("workshop publish - uploading to cloud...\n");
  s_Publish.pendingShares = 0;
  for (const char* name : {file, preview}) {
    if (!*name) continue;
    // Counted before the handler exists, so the handler's decrement always has a matching
    // increment.
    ++s_Publish.pendingShares;
    uint64_t handle = Steam_Call<uint64_t>(kSteamRemoteStorage, "ISteamRemoteStorage_FileShare", 0ull, name);
    if (handle) new CPublishShareHandler(handle);
  }
  // The rest of the state is filled after the shares are requested, which relies on no share
  // answering before this function returns.
  s_Publish.inProgress = true;
  s_Publish.shareFailed = false;
  s_Publish.file = file;
  s_Publish.preview = preview;
  s_Publish.title = title ? title : "";
  s_Publish.description = description ? description : "";
  return 1;
}

void Steam_Screenshots_Init() {
  delete s_Screenshots;
  s_Screenshots = new ScreenshotCallbacks();
  // With the hook on, Steam sends a request instead of taking the picture itself. The watcher is
  // created first so that no request is missed.
  Steam_CallVoid(kSteamScreenshots, "ISteamScreenshots_HookScreenshots", true);
}

void Steam_Screenshots_Shutdown() {
  delete s_Screenshots;
  s_Screenshots = nullptr;
}

double Steam_IsCloudEnabledForApp() {
  return Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_IsCloudEnabledForApp", false) ? 1 : 0;
}

double Steam_IsCloudEnabledForAccount() {
  return Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_IsCloudEnabledForAccount", false) ? 1 : 0;
}

double Steam_FilePersisted(const char* name) {
  return Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_FilePersisted", false, name) ? 1 : 0;
}

namespace {
// Zeroed first, so both values are 0 when the call cannot be made.
void Quota(uint64_t* total, uint64_t* available) {
  *total = *available = 0;
  Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_GetQuota", false, total, available);
}
}  // namespace

double Steam_GetQuotaTotal() {
  uint64_t total, available;
  Quota(&total, &available);
  return (uint32_t)total;
}

double Steam_GetQuotaFree() {
  uint64_t total, available;
  Quota(&total, &available);
  return (uint32_t)available;
}

// Writes at most length bytes and stops at the text's NUL: "hello" with length 3 writes 3 bytes,
// with length 10 it writes 5. A negative length gives 0 bytes.
double Steam_FileWrite(const char* name, const char* text, int32_t length) {
  if (!text) text = "";
  int32_t held = (int32_t)strnlen(text, length > 0 ? (size_t)length : 0);
  if (length < 0 || length > held) length = held;
  return Write(name, text, length) ? 1 : 0;
}

double Steam_FileWriteFile(const char* remoteName, const char* localName) {
  char path[4096];
  if (!LoadSave_ReadPath(localName, path, sizeof path)) {
    g_pReleaseConsole->Output("Failed to find local file %s\n", localName ? localName : "");
    return 0;
  }
  // Only a regular file is read: a folder would send nothing and report success, a FIFO would
  // never end.
  int size = 0;
  void* data = LoadSave_ReadFile(path, &size);
  if (!data) {
    g_pReleaseConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
    return 0;
  }
  bool written = Write(remoteName, data, size);
  // The buffer belongs to this function and is released whether or not the write succeeded.
  MemoryManager::Free(data);
  return written ? 1 : 0;
}

// Clears the text first, so a failure leaves it empty. An empty cloud file also counts as a
// failure.
bool Steam_FileRead(const char* name, std::string* text) {
  text->clear();
  if (!Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_FileExists", false, name)) {
    g_pReleaseConsole->Output("File read failed: file does not exist\n");
    return false;
  }
  int32_t size = Steam_Call<int32_t>(kSteamRemoteStorage, "ISteamRemoteStorage_GetFileSize", 0, name);
  if (size <= 0) return false;
  // The extra zero byte ends the text for the assign below even when the file holds no NUL.
  std::vector<char> buffer((size_t)size + 1, '\0');
  int32_t read = Steam_Call<int32_t>(kSteamRemoteStorage, "ISteamRemoteStorage_FileRead", 0, name,
                                     (void*)buffer.data(), size);
  // A short read is rejected as a whole rather than returned as truncated text.
  if (read != size) return false;
  text->assign(buffer.data());  // the text ends at its first NUL
  return true;
}

double Steam_FileDelete(const char* name) {
  return Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_FileDelete", false, name) ? 1 : 0;
}

double Steam_FileExists(const char* name) {
  return Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_FileExists", false, name) ? 1 : 0;
}

double Steam_FileSize(const char* name) {
  // 0 can mean an empty file or a missing interface; Steam_FileExists tells a stored file apart.
  return Steam_Call<int32_t>(kSteamRemoteStorage, "ISteamRemoteStorage_GetFileSize", 0, name);
}

// Returns 1 once the checks pass; the upload's result reaches the log through the handler, not the
// caller.
double Steam_FileShare(const char* name) {
  if (!Steam_Call<bool>(kSteamUser, "ISteamUser_BLoggedOn", false)) {
    g_pReleaseConsole->Output("File share failed: must be logged on\n");
    return 0;
  }
  if (!Steam_Call<bool>(kSteamRemoteStorage, "ISteamRemoteStorage_FileExists", false, name)) {
    g_pReleaseConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
    return 0;
  }
  g_pReleaseConsole->Output("Uploading %s to cloud...\n", name);
  uint64_t handle = Steam_Call<uint64_t>(kSteamRemoteStorage, "ISteamRemoteStorage_FileShare", 0ull, name);
  if (handle) new CFileShareResultHandler(handle);
  return 1;
}

// Reading consumes the request: the first call after one returns 1 and the next returns 0.
double Steam_IsScreenshotRequested() {
  if (!s_Screenshots || !s_Screenshots->requested) return 0;
  s_Screenshots->requested = false;
  return 1;
}

// Returns the library's screenshot handle, -1 when the file is not found, and 0 when the interface
// is missing. No thumbnail is passed, hence the typed null.
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height) {
  char path[4096];
  if (!LoadSave_ReadPath(file, path, sizeof path)) {
    g_pReleaseConsole->Output("steam_send_screenshot: failed to find file %s\n", file ? file : "");
    return -1;
  }
  return (double)Steam_Call<uint32_t>(kSteamScreenshots, "ISteamScreenshots_AddScreenshotToLibrary", 0u,
                                      (const char*)path, (const char*)nullptr, width, height);
}
