/*
 * Starts, pumps and stops the Steam library for the game. Steam_Init picks an application id,
 * loads the library, starts its API, fills g_pSteamInterfaces and then starts the back ends, in
 * that order, since each step uses what an earlier one set up. The static flags carry the outcome
 * between calls: a failure latches and blocks further attempts, while success lets Steam_Update
 * and Steam_Shutdown do their work. Shutdown stops the back ends while the library can still be
 * called, then frees the table and closes the library.
 */
#include "steam/steam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/save_area.h"
#include "platform/support.h"
#include "steam/steam_friends.h"
#include "steam/steam_lib.h"
#include "steam/steam_remote_storage.h"
#include "steam/steam_ugc.h"
#include "steam/steam_userstats.h"
#include "value/game_header.h"

namespace {

// Set once a nonzero application id is seen. While it is false Steam_Init returns quietly without
// recording a failure, so a later call may still start Steam.
bool s_Wanted = false;
bool s_Initialised = false;
// Latched by FailInit and cleared only by Steam_ResetForTests, so a failed start is not tried
// again.
bool s_InitFailed = false;
const char* s_ErrorText = nullptr;
int32_t s_MacAppId = 0;  // a negative id set before initialisation, else the header's

struct Accessor {
  const char* method;
  const char* version;
  bool pipeOnly;  // takes the pipe without the user
};

// In table order.
const Accessor kAccessors[kSteamInterfaceCount] = {
    {"ISteamClient_GetISteamUser", "SteamUser018", false},
    {"ISteamClient_GetISteamFriends", "SteamFriends015", false},
    {"ISteamClient_GetISteamUtils", "SteamUtils007", true},
    {"ISteamClient_GetISteamMatchmaking", "SteamMatchMaking009", false},
    {"ISteamClient_GetISteamMatchmakingServers", "SteamMatchMakingServers002", false},
    {"ISteamClient_GetISteamUserStats", "STEAMUSERSTATS_INTERFACE_VERSION011", false},
    {"ISteamClient_GetISteamApps", "STEAMAPPS_INTERFACE_VERSION007", false},
    {"ISteamClient_GetISteamNetworking", "SteamNetworking005", false},
    {"ISteamClient_GetISteamRemoteStorage", "STEAMREMOTESTORAGE_INTERFACE_VERSION013", false},
    {"ISteamClient_GetISteamScreenshots", "STEAMSCREENSHOTS_INTERFACE_VERSION002", false},
    {"ISteamClient_GetISteamHTTP", "STEAMHTTP_INTERFACE_VERSION002", false},
    {"ISteamClient_GetISteamUnifiedMessages", "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001", false},
    {"ISteamClient_GetISteamController", "SteamController003", false},
    {"ISteamClient_GetISteamUGC", "STEAMUGC_INTERFACE_VERSION007", false},
    {"ISteamClient_GetISteamAppList", "STEAMAPPLIST_INTERFACE_VERSION001", false},
    {"ISteamClient_GetISteamMusic", "STEAMMUSIC_INTERFACE_VERSION001", false},
    {"ISteamClient_GetISteamMusicRemote", "STEAMMUSICREMOTE_INTERFACE_VERSION001", false},
    {"ISteamClient_GetISteamHTMLSurface", "STEAMHTMLSURFACE_INTERFACE_VERSION_003", false},
    {"ISteamClient_GetISteamInventory", "STEAMINVENTORY_INTERFACE_V001", false},
    {"ISteamClient_GetISteamVideo", "STEAMVIDEO_INTERFACE_V001", false},
};

// Stops at the first null interface, leaving the rest null.
void FillInterfaceTable(SteamInterfaceTable* table) {
  void* client = g_SteamApi.Client ? g_SteamApi.Client() : nullptr;
  if (!client) return;
  int32_t user = g_SteamApi.GetHSteamUser ? g_SteamApi.GetHSteamUser() : 0;
  int32_t pipe = g_SteamApi.GetHSteamPipe ? g_SteamApi.GetHSteamPipe() : 0;
  // Row and table slot share one index. If row 3 fails, slots 0 to 2 are filled and 3 to 19 stay
  // null, so users of the table must expect a null slot.
  for (int i = 0; i < kSteamInterfaceCount; ++i) {
    const Accessor& a = kAccessors[i];
    void* fn = Steam_Method(a.method);
    if (!fn) return;
    // The accessor is found by name as a bare pointer, so its signature is restored by hand;
    // passing the user to one that takes just the pipe would shift the remaining arguments.
    void* itf = a.pipeOnly ? reinterpret_cast<void* (*)(void*, int32_t, const char*)>(fn)(client, pipe, a.version)
                           : reinterpret_cast<void* (*)(void*, int32_t, int32_t, const char*)>(fn)(client, user, pipe,
                                                                                                   a.version);
    if (!itf) return;
    table->interfaces[i] = itf;
  }
}

// Prints through a %s format so that percent signs in the library's text are not read as
// conversions; a null text becomes an empty one.
void WarningHook(int /*severity*/, const char* text) { g_pReleaseConsole->Output("%s\n", text ? text : ""); }

void SetWarningHook() {
  void* client = g_SteamApi.Client ? g_SteamApi.Client() : nullptr;
  void* fn = client ? Steam_Method("ISteamClient_SetWarningMessageHook") : nullptr;
  if (fn) reinterpret_cast<void (*)(void*, void (*)(int, const char*))>(fn)(client, WarningHook);
}

// The executable's folder and "steam_appid.txt"; a positive id is written there.
void NoteAppId(int32_t appId) {
  std::string path = GetExeName() ? GetExeName() : "";
  size_t cut = path.rfind('/');
  path = (cut == std::string::npos ? std::string() : path.substr(0, cut)) + "/steam_appid.txt";
  g_pReleaseConsole->Output("steamfile:%s\n", path.c_str());
  // Set before the sign is tested, since a negative id must still start Steam although it writes
  // no file.
  s_Wanted = true;
  if (appId < 0) {
    g_pReleaseConsole->Output("Steam being initialised with appId %d\n", -appId);
    return;
  }
  // The file gets the bare digits: id 1234 is written as four bytes with no newline. A failed
  // write is logged and the start goes on.
  std::string text = std::to_string(appId);
  if (!LoadSave_ReplacePath(path.c_str(), text.data(), text.size()))
    g_pReleaseConsole->Output("Failed to open %s\n", path.c_str());
}

void FailInit() {
  s_InitFailed = true;
  if (s_ErrorText) g_pReleaseConsole->Output("SteamInit failed: %s\n", s_ErrorText);
  else g_pReleaseConsole->Output("SteamInit failed with no msg\n");
  delete g_pSteamInterfaces;
  g_pSteamInterfaces = nullptr;
  Steam_CloseLib();
}

}  // namespace

