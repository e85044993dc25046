// The system's OpenAL library, loaded at run time and never linked: the 24 entry points the
// output and capture devices call, and the process-wide objects they hold in it.
//
// What stays true:
// - The library counts as usable only when every entry point resolved; otherwise it is
//   unloaded again at once and SystemAL_Loaded() is false.
// - Each holder (an output device, a capture device) takes one reference and gives it back;
//   the library is unloaded when the last one goes, never under a running device thread.
// - Handles of the system library are opaque here: no file of the mixer includes its headers.
#pragma once

#include <cstdint>

// Opaque handles and the C signatures of the system library.
struct SysALCdevice;
struct SysALCcontext;
using SysInt = int32_t;
using SysUint = uint32_t;
using SysEnum = int32_t;

struct SystemALTable {
  SysALCcontext* (*alcCreateContext)(SysALCdevice*, const SysInt*);
  SysALCdevice* (*alcOpenDevice)(const char*);
  char (*alcMakeContextCurrent)(SysALCcontext*);
  void (*alGenBuffers)(SysInt, SysUint*);
  void (*alGenSources)(SysInt, SysUint*);
  SysEnum (*alGetError)();
  void (*alBufferData)(SysUint, SysEnum, const void*, SysInt, SysInt);
  void (*alSourceQueueBuffers)(SysUint, SysInt, const SysUint*);
  void (*alSourcePlay)(SysUint);
  void (*alSourceStop)(SysUint);
  void (*alGetSourcei)(SysUint, SysEnum, SysInt*);
  void (*alSourceUnqueueBuffers)(SysUint, SysInt, SysUint*);
  void (*alDeleteSources)(SysInt, const SysUint*);
  void (*alDeleteBuffers)(SysInt, const SysUint*);
  void (*alcDestroyContext)(SysALCcontext*);
  char (*alcCloseDevice)(SysALCdevice*);
  const char* (*alcGetString)(SysALCdevice*, SysEnum);
  void (*alcGetIntegerv)(SysALCdevice*, SysEnum, SysInt, SysInt*);
  SysALCdevice* (*alcCaptureOpenDevice)(const char*, SysUint, SysEnum, SysInt);
  char (*alcCaptureCloseDevice)(SysALCdevice*);
  void (*alcCaptureStart)(SysALCdevice*);
  void (*alcCaptureStop)(SysALCdevice*);
  void (*alcCaptureSamples)(SysALCdevice*, void*, SysInt);
  void (*alSourcePause)(SysUint);
};

constexpr int kSystemALEntryCount = sizeof(SystemALTable) / sizeof(void*);
static_assert(kSystemALEntryCount == 24);

// The entry table while the library is loaded; calls are made only when SystemAL_Loaded().
extern SystemALTable g_SystemAL;

// Takes one reference, loading the library on the first: logs what it found and gives
// whether the library is usable.
bool SystemAL_Acquire();
void SystemAL_Release();
bool SystemAL_Loaded();
// Passes what the library logged since the last call to the debug console, by whole lines.
// While it is loaded, its log and ALSA's messages go there instead of standard error, unless
// the user named a log file of their own (ALSOFT_LOGFILE).
void SystemAL_FlushLog();

// One seam for the tests: the two library names tried, and capture calls that replace the
// library's own (null members keep the library's).
struct SystemALSeam {
  const char* libraryNames[2];
  SysALCdevice* (*captureOpen)(const char*, SysUint, SysEnum, SysInt);
  char (*captureClose)(SysALCdevice*);
  void (*captureStart)(SysALCdevice*);
  void (*captureStop)(SysALCdevice*);
  void (*captureGetIntegerv)(SysALCdevice*, SysEnum, SysInt, SysInt*);
  void (*captureSamples)(SysALCdevice*, void*, SysInt);
};
// Null restores the real names and calls; takes effect at the next load.
void SystemAL_SetSeamForTest(const SystemALSeam* seam);
