/*
 * Answers operating-system queries by starting external programs, reading the environment and id
 * files, and asking OpenGL; services without a counterpart here get fixed answers.
 * Platform_InstallServiceHooks gathers most of these functions in one table and passes it to
 * Services_InstallHooks, so other modules call them through pointers. The shared s_Platform holds
 * the program and file paths and the process ids of running URL openers. Platform_OpenURL adds an
 * id there, and Platform_ReapOpeners has to run again later to remove it, since nothing waits for
 * the child at the start.
 */
#include "linux/platform_services.h"

#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ds/ds.h"
#include "ds/ds_grid.h"
#include "graphics/vertex_buffer.h"
#include "ds/ds_map.h"
#include "graphics/gl/gl_functions.h"
#include "linux/window.h"
#include "platform/console.h"
#include "platform/reach.h"
#include "platform/strings.h"
#include "platform/support.h"
#include "services/service_hooks.h"

namespace {

constexpr size_t kDeviceIdBytes = 256;
constexpr size_t kReleaseLineSize = 256;  // a longer line is read in pieces, the last one kept
constexpr size_t kGLStringLimit = 2047;
constexpr int kExecFailed = 127;  // the status of an opener that could not be started

struct PlatformState {
  PlatformPaths paths;
  // The order carries no meaning, which lets ReapOpeners fill a gap with the last entry.
  std::vector<pid_t> openers;  // URL openers not yet reaped
};
PlatformState s_Platform;

void ReapOpeners() {
  std::vector<pid_t>& openers = s_Platform.openers;
  for (size_t i = 0; i < openers.size();) {
    // With WNOHANG the call returns at once: the id when that child has ended, 0 while it still
    // runs. Waiting on single ids leaves the exit status of other children, such as the one popen
    // starts, to their own waiters.
    pid_t done = waitpid(openers[i], nullptr, WNOHANG);
    // ECHILD means there is no such child left to wait for, so the entry is dropped too; otherwise
    // it would stay in the list for good.
    if (done == openers[i] || (done < 0 && errno == ECHILD)) {
      // The last entry moves into the gap and i stays put, so the moved entry is tested in the
      // next round. With ids 10, 11, 12 and 10 ended, the list becomes 12, 11 and 12 is tested
      // next.
      openers[i] = openers.back();
      openers.pop_back();
    } else {
      ++i;
    }
  }
}

// The locale the environment selects for messages, as setlocale would take it.
const char* EnvironmentLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // A variable that is set but empty counts as unset, so the search goes on to the next one.
    const char* name = getenv(variable);
    if (name && *name) return name;
  }
  return "C";
}

// The C and POSIX locales (with or without a character set) name no language.
bool NamesALanguage(const char* name) {
  // Only the part before a territory, character set or modifier is compared: "C.UTF-8" gives
  // length 1 and names no language, while "de_DE.UTF-8" gives length 2 and does.
  size_t length = strcspn(name, "_.@");
  return !(length == 1 && name[0] == 'C') && !(length == 5 && strncmp(name, "POSIX", 5) == 0);
}

void AddGLString(CDS_Map* map, const char* key, GLenum name) {
  const char* text = (const char*)g_GL.GetString(name);
  // GetString may return null, for instance without a current context; the key is then still
  // added, with an empty text.
  std::string kept = text ? std::string(text).substr(0, kGLStringLimit) : std::string();
  DsMap_AddPair(map, key, kept.c_str(), 0);
}

}  // namespace

void Platform_Init() {}

void Platform_SetPowerSave(bool) {}

void Platform_ReapOpeners() { ReapOpeners(); }

