/*
 * Opens the Steam library with dlopen and resolves its functions by name, so the program also
 * starts where the library is absent. LoadSteamLib fills the table of entry points once, while
 * interface methods are resolved on first use and cached. Closing the library clears both, since
 * the addresses die with it.
 */
#include "steam/steam_lib.h"

#include <dlfcn.h>

#include <string>
#include <unordered_map>

#include "platform/console.h"

SteamApi g_SteamApi;
SteamInterfaceTable* g_pSteamInterfaces = nullptr;

namespace {

const char* const kLibraryName = "libsteam_api.so";
std::string s_LibraryPath = kLibraryName;
void* s_Library = nullptr;
std::unordered_map<std::string, void*> s_Methods;  // null entries: looked up and missing

// Reading dlerror also clears it, so the text is fetched once and kept in a local.
const char* LoaderError() {
  const char* e = dlerror();
  return e ? e : "unknown";
}

template <class F>
void Lookup(F& slot, const char* name) {
  // Clears any older error, so that a message logged below belongs to this lookup.
  dlerror();
  slot = reinterpret_cast<F>(dlsym(s_Library, name));
  if (!slot) g_pReleaseConsole->Output("ERROR: Failed to find function %s :error %s\n", name, LoaderError());
}

}  // namespace

void Steam_SetLibraryPath(const char* path) { s_LibraryPath = path ? path : kLibraryName; }

bool LoadSteamLib() {
  s_Library = dlopen(s_LibraryPath.c_str(), RTLD_LAZY);
  if (!s_Library) {
    g_pReleaseConsole->Output("Error: Failed to load libsteam_api.so: %s\n", LoaderError());
    return false;
  }
  Lookup(g_SteamApi.Init, "SteamAPI_Init");
  Lookup(g_SteamApi.InitSafe, "SteamAPI_InitSafe");
  Lookup(g_SteamApi.Client, "SteamClient");
  Lookup(g_SteamApi.RunCallbacks, "SteamAPI_RunCallbacks");
  Lookup(g_SteamApi.Shutdown, "SteamAPI_Shutdown");
  Lookup(g_SteamApi.GetHSteamUser, "SteamAPI_GetHSteamUser");
  Lookup(g_SteamApi.GetHSteamPipe, "SteamAPI_GetHSteamPipe");
  Lookup(g_SteamApi.RegisterCallback, "SteamAPI_RegisterCallback");
  Lookup(g_SteamApi.UnregisterCallback, "SteamAPI_UnregisterCallback");
  Lookup(g_SteamApi.RegisterCallResult, "SteamAPI_RegisterCallResult");
  Lookup(g_SteamApi.UnregisterCallResult, "SteamAPI_UnregisterCallResult");
  return true;
}

// Works without a loaded library too, so it can be called twice.
void Steam_CloseLib() {
  if (s_Library) dlclose(s_Library);
  s_Library = nullptr;
  g_SteamApi = SteamApi{};
  s_Methods.clear();
}

void* Steam_Interface(SteamInterface which) {
  return g_pSteamInterfaces ? g_pSteamInterfaces->interfaces[which] : nullptr;
}

void* Steam_Method(const char* name) {
  if (!s_Library) return nullptr;
  auto found = s_Methods.find(name);
  if (found != s_Methods.end()) return found->second;
  std::string symbol = std::string("SteamAPI_") + name;
  dlerror();
  void* fn = dlsym(s_Library, symbol.c_str());
  if (!fn) g_pReleaseConsole->Output("ERROR: Failed to find function %s :error %s\n", symbol.c_str(), LoaderError());
  // Misses are stored as null too, so a missing name is searched for and logged once until the
  // library is closed.
  s_Methods.emplace(name, fn);
  return fn;
}
