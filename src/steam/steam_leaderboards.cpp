/*
 * Uploads and downloads scores on Steam leaderboards that callers address by name. The first use
 * of a name adds a table entry and starts a lookup; requests made before its answer wait in a
 * linked list. A successful lookup stores the handle and sends the waiting requests, a failed one
 * drops them together with the entry. An upload's answer is posted as an event directly, while a
 * download's answer is packed into an HTTP request record whose completion function turns the
 * bytes into an event. The answer handlers delete themselves, and a set of live ones lets shutdown
 * free those still waiting.
 */
#include "steam/steam_leaderboards.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/checksum.h"
#include "platform/console.h"
#include "steam/steam_callback.h"
#include "steam/steam_lib.h"
#include "steam/steam_results.h"

namespace {

constexpr size_t kNameSize = 128;
constexpr int kMaxDetailBytes = 256;
constexpr int32_t kKeepBest = 1, kForceUpdate = 2;

// The download record's body.
constexpr int kMaxEntries = 100, kMaxDetails = 64;
// The body is packed by hand: handle at 0, name at 8, entry count at 8 + 128 = 136, entries at
// 140. Fill writes this layout and Leaderboard_DownloadComplete reads it, so both must change
// together.
constexpr size_t kBodyName = 8, kBodyCount = 136, kBodyEntries = 140;
// With 28-byte entries the details start at 140 + 100 * 28 = 2940; another size of
// LeaderboardEntry_t stops the build at the assertion below.
constexpr size_t kBodyDetails = kBodyEntries + kMaxEntries * sizeof(LeaderboardEntry_t);
// A count, then room for 64 values: 4 + 256 = 260 bytes per entry, so 100 blocks end at 2940 +
// 26000 = 28940.
constexpr size_t kDetailBlock = 4 + kMaxDetails * 4;
constexpr int32_t kBodySize = 28944;  // the blocks and four spare bytes
static_assert(kBodyDetails == 2940 && kBodyDetails + kMaxEntries * kDetailBlock <= (size_t)kBodySize);

// Filled by position where entries are added, so the order of the fields matters. The handle is
// meaningful only once found is set.
struct LeaderboardEntry {
  uint64_t handle = 0;
  std::string name;  // at most 128 bytes
  bool found = false;
  // Keeps Leaderboard_FindOrCreate from starting a second create while one is pending; a plain
  // find leaves it false.
  bool createRequested = false;
};

// A request waiting for its board's handle. It too is filled by position, in Steam_UploadScore and
// Steam_DownloadScores.
struct LeaderboardRequest {
  std::string boardName;
  bool isUpload = true;
  int type = 0;  // a download's: 0 global, 1 around the user, 2 friends
  int32_t start = 0, end = 0;
  // Not owned: deleting the request leaves the record alone. It is used to mark the download
  // failed when the board is not found.
  HTTP_REQ_CONTEXT* record = nullptr;  // a download's
  int32_t score = 0;
  // For a download this holds the request id, which Leaderboard_SendQueued hands on to Download.
  int32_t postId = 0;
  std::vector<int32_t> details;
  LeaderboardRequest* next = nullptr;
};

std::vector<LeaderboardEntry> s_Boards;
LeaderboardRequest* s_Pending = nullptr;  // newest first
int32_t s_NextPostId = 1;

// Null becomes an empty name and long names are cut to what the record body can hold. Table keys
// and queued requests both pass through here, so a long name still matches itself, and two names
// alike in their first 128 bytes share one entry.
std::string BoardName(const char* name) { return std::string(name ? name : "").substr(0, kNameSize); }

// The pointer goes into the vector, so adding or removing a board can invalidate it; use it at
// once and do not keep it.
LeaderboardEntry* Board(const std::string& name) {
  for (auto& b : s_Boards)
    if (b.name == name) return &b;
  return nullptr;
}

bool LoggedOn() { return Steam_Call<bool>(kSteamUser, "ISteamUser_BLoggedOn", false); }

// Every live call-result owner, freed at shutdown.
class CHandler {
 public:
  CHandler() { s_Live.insert(this); }
  // Virtual because Leaderboards_Shutdown deletes through CHandler pointers, and the derived part
  // holds the call result that must be destroyed too.
  virtual ~CHandler() { s_Live.erase(this); }
  static inline std::set<CHandler*> s_Live;
};

class CLeaderboardFindHandler final : public CHandler {
 public:
  CLeaderboardFindHandler(std::string name, bool create, int sort, int display)
      : m_name(std::move(name)), m_create(create), m_sort(sort), m_display(display) {
    m_result.Set(Issue(), this, &CLeaderboardFindHandler::OnFound);
  }

