#include "audio/mixer/system_openal.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

SystemALTable g_SystemAL = {};

namespace {

const char* const kLibraryNames[2] = {"libopenal.so", "libopenal.so.1"};

// In the order of SystemALTable's members.
const char* const kEntryNames[kSystemALEntryCount] = {
    "alcCreateContext",     "alcOpenDevice",          "alcMakeContextCurrent", "alGenBuffers",
    "alGenSources",         "alGetError",             "alBufferData",          "alSourceQueueBuffers",
    "alSourcePlay",         "alSourceStop",           "alGetSourcei",          "alSourceUnqueueBuffers",
    "alDeleteSources",      "alDeleteBuffers",        "alcDestroyContext",     "alcCloseDevice",
    "alcGetString",         "alcGetIntegerv",         "alcCaptureOpenDevice",  "alcCaptureCloseDevice",
    "alcCaptureStart",      "alcCaptureStop",         "alcCaptureSamples",     "alSourcePause"};

struct SystemLibrary {
  void* handle = nullptr;
  int references = 0;
  SystemALSeam seam = {};
  bool seamSet = false;
};
SystemLibrary s_Library;

// What the system library and the ALSA library it loads would print on standard error goes to
// the debug console instead (silent unless asked for). The library writes its log into an
// anonymous file named to it by ALSOFT_LOGFILE, read back here by whole lines; a user's own
// ALSOFT_LOGFILE is left alone.
constexpr char kLogFileVariable[] = "ALSOFT_LOGFILE";
constexpr size_t kLogLineBytes = 1024;

struct SystemLog {
  int fd = -1;           // the anonymous file, while the variable is ours
  off_t read = 0;        // bytes of it already passed on
  void* alsa = nullptr;  // kept for the process: ALSA's configuration lives in its globals
  void (*setAlsaHandler)(void (*)(const char*, int, const char*, int, const char*, ...)) = nullptr;
};
SystemLog s_Log;

void AlsaMessage(const char* file, int line, const char* function, int error, const char* format, ...) {
  char text[kLogLineBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char code[32] = "";
  if (error != 0) snprintf(code, sizeof code, " (error %d)", error);
  g_pDebugConsole->Output("ALSA lib %s:%d:(%s) %s%s\n", file ? file : "", line, function ? function : "", text, code);
}

void RouteLogs() {
  if (!getenv(kLogFileVariable)) {
    s_Log.fd = memfd_create("openal-log", MFD_CLOEXEC);
    if (s_Log.fd >= 0) {
      char path[64];
      snprintf(path, sizeof path, "/proc/self/fd/%d", s_Log.fd);
      setenv(kLogFileVariable, path, 1);
      s_Log.read = 0;
    }
  }
  // Loaded before the system library loads it, so that its first messages are caught too.
  if (!s_Log.alsa) s_Log.alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (s_Log.alsa && !s_Log.setAlsaHandler)
    s_Log.setAlsaHandler = (decltype(s_Log.setAlsaHandler))dlsym(s_Log.alsa, "snd_lib_error_set_handler");
  if (s_Log.setAlsaHandler) s_Log.setAlsaHandler(AlsaMessage);
}

// With the library gone: the rest of its log passed on, the variable and ALSA's handler as
// they were.
void UnrouteLogs() {
  SystemAL_FlushLog();
  if (s_Log.fd >= 0) {
    unsetenv(kLogFileVariable);
    close(s_Log.fd);
    s_Log.fd = -1;
  }
  if (s_Log.setAlsaHandler) s_Log.setAlsaHandler(nullptr);
}

template <class Function>
void Replace(Function* entry, Function replacement) {
  if (replacement) *entry = replacement;
}

bool Load() {
  RouteLogs();
  const char* const* names = s_Library.seamSet ? s_Library.seam.libraryNames : kLibraryNames;
  void* handle = dlopen(names[0], RTLD_NOW);
  if (!handle) handle = dlopen(names[1], RTLD_NOW);
  if (handle) {
    g_pReleaseConsole->Output("Opened libopenal.so...\n");
    void** slots = (void**)&g_SystemAL;
    bool complete = true;
    for (int i = 0; i < kSystemALEntryCount; ++i) {
      slots[i] = dlsym(handle, kEntryNames[i]);
      g_pReleaseConsole->Output("%s : %p\n", kEntryNames[i], slots[i]);
      complete = complete && slots[i];
    }
    if (complete) {
      s_Library.handle = handle;
      if (s_Library.seamSet) {
        const SystemALSeam& seam = s_Library.seam;
        Replace(&g_SystemAL.alcCaptureOpenDevice, seam.captureOpen);
        Replace(&g_SystemAL.alcCaptureCloseDevice, seam.captureClose);
        Replace(&g_SystemAL.alcCaptureStart, seam.captureStart);
        Replace(&g_SystemAL.alcCaptureStop, seam.captureStop);
        Replace(&g_SystemAL.alcGetIntegerv, seam.captureGetIntegerv);
        Replace(&g_SystemAL.alcCaptureSamples, seam.captureSamples);
      }
      return true;
    }
    // A call through a missing entry would jump to nowhere: such a library is no library.
    dlclose(handle);
    g_SystemAL = {};
  }
  UnrouteLogs();
  g_pReleaseConsole->Output("dlopen failed to open libopenal.so, there will be no sound!\n");
  return false;
}

}  // namespace

bool SystemAL_Acquire() {
  if (s_Library.references++ == 0) Load();
  return SystemAL_Loaded();
}

void SystemAL_Release() {
  if (s_Library.references <= 0) return;
  if (--s_Library.references > 0 || !s_Library.handle) return;
  dlclose(s_Library.handle);
  s_Library.handle = nullptr;
  g_SystemAL = {};
  UnrouteLogs();
}

void SystemAL_FlushLog() {
  if (s_Log.fd < 0) return;
  char line[kLogLineBytes];
  for (;;) {
    ssize_t n = pread(s_Log.fd, line, sizeof line - 1, s_Log.read);
    if (n <= 0) return;
    line[n] = 0;
    char* end = (char*)memchr(line, '\n', (size_t)n);
    // A line longer than the buffer is passed on in pieces; an unfinished one waits.
    if (!end && (size_t)n < sizeof line - 1) return;
    size_t length = end ? (size_t)(end - line) + 1 : (size_t)n;
    line[length] = 0;
    g_pDebugConsole->Output("%s", line);
    s_Log.read += (off_t)length;
  }
}

bool SystemAL_Loaded() { return s_Library.handle != nullptr; }

void SystemAL_SetSeamForTest(const SystemALSeam* seam) {
  s_Library.seamSet = seam != nullptr;
  s_Library.seam = seam ? *seam : SystemALSeam{};
}
