// A stand-in for the Steam library, built and loaded only by the tests: deterministic state,
// callbacks delivered by SteamAPI_RunCallbacks, every call written with its arguments to the
// file named by STEAM_STANDIN_LOG. STEAM_STANDIN_FAIL_INIT=1 fails the safe initialisation;
// STEAM_STANDIN_NULL lists interface versions (comma separated) answered with null. The
// "Standin_" functions let the tests queue what the client would send.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "steam/steam_callback.h"
#include "steam/steam_results.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kAppId = 480;

void Log(const char* format, ...) {
  const char* path = getenv("STEAM_STANDIN_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

struct Delivery {
  int id;
  std::vector<uint8_t> record;
  uint64_t handle;  // 0: a callback to every registered object of the id
  bool ioFailure;
};

struct State {
  std::vector<std::pair<CCallbackBase*, int>> callbacks;
  std::map<uint64_t, CCallbackBase*> callResults;
  std::vector<Delivery> queue;
  std::map<std::string, int32_t> intStats;
  std::map<std::string, float> floatStats;
  std::map<std::string, bool> achievements;
  bool storeAnswer = true;
  uint64_t nextHandle = 1;
};
State& S() {
  static State s;
  return s;
}

void ResetServices();  // the cloud files and the boards, at shutdown

// Distinct addresses for the interfaces; only their identity matters.
char s_Client, s_Interfaces[20];

template <class R>
void Queue(const R& record, uint64_t handle = 0, bool ioFailure = false) {
  Delivery d{R::k_iCallback, std::vector<uint8_t>(sizeof(R)), handle, ioFailure};
  memcpy(d.record.data(), &record, sizeof(R));
  S().queue.push_back(std::move(d));
}

bool NullVersion(const char* version) {
  const char* list = getenv("STEAM_STANDIN_NULL");
  if (!list || !version) return false;
  std::string all = std::string(",") + list + ",";
  return all.find(std::string(",") + version + ",") != std::string::npos;
}

void* Interface(const char* accessor, const char* version, int slot) {
  Log("%s(%s)", accessor, version);
  return NullVersion(version) ? nullptr : &s_Interfaces[slot];
}

}  // namespace

EXPORT bool SteamAPI_Init() {
  Log("SteamAPI_Init()");
  return true;
}
EXPORT bool SteamAPI_InitSafe() {
  const char* fail = getenv("STEAM_STANDIN_FAIL_INIT");
  bool ok = !(fail && *fail == '1');
  Log("SteamAPI_InitSafe() -> %d", ok ? 1 : 0);
  return ok;
}
EXPORT void* SteamClient() {
  Log("SteamClient()");
  return &s_Client;
}
EXPORT int32_t SteamAPI_GetHSteamUser() {
  Log("SteamAPI_GetHSteamUser()");
  return 1;
}
EXPORT int32_t SteamAPI_GetHSteamPipe() {
  Log("SteamAPI_GetHSteamPipe()");
  return 2;
}
EXPORT void SteamAPI_Shutdown() {
  Log("SteamAPI_Shutdown()");
  State& s = S();
  s.queue.clear();
  s.intStats.clear();
  s.floatStats.clear();
  s.achievements.clear();
  s.storeAnswer = true;
  ResetServices();
}
EXPORT void SteamAPI_RegisterCallback(CCallbackBase* callback, int id) {
  Log("SteamAPI_RegisterCallback(%d, size %d)", id, callback->GetCallbackSizeBytes());
  S().callbacks.emplace_back(callback, id);
}
EXPORT void SteamAPI_UnregisterCallback(CCallbackBase* callback) {
  Log("SteamAPI_UnregisterCallback(%d)", callback->m_iCallback);
  auto& list = S().callbacks;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].first == callback) list.erase(list.begin() + (long)i--);
}
EXPORT void SteamAPI_RegisterCallResult(CCallbackBase* callback, uint64_t handle) {
  Log("SteamAPI_RegisterCallResult(%d, %llu)", callback->m_iCallback, (unsigned long long)handle);
  S().callResults[handle] = callback;
}
#ifndef STEAM_STANDIN_OMIT_UNREGISTER_CALLRESULT
EXPORT void SteamAPI_UnregisterCallResult(CCallbackBase* callback, uint64_t handle) {
  Log("SteamAPI_UnregisterCallResult(%d, %llu)", callback->m_iCallback, (unsigned long long)handle);
  auto found = S().callResults.find(handle);
  if (found != S().callResults.end() && found->second == callback) S().callResults.erase(found);
}
#endif
EXPORT void SteamAPI_RunCallbacks() {
  State& s = S();
  std::vector<Delivery> now;
  now.swap(s.queue);
  for (Delivery& d : now) {
    if (d.handle) {
      auto found = s.callResults.find(d.handle);
      if (found == s.callResults.end()) continue;
      CCallbackBase* target = found->second;
      s.callResults.erase(found);
      target->Run(d.record.data(), d.ioFailure, d.handle);
      continue;
    }
    std::vector<CCallbackBase*> targets;
    for (auto& [cb, id] : s.callbacks)
      if (id == d.id) targets.push_back(cb);
    for (CCallbackBase* cb : targets) cb->Run(d.record.data());
  }
}

