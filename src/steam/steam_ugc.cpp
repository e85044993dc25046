/*
 * Turns script calls on Workshop items into library calls and brings the answers back as events.
 * An operation that must wait takes a request id, gets a call handle and leaves a heap-allocated
 * handler bound to it; the handler later fills a map with that id, posts it and deletes itself.
 * Live handlers share one set, which shutdown empties. Subscription and install notifications come
 * through a single callback object made at init. Updates and queries are built in steps: create
 * the handle, set its options, then submit or send it. Folders of installed items go to the file
 * whitelist along the way.
 */
#include "steam/steam_ugc.h"

#include <cinttypes>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/support.h"
#include "steam/steam_callback.h"
#include "steam/steam_friends.h"
#include "steam/steam_lib.h"
#include "steam/steam_results.h"
#include "value/array.h"

namespace {

// Bits of the value ItemState answers, tested with & because several can be set at once: 12 is 4 +
// 8, an installed item that needs an update.
constexpr uint32_t kStateLegacy = 2, kStateInstalled = 4, kStateNeedsUpdate = 8, kStateDownloading = 16,
                   kStateDownloadPending = 32;
// Limits the name repeated in the download event, not the path the file is written to.
constexpr size_t kMaxDestination = 1023;

// Indexed by the library's update status, so the order must follow its enumeration; the array's
// size is also the upper bound UGC_GetItemUpdateProgress checks against.
const char* const kUpdateStatusNames[] = {"Invalid", "PreparingConfig", "PreparingContent", "UploadingContent",
                                          "UploadingPreviewFile", "CommittingChanges"};

// A fixed text field of a library record, which need not end in a zero byte.
template <size_t N>
std::string Field(const char (&text)[N]) {
  // strnlen stops at N, so a field filled to its last byte is copied whole and nothing behind it
  // is read.
  return std::string(text, strnlen(text, N));
}

uint32_t OwnAppId() { return Steam_Call<uint32_t>(kSteamUtils, "ISteamUtils_GetAppID", 0u); }

uint32_t ItemState(uint64_t id) { return Steam_Call<uint32_t>(kSteamUGC, "ISteamUGC_GetItemState", 0u, id); }

// A folder an item was installed to joins the whitelist once; a legacy item's path names its
// file, so the folder holding it is taken. An empty folder would match every name.
void WhitelistFolder(const char* folder, uint32_t state) {
  // Only a legacy path gets a new string here; if no directory part comes back, the full path is
  // used instead.
  char* path = (state & kStateLegacy) ? GetDirectoryPart(folder, true) : nullptr;
  const char* entry = path ? path : folder;
  // The match keeps repeated calls for the same item, from init, an install or a script's query,
  // from adding the folder again.
  if (*entry && !FileWhitelist_MatchFolder(g_FileWhitelist, entry)) {
    g_pReleaseConsole->Output("Adding Workshop Item to whitelist: %s\n", entry);
    FileWhitelist_Add(&g_FileWhitelist, entry, true);
  }
  // entry may point into path, so the free has to come after its last use.
  MemoryManager::Free(path);
}

// Starts the map of a notification that no request caused, so unlike CUGCHandler::Begin it sets no
// "id" and no "result".
int32_t NewEvent(const char* type) {
  int32_t map = DsMap_Create();
  DsMap_AddString(map, "event_type", type);
  return map;
}

// The last step for a map: the callers add every key before it and do not touch the map
// afterwards.
void PostEvent(int32_t map) { PostAsyncEvent(map, kSteamAsyncEvent); }

// The item-details keys in their fixed order.
void AddDetails(int32_t map, const SteamUGCDetails_t& d) {
  // Ids and handles go in as 64-bit integers because a real holds whole numbers exactly only up to
  // 2^53, and a larger id could change to a neighbouring value.
  DsMap_AddInt64(map, "published_file_id", (int64_t)d.m_nPublishedFileId);
  DsMap_AddReal(map, "result", d.m_eResult);
  DsMap_AddReal(map, "file_type", d.m_eFileType);
  DsMap_AddReal(map, "creator_app_id", d.m_nCreatorAppID);
  DsMap_AddReal(map, "consumer_app_id", d.m_nConsumerAppID);
  DsMap_AddString(map, "title", Field(d.m_rgchTitle).c_str());
  DsMap_AddString(map, "description", Field(d.m_rgchDescription).c_str());
  DsMap_AddInt64(map, "steam_id_owner", (int64_t)d.m_ulSteamIDOwner);
  DsMap_AddReal(map, "time_created", d.m_rtimeCreated);
  DsMap_AddReal(map, "time_updated", d.m_rtimeUpdated);
  DsMap_AddReal(map, "time_added_to_user_list", d.m_rtimeAddedToUserList);
  DsMap_AddReal(map, "visibility", d.m_eVisibility);
  DsMap_AddReal(map, "banned", d.m_bBanned ? 1 : 0);
  DsMap_AddReal(map, "accepted_for_use", d.m_bAcceptedForUse ? 1 : 0);
  DsMap_AddReal(map, "tags_truncated", d.m_bTagsTruncated ? 1 : 0);
  DsMap_AddString(map, "tags", Field(d.m_rgchTags).c_str());
  DsMap_AddInt64(map, "handle_file", (int64_t)d.m_hFile);
  DsMap_AddInt64(map, "handle_preview_file", (int64_t)d.m_hPreviewFile);
  DsMap_AddString(map, "filename", Field(d.m_pchFileName).c_str());
  DsMap_AddReal(map, "file_size", d.m_nFileSize);
  DsMap_AddReal(map, "preview_file_size", d.m_nPreviewFileSize);
  DsMap_AddString(map, "url", Field(d.m_rgchURL).c_str());
  DsMap_AddReal(map, "votes_up", d.m_unVotesUp);
  DsMap_AddReal(map, "votes_down", d.m_unVotesDown);
  DsMap_AddReal(map, "score", d.m_flScore);
  DsMap_AddReal(map, "num_children", d.m_unNumChildren);
  // The low 32 bits of a Steam id are the account number: 0x0110000100000005 gives 5. It fits a
  // real exactly and is the form UGC_CreateQueryUserEx takes.
  DsMap_AddReal(map, "account_id_owner", (uint32_t)d.m_ulSteamIDOwner);
}

// A call result made per request: it answers once, posts its event and deletes itself. The
// ones still waiting at shutdown are freed there.
class CUGCHandler {
 public:
  // Every handler enters the set on construction and leaves it in the destructor, so the set holds
  // just those still waiting. Handlers must come from new, since both OnResult and FreeAll delete
  // them.
  explicit CUGCHandler(int32_t requestId) : m_requestId(requestId) { s_Live.insert(this); }
  virtual ~CUGCHandler() { s_Live.erase(this); }
  CUGCHandler(const CUGCHandler&) = delete;
  CUGCHandler& operator=(const CUGCHandler&) = delete;
  // Each delete removes its own entry through the destructor, which is what ends the loop; begin()
  // is read afresh each time because the old iterator is gone. No event is posted for these
  // requests.
  static void FreeAll() {
    while (!s_Live.empty()) delete *s_Live.begin();
  }

