// Platform service hooks: how the platform-independent modules reach the operating system
// (URLs, system and locale queries, the device id, GL strings), and the services other
// platforms offer, which this one answers with a constant or nothing. The process locale is
// never changed here. Texts returned are new memory-manager blocks the caller frees. Main
// thread only.
#pragma once

#include <cstdint>

void Platform_Init();
void Platform_SetPowerSave(bool on);
// Once per frame and at shutdown: reaps the URL openers that have ended; ones still running
// are left to themselves.
void Platform_ReapOpeners();
// The platform-service built-ins' table of these hooks.
void Platform_InstallServiceHooks();

// Starts the URL opener in a child process with the URL as its argument and answers 0 at
// once. A null URL, or one beginning with '-' (the opener would read it as an option),
// starts nothing.
int Platform_OpenURL(const char* url);
// The number "lsb_release -r" prints on its last line after the label; 0 when it prints
// nothing or cannot be found, -1 when the command cannot be started.
double Platform_GetOSVersion();
// The first two characters of the locale the environment selects (LC_ALL, else
// LC_MESSAGES, else LANG); "en" when that locale cannot be made or names no language (C,
// POSIX).
char* Platform_GetLanguage();
char* Platform_GetRegion();    // "us"
char* Platform_GetUserName();  // "player"
// The first bytes (at most 256) of the machine-id file, its line end included; "NOT YET
// SUPPORTED" when no machine-id file opens.
void GetDeviceId(char** text);
// A new ds_map holding "gl_vendor_string", "gl_renderer_string" and "gl_version_string",
// each cut at 2,047 characters; its id.
int32_t Platform_GetGLInfo();
// Selects the checked or the fast form of the built-ins that validate their arguments per
// call (the grid accessors), and keeps the flag for the data-structure module.
void Runner_SetCheckedMode(bool checked);

// Services this platform does not offer.
// The file the platform's chooser gives (a new memory-manager text); null: none chosen.
char* Platform_GetOpenFileName(const char* filter, const char* defaultName);
char* Platform_GetSaveFileName(const char* filter, const char* defaultName);
int Platform_GetOrientation();   // 0: landscape
void Platform_LockOrientation(int orientation);
bool Platform_IsNetworkConnected();  // true
int Platform_GetDeviceType();        // -1
int Platform_GetCPUDetails();        // 0
double Platform_GetBrowserWidth();   // the drawable's size
double Platform_GetBrowserHeight();
int Platform_GetVisibleRects();  // 0
// Both log the name and answer 0.
int Platform_PostHighScore(const char* name);
int Platform_PostAchievement(const char* name);
int Platform_AchievementsLoginStatus();  // 0
int Platform_EnableAds();                // 0
int Platform_DisableAds();               // 0
int Platform_LeaveRating();              // 0
int Platform_GetAdsDisplayWidth();       // 0
int Platform_GetAdsDisplayHeight();      // 0
void Platform_AcceptChallenge(char** text);  // an empty text
void Platform_CloudSave();
void Platform_CloudSynchronise();
void Platform_AnalyticsEvent();
const char* Platform_GetGameFileName();  // null: no game file named
void Platform_GameDataLoaded(const void* image, int64_t size);
void Platform_AbortHook();

// The fixed programs and files the hooks use. Tests point them at fakes; the strings must
// outlive their use, and PlatformPaths{} puts the real ones back.
struct PlatformPaths {
  const char* urlOpener = "/usr/bin/xdg-open";
  const char* releaseProgram = "lsb_release";
  const char* machineIdFiles[2] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
};
void Platform_SetPathsForTest(const PlatformPaths& paths);