// The client's accessors.
#define ACCESSOR(name, slot)                                                                             \
  EXPORT void* SteamAPI_ISteamClient_##name(void*, int32_t, int32_t, const char* version) {              \
    return Interface(#name, version, slot);                                                              \
  }
ACCESSOR(GetISteamUser, 0)
ACCESSOR(GetISteamFriends, 1)
ACCESSOR(GetISteamMatchmaking, 3)
ACCESSOR(GetISteamMatchmakingServers, 4)
ACCESSOR(GetISteamUserStats, 5)
ACCESSOR(GetISteamApps, 6)
ACCESSOR(GetISteamNetworking, 7)
ACCESSOR(GetISteamRemoteStorage, 8)
ACCESSOR(GetISteamScreenshots, 9)
ACCESSOR(GetISteamHTTP, 10)
ACCESSOR(GetISteamUnifiedMessages, 11)
ACCESSOR(GetISteamController, 12)
ACCESSOR(GetISteamUGC, 13)
ACCESSOR(GetISteamAppList, 14)
ACCESSOR(GetISteamMusic, 15)
ACCESSOR(GetISteamMusicRemote, 16)
ACCESSOR(GetISteamHTMLSurface, 17)
ACCESSOR(GetISteamInventory, 18)
ACCESSOR(GetISteamVideo, 19)
EXPORT void* SteamAPI_ISteamClient_GetISteamUtils(void*, int32_t, const char* version) {
  return Interface("GetISteamUtils", version, 2);
}
EXPORT void SteamAPI_ISteamClient_SetWarningMessageHook(void*, void (*hook)(int, const char*)) {
  Log("SetWarningMessageHook()");
  if (hook) hook(0, "standin warning");
}

EXPORT uint32_t SteamAPI_ISteamUtils_GetAppID(void*) { return kAppId; }