 private:
  // Separate from the constructor so that OnFound can send the same call again after an IO
  // failure.
  uint64_t Issue() {
    if (m_create)
      return Steam_Call<uint64_t>(kSteamUserStats, "ISteamUserStats_FindOrCreateLeaderboard", 0ull, m_name.c_str(),
                                  m_sort, m_display);
    return Steam_Call<uint64_t>(kSteamUserStats, "ISteamUserStats_FindLeaderboard", 0ull, m_name.c_str());
  }
  void OnFound(LeaderboardFindResult_t* r, bool ioFailure) {
    LeaderboardEntry* board = Board(m_name);
    if (!board) {
      g_pReleaseConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", m_name.c_str());
    } else if (ioFailure) {
      g_pReleaseConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", m_name.c_str());
      // The handler is bound to the new call and has to outlive it, hence the return that skips
      // the delete at the end.
      m_result.Set(Issue(), this, &CLeaderboardFindHandler::OnFound);
      return;
    } else if (r->m_bLeaderboardFound) {
      g_pReleaseConsole->Output("found leaderboard: %s\n", m_name.c_str());
      board->handle = r->m_hSteamLeaderboard;
      board->found = true;
      // Comes after found is set, because Leaderboard_SendQueued passes over boards without it.
      Leaderboard_SendQueued();
    } else {
      g_pReleaseConsole->Output("Failed to find leaderboard \"%s\"\n", m_name.c_str());
      // Walks by the address of the link, so unlinking the first request needs no special case and
      // the walk goes on from the same link after a removal.
      for (LeaderboardRequest** at = &s_Pending; *at;) {
        LeaderboardRequest* req = *at;
        if (req->boardName != m_name) {
          at = &req->next;
          continue;
        }
        *at = req->next;
        if (req->record) {
          // Finishing the record with status -1 makes Leaderboard_DownloadComplete report a
          // failure. The state is changed under the HTTP lock, as in OnDownloaded.
          HttpMutexHold hold;
          req->record->m_status = -1;
          req->record->m_state = ASYNC_STATE_DONE;
        }
        delete req;
      }
      *board = s_Boards.back();
      // The last entry now fills the removed one's place; lookups go by name, so order does not
      // matter. With the name gone from the table, its next use starts a fresh lookup.
      s_Boards.pop_back();
    }
    delete this;
  }
  std::string m_name;
  bool m_create;
  int m_sort, m_display;
  CCallResult<CLeaderboardFindHandler, LeaderboardFindResult_t> m_result;
};

class CLeaderboardUploadHandler final : public CHandler {
 public:
  CLeaderboardUploadHandler(uint64_t handle, int32_t postId) : m_postId(postId) {
    m_result.Set(handle, this, &CLeaderboardUploadHandler::OnUploaded);
  }

