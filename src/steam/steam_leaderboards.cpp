#include "steam/steam_leaderboards.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/console.h"
#include "steam/steam_callback.h"
#include "steam/steam_lib.h"
#include "steam/steam_results.h"

namespace {

constexpr size_t kNameSize = 128;
constexpr int kMaxDetailBytes = 256;
constexpr int32_t kKeepBest = 1, kForceUpdate = 2;

struct LeaderboardEntry {
  uint64_t handle = 0;
  std::string name;  // at most 128 bytes
  bool found = false;
  bool createRequested = false;
};

struct LeaderboardRequest {
  std::string boardName;
  bool isUpload = true;
  int32_t score = 0;
  int32_t postId = 0;
  std::vector<int32_t> details;
  LeaderboardRequest* next = nullptr;
};

std::vector<LeaderboardEntry> s_Boards;
LeaderboardRequest* s_Pending = nullptr;  // newest first
int32_t s_NextPostId = 1;

std::string BoardName(const char* name) { return std::string(name ? name : "").substr(0, kNameSize); }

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
      m_result.Set(Issue(), this, &CLeaderboardFindHandler::OnFound);
      return;
    } else if (r->m_bLeaderboardFound) {
      g_pReleaseConsole->Output("found leaderboard: %s\n", m_name.c_str());
      board->handle = r->m_hSteamLeaderboard;
      board->found = true;
      Leaderboard_SendQueued();
    } else {
      g_pReleaseConsole->Output("Failed to find leaderboard \"%s\"\n", m_name.c_str());
      for (LeaderboardRequest** at = &s_Pending; *at;) {
        LeaderboardRequest* req = *at;
        if (req->boardName != m_name) {
          at = &req->next;
          continue;
        }
        *at = req->next;
        delete req;
      }
      *board = s_Boards.back();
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

void Upload(uint64_t handle, int32_t method, int32_t score, const std::vector<int32_t>& details, int32_t postId) {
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
  uint8_t area[kMaxDetailBytes] = {};
  memcpy(area, buffer->m_data, (size_t)bytes);
  details.resize((size_t)(bytes + 3) / 4);
  for (size_t i = 0; i < details.size(); ++i)
    details[i] = (int32_t)(area[4 * i] | area[4 * i + 1] << 8 | area[4 * i + 2] << 16 | (uint32_t)area[4 * i + 3] << 24);
  return details;
}

}  // namespace

void Leaderboards_Init() {
  s_Boards.clear();
  s_Boards.reserve(64);
  s_Pending = nullptr;
  s_NextPostId = 1;
}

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
  std::vector<int32_t> details = Details(bufferIndex);
  uint64_t handle;
  int32_t postId = s_NextPostId++;
  if (Leaderboard_Find(name, &handle)) {
    Upload(handle, force ? kForceUpdate : kKeepBest, score, details, postId);
  } else {
    s_Pending = new LeaderboardRequest{BoardName(name), true, score, postId, std::move(details), s_Pending};
  }
  return postId;
}

bool Leaderboard_GetHandle(const char* name, uint64_t* handle) {
  LeaderboardEntry* b = Board(BoardName(name));
  if (!b || !b->found) return false;
  *handle = b->handle;
  return true;
}

bool Leaderboard_Find(const char* name, uint64_t* handle) {
  std::string key = BoardName(name);
  if (LeaderboardEntry* b = Board(key)) {
    if (!b->found) return false;
    *handle = b->handle;
    return true;
  }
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
  if (b) b->createRequested = true;
  else s_Boards.push_back({0, key, false, true});
  new CLeaderboardFindHandler(key, true, sortMethod, displayType);
  return false;
}

void Leaderboard_SendQueued() {
  for (bool sent = true; sent;) {
    sent = false;
    for (LeaderboardRequest** at = &s_Pending; *at; at = &(*at)->next) {
      LeaderboardRequest* req = *at;
      LeaderboardEntry* b = Board(req->boardName);
      if (!b || !b->found) continue;
      const char* name =
          Steam_Call<const char*>(kSteamUserStats, "ISteamUserStats_GetLeaderboardName", nullptr, b->handle);
      g_pReleaseConsole->Output("Sending queued LB post: %s, %d \n", name ? name : "", req->score);
      Upload(b->handle, kKeepBest, req->score, req->details, req->postId);
      *at = req->next;
      delete req;
      sent = true;
      break;
    }
  }
}