// User stats.
EXPORT bool SteamAPI_ISteamUserStats_RequestCurrentStats(void*) {
  Log("RequestCurrentStats()");
  return true;
}
EXPORT bool SteamAPI_ISteamUserStats_StoreStats(void*) {
  Log("StoreStats() -> %d", S().storeAnswer ? 1 : 0);
  if (S().storeAnswer) Queue(UserStatsStored_t{kAppId, 1});
  return S().storeAnswer;
}
EXPORT bool SteamAPI_ISteamUserStats_SetAchievement(void*, const char* name) {
  Log("SetAchievement(%s)", name);
  S().achievements[name] = true;
  return true;
}
EXPORT bool SteamAPI_ISteamUserStats_ClearAchievement(void*, const char* name) {
  Log("ClearAchievement(%s)", name);
  S().achievements[name] = false;
  return true;
}
EXPORT bool SteamAPI_ISteamUserStats_GetAchievement(void*, const char* name, bool* achieved) {
  auto found = S().achievements.find(name);
  if (found == S().achievements.end()) return false;
  *achieved = found->second;
  return true;
}
EXPORT bool SteamAPI_ISteamUserStats_SetStatInt32(void*, const char* name, int32_t value) {
  Log("SetStatInt32(%s, %d)", name, value);
  S().intStats[name] = value;
  return true;
}
EXPORT bool SteamAPI_ISteamUserStats_SetStatFloat(void*, const char* name, float value) {
  Log("SetStatFloat(%s, %g)", name, value);
  S().floatStats[name] = value;
  return true;
}
EXPORT bool SteamAPI_ISteamUserStats_UpdateAvgRateStat(void*, const char* name, float count, double length) {
  Log("UpdateAvgRateStat(%s, %g, %g)", name, count, length);
  S().floatStats[name] = length > 0 ? (float)(count / length) : 0.0f;
  return true;
}
EXPORT bool SteamAPI_ISteamUserStats_GetStatInt32(void*, const char* name, int32_t* value) {
  auto found = S().intStats.find(name);
  if (found == S().intStats.end()) return false;
  *value = found->second;
  return true;
}
EXPORT bool SteamAPI_ISteamUserStats_GetStatFloat(void*, const char* name, float* value) {
  auto found = S().floatStats.find(name);
  if (found == S().floatStats.end()) return false;
  *value = found->second;
  return true;
}
EXPORT bool SteamAPI_ISteamUserStats_ResetAllStats(void*, bool achievementsToo) {
  Log("ResetAllStats(%d)", achievementsToo ? 1 : 0);
  S().intStats.clear();
  S().floatStats.clear();
  if (achievementsToo) S().achievements.clear();
  return true;
}

// What the tests make the client send.
EXPORT void Standin_QueueStatsReceived(uint64_t gameId, int32_t result) {
  Queue(UserStatsReceived_t{gameId, result, 76561197960265729ull});
}
EXPORT void Standin_QueueAchievementStored(uint64_t gameId, const char* name) {
  UserAchievementStored_t r{};
  r.m_nGameID = gameId;
  snprintf(r.m_rgchAchievementName, sizeof r.m_rgchAchievementName, "%s", name);
  Queue(r);
}
EXPORT void Standin_SetStoreAnswer(bool ok) { S().storeAnswer = ok; }
EXPORT int Standin_RegisteredCount() { return (int)(S().callbacks.size() + S().callResults.size()); }

// Friends, user, utils and apps.
namespace {
constexpr uint64_t kLocalUser = 76561197960265729ull;
constexpr uint64_t kKnownUser = 76561197960265730ull;
bool LoggedOn() {
  const char* off = getenv("STEAM_STANDIN_LOGGED_OFF");
  return !(off && *off == '1');
}
}  // namespace
EXPORT void SteamAPI_ISteamFriends_ActivateGameOverlay(void*, const char* dialog) { Log("ActivateGameOverlay(%s)", dialog); }
EXPORT void SteamAPI_ISteamFriends_ActivateGameOverlayToWebPage(void*, const char* url) {
  Log("ActivateGameOverlayToWebPage(%s)", url);
}
EXPORT void SteamAPI_ISteamFriends_ActivateGameOverlayToUser(void*, const char* dialog, uint64_t id) {
  Log("ActivateGameOverlayToUser(%s, %llu)", dialog, (unsigned long long)id);
}
EXPORT void SteamAPI_ISteamFriends_ActivateGameOverlayToStore(void*, uint32_t app, int flag) {
  Log("ActivateGameOverlayToStore(%u, %d)", app, flag);
}
EXPORT const char* SteamAPI_ISteamFriends_GetPersonaName(void*) { return "Standin Player"; }
EXPORT bool SteamAPI_ISteamFriends_RequestUserInformation(void*, uint64_t id, bool nameOnly) {
  Log("RequestUserInformation(%llu, %d)", (unsigned long long)id, nameOnly ? 1 : 0);
  return id != kKnownUser;
}
// Board entries' users are 5000 + i, named with characters a JSON text must escape.
std::string& EntryName() {
  static std::string name;
  return name;
}
EXPORT const char* SteamAPI_ISteamFriends_GetFriendPersonaName(void*, uint64_t id) {
  if (id == kKnownUser) return "Known Friend";
  if (id >= 5000 && id < 5100) {
    EntryName() = "p\"" + std::to_string(id - 5000) + "\\\n\x01";
    return EntryName().c_str();
  }
  return "";
}
EXPORT bool SteamAPI_ISteamUser_BLoggedOn(void*) { return LoggedOn(); }
EXPORT uint64_t SteamAPI_ISteamUser_GetSteamID(void*) { return kLocalUser; }
EXPORT bool SteamAPI_ISteamUtils_IsOverlayEnabled(void*) { return true; }
EXPORT const char* SteamAPI_ISteamApps_GetCurrentGameLanguage(void*) { return "english"; }
EXPORT const char* SteamAPI_ISteamApps_GetAvailableGameLanguages(void*) { return "english,french"; }
EXPORT void Standin_QueueOverlay(bool active) { Queue(GameOverlayActivated_t{(uint8_t)(active ? 1 : 0)}); }