 protected:
  // The event's map with "id" first, then its kind and its result (0 after an I/O failure).
  int32_t Begin(const char* type, int32_t result, bool ioFailure) const {
    int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", m_requestId);
    DsMap_AddString(map, "event_type", type);
    DsMap_AddReal(map, "result", ioFailure ? 0 : result);
    return map;
  }
  int32_t m_requestId;

 private:
  // Owns the waiting handlers: the functions that create them keep no pointer.
  static inline std::set<CUGCHandler*> s_Live;
};

// The call result of one request, for record P, bound to the call handle the library answered.
template <class P>
class CUGCResult : public CUGCHandler {
 public:
  CUGCResult(int32_t requestId, uint64_t call) : CUGCHandler(requestId) {
    // Runs before the derived class's own fields are built, so the answer must come from a later
    // callback run and not from inside Set.
    m_result.Set(call, this, &CUGCResult::OnResult);
  }

 protected:
  // Fills and posts the event for one kind of request. It must not delete the handler, as OnResult
  // does that once it returns.
  virtual void Answer(const P& r, bool ioFailure) = 0;

 private:
  void OnResult(P* r, bool ioFailure) {
    Answer(*r, ioFailure);
    // Destroys m_result too, the object this call came through, so no member may be used after
    // this line.
    delete this;
  }
  CCallResult<CUGCResult, P> m_result;
};

// Keeps its own copy of the name, as the answer comes long after the caller's text may be gone.
// "dest_filename" repeats the name as the script gave it, cut to 1023 characters, not the mapped
// path.
class CUGCDownloadResultHandler final : public CUGCResult<RemoteStorageDownloadUGCResult_t> {
 public:
  CUGCDownloadResultHandler(int32_t id, uint64_t call, const char* name)
      : CUGCResult(id, call), m_name(std::string(name).substr(0, kMaxDestination)) {}