void Steam_Init() {
  if (s_Initialised || s_InitFailed) {
    g_pReleaseConsole->Output("Steam already initialised\n");
    return;
  }
  // An id set by MacAppSteamInit wins over the header's. With neither, appId is 0 and NoteAppId,
  // which raises s_Wanted, is skipped.
  int32_t appId = s_MacAppId ? s_MacAppId : (int32_t)g_GameHeader.steamAppId;
  if (appId != 0) NoteAppId(appId);
  if (!s_Wanted) return;
  g_pReleaseConsole->Output("Steam_Init\n");
  if (!LoadSteamLib()) {
    s_ErrorText = "Error loading libsteam_api.so";
    g_pReleaseConsole->Output("Failed LoadSteamLib() call: %s\n", s_ErrorText);
    FailInit();
    return;
  }
  g_pReleaseConsole->Output("Steam - SteamAPI_InitSafe\n");
  if (!g_SteamApi.InitSafe || !g_SteamApi.InitSafe()) {
    g_pReleaseConsole->Output("SteamAPI_InitSafe() failed\n");
    s_ErrorText = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
    g_pReleaseConsole->Output("Steam_Init\n");
    FailInit();
    return;
  }
  g_pSteamInterfaces = new SteamInterfaceTable();
  FillInterfaceTable(g_pSteamInterfaces);
  g_pReleaseConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
  SetWarningHook();
  g_pReleaseConsole->Output("Steam - Steam_UserStats_Init()\n");
  Steam_UserStats_Init();
  g_pReleaseConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
  Steam_RemoteStorage_Init();
  g_pReleaseConsole->Output("Steam - Steam_Screenshots_Init()\n");
  Steam_Screenshots_Init();
  g_pReleaseConsole->Output("Steam - Steam_Friends_Init()\n");
  Steam_Friends_Init();
  g_pReleaseConsole->Output("Steam - Steam_UGC_Init()\n");
  Steam_UGC_Init();
  // Raised after the back ends have started, so the built-ins keep giving their off answers until
  // then.
  s_Initialised = true;
  g_pReleaseConsole->Output("g_bSteamInitialised being set to true");
  g_pReleaseConsole->Output("Steam_Init\n");
  g_pReleaseConsole->Output("LoadSteamLib and _steamInit both ok\n");
}