// Remote storage and screenshots; Standin_FailShare names a file whose shares fail.
namespace {
std::string& FailedShare() {
  static std::string name;
  return name;
}
std::map<std::string, std::string>& Cloud() {
  static std::map<std::string, std::string> files;
  return files;
}
bool s_ScreenshotsHooked = false;
uint32_t s_NextScreenshot = 1;
}  // namespace
EXPORT bool SteamAPI_ISteamRemoteStorage_FileForget(void*, const char* name) {
  Log("FileForget(%s)", name);
  return Cloud().count(name) != 0;
}
EXPORT bool SteamAPI_ISteamRemoteStorage_FileWrite(void*, const char* name, const void* data, int32_t length) {
  Log("FileWrite(%s, %d)", name, length);
  if (length < 0) return false;
  Cloud()[name] = std::string((const char*)data, (size_t)length);
  return true;
}
EXPORT bool SteamAPI_ISteamRemoteStorage_SetSyncPlatforms(void*, const char* name, uint32_t platforms) {
  Log("SetSyncPlatforms(%s, 0x%08X)", name, platforms);
  return true;
}
EXPORT bool SteamAPI_ISteamRemoteStorage_FileExists(void*, const char* name) { return Cloud().count(name) != 0; }
EXPORT int32_t SteamAPI_ISteamRemoteStorage_GetFileSize(void*, const char* name) {
  auto found = Cloud().find(name);
  return found == Cloud().end() ? 0 : (int32_t)found->second.size();
}
EXPORT int32_t SteamAPI_ISteamRemoteStorage_FileRead(void*, const char* name, void* data, int32_t size) {
  auto found = Cloud().find(name);
  if (found == Cloud().end() || size < 0) return 0;
  int32_t n = std::min(size, (int32_t)found->second.size());
  memcpy(data, found->second.data(), (size_t)n);
  return n;
}
EXPORT uint64_t SteamAPI_ISteamRemoteStorage_FileShare(void*, const char* name) {
  Log("FileShare(%s)", name);
  uint64_t handle = S().nextHandle++;
  RemoteStorageFileShareResult_t r{};
  r.m_eResult = FailedShare() == name ? 2 : 1;
  r.m_hFile = handle;
  snprintf(r.m_rgchFilename, sizeof r.m_rgchFilename, "%s", name);
  Queue(r, handle);
  return handle;
}
EXPORT void SteamAPI_ISteamScreenshots_HookScreenshots(void*, bool hook) { s_ScreenshotsHooked = hook; }
EXPORT uint32_t SteamAPI_ISteamScreenshots_AddScreenshotToLibrary(void*, const char* path, const char* thumb, int w, int h) {
  Log("AddScreenshotToLibrary(%s, %s, %d, %d)", path, thumb ? thumb : "none", w, h);
  return s_NextScreenshot++;
}
EXPORT void Standin_QueueScreenshotRequest() { Queue(ScreenshotRequested_t{0}); }