int Platform_OpenURL(const char* url) {
  if (!url || url[0] == '-') return 0;
  // Everything the child needs is made before the fork: it may only exec or end.
  const char* program = s_Platform.paths.urlOpener;
  // The URL fills both argv[0], the name the program is started under, and argv[1], its first real
  // argument. No shell is involved, so characters such as & or ; in a URL keep no special meaning.
  char* const argv[] = {const_cast<char*>(url), const_cast<char*>(url), nullptr};
  pid_t child = fork();
  if (child == 0) {
    execv(program, argv);
    // _exit skips the atexit handlers and the flushing of stdio buffers inherited from the parent,
    // which would otherwise run or be written twice.
    _exit(kExecFailed);  // never return into a second copy of the runner
  }
  // A failed fork gives a negative id, which must stay out of the list: waitpid reads negative ids
  // as process groups or any child.
  if (child > 0) s_Platform.openers.push_back(child);
  return 0;
}

double Platform_GetOSVersion() {
  char command[512];
  // The shell that popen starts discards the error output, so a missing program leaves the pipe
  // empty and the result comes from an empty text.
  snprintf(command, sizeof command, "%s -r 2>/dev/null", s_Platform.paths.releaseProgram);
  FILE* pipe = popen(command, "r");
  if (!pipe) return -1;
  char line[kReleaseLineSize] = "", last[kReleaseLineSize] = "";
  while (fgets(line, sizeof line, pipe)) memcpy(last, line, sizeof last);
  // pclose also waits for the command, so no ended child is left behind for ReapOpeners.
  pclose(pipe);
  // Letters and the colon sort above '9' and are skipped; a tab, a blank or a digit stops the
  // loop. For "Release:\t22.04" the parser receives the text from the tab on.
  const char* number = last;
  while (*number && (unsigned char)*number > '9') ++number;  // the label and its colon
  return Support_StrToD(number, nullptr);
}

// The locale is only tried with newlocale: setting it would switch number parsing and
// printing to the user's conventions for the rest of the run.
char* Platform_GetLanguage() {
  const char* name = EnvironmentLocaleName();
  // Creating the locale object tests whether the system has that locale installed; the object
  // itself is not used and is freed again below.
  locale_t locale = newlocale(LC_ALL_MASK, name, (locale_t)0);
  if (!locale) return String_Duplicate("en");
  freelocale(locale);
  if (!NamesALanguage(name)) return String_Duplicate("en");
  // "pt_BR.UTF-8" becomes "pt"; a three-letter language code is cut to its first two letters.
  return String_Duplicate(std::string(name).substr(0, 2).c_str());
}

char* Platform_GetRegion() { return String_Duplicate("us"); }
char* Platform_GetUserName() { return String_Duplicate("player"); }

void GetDeviceId(char** text) {
  // The paths are tried in order and the first file that opens wins, even if it turns out to be
  // empty. A null entry is passed over.
  for (const char* path : s_Platform.paths.machineIdFiles) {
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file) continue;
    // One byte more than is read, so the closing zero fits even when fread fills all 256.
    char bytes[kDeviceIdBytes + 1];
    size_t n = fread(bytes, 1, kDeviceIdBytes, file);
    fclose(file);
    bytes[n] = 0;
    *text = String_Duplicate(bytes);
    return;
  }
  *text = String_Duplicate("NOT YET SUPPORTED");
}

int32_t Platform_GetGLInfo() {
  // Held until the return, so the map cannot be changed or destroyed by another holder of the lock
  // between its creation and the last AddGLString.
  DsMutexHold hold;
  int32_t id = DsMap_Create();
  CDS_Map* map = DsMap_GetById(id);
  AddGLString(map, "gl_vendor_string", GL_VENDOR);
  AddGLString(map, "gl_renderer_string", GL_RENDERER);
  AddGLString(map, "gl_version_string", GL_VERSION);
  return id;
}

// Grid accessors and vertex writers switch together, so one call leaves both in the same mode.
void Runner_SetCheckedMode(bool checked) {
  DsGrid_SelectAccessors(checked);
  VertexBuffer_SelectWriters(checked);
}