void MacAppSteamInit(const char* appIdText) {
  // atoi gives 0 for text without a leading number, and that counts as no id: nothing is stored or
  // started.
  int id = appIdText ? atoi(appIdText) : 0;
  g_pReleaseConsole->Output("MacAppSteamInit %d\n", id);
  if (id == 0) return;
  // Stored negative whatever sign it came with: 1234 and -1234 both become -1234, which NoteAppId
  // prints as 1234.
  s_MacAppId = id < 0 ? id : -id;
  Steam_Init();
}

bool Steam_IsInitialised() { return s_Initialised; }

void Steam_Update() {
  if (!s_Initialised) return;
  // Callbacks are delivered inside this call, so the stats step after it runs with what they
  // changed in the same frame.
  if (g_SteamApi.RunCallbacks) g_SteamApi.RunCallbacks();
  Steam_StoreStatsStep();
}

void Steam_Shutdown() {
  if (!s_Initialised) {
    g_pReleaseConsole->Output("Not shutting down steam as it is not initialised\n");
    return;
  }
  g_pReleaseConsole->Output("Steam_Shutdown1\n");
  // The back ends stop first because callback objects, such as the one the friends back end owns,
  // unregister through g_SteamApi and need the library still loaded.
  Steam_UserStats_Shutdown();
  g_pReleaseConsole->Output("Steam_Shutdown2\n");
  Steam_RemoteStorage_Shutdown();
  g_pReleaseConsole->Output("Steam_Shutdown3\n");
  Steam_Screenshots_Shutdown();
  g_pReleaseConsole->Output("Steam_Shutdown4\n");
  Steam_Friends_Shutdown();
  g_pReleaseConsole->Output("Steam_Shutdown5\n");
  Steam_UGC_Shutdown();
  g_pReleaseConsole->Output("Steam_Shutdown6\n");
  if (g_SteamApi.Shutdown) g_SteamApi.Shutdown();
  g_pReleaseConsole->Output("Steam_Shutdown7\n");
  // With s_InitFailed still false, clearing this lets Steam_Init run again after a shutdown.
  s_Initialised = false;
  g_pReleaseConsole->Output("Steam_Shutdown8\n");
  delete g_pSteamInterfaces;
  g_pSteamInterfaces = nullptr;
  Steam_CloseLib();
  g_pReleaseConsole->Output("Steam_Shutdown9\n");
  Timing_Sleep(1000000, false);
}

void Steam_ResetForTests() {
  s_Wanted = s_Initialised = s_InitFailed = false;
  s_ErrorText = nullptr;
  s_MacAppId = 0;
}