// Leaderboards: boards exist once created or added by a test; Standin_FailFinds makes that
// many finds answer with an I/O failure first.
namespace {
std::vector<std::string>& Boards() {
  static std::vector<std::string> names;
  return names;
}
int s_FindFailures = 0;
uint64_t BoardHandle(const std::string& name) {
  for (size_t i = 0; i < Boards().size(); ++i)
    if (Boards()[i] == name) return 1000 + i;
  return 0;
}
uint64_t AnswerFind(const char* name) {
  uint64_t call = S().nextHandle++;
  uint64_t board = BoardHandle(name);
  bool io = s_FindFailures > 0;
  if (io) --s_FindFailures;
  Queue(LeaderboardFindResult_t{board, (uint8_t)(board != 0)}, call, io);
  return call;
}
}  // namespace
EXPORT uint64_t SteamAPI_ISteamUserStats_FindLeaderboard(void*, const char* name) {
  Log("FindLeaderboard(%s)", name);
  return AnswerFind(name);
}
EXPORT uint64_t SteamAPI_ISteamUserStats_FindOrCreateLeaderboard(void*, const char* name, int sort, int display) {
  Log("FindOrCreateLeaderboard(%s, %d, %d)", name, sort, display);
  if (!BoardHandle(name)) Boards().push_back(name);
  return AnswerFind(name);
}
EXPORT const char* SteamAPI_ISteamUserStats_GetLeaderboardName(void*, uint64_t board) {
  size_t i = (size_t)(board - 1000);
  return board >= 1000 && i < Boards().size() ? Boards()[i].c_str() : "";
}
EXPORT uint64_t SteamAPI_ISteamUserStats_UploadLeaderboardScore(void*, uint64_t board, int method, int32_t score,
                                                                const int32_t* details, int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count && details; ++i) {
    char word[16];
    snprintf(word, sizeof word, " %08X", (uint32_t)details[i]);
    text += word;
  }
  Log("UploadLeaderboardScore(%llu, %d, %d, %d:%s)", (unsigned long long)board, method, score, count, text.c_str());
  uint64_t call = S().nextHandle++;
  Queue(LeaderboardScoreUploaded_t{1, board, score, 1, 1, 0}, call);
  return call;
}
EXPORT void Standin_AddBoard(const char* name) {
  if (!BoardHandle(name)) Boards().push_back(name);
}
EXPORT void Standin_FailFinds(int count) { s_FindFailures = count; }

namespace {
void ResetServices() {
  Cloud().clear();
  FailedShare().clear();
  Boards().clear();
  s_FindFailures = 0;
  s_ScreenshotsHooked = false;
}
}  // namespace

// Downloads answer the board's configured entries: user 5000 + i, rank i + 1, score 1000 - i,
// details i * 100 + k.
namespace {
int s_EntryCount = 0, s_DetailCount = 0;
}
EXPORT void Standin_SetEntries(int count, int details) {
  s_EntryCount = count;
  s_DetailCount = details;
}
EXPORT uint64_t SteamAPI_ISteamUserStats_DownloadLeaderboardEntries(void*, uint64_t board, int type, int start, int end) {
  Log("DownloadLeaderboardEntries(%llu, %d, %d, %d)", (unsigned long long)board, type, start, end);
  uint64_t call = S().nextHandle++;
  Queue(LeaderboardScoresDownloaded_t{board, board, s_EntryCount}, call);
  return call;
}
EXPORT bool SteamAPI_ISteamUserStats_GetDownloadedLeaderboardEntry(void*, uint64_t, int i, LeaderboardEntry_t* entry,
                                                                   int32_t* details, int max) {
  if (i < 0 || i >= s_EntryCount) return false;
  *entry = LeaderboardEntry_t{5000ull + (uint64_t)i, i + 1, 1000 - i, s_DetailCount, 0};
  for (int k = 0; k < s_DetailCount && k < max; ++k) details[k] = i * 100 + k;
  return true;
}
EXPORT void Standin_FailShare(const char* name) { FailedShare() = name ? name : ""; }
EXPORT uint64_t SteamAPI_ISteamRemoteStorage_PublishWorkshopFile(void*, const char* file, const char* preview,
                                                                 uint32_t app, const char* title, const char* description,
                                                                 int visibility, const void*, int type) {
  Log("PublishWorkshopFile(%s, %s, %u, %s, %s, %d, %d)", file, preview, app, title, description, visibility, type);
  uint64_t call = S().nextHandle++;
  Queue(RemoteStoragePublishFileResult_t{1, 77, false}, call);
  return call;
}