char* Platform_GetOpenFileName(const char*, const char*) { return nullptr; }
char* Platform_GetSaveFileName(const char*, const char*) { return nullptr; }
int Platform_GetOrientation() { return 0; }
void Platform_LockOrientation(int) {}
bool Platform_IsNetworkConnected() { return true; }
int Platform_GetDeviceType() { return -1; }
int Platform_GetCPUDetails() { return 0; }
double Platform_GetBrowserWidth() { return g_DeviceWidth; }
double Platform_GetBrowserHeight() { return g_DeviceHeight; }
int Platform_GetVisibleRects() { return 0; }

int Platform_PostHighScore(const char* name) {
  g_pReleaseConsole->Output("Post High Score %s\n", name ? name : "");
  return 0;
}

int Platform_PostAchievement(const char* name) {
  g_pReleaseConsole->Output("Post Achievement %s\n", name ? name : "");
  return 0;
}

int Platform_AchievementsLoginStatus() { return 0; }
int Platform_EnableAds() { return 0; }
int Platform_DisableAds() { return 0; }
int Platform_LeaveRating() { return 0; }
int Platform_GetAdsDisplayWidth() { return 0; }
int Platform_GetAdsDisplayHeight() { return 0; }
void Platform_AcceptChallenge(char** text) { *text = String_Duplicate(""); }
void Platform_CloudSave() {}
void Platform_CloudSynchronise() {}
void Platform_AnalyticsEvent() {}
const char* Platform_GetGameFileName() { return nullptr; }
// Only the fact that loading got this far is recorded, for ReachReport_Routines to print; the
// image and its size are ignored.
void Platform_GameDataLoaded(const void*, int64_t) { Reach_Note(REACH_GAME_DATA_LOADED); }
void Platform_AbortHook() {}

void Platform_InstallServiceHooks() {
  ServiceHooks hooks;
  hooks.openURL = Platform_OpenURL;
  hooks.userName = Platform_GetUserName;
  // The hook's signature carries more than is logged: the lambda drops the id and the progress
  // value to fit the one-argument function.
  hooks.sendAchievement = [](int32_t, const char* name, float) { return Platform_PostAchievement(name); };
  hooks.sendScore = [](int32_t, const char* name, int32_t) { return Platform_PostHighScore(name); };
  hooks.language = Platform_GetLanguage;
  hooks.systemInfo = Platform_GetGLInfo;
  hooks.setCheckedMode = Runner_SetCheckedMode;
  hooks.osVersion = Platform_GetOSVersion;
  hooks.dpiX = GetDisplayDpiX;
  hooks.dpiY = GetDisplayDpiY;
  // These read the window size at each call, so a resize shows at once; Platform_GetBrowserWidth
  // and its partner report the device size instead.
  hooks.windowWidth = [] { return (int32_t)g_WindowWidth; };
  hooks.windowHeight = [] { return (int32_t)g_WindowHeight; };
  hooks.deviceType = Platform_GetDeviceType;
  hooks.cpuDetails = Platform_GetCPUDetails;
  hooks.region = Platform_GetRegion;
  hooks.networkConnected = Platform_IsNetworkConnected;
  hooks.lockOrientation = Platform_LockOrientation;
  hooks.loginStatus = Platform_AchievementsLoginStatus;
  hooks.enableAds = Platform_EnableAds;
  hooks.disableAds = Platform_DisableAds;
  hooks.leaveRating = Platform_LeaveRating;
  hooks.adsDisplayWidth = Platform_GetAdsDisplayWidth;
  hooks.adsDisplayHeight = Platform_GetAdsDisplayHeight;
  hooks.acceptChallenge = Platform_AcceptChallenge;
  hooks.cloudSave = Platform_CloudSave;
  hooks.cloudSynchronise = Platform_CloudSynchronise;
  hooks.analyticsEvent = Platform_AnalyticsEvent;
  Services_InstallHooks(hooks);
}

// The whole struct is copied but its members are pointers, so only the pointers are kept, not the
// texts behind them.
void Platform_SetPathsForTest(const PlatformPaths& paths) { s_Platform.paths = paths; }
