/*
 * Wraps Steam's user-stats interface behind two shared flags: one says this game's stats have
 * arrived, the other that a change still has to be sent. Init registers the callbacks and then
 * requests the stats; until the answer sets the ready flag, getters and setters return 0 without
 * calling the interface. A successful change only marks a store as pending, and
 * Steam_StoreStatsStep later sends whatever has gathered in one call. Shutdown drops the callbacks
 * and clears both flags, so Init has to run again before anything works.
 */
#include "steam/steam_userstats.h"

#include "platform/console.h"
#include "steam/steam_callback.h"
#include "steam/steam_leaderboards.h"
#include "steam/steam_lib.h"
#include "steam/steam_results.h"

namespace {

bool s_StatsReady = false;
bool s_StorePending = false;

constexpr int32_t kResultOK = 1;
constexpr int32_t kResultInvalidParam = 8;

// Compares only the low 32 bits of the 64-bit game id with the running app's id; the upper half is
// cut off by the cast.
bool ForThisGame(uint64_t gameId) {
  uint32_t app = Steam_Call<uint32_t>(kSteamUtils, "ISteamUtils_GetAppID", 0u);
  return (uint32_t)gameId == app;
}

struct UserStatCallbacks {
  CCallback<UserStatCallbacks, UserStatsReceived_t> received{this, &UserStatCallbacks::OnReceived};
  CCallback<UserStatCallbacks, UserStatsStored_t> stored{this, &UserStatCallbacks::OnStored};
  CCallback<UserStatCallbacks, UserAchievementStored_t> achievementStored{this, &UserStatCallbacks::OnAchievementStored};

  void OnReceived(UserStatsReceived_t* r) {
    if (!ForThisGame(r->m_nGameID)) return;
    if (r->m_eResult == kResultOK) {
      g_pReleaseConsole->Output("Received stats and achievements from Steam\n");
      s_StatsReady = true;
    } else {
      g_pReleaseConsole->Output("RequestStats - failed: %d\n", r->m_eResult);
    }
  }
  void OnStored(UserStatsStored_t* r) {
    if (!ForThisGame(r->m_nGameID)) return;
    if (r->m_eResult == kResultOK) g_pReleaseConsole->Output("StoreStats - success\n");
    else if (r->m_eResult == kResultInvalidParam) g_pReleaseConsole->Output("StoreStats - some failed to validate\n");
    else g_pReleaseConsole->Output("Error storing stats\n");
  }
  void OnAchievementStored(UserAchievementStored_t* r) {
    if (!ForThisGame(r->m_nGameID)) return;
    g_pReleaseConsole->Output("achievement store SUCCESS\n");
  }
};

UserStatCallbacks* s_Callbacks = nullptr;

// Turns a setter's outcome into the script-style 1 or 0. Only a success marks a store as pending,
// so a refused change causes no upload.
double Changed(bool ok) {
  if (!ok) return 0;
  s_StorePending = true;
  return 1;
}

}  // namespace

void Steam_UserStats_Init() {
  // Deleting first lets Init run twice without leaving two sets of callbacks; on the first run the
  // pointer is null and the delete does nothing.
  delete s_Callbacks;
  s_Callbacks = new UserStatCallbacks();
  // Cleared before the request goes out, so readiness from an earlier run cannot let calls through
  // before the new answer.
  s_StatsReady = false;
  s_StorePending = false;
  Leaderboards_Init();
  Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_RequestCurrentStats", false);
}

void Steam_UserStats_Shutdown() {
  delete s_Callbacks;  // each callback unregisters itself when registered
  s_Callbacks = nullptr;
  Leaderboards_Shutdown();
  s_StatsReady = false;
  s_StorePending = false;
}

void Steam_StoreStatsStep() {
  if (!s_StorePending || !s_StatsReady) return;
  g_pReleaseConsole->Output("StoreStats called\n");
  // A refused call leaves the flag set, so the next step tries again. An accepted one clears it
  // here, before OnStored reports the outcome.
  s_StorePending = !Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_StoreStats", false);
}

double Steam_StatsReady() { return s_StatsReady ? 1 : 0; }

double Steam_SetAchievement(const char* name) {
  // The && stops before the Steam call while stats are not ready; the other setters rely on the
  // same short circuit.
  return Changed(s_StatsReady && Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_SetAchievement", false, name));
}

double Steam_ClearAchievement(const char* name) {
  return Changed(s_StatsReady && Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_ClearAchievement", false, name));
}

double Steam_GetAchievement(const char* name) {
  bool achieved = false;
  // A result of 0 stands for a locked achievement as well as for a failed or too early read.
  if (!s_StatsReady || !Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_GetAchievement", false, name, &achieved))
    return 0;
  return achieved ? 1 : 0;
}

double Steam_SetStatInt(const char* name, int32_t value) {
  return Changed(s_StatsReady && Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_SetStatInt32", false, name, value));
}

double Steam_SetStatFloat(const char* name, float value) {
  return Changed(s_StatsReady && Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_SetStatFloat", false, name, value));
}

double Steam_UpdateAvgRateStat(const char* name, float count, double length) {
  return Changed(s_StatsReady &&
                 Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_UpdateAvgRateStat", false, name, count, length));
}

double Steam_GetStatInt(const char* name) {
  int32_t value = 0;
  if (!s_StatsReady || !Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_GetStatInt32", false, name, &value)) return 0;
  return value;
}

double Steam_GetStatFloat(const char* name) {
  float value = 0;
  if (!s_StatsReady || !Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_GetStatFloat", false, name, &value)) return 0;
  return value;
}

double Steam_ResetAllStats(bool achievementsToo) {
  // The answer depends on readiness and on the interface being there, not on what the reset call
  // returns.
  if (!s_StatsReady || !Steam_Interface(kSteamUserStats)) return 0;
  Steam_Call<bool>(kSteamUserStats, "ISteamUserStats_ResetAllStats", false, achievementsToo);
  s_StorePending = true;
  return 1;
}
