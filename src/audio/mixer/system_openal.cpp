#include "audio/mixer/system_openal.h"

#include <dlfcn.h>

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
    "alcCaptureStart",      "alcCaptureStop",         "alcCaptureSamples"};

struct SystemLibrary {
  void* handle = nullptr;
  int references = 0;
  SystemALSeam seam = {};
  bool seamSet = false;
};
SystemLibrary s_Library;

template <class Function>
void Replace(Function* entry, Function replacement) {
  if (replacement) *entry = replacement;
}

bool Load() {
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
}

bool SystemAL_Loaded() { return s_Library.handle != nullptr; }

void SystemAL_SetSeamForTest(const SystemALSeam* seam) {
  s_Library.seamSet = seam != nullptr;
  s_Library.seam = seam ? *seam : SystemALSeam{};
}
