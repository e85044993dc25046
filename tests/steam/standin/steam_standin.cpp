// A stand-in for the Steam library, built and loaded only by the tests: deterministic state,
// callbacks delivered by SteamAPI_RunCallbacks, every call written with its arguments to the
// file named by STEAM_STANDIN_LOG ("-": standard output). STEAM_STANDIN_FAIL_INIT=1 fails the
// safe initialisation; STEAM_STANDIN_NULL lists interface versions (comma separated) answered with null;
// STEAM_STANDIN_STATS_RECEIVED=1 answers the stats request; STEAM_STANDIN_ENTRIES=N,D gives
// downloads N entries of D details; STEAM_STANDIN_WORKSHOP names the folder of the workshop
// items (below). The "Standin_" functions let the tests queue what the client would send.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "steam/steam_callback.h"
#include "steam/steam_results.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kAppId = 480;

// "-" writes to the process's own standard output, among the runner's lines.
void Log(const char* format, ...) {
  const char* path = getenv("STEAM_STANDIN_LOG");
  if (!path || !*path) return;
  bool own = strcmp(path, "-") == 0;
  FILE* f = own ? stdout : fopen(path, "a");
  if (!f) return;
  if (own) fputs("standin: ", f);
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  if (!own) fclose(f);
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
void SetUpServices();  // the workshop items and the board entries the environment asks for
EXPORT bool SteamAPI_InitSafe() {
  const char* fail = getenv("STEAM_STANDIN_FAIL_INIT");
  bool ok = !(fail && *fail == '1');
  Log("SteamAPI_InitSafe() -> %d", ok ? 1 : 0);
  if (ok) SetUpServices();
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
void OnPump();  // what the client sends of itself after some frames
EXPORT void SteamAPI_RunCallbacks() {
  OnPump();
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
// STEAM_STANDIN_STATS_RECEIVED=1 answers the request with this game's stats received.
EXPORT bool SteamAPI_ISteamUserStats_RequestCurrentStats(void*) {
  Log("RequestCurrentStats()");
  const char* answer = getenv("STEAM_STANDIN_STATS_RECEIVED");
  if (answer && *answer == '1') Queue(UserStatsReceived_t{kAppId, 1, 76561197960265729ull});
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
void ResetWorkshop();
void ResetServices() {
  ResetWorkshop();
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

// Workshop items, made when STEAM_STANDIN_WORKSHOP names a folder: 101, 102 and 103 are
// subscribed and installed in folders "itemN" holding "info.txt"; 104 is a legacy item whose
// path names its file "legacy104/legacy.bin"; 105 is installed on the third pump (after a
// notification of another game's item 106); 107 needs an update and is downloading; 108
// reports an empty folder and the legacy 109 a file name without one.
// Update handles are 2^32 + the item; an update's status is the item modulo 16. Queries answer
// their page: two results on page 1, none after. Item 666 answers with an I/O failure.
namespace {
constexpr uint64_t kHandleBase = 1ull << 32;
constexpr uint32_t kLegacy = 2, kInstalled = 4, kNeedsUpdate = 8, kDownloading = 16;
struct Item {
  uint32_t state;
  std::string path;  // empty: not installed
  bool subscribed;
};
std::string s_Workshop;
std::map<uint64_t, Item> s_Items;
std::map<uint64_t, uint32_t> s_QueryPages;
uint64_t s_NextCreated = 1;
int s_Pumps = 0;

void WriteItemFile(const std::string& folder, const char* name, const std::string& text) {
  std::string made;
  for (size_t at = 0; at != std::string::npos;) {
    at = folder.find('/', at + 1);
    made = folder.substr(0, at);
    mkdir(made.c_str(), 0775);
  }
  FILE* f = fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return;
  fputs(text.c_str(), f);
  fclose(f);
}

void ResetWorkshop() {
  s_Workshop.clear();
  s_Items.clear();
  s_QueryPages.clear();
  s_NextCreated = 1;
  s_Pumps = 0;
}

void FillDetails(uint64_t id, SteamUGCDetails_t* d) {
  memset(d, 0, sizeof *d);
  d->m_nPublishedFileId = id;
  d->m_eResult = 1;
  d->m_eFileType = 0;
  d->m_nCreatorAppID = kAppId;
  d->m_nConsumerAppID = kAppId;
  snprintf(d->m_rgchTitle, sizeof d->m_rgchTitle, "Item %llu", (unsigned long long)id);
  snprintf(d->m_rgchDescription, sizeof d->m_rgchDescription, "About %llu", (unsigned long long)id);
  d->m_ulSteamIDOwner = 76561197960265729ull;
  d->m_rtimeCreated = 1600000000;
  d->m_rtimeUpdated = 1600000100;
  d->m_rtimeAddedToUserList = 1600000200;
  d->m_eVisibility = 0;
  d->m_bAcceptedForUse = true;
  memset(d->m_rgchTags, 'x', sizeof d->m_rgchTags);  // no closing zero: the reader keeps to the field
  memcpy(d->m_rgchTags, "red,blue", 8);
  d->m_rgchTags[8] = 0;
  d->m_hFile = kHandleBase + id;
  d->m_hPreviewFile = 2 * kHandleBase + id;
  snprintf(d->m_pchFileName, sizeof d->m_pchFileName, "item%llu.bin", (unsigned long long)id);
  d->m_nFileSize = 1234;
  d->m_nPreviewFileSize = 56;
  snprintf(d->m_rgchURL, sizeof d->m_rgchURL, "http://example.invalid/%llu", (unsigned long long)id);
  d->m_unVotesUp = 7;
  d->m_unVotesDown = 2;
  d->m_flScore = 0.75f;
  d->m_unNumChildren = 0;
}

uint64_t NextCall() { return S().nextHandle++; }
}  // namespace

void SetUpServices() {
  if (const char* entries = getenv("STEAM_STANDIN_ENTRIES")) sscanf(entries, "%d,%d", &s_EntryCount, &s_DetailCount);
  const char* folder = getenv("STEAM_STANDIN_WORKSHOP");
  if (!folder || !*folder) return;
  s_Workshop = folder;
  for (uint64_t id : {101, 102, 103}) {
    std::string path = s_Workshop + "/item" + std::to_string(id);
    WriteItemFile(path, "info.txt", "item " + std::to_string(id));
    s_Items[id] = Item{kInstalled, path, true};
  }
  WriteItemFile(s_Workshop + "/legacy104", "legacy.bin", "legacy 104");
  s_Items[104] = Item{kLegacy | kInstalled, s_Workshop + "/legacy104/legacy.bin", false};
  s_Items[105] = Item{0, "", false};
  s_Items[107] = Item{kNeedsUpdate | kDownloading | kInstalled, s_Workshop + "/item107", false};
  s_Items[108] = Item{kInstalled, "", false};
  s_Items[109] = Item{kLegacy | kInstalled, "loose.bin", false};
}

void OnPump() {
  if (s_Workshop.empty() || ++s_Pumps != 3) return;
  std::string path = s_Workshop + "/item105";
  WriteItemFile(path, "info.txt", "item 105");
  s_Items[105] = Item{kInstalled, path, false};
  Queue(ItemInstalled_t{kAppId + 1, 106});
  Queue(ItemInstalled_t{kAppId, 105});
}

EXPORT void Standin_QueueItemInstalled(uint32_t app, uint64_t id) { Queue(ItemInstalled_t{app, id}); }
EXPORT void Standin_QueueSubscribed(uint32_t app, uint64_t id) {
  Queue(RemoteStoragePublishedFileSubscribed_t{id, app});
}

EXPORT uint32_t SteamAPI_ISteamUGC_GetNumSubscribedItems(void*) {
  uint32_t n = 0;
  for (auto& [id, item] : s_Items) n += item.subscribed ? 1 : 0;
  return n;
}
EXPORT uint32_t SteamAPI_ISteamUGC_GetSubscribedItems(void*, uint64_t* ids, uint32_t max) {
  uint32_t n = 0;
  for (auto& [id, item] : s_Items)
    if (item.subscribed && n < max) ids[n++] = id;
  return n;
}
EXPORT uint32_t SteamAPI_ISteamUGC_GetItemState(void*, uint64_t id) {
  auto found = s_Items.find(id);
  return found == s_Items.end() ? 0 : found->second.state;
}
EXPORT bool SteamAPI_ISteamUGC_GetItemInstallInfo(void*, uint64_t id, uint64_t* size, char* folder, uint32_t capacity,
                                                  uint32_t* time) {
  Log("GetItemInstallInfo(%llu, %u)", (unsigned long long)id, capacity);
  auto found = s_Items.find(id);
  if (found == s_Items.end() || !(found->second.state & kInstalled) || capacity == 0) return false;
  *size = 1000 + id;
  *time = 1600000000;
  snprintf(folder, capacity, "%s", found->second.path.c_str());
  return true;
}
EXPORT bool SteamAPI_ISteamUGC_GetItemDownloadInfo(void*, uint64_t id, uint64_t* downloaded, uint64_t* total) {
  auto found = s_Items.find(id);
  if (found == s_Items.end()) return false;
  bool busy = found->second.state & kDownloading;
  *downloaded = busy ? 300 : 1000 + id;
  *total = busy ? 1000 : 1000 + id;
  return true;
}
EXPORT uint64_t SteamAPI_ISteamRemoteStorage_UGCDownloadToLocation(void*, uint64_t content, const char* location,
                                                                    uint32_t priority) {
  Log("UGCDownloadToLocation(%llu, %s, %u)", (unsigned long long)content, location, priority);
  RemoteStorageDownloadUGCResult_t r{};
  r.m_eResult = 1;
  r.m_hFile = content;
  r.m_nAppID = kAppId;
  r.m_nSizeInBytes = 5;
  memset(r.m_pchFileName, 'n', sizeof r.m_pchFileName);  // no closing zero
  r.m_ulSteamIDOwner = 76561197960265729ull;
  uint64_t call = NextCall();
  Queue(r, call);
  return call;
}
EXPORT uint64_t SteamAPI_ISteamUGC_CreateItem(void*, uint32_t app, int type) {
  Log("CreateItem(%u, %d)", app, type);
  uint64_t call = NextCall();
  Queue(CreateItemResult_t{1, 3 * kHandleBase + s_NextCreated++, true}, call);
  return call;
}
EXPORT uint64_t SteamAPI_ISteamUGC_StartItemUpdate(void*, uint32_t app, uint64_t id) {
  Log("StartItemUpdate(%u, %llu)", app, (unsigned long long)id);
  return kHandleBase + id;
}
EXPORT bool SteamAPI_ISteamUGC_SetItemTitle(void*, uint64_t update, const char* text) {
  Log("SetItemTitle(%llu, %s)", (unsigned long long)update, text);
  return true;
}
EXPORT bool SteamAPI_ISteamUGC_SetItemDescription(void*, uint64_t update, const char* text) {
  Log("SetItemDescription(%llu, %s)", (unsigned long long)update, text);
  return true;
}
EXPORT bool SteamAPI_ISteamUGC_SetItemVisibility(void*, uint64_t update, int visibility) {
  Log("SetItemVisibility(%llu, %d)", (unsigned long long)update, visibility);
  return true;
}
EXPORT bool SteamAPI_ISteamUGC_SetItemTags(void*, uint64_t update, const SteamParamStringArray_t* tags) {
  std::string text;
  for (int32_t i = 0; tags && i < tags->m_nNumStrings; ++i) text += std::string(i ? ", " : "") + tags->m_ppStrings[i];
  Log("SetItemTags(%llu, %d: %s)", (unsigned long long)update, tags ? tags->m_nNumStrings : -1, text.c_str());
  return true;
}
EXPORT bool SteamAPI_ISteamUGC_SetItemContent(void*, uint64_t update, const char* folder) {
  Log("SetItemContent(%llu, %s)", (unsigned long long)update, folder);
  return true;
}
EXPORT bool SteamAPI_ISteamUGC_SetItemPreview(void*, uint64_t update, const char* file) {
  Log("SetItemPreview(%llu, %s)", (unsigned long long)update, file);
  return true;
}
EXPORT uint64_t SteamAPI_ISteamUGC_SubmitItemUpdate(void*, uint64_t update, const char* note) {
  Log("SubmitItemUpdate(%llu, %s)", (unsigned long long)update, note ? note : "null");
  uint64_t call = NextCall();
  Queue(SubmitItemUpdateResult_t{1, false}, call);
  return call;
}
EXPORT int SteamAPI_ISteamUGC_GetItemUpdateProgress(void*, uint64_t update, uint64_t* processed, uint64_t* total) {
  *processed = 100;
  *total = 200;
  return (int)((update - kHandleBase) % 16);
}
namespace {
// A subscription change: its call result, then the client's notification of it.
template <class Result, class Notice>
uint64_t Subscription(uint64_t id, bool subscribed) {
  uint64_t call = NextCall();
  bool io = id == 666;
  Queue(Result{io ? 0 : 1, io ? 0 : id}, call, io);
  if (io) return call;
  if (s_Items.count(id)) s_Items[id].subscribed = subscribed;
  Queue(Notice{id, kAppId});
  return call;
}
}  // namespace
EXPORT uint64_t SteamAPI_ISteamUGC_SubscribeItem(void*, uint64_t id) {
  Log("SubscribeItem(%llu)", (unsigned long long)id);
  return Subscription<RemoteStorageSubscribePublishedFileResult_t, RemoteStoragePublishedFileSubscribed_t>(id, true);
}
EXPORT uint64_t SteamAPI_ISteamUGC_UnsubscribeItem(void*, uint64_t id) {
  Log("UnsubscribeItem(%llu)", (unsigned long long)id);
  return Subscription<RemoteStorageUnsubscribePublishedFileResult_t, RemoteStoragePublishedFileUnsubscribed_t>(id,
                                                                                                             false);
}
EXPORT uint64_t SteamAPI_ISteamUGC_RequestUGCDetails(void*, uint64_t id, uint32_t maxAge) {
  Log("RequestUGCDetails(%llu, %u)", (unsigned long long)id, maxAge);
  SteamUGCRequestUGCDetailsResult_t r{};
  FillDetails(id, &r.m_details);
  if (!s_Items.count(id)) r.m_details.m_eResult = 9;
  r.m_bCachedData = true;
  uint64_t call = NextCall();
  Queue(r, call, id == 666);
  return call;
}
EXPORT uint64_t SteamAPI_ISteamUGC_CreateQueryUserUGCRequest(void*, uint32_t account, int list, int match, int sort,
                                                             uint32_t creator, uint32_t consumer, uint32_t page) {
  Log("CreateQueryUserUGCRequest(%u, %d, %d, %d, %u, %u, %u)", account, list, match, sort, creator, consumer, page);
  uint64_t query = 4 * kHandleBase + s_QueryPages.size() + 1;
  s_QueryPages[query] = page;
  return query;
}
EXPORT uint64_t SteamAPI_ISteamUGC_CreateQueryAllUGCRequest(void*, int type, int match, uint32_t creator,
                                                            uint32_t consumer, uint32_t page) {
  Log("CreateQueryAllUGCRequest(%d, %d, %u, %u, %u)", type, match, creator, consumer, page);
  uint64_t query = 4 * kHandleBase + s_QueryPages.size() + 1;
  s_QueryPages[query] = page;
  return query;
}
#define QUERY_SETTER(name, type, format)                                                  \
  EXPORT bool SteamAPI_ISteamUGC_##name(void*, uint64_t query, type value) {              \
    Log(#name "(%llu, " format ")", (unsigned long long)query, value);                    \
    return s_QueryPages.count(query) != 0;                                                \
  }
QUERY_SETTER(SetCloudFileNameFilter, const char*, "%s")
QUERY_SETTER(SetMatchAnyTag, bool, "%d")
QUERY_SETTER(SetSearchText, const char*, "%s")
QUERY_SETTER(SetRankedByTrendDays, uint32_t, "%u")
QUERY_SETTER(AddRequiredTag, const char*, "%s")
QUERY_SETTER(AddExcludedTag, const char*, "%s")
QUERY_SETTER(SetReturnLongDescription, bool, "%d")
QUERY_SETTER(SetReturnTotalOnly, bool, "%d")
QUERY_SETTER(SetAllowCachedResponse, uint32_t, "%u")
#undef QUERY_SETTER
EXPORT uint64_t SteamAPI_ISteamUGC_SendQueryUGCRequest(void*, uint64_t query) {
  Log("SendQueryUGCRequest(%llu)", (unsigned long long)query);
  auto found = s_QueryPages.find(query);
  uint32_t n = found != s_QueryPages.end() && found->second == 1 ? 2 : 0;
  uint64_t call = NextCall();
  Queue(SteamUGCQueryCompleted_t{query, 1, n, 2, false}, call);
  return call;
}
EXPORT bool SteamAPI_ISteamUGC_GetQueryUGCResult(void*, uint64_t query, uint32_t index, SteamUGCDetails_t* details) {
  auto found = s_QueryPages.find(query);
  if (found == s_QueryPages.end() || found->second != 1 || index >= 2) return false;
  FillDetails(101 + index, details);
  return true;
}
EXPORT bool SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(void*, uint64_t query) {
  Log("ReleaseQueryUGCRequest(%llu)", (unsigned long long)query);
  return s_QueryPages.erase(query) != 0;
}