 private:
  void Answer(const RemoteStorageDownloadUGCResult_t& r, bool ioFailure) override {
    int32_t map = Begin("ugc_download", r.m_eResult, ioFailure);
    DsMap_AddString(map, "original_filename", Field(r.m_pchFileName).c_str());
    DsMap_AddString(map, "dest_filename", m_name.c_str());
    DsMap_AddInt64(map, "ugc_handle", (int64_t)r.m_hFile);
    PostEvent(map);
  }
  std::string m_name;
};

class CCreateItemResultHandler final : public CUGCResult<CreateItemResult_t> {
 public:
  using CUGCResult::CUGCResult;

 private:
  // "published_file_id" is the new item's id, which the script needs for UGC_StartItemUpdate.
  void Answer(const CreateItemResult_t& r, bool ioFailure) override {
    int32_t map = Begin("ugc_create_item", r.m_eResult, ioFailure);
    DsMap_AddReal(map, "legal_agreement_required", r.m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
    DsMap_AddInt64(map, "published_file_id", (int64_t)r.m_nPublishedFileId);
    PostEvent(map);
  }
};

class CSubmitItemUpdateResultHandler final : public CUGCResult<SubmitItemUpdateResult_t> {
 public:
  using CUGCResult::CUGCResult;

 private:
  void Answer(const SubmitItemUpdateResult_t& r, bool ioFailure) override {
    int32_t map = Begin("ugc_update_item", r.m_eResult, ioFailure);
    DsMap_AddReal(map, "legal_agreement_required", r.m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
    PostEvent(map);
  }
};

// One class serves subscribing and unsubscribing, whose records have the same fields; the record
// type and the event name tell them apart.
template <class P>
class CSubscriptionResultHandler final : public CUGCResult<P> {
 public:
  CSubscriptionResultHandler(int32_t id, uint64_t call, const char* type) : CUGCResult<P>(id, call), m_type(type) {}

 private:
  void Answer(const P& r, bool ioFailure) override {
    // The base depends on P, so its members are found only through this->.
    int32_t map = this->Begin(m_type, r.m_eResult, ioFailure);
    DsMap_AddInt64(map, "published_file_id", (int64_t)r.m_nPublishedFileId);
    PostEvent(map);
  }
  // Kept as a bare pointer, so it must outlive the request; the callers pass string literals.
  const char* m_type;
};
using CSubscribeItemResultHandler = CSubscriptionResultHandler<RemoteStorageSubscribePublishedFileResult_t>;
using CUnsubscribeItemResultHandler = CSubscriptionResultHandler<RemoteStorageUnsubscribePublishedFileResult_t>;

class CRequestUGCDetailsResultHandler final : public CUGCResult<SteamUGCRequestUGCDetailsResult_t> {
 public:
  using CUGCResult::CUGCResult;

 private:
  void Answer(const SteamUGCRequestUGCDetailsResult_t& r, bool ioFailure) override {
    // The failure is folded into result here, because the same value also decides whether details
    // are added; Begin therefore gets false. 1 is the library's success code, so after any other
    // result the map has no detail keys.
    int32_t result = ioFailure ? 0 : r.m_details.m_eResult;
    int32_t map = Begin("ugc_item_details", result, false);
    DsMap_AddReal(map, "cached_data", r.m_bCachedData ? 1 : 0);
    if (result == 1) AddDetails(map, r.m_details);
    PostEvent(map);
  }
};

// Reads the whole result page into the event and then releases the query, whether it succeeded or
// not. It keeps the query handle itself instead of relying on the one in the record.
class CQueryUGCResultHandler final : public CUGCResult<SteamUGCQueryCompleted_t> {
 public:
  CQueryUGCResultHandler(int32_t id, uint64_t call, uint64_t query) : CUGCResult(id, call), m_query(query) {}

