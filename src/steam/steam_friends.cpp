/*
 * Answers questions about the user, the running application and the Steam overlay by calling the
 * library's interfaces through Steam_Call and Steam_CallVoid, with a fallback value for the
 * former. Only the overlay's open state is kept here: a watcher object, created by
 * Steam_Friends_Init and destroyed by Steam_Friends_Shutdown, updates it from a library callback.
 * Names of other users may have to be fetched, so they are delivered through an asynchronous
 * event.
 */
#include "steam/steam_friends.h"

#include <iterator>

#include "ds/ds_map.h"
#include "io/async_request.h"
#include "platform/console.h"
#include "steam/steam_callback.h"
#include "steam/steam_lib.h"
#include "steam/steam_results.h"

namespace {

// Indexed by the number the script passes, so the order is part of the script interface: 2 opens
// "Players".
const char* const kOverlayDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup", "Achievements"};

struct CSteamFriendsCallbacks {
  bool overlayActive = false;
  // Registers on construction and unregisters on destruction. It holds a pointer to this object,
  // so the watcher must stay at one address while registered.
  CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t> overlay{this, &CSteamFriendsCallbacks::OnOverlay};

  void OnOverlay(GameOverlayActivated_t* r) {
    overlayActive = r->m_bActive != 0;
    g_pReleaseConsole->Output(overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
  }
};

CSteamFriendsCallbacks* s_Watcher = nullptr;

}  // namespace

void Steam_Friends_Init() {
  // Drops an earlier watcher so that a repeated start does not leave two callbacks registered.
  delete s_Watcher;
  s_Watcher = new CSteamFriendsCallbacks();
}

void Steam_Friends_Shutdown() {
  delete s_Watcher;  // the callback unregisters itself when registered
  s_Watcher = nullptr;
}

const char* Steam_GetCurrentGameLanguage() {
  return Steam_Call<const char*>(kSteamApps, "ISteamApps_GetCurrentGameLanguage", nullptr);
}

const char* Steam_GetAvailableGameLanguages() {
  return Steam_Call<const char*>(kSteamApps, "ISteamApps_GetAvailableGameLanguages", nullptr);
}

double Steam_ActivateOverlay(int index) {
  // An index outside 0 to 5 or a missing friends interface gives 0, and the dialog table is not
  // read.
  if (index < 0 || index >= (int)std::size(kOverlayDialogs) || !Steam_Interface(kSteamFriends)) return 0;
  Steam_CallVoid(kSteamFriends, "ISteamFriends_ActivateGameOverlay", kOverlayDialogs[index]);
  return 1;
}

const char* Steam_GetPersonaName() {
  const char* name = Steam_Call<const char*>(kSteamFriends, "ISteamFriends_GetPersonaName", nullptr);
  return name ? name : "Unknown";
}

double Steam_IsOverlayEnabled() { return Steam_Call<bool>(kSteamUtils, "ISteamUtils_IsOverlayEnabled", false) ? 1 : 0; }

double Steam_IsOverlayActivated() { return s_Watcher && s_Watcher->overlayActive ? 1 : 0; }

double Steam_ActivateOverlayToWebPage(const char* url) {
  Steam_CallVoid(kSteamFriends, "ISteamFriends_ActivateGameOverlayToWebPage", url);
  return 1;
}

double Steam_ActivateOverlayToUser(const char* dialog, uint64_t steamId) {
  Steam_CallVoid(kSteamFriends, "ISteamFriends_ActivateGameOverlayToUser", dialog, steamId);
  return 1;
}

double Steam_ActivateOverlayToStore(int appId) {
  Steam_CallVoid(kSteamFriends, "ISteamFriends_ActivateGameOverlayToStore", (uint32_t)appId, 0);
  return 1;
}

double Steam_GetUserPersonaName(uint64_t steamId) {
  // True means Steam is still fetching the user's details, so just a request id is returned here;
  // false means the name is available now.
  if (Steam_Call<bool>(kSteamFriends, "ISteamFriends_RequestUserInformation", true, steamId, true))
    return AsyncRequest_TakeId();
  const char* name = Steam_Call<const char*>(kSteamFriends, "ISteamFriends_GetFriendPersonaName", nullptr, steamId);
  int32_t id = AsyncRequest_NextId() + 1;
  int32_t map = DsMap_Create();
  DsMap_AddInt(map, "id", id);
  DsMap_AddString(map, "event_type", "user_persona_name");
  DsMap_AddString(map, "persona_name", name ? name : "");
  DsMap_AddInt64(map, "steamid", (int64_t)steamId);
  // The name is known already, yet it is posted as an event, so the script handles both cases the
  // same way and matches them by id.
  PostAsyncEvent(map, kSteamAsyncEvent);
  return id;
}

double Steam_IsLoggedOn() { return Steam_Call<bool>(kSteamUser, "ISteamUser_BLoggedOn", false) ? 1 : 0; }

uint64_t Steam_GetSteamId() { return Steam_Call<uint64_t>(kSteamUser, "ISteamUser_GetSteamID", 0ull); }

// The cast keeps the low 32 bits: 0x0110000100000005 gives 5.
double Steam_GetAccountId() { return (uint32_t)Steam_GetSteamId(); }

double Steam_GetAppId() { return Steam_Call<uint32_t>(kSteamUtils, "ISteamUtils_GetAppID", 0u); }