 private:
  // Turns the answer into two flags: a score accepted but not stored gives success 1 and updated
  // 0, and a failure of either kind gives 0 and 0. The event is posted in each case, with the post
  // id that Steam_UploadScore returned.
  void OnUploaded(LeaderboardScoreUploaded_t* r, bool ioFailure) {
    const char* name = Steam_Call<const char*>(kSteamUserStats, "ISteamUserStats_GetLeaderboardName", nullptr,
                                               r->m_hSteamLeaderboard);
    if (!name) name = "";
    int success = 0, updated = 0;
    if (ioFailure) {
      g_pReleaseConsole->Output("IO Error uploading score %d to \"%s\"\n", r->m_nScore, name);
    } else if (r->m_bSuccess && r->m_bScoreChanged) {
      g_pReleaseConsole->Output("uploaded score %d to lb %s - score was updated\n", r->m_nScore, name);
      success = updated = 1;
    } else if (r->m_bSuccess) {
      g_pReleaseConsole->Output("uploaded score %d to lb %s - score was not updated\n", r->m_nScore, name);
      success = 1;
    } else {
      g_pReleaseConsole->Output("Failed to upload score %d to \"%s\"\n", r->m_nScore, name);
    }
    int32_t map = DsMap_Create();
    DsMap_AddString(map, "event_type", "leaderboard_upload");
    DsMap_AddString(map, "lb_name", name);
    DsMap_AddInt(map, "success", success);
    DsMap_AddInt(map, "updated", updated);
    DsMap_AddInt(map, "post_id", m_postId);
    DsMap_AddInt(map, "score", r->m_nScore);
    PostAsyncEvent(map, kSteamAsyncEvent);
    delete this;
  }
  int32_t m_postId;
  CCallResult<CLeaderboardUploadHandler, LeaderboardScoreUploaded_t> m_result;
};

// Walks the shared request list, so the caller must hold the HTTP lock, as OnDownloaded does. Null
// when no record has the id.
HTTP_REQ_CONTEXT* RecordById(int32_t id) {
  for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next)
    if (r->m_id == id) return r;
  return nullptr;
}

class CLeaderboardDownloadHandler final : public CHandler {
 public:
  CLeaderboardDownloadHandler(uint64_t handle, int32_t requestId) : m_requestId(requestId) {
    m_result.Set(handle, this, &CLeaderboardDownloadHandler::OnDownloaded);
  }

 private:
  void OnDownloaded(LeaderboardScoresDownloaded_t* r, bool ioFailure) {
    HttpMutexHold hold;
    HTTP_REQ_CONTEXT* record = RecordById(m_requestId);
    // Fill writes kBodySize bytes without checking, so the capacity has to be proven here first.
    if (!record || !record->m_data || record->m_capacity < kBodySize) {
      g_pReleaseConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
    } else if (ioFailure) {
      record->m_status = -1;
      record->m_state = ASYNC_STATE_DONE;
      g_pReleaseConsole->Output("Download leaderboard scores: IO Failure\n");
    } else {
      Fill(record->m_data, r);
      record->m_status = 1;
      record->m_state = ASYNC_STATE_DONE;
    }
    delete this;
  }
  // Copies the answer into the record as plain bytes, since the completion runs later and reads
  // nothing but the record. Clearing the body first leaves a short name padded with zeros. Using
  // memcpy avoids any demand on the body's alignment.
  static void Fill(uint8_t* body, const LeaderboardScoresDownloaded_t* r) {
    memset(body, 0, (size_t)kBodySize);
    int32_t n = std::clamp(r->m_cEntryCount, 0, kMaxEntries);
    memcpy(body, &r->m_hSteamLeaderboard, 8);
    const char* name = Steam_Call<const char*>(kSteamUserStats, "ISteamUserStats_GetLeaderboardName", nullptr,
                                               r->m_hSteamLeaderboard);
    if (name) memcpy(body + kBodyName, name, strnlen(name, kNameSize));
    memcpy(body + kBodyCount, &n, 4);
    g_pReleaseConsole->Output("got scores for lb:%s %d entries\n", name ? name : "", n);
    for (int32_t i = 0; i < n; ++i) {
      // Zeroed for each entry, so a failed call yields an entry of zeros with no details instead
      // of the previous entry's values.
      LeaderboardEntry_t entry{};
      int32_t details[kMaxDetails] = {};
      Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_GetDownloadedLeaderboardEntry", false,
                       r->m_hSteamLeaderboardEntries, i, &entry, details, kMaxDetails);
      memcpy(body + kBodyEntries + (size_t)i * sizeof entry, &entry, sizeof entry);
      // The count comes from the library and may exceed the array that was passed; the clamp
      // bounds the copy below.
      int32_t kept = std::clamp(entry.m_cDetails, 0, kMaxDetails);
      uint8_t* block = body + kBodyDetails + (size_t)i * kDetailBlock;
      memcpy(block, &kept, 4);
      memcpy(block + 4, details, (size_t)kept * 4);
    }
  }
  int32_t m_requestId;
  CCallResult<CLeaderboardDownloadHandler, LeaderboardScoresDownloaded_t> m_result;
};