 private:
  void Answer(const SteamUGCQueryCompleted_t& r, bool ioFailure) override {
    int32_t result = ioFailure ? 0 : r.m_eResult;
    int32_t map = Begin("ugc_query", result, false);
    DsMap_AddReal(map, "num_results", r.m_unNumResultsReturned);
    DsMap_AddReal(map, "total_matching", r.m_unTotalMatchingResults);
    DsMap_AddInt64(map, "ugc_query_handle", (int64_t)m_query);
    DsMap_AddReal(map, "cached_data", r.m_bCachedData ? 1 : 0);
    // Without success or without items no list is made, so "results_list" is missing from the map
    // instead of being empty.
    if (result == 1 && r.m_unNumResultsReturned > 0) {
      int32_t list = DsList_Create();
      SteamUGCDetails_t details;
      for (uint32_t i = 0; i < r.m_unNumResultsReturned; ++i) {
        // One buffer serves all items; clearing it keeps one item's fields from showing up in the
        // next.
        memset(&details, 0, sizeof details);
        // An item that can't be read is skipped, so the list can be shorter than "num_results":
        // with 3 returned and index 1 failing, it holds 2 maps.
        if (!Steam_Call<bool>(kSteamUGC, "ISteamUGC_GetQueryUGCResult", false, m_query, i, &details)) continue;
        int32_t item = DsMap_Create();
        AddDetails(item, details);
        DsList_AddMap(list, item);
      }
      DsMap_AddList(map, "results_list", list);
    }
    // Must follow the loop, since releasing a query drops the results it holds. By the time the
    // script sees "ugc_query_handle", the handle only serves to recognise the query.
    Steam_Call<bool>(kSteamUGC, "ISteamUGC_ReleaseQueryUGCRequest", false, m_query);
    PostEvent(map);
  }
  uint64_t m_query;
};

// The notifications of subscriptions and installs for this game.
struct CUGCCallbacks {
  // Each member is given this object's address when it is built, so the object has to stay where
  // it is; it lives on the heap behind s_Callbacks.
  CCallback<CUGCCallbacks, RemoteStoragePublishedFileSubscribed_t> subscribed{this, &CUGCCallbacks::OnSubscribed};
  CCallback<CUGCCallbacks, RemoteStoragePublishedFileUnsubscribed_t> unsubscribed{this,
                                                                                  &CUGCCallbacks::OnUnsubscribed};
  CCallback<CUGCCallbacks, ItemInstalled_t> installed{this, &CUGCCallbacks::OnInstalled};

