// The Steam library opened at run time: its flat entry points, the interface table and the
// interface methods, each looked up by its exported name. A name the library lacks is
// logged once and leaves its pointer null; callers answer their not-initialised value.
#pragma once

#include <cstdint>

class CCallbackBase;

// The asynchronous event kind of Steam's answers.
constexpr int32_t kSteamAsyncEvent = 69;

struct SteamApi {
  bool (*Init)() = nullptr;  // looked up, never called: initialisation uses InitSafe
  bool (*InitSafe)() = nullptr;
  void* (*Client)() = nullptr;
  void (*RunCallbacks)() = nullptr;
  void (*Shutdown)() = nullptr;
  int32_t (*GetHSteamUser)() = nullptr;
  int32_t (*GetHSteamPipe)() = nullptr;
  void (*RegisterCallback)(CCallbackBase* callback, int id) = nullptr;
  void (*UnregisterCallback)(CCallbackBase* callback) = nullptr;
  void (*RegisterCallResult)(CCallbackBase* callback, uint64_t handle) = nullptr;
  void (*UnregisterCallResult)(CCallbackBase* callback, uint64_t handle) = nullptr;
};
extern SteamApi g_SteamApi;

enum SteamInterface : int {
  kSteamUser,
  kSteamFriends,
  kSteamUtils,
  kSteamMatchmaking,
  kSteamMatchmakingServers,
  kSteamUserStats,
  kSteamApps,
  kSteamNetworking,
  kSteamRemoteStorage,
  kSteamScreenshots,
  kSteamHTTP,
  kSteamUnifiedMessages,
  kSteamController,
  kSteamUGC,
  kSteamAppList,
  kSteamMusic,
  kSteamMusicRemote,
  kSteamHTMLSurface,
  kSteamInventory,
  kSteamVideo,
  kSteamInterfaceCount
};

struct SteamInterfaceTable {
  void* interfaces[kSteamInterfaceCount] = {};
};
extern SteamInterfaceTable* g_pSteamInterfaces;  // null outside initialisation to shutdown

// The interface of the table, or null.
void* Steam_Interface(SteamInterface which);

// The method named "SteamAPI_<name>" (e.g. "ISteamUserStats_SetAchievement"), or null when
// the library is not loaded or lacks it (logged once per name).
void* Steam_Method(const char* name);

// A method called on its interface: the default when either is missing.
template <class R, class... A>
R Steam_Call(SteamInterface which, const char* name, R fallback, A... args) {
  void* self = Steam_Interface(which);
  void* fn = self ? Steam_Method(name) : nullptr;
  if (!fn) return fallback;
  return reinterpret_cast<R (*)(void*, A...)>(fn)(self, args...);
}
template <class... A>
void Steam_CallVoid(SteamInterface which, const char* name, A... args) {
  void* self = Steam_Interface(which);
  void* fn = self ? Steam_Method(name) : nullptr;
  if (fn) reinterpret_cast<void (*)(void*, A...)>(fn)(self, args...);
}

// Opens the library and looks up the entry points; false (logged) when it cannot be opened.
bool LoadSteamLib();
void Steam_CloseLib();
// Tests point the loader at their stand-in library; null restores "libsteam_api.so".
void Steam_SetLibraryPath(const char* path);