void Download(uint64_t handle, int type, int32_t start, int32_t end, int32_t requestId) {
  uint64_t call = Steam_Call<uint64_t>(kSteamUserStats, "ISteamUserStats_DownloadLeaderboardEntries", 0ull, handle,
                                       type, start, end);
  if (call) new CLeaderboardDownloadHandler(call, requestId);
}

// A JSON string's contents: quote, backslash and control characters escaped.
void AppendEscaped(std::string* out, const char* text) {
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out->push_back('\\');
      out->push_back((char)*p);
    } else if (*p < 0x20) {
      char code[8];
      snprintf(code, sizeof code, "\\u%04X", *p);
      *out += code;
    } else {
      out->push_back((char)*p);
    }
  }
}

void Upload(uint64_t handle, int32_t method, int32_t score, const std::vector<int32_t>& details, int32_t postId) {
  // The casts fix the argument types that Steam_Call deduces for the function pointer; with no
  // details the library gets a null pointer and a count of 0.
  uint64_t call = Steam_Call<uint64_t>(kSteamUserStats, "ISteamUserStats_UploadLeaderboardScore", 0ull, handle, method,
                                       score, details.empty() ? (const int32_t*)nullptr : details.data(),
                                       (int32_t)details.size());
  if (call) new CLeaderboardUploadHandler(call, postId);
}

// The buffer's written bytes, at most 256, as little-endian int32 values padded with zeros.
std::vector<int32_t> Details(int32_t bufferIndex) {
  std::vector<int32_t> details;
  if (bufferIndex < 0) return details;
  IBuffer* buffer = Buffer_GetByIndex(bufferIndex);
  if (!buffer) {
    g_pReleaseConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
    return details;
  }
  int32_t bytes = buffer->m_position;
  if (bytes < 1 || !buffer->m_data) return details;
  if (bytes > kMaxDetailBytes) {
    g_pReleaseConsole->Output(
        "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", bytes);
    bytes = kMaxDetailBytes;
  }
  bytes = std::min(bytes, buffer->m_size);  // never past the buffer's data
  // The zeroed area supplies the padding when the byte count is not a multiple of four.
  uint8_t area[kMaxDetailBytes] = {};
  memcpy(area, buffer->m_data, (size_t)bytes);
  // Rounds up to whole values: the five bytes 01 02 00 00 05 give (5 + 3) / 4 = 2 values, 513 and
  // 5. The maximum of 256 bytes gives 64, the same as kMaxDetails.
  details.resize((size_t)(bytes + 3) / 4);
  for (size_t i = 0; i < details.size(); ++i)
    details[i] = (int32_t)(area[4 * i] | area[4 * i + 1] << 8 | area[4 * i + 2] << 16 | (uint32_t)area[4 * i + 3] << 24);
  return details;
}

}  // namespace

// Drops the list head without deleting, so an earlier session must have ended with
// Leaderboards_Shutdown.
void Leaderboards_Init() {
  s_Boards.clear();
  s_Boards.reserve(64);
  s_Pending = nullptr;
  s_NextPostId = 1;
}

// Each handler's destructor removes it from the live set, so deleting the first one repeatedly
// empties the set, where an iterator over it would be invalidated.
void Leaderboards_Shutdown() {
  while (!CHandler::s_Live.empty()) delete *CHandler::s_Live.begin();
  while (s_Pending) {
    LeaderboardRequest* next = s_Pending->next;
    delete s_Pending;
    s_Pending = next;
  }
  s_Boards.clear();
  s_Boards.shrink_to_fit();
}