  static void Post(const char* type, uint64_t id) {
    int32_t map = NewEvent(type);
    DsMap_AddInt64(map, "published_file_id", (int64_t)id);
    PostEvent(map);
  }
  void OnSubscribed(RemoteStoragePublishedFileSubscribed_t* r) {
    // Notifications can concern another app's items, so each of the three handlers drops those
    // whose app id is not this game's.
    if (r->m_nAppID != OwnAppId()) return;
    g_pReleaseConsole->Output("Steam UGC - an item was subscribed (%" PRIu64 ")\n", r->m_nPublishedFileId);
    Post("ugc_item_subscribed", r->m_nPublishedFileId);
  }
  void OnUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* r) {
    if (r->m_nAppID != OwnAppId()) return;
    g_pReleaseConsole->Output("Steam UGC - an item was unsubscribed (%" PRIu64 ")\n", r->m_nPublishedFileId);
    Post("ugc_item_unsubscribed", r->m_nPublishedFileId);
  }
  void OnInstalled(ItemInstalled_t* r) {
    if (r->m_unAppID != OwnAppId()) return;
    g_pReleaseConsole->Output("SteamUGC - an item was installed (%x)\n", (uint32_t)r->m_nPublishedFileId);
    // Comes before the event is posted, so the folder is already on the whitelist when the script
    // hears of the install.
    UGC_WhitelistItem(r->m_nPublishedFileId);
    Post("ugc_item_installed", r->m_nPublishedFileId);
  }
};

CUGCCallbacks* s_Callbacks = nullptr;

// At most n of the subscribed items, n as the library counted them.
std::vector<uint64_t> SubscribedItems(uint32_t n) {
  // The subscriptions can change between counting and fetching, so the answer is cut to what was
  // written and never grows past n: with n = 5, an answer of 3 keeps 3 ids and an answer of 7
  // keeps 5.
  std::vector<uint64_t> ids(n);
  uint32_t got = Steam_Call<uint32_t>(kSteamUGC, "ISteamUGC_GetSubscribedItems", 0u, ids.data(), n);
  ids.resize(got < n ? got : n);
  return ids;
}

double Flag(bool ok) { return ok ? 1 : 0; }

// A UGC method answering the interface's boolean, as 1/0.
template <class... A>
double Ask(const char* method, A... args) {
  // Argument types are deduced from the caller and passed on by value, so callers hand over
  // variables of the width they mean, such as uint32_t for days.
  return Flag(Steam_Call<bool>(kSteamUGC, method, false, args...));
}

}  // namespace

void Steam_UGC_Init() {
  // A second init replaces the callback object, so a notification is not handled twice.
  delete s_Callbacks;
  // Made before the interface check below, so the object exists even when init stops there.
  s_Callbacks = new CUGCCallbacks();
  if (Steam_Call<bool>(kSteamUser, "ISteamUser_BLoggedOn", false))
    g_pReleaseConsole->Output("Logged in steam user id %" PRId64 "\n", (int64_t)Steam_GetSteamId());
  if (!Steam_Interface(kSteamUGC)) {
    g_pReleaseConsole->Output("SteamUGC is NULL, stopping init\n");
    return;
  }
  uint32_t n = Steam_Call<uint32_t>(kSteamUGC, "ISteamUGC_GetNumSubscribedItems", 0u);
  g_pReleaseConsole->Output("Found %d subscribed items\n", (int)n);
  if (n == 0) return;
  // Install notifications cover only what arrives from now on; items already on disk get their
  // folders whitelisted here.
  for (uint64_t id : SubscribedItems(n)) UGC_WhitelistItem(id);
}

void Steam_UGC_Shutdown() {
  delete s_Callbacks;  // each callback unregisters itself when registered
  // Cleared so that a later init or a second shutdown does not delete the object again.
  s_Callbacks = nullptr;
  CUGCHandler::FreeAll();
}

void UGC_WhitelistItem(uint64_t publishedId) {
  uint32_t state = ItemState(publishedId);
  uint64_t size = 0;
  uint32_t time = 0;
  char folder[1024] = "";
  // An item with no install information, such as one subscribed but not yet downloaded, leaves the
  // whitelist as it was.
  if (!Steam_Call<bool>(kSteamUGC, "ISteamUGC_GetItemInstallInfo", false, publishedId, &size, folder,
                        (uint32_t)sizeof folder, &time))
    return;
  // Ends the text even if the library filled the buffer to its last byte.
  folder[sizeof folder - 1] = 0;
  WhitelistFolder(folder, state);
}

double UGC_Download(uint64_t ugcHandle, const char* name) {
  char destination[kLoadSavePathSize];
  // Mapping comes before the id is taken, so a refused name uses up no request id and leaves no
  // handler waiting.
  if (LoadSave_SavePath(destination, sizeof destination, name) != 0) {
    g_pReleaseConsole->Output("steam_ugc_download: refused destination %s\n", name ? name : "");
    return -1;
  }
  int32_t id = AsyncRequest_TakeId();
  uint64_t call = Steam_Call<uint64_t>(kSteamRemoteStorage, "ISteamRemoteStorage_UGCDownloadToLocation", 0ull,
                                       ugcHandle, (const char*)destination, 0u);
  // The pointer is not kept: the handler has put itself in the live set and deletes itself after
  // answering.
  new CUGCDownloadResultHandler(id, call, name);
  return id;
}

// The returned id comes back as "id" in the "ugc_create_item" event; the other waiting operations
// pair up with their events in the same way.
double UGC_CreateItem(uint32_t appId, int32_t fileType) {
  int32_t id = AsyncRequest_TakeId();
  new CCreateItemResultHandler(id, Steam_Call<uint64_t>(kSteamUGC, "ISteamUGC_CreateItem", 0ull, appId, fileType));
  return id;
}

// First step of an update. The setters below only record changes on the returned handle; nothing
// is sent until UGC_SubmitItemUpdate.
uint64_t UGC_StartItemUpdate(uint32_t appId, uint64_t publishedId) {
  return Steam_Call<uint64_t>(kSteamUGC, "ISteamUGC_StartItemUpdate", 0ull, appId, publishedId);
}

double UGC_SetItemTitle(uint64_t update, const char* text) {
  return Ask("ISteamUGC_SetItemTitle", update, text);
}

double UGC_SetItemDescription(uint64_t update, const char* text) {
  return Ask("ISteamUGC_SetItemDescription", update, text);
}

double UGC_SetItemVisibility(uint64_t update, int32_t visibility) {
  return Ask("ISteamUGC_SetItemVisibility", update, visibility);
}

double UGC_SetItemTags(uint64_t update, const RValue* array) {
  std::vector<const char*> tags;
  if (array && RValue_Kind(array) == VALUE_ARRAY && array->arr) {
    const RefDynamicArrayOfRValue* a = array->arr;
    for (int32_t i = 0; i < a->m_length; ++i) {
      const RValue& item = a->m_items[i];
      // Elements that are not strings are passed over without an error: "a", 3, "b" gives two
      // tags. The pointers belong to the script's strings and are used only during this call.
      if (RValue_Kind(&item) == VALUE_STRING && item.str && item.str->text) tags.push_back(item.str->text);
    }
  }
  // An empty array therefore can't be used to clear an item's tags.
  if (tags.empty()) return 0;
  SteamParamStringArray_t list{tags.data(), (int32_t)tags.size()};
  return Ask("ISteamUGC_SetItemTags", update, (const SteamParamStringArray_t*)&list);
}

double UGC_SetItemContent(uint64_t update, const char* folder) {
  char path[kLoadSavePathSize] = "";
  // The save area is tried first, so a folder there wins over one of the same name in the bundle.
  // The second try overwrites path, which ends up holding the folder that was found.
  if (LoadSave_SavePath(path, sizeof path, folder) != 0 || !DirectoryExists(path)) {
    if (LoadSave_BundlePath(path, sizeof path, folder) != 0 || !DirectoryExists(path)) {
      g_pReleaseConsole->Output("ERROR:failed to find content directory %s\n", folder ? folder : "");
      return 0;
    }
  }
  g_pReleaseConsole->Output("Found content directory: %s\n", path);
  bool ok = Steam_Call<bool>(kSteamUGC, "ISteamUGC_SetItemContent", false, update, (const char*)path);
  g_pReleaseConsole->Output("SetItemContent result=%d\n", ok ? 1 : 0);
  return Flag(ok);
}

double UGC_SetItemPreview(uint64_t update, const char* file) {
  char path[kLoadSavePathSize] = "";
  // Takes the name first and the buffer after it, the reverse of LoadSave_SavePath.
  if (!LoadSave_ReadPath(file, path, sizeof path)) {
    g_pReleaseConsole->Output("ERROR:failed to find preview file %s\n", file ? file : "");
    return 0;
  }
  g_pReleaseConsole->Output("found preview file: %s\n", path);
  bool ok = Steam_Call<bool>(kSteamUGC, "ISteamUGC_SetItemPreview", false, update, (const char*)path);
  g_pReleaseConsole->Output("SetItemPreview result=%d\n", ok ? 1 : 0);
  return Flag(ok);
}

// Last step of an update: sends what the setters recorded, together with the change note. While it
// runs, UGC_GetItemUpdateProgress can be asked about the same handle.
double UGC_SubmitItemUpdate(uint64_t update, const char* changeNote) {
  int32_t id = AsyncRequest_TakeId();
  new CSubmitItemUpdateResultHandler(
      id, Steam_Call<uint64_t>(kSteamUGC, "ISteamUGC_SubmitItemUpdate", 0ull, update, changeNote));
  return id;
}

double UGC_GetItemUpdateProgress(uint64_t update, int32_t mapId) {
  uint64_t processed = 0, total = 0;
  int32_t status = Steam_Call<int32_t>(kSteamUGC, "ISteamUGC_GetItemUpdateProgress", 0, update, &processed, &total);
  if (mapId >= 0) {
    DsMap_ClearById(mapId);
    // A status outside the table, such as -1 or 6, gets the text "unknown", while "status_code"
    // still gives the raw number.
    bool known = status >= 0 && status < (int32_t)std::size(kUpdateStatusNames);
    DsMap_AddReal(mapId, "status_code", status);
    DsMap_AddString(mapId, "status_string", known ? kUpdateStatusNames[status] : "unknown");
    DsMap_AddReal(mapId, "bytes_processed", (double)processed);
    DsMap_AddReal(mapId, "bytes_total", (double)total);
  }
  // Answers 1 whatever the status is; the script has to read the map to learn how the update
  // stands.
  return 1;
}

double UGC_SubscribeItem(uint64_t publishedId) {
  int32_t id = AsyncRequest_TakeId();
  new CSubscribeItemResultHandler(
      id, Steam_Call<uint64_t>(kSteamUGC, "ISteamUGC_SubscribeItem", 0ull, publishedId), "ugc_subscribe_item");
  return id;
}

double UGC_UnsubscribeItem(uint64_t publishedId) {
  int32_t id = AsyncRequest_TakeId();
  new CUnsubscribeItemResultHandler(
      id, Steam_Call<uint64_t>(kSteamUGC, "ISteamUGC_UnsubscribeItem", 0ull, publishedId), "ugc_unsubscribe_item");
  return id;
}

double UGC_NumSubscribedItems() { return Steam_Call<uint32_t>(kSteamUGC, "ISteamUGC_GetNumSubscribedItems", 0u); }

double UGC_GetSubscribedItems(int32_t listId) {
  uint32_t n = Steam_Call<uint32_t>(kSteamUGC, "ISteamUGC_GetNumSubscribedItems", 0u);
  if (listId < 0) return 0;
  // Cleared before the zero check, so a player with no subscriptions gets an empty list and not
  // the ids of an earlier call.
  DsList_ClearById(listId);
  if (n == 0) return 0;
  std::vector<uint64_t> ids = SubscribedItems(n);
  for (uint64_t id : ids) DsList_AddInt64(listId, (int64_t)id);
  // Counts the ids actually written, which can be fewer than n.
  return (double)ids.size();
}

double UGC_GetItemInstallInfo(uint64_t publishedId, int32_t mapId) {
  uint32_t state = ItemState(publishedId);
  uint64_t size = 0;
  uint32_t time = 0;
  char folder[512] = "";
  bool ok = Steam_Call<bool>(kSteamUGC, "ISteamUGC_GetItemInstallInfo", false, publishedId, &size, folder,
                             (uint32_t)sizeof folder, &time);
  folder[sizeof folder - 1] = 0;
  if (mapId >= 0) {
    // Cleared even when the call failed, so a 0 answer comes with an empty map and no keys from
    // another item.
    DsMap_ClearById(mapId);
    if (ok) {
      DsMap_AddReal(mapId, "size_on_disk", (double)size);
      // Flag turns any set bit into 1: for state 6, 6 & 2 is 2 and the key becomes 1; for state 4
      // it is 0.
      DsMap_AddReal(mapId, "legacy_item", Flag(state & kStateLegacy));
      DsMap_AddString(mapId, "folder", folder);
    }
  }
  // Does not depend on the map, so a call with a negative map id still whitelists the folder.
  if (ok) WhitelistFolder(folder, state);
  return Flag(ok);
}

double UGC_GetItemUpdateInfo(uint64_t publishedId, int32_t mapId) {
  uint64_t downloaded = 0, total = 0;
  bool ok = Steam_Call<bool>(kSteamUGC, "ISteamUGC_GetItemDownloadInfo", false, publishedId, &downloaded, &total);
  // The flags come from a separate call from the byte counts, so the two describe slightly
  // different moments. State 12 gives "needs_update" and "is_installed" 1 and the other flags 0.
  uint32_t state = ItemState(publishedId);
  if (mapId >= 0) {
    DsMap_ClearById(mapId);
    if (ok) {
      DsMap_AddReal(mapId, "needs_update", Flag(state & kStateNeedsUpdate));
      DsMap_AddReal(mapId, "is_downloading", Flag(state & kStateDownloading));
      DsMap_AddReal(mapId, "bytes_downloaded", (double)downloaded);
      DsMap_AddReal(mapId, "bytes_total", (double)total);
      DsMap_AddReal(mapId, "is_legacy", Flag(state & kStateLegacy));
      DsMap_AddReal(mapId, "is_download_pending", Flag(state & kStateDownloadPending));
      DsMap_AddReal(mapId, "is_installed", Flag(state & kStateInstalled));
    }
  }
  return Flag(ok);
}

// The "ugc_item_details" event tells in "cached_data" whether the answer came from the cache,
// which maxAgeSeconds limits by age.
double UGC_RequestItemDetails(uint64_t publishedId, uint32_t maxAgeSeconds) {
  int32_t id = AsyncRequest_TakeId();
  new CRequestUGCDetailsResultHandler(
      id, Steam_Call<uint64_t>(kSteamUGC, "ISteamUGC_RequestUGCDetails", 0ull, publishedId, maxAgeSeconds));
  return id;
}

uint64_t UGC_CreateQueryUser(int32_t listType, int32_t matchType, int32_t sortOrder, uint32_t page) {
  // The cast keeps the low 32 bits of the player's Steam id, the account number the library
  // expects. The 0 is the creator app; this game is the consumer app.
  return UGC_CreateQueryUserEx(listType, matchType, sortOrder, page, (uint32_t)Steam_GetSteamId(), 0, OwnAppId());
}

uint64_t UGC_CreateQueryUserEx(int32_t listType, int32_t matchType, int32_t sortOrder, uint32_t page, uint32_t accountId,
                               uint32_t creatorApp, uint32_t consumerApp) {
  // The library takes the account first and the page last, unlike this function. Several
  // neighbouring arguments are plain uint32_t, so a swap would compile without complaint.
  return Steam_Call<uint64_t>(kSteamUGC, "ISteamUGC_CreateQueryUserUGCRequest", 0ull, accountId, listType, matchType,
                              sortOrder, creatorApp, consumerApp, page);
}

uint64_t UGC_CreateQueryAll(int32_t queryType, int32_t matchType, uint32_t page) {
  return UGC_CreateQueryAllEx(queryType, matchType, page, 0, OwnAppId());
}

// Here too the page moves behind the two app ids on its way to the library.
uint64_t UGC_CreateQueryAllEx(int32_t queryType, int32_t matchType, uint32_t page, uint32_t creatorApp,
                              uint32_t consumerApp) {
  return Steam_Call<uint64_t>(kSteamUGC, "ISteamUGC_CreateQueryAllUGCRequest", 0ull, queryType, matchType, creatorApp,
                              consumerApp, page);
}

// This and the setters below adjust a query that has been created but not sent, so they belong
// before UGC_SendQuery.
double UGC_QuerySetCloudFileNameFilter(uint64_t query, const char* text) {
  return Ask("ISteamUGC_SetCloudFileNameFilter", query, text);
}

// When on, an item needs just one of the tags added by UGC_QueryAddRequiredTag; otherwise it needs
// all of them.
double UGC_QuerySetMatchAnyTag(uint64_t query, bool on) {
  return Ask("ISteamUGC_SetMatchAnyTag", query, on);
}

double UGC_QuerySetSearchText(uint64_t query, const char* text) {
  return Ask("ISteamUGC_SetSearchText", query, text);
}

double UGC_QuerySetRankedByTrendDays(uint64_t query, uint32_t days) {
  return Ask("ISteamUGC_SetRankedByTrendDays", query, days);
}

double UGC_QueryAddRequiredTag(uint64_t query, const char* tag) {
  return Ask("ISteamUGC_AddRequiredTag", query, tag);
}

double UGC_QueryAddExcludedTag(uint64_t query, const char* tag) {
  return Ask("ISteamUGC_AddExcludedTag", query, tag);
}

double UGC_QuerySetReturnLongDescription(uint64_t query, bool on) {
  return Ask("ISteamUGC_SetReturnLongDescription", query, on);
}

double UGC_QuerySetReturnTotalOnly(uint64_t query, bool on) {
  return Ask("ISteamUGC_SetReturnTotalOnly", query, on);
}

double UGC_QuerySetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds) {
  return Ask("ISteamUGC_SetAllowCachedResponse", query, maxAgeSeconds);
}

double UGC_SendQuery(uint64_t query) {
  int32_t id = AsyncRequest_TakeId();
  // The handle goes in twice: once to send the query, once for the handler to read the results and
  // release it. From here on the handler owns the query, so another page needs a newly created
  // one.
  new CQueryUGCResultHandler(id, Steam_Call<uint64_t>(kSteamUGC, "ISteamUGC_SendQueryUGCRequest", 0ull, query), query);
  return id;
}