// Returns 1 when the user is logged on, before the lookup has answered; it does not say that the
// board exists.
double Steam_CreateLeaderboard(const char* name, int sortMethod, int displayType) {
  if (!LoggedOn()) {
    g_pReleaseConsole->Output("Create leaderboard failed: must be logged on\n");
    return 0;
  }
  uint64_t handle;
  Leaderboard_FindOrCreate(name, sortMethod, displayType, &handle);
  return 1;
}

double Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex, bool force) {
  if (!LoggedOn()) {
    g_pReleaseConsole->Output("Upload score failed: must be logged on\n");
    return -1;
  }
  // The buffer is read now, so a queued upload keeps these values even if the buffer changes
  // before it is sent.
  std::vector<int32_t> details = Details(bufferIndex);
  uint64_t handle;
  // Taken whether the score is sent or queued, so the caller can match the later event either way.
  int32_t postId = s_NextPostId++;
  if (Leaderboard_Find(name, &handle)) {
    Upload(handle, force ? kForceUpdate : kKeepBest, score, details, postId);
  } else {
    s_Pending = new LeaderboardRequest{BoardName(name), true, 0, 0, 0, nullptr, score, postId, std::move(details), s_Pending};
  }
  return postId;
}

bool Leaderboard_GetHandle(const char* name, uint64_t* handle) {
  LeaderboardEntry* b = Board(BoardName(name));
  if (!b || !b->found) return false;
  *handle = b->handle;
  return true;
}

// True with the handle when the board is known. Otherwise false with the handle untouched, and an
// unknown name gets a lookup; while that is pending, further calls return false without starting
// another.
bool Leaderboard_Find(const char* name, uint64_t* handle) {
  std::string key = BoardName(name);
  if (LeaderboardEntry* b = Board(key)) {
    if (!b->found) return false;
    *handle = b->handle;
    return true;
  }
  // The entry goes in before the lookup starts because OnFound searches for it by name.
  s_Boards.push_back({0, key, false, false});
  new CLeaderboardFindHandler(key, false, 0, 0);
  return false;
}

bool Leaderboard_FindOrCreate(const char* name, int sortMethod, int displayType, uint64_t* handle) {
  std::string key = BoardName(name);
  LeaderboardEntry* b = Board(key);
  if (b && b->found) {
    *handle = b->handle;
    return true;
  }
  if (b && b->createRequested) return false;
  // A plain find is already pending for this name, but it would not create the board, so a create
  // call is started beside it and shares the entry.
  if (b) b->createRequested = true;
  else s_Boards.push_back({0, key, false, true});
  new CLeaderboardFindHandler(key, true, sortMethod, displayType);
  return false;
}

// Sends requests whose board is now found and leaves the others queued. New requests are put at
// the head, so the newest goes first.
void Leaderboard_SendQueued() {
  // Removes one request per pass and starts again from the head, so no link into the list is kept
  // across a removal. The loop ends with a pass that finds nothing to send.
  for (bool sent = true; sent;) {
    sent = false;
    for (LeaderboardRequest** at = &s_Pending; *at; at = &(*at)->next) {
      LeaderboardRequest* req = *at;
      LeaderboardEntry* b = Board(req->boardName);
      if (!b || !b->found) continue;
      const char* name =
          Steam_Call<const char*>(kSteamUserStats, "ISteamUserStats_GetLeaderboardName", nullptr, b->handle);
      if (req->isUpload) {
        g_pReleaseConsole->Output("Sending queued LB post: %s, %d \n", name ? name : "", req->score);
        Upload(b->handle, kKeepBest, req->score, req->details, req->postId);
      } else {
        g_pReleaseConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name ? name : "", req->postId,
                                  req->type, req->start, req->end);
        Download(b->handle, req->type, req->start, req->end, req->postId);
      }
      *at = req->next;
      delete req;
      sent = true;
      break;
    }
  }
}

double Steam_DownloadScores(const char* name, int type, int32_t start, int32_t end) {
  if (!LoggedOn()) {
    g_pReleaseConsole->Output("Download scores failed: must be logged on\n");
    return -1;
  }
  HTTP_REQ_CONTEXT* record;
  {
    HttpMutexHold hold;  // the id noted is the one the record takes
    record = new HTTP_REQ_CONTEXT(nullptr, kBodySize, Leaderboard_DownloadComplete, nullptr, nullptr, false);
  }
  // Copied out because the download handler later finds the record by id, not by pointer.
  int32_t id = record->m_id;
  uint64_t handle;
  if (Leaderboard_Find(name, &handle)) Download(handle, type, start, end, id);
  else s_Pending = new LeaderboardRequest{BoardName(name), false, type, start, end, record, 0, id, {}, s_Pending};
  return id;
}

// Builds the event from the record alone, apart from the players' names, which are asked for here.
int Leaderboard_DownloadComplete(HTTP_REQ_CONTEXT* request, void*, int* outMap) {
  int32_t map = DsMap_Create();
  *outMap = map;
  DsMap_AddString(map, "event_type", "leaderboard_download");
  DsMap_AddInt(map, "id", request->m_id);
  const uint8_t* body = request->m_data;
  if (request->m_status < 0 || !body || request->m_capacity < kBodySize) {
    // On failure lb_name and entries are the number 0, on success they are strings, so a reader
    // should look at status first. Success is 0 here although the record's own status is 1.
    DsMap_AddInt(map, "status", -1);
    DsMap_AddInt(map, "lb_name", 0);
    DsMap_AddInt(map, "num_entries", 0);
    DsMap_AddInt(map, "entries", 0);
    return kSteamAsyncEvent;
  }
  // One byte more than the field, so a name filling all 128 bytes still ends in a NUL.
  char name[kNameSize + 1] = {};
  memcpy(name, body + kBodyName, kNameSize);
  int32_t n;
  memcpy(&n, body + kBodyCount, 4);
  n = std::clamp(n, 0, kMaxEntries);
  std::string text = "{\n\"entries\": [\n";
  for (int32_t i = 0; i < n; ++i) {
    LeaderboardEntry_t entry;
    memcpy(&entry, body + kBodyEntries + (size_t)i * sizeof entry, sizeof entry);
    const uint8_t* block = body + kBodyDetails + (size_t)i * kDetailBlock;
    int32_t kept;
    memcpy(&kept, block, 4);
    kept = std::clamp(kept, 0, kMaxDetails);
    const char* persona =
        Steam_Call<const char*>(kSteamFriends, "ISteamFriends_GetFriendPersonaName", nullptr, entry.m_steamIDUser);
    text += "{ \"name\":\"";
    AppendEscaped(&text, persona ? persona : "");
    char numbers[64];
    // Starts with the quote that closes the name, giving for example { "name":"Ann" , "score":50 ,
    // "rank":1 }. Two 11-character numbers still fit in the 64 bytes.
    snprintf(numbers, sizeof numbers, "\" , \"score\":%d , \"rank\":%d", entry.m_nScore, entry.m_nGlobalRank);
    text += numbers;
    if (kept > 0) {
      std::vector<char> data(Base64_EncodedSize((size_t)kept * 4) + 1);
      Base64Encode(block + 4, (size_t)kept * 4, data.data(), data.size());
      text += ", \"data\":\"";
      text += data.data();
      text += "\"";
    }
    text += " }";
    // JSON allows no trailing comma: with three entries, the first two get one.
    text += i + 1 < n ? ",\n" : "\n";
  }
  text += "]}";
  DsMap_AddInt(map, "status", 0);
  DsMap_AddString(map, "lb_name", name);
  DsMap_AddInt(map, "num_entries", n);
  DsMap_AddString(map, "entries", text.c_str());
  return kSteamAsyncEvent;
}
