// The output devices (system library and null), the device-level ALC calls and the process's
// default device. The capture device is in capture_device.cpp.
#include "audio/mixer/device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/mixer/mixing.h"
#include "audio/mixer/system_openal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

struct DefaultDevice {
  bool done = false;
  ALCcontext* context = nullptr;
};
DefaultDevice s_Default;

// The library's error word, read and cleared; 0 when no error is pending.
SysEnum SystemError() { return g_SystemAL.alGetError(); }

int SystemBufferIndex(const ALCdevice_openal* device, uint32_t name) {
  for (int i = 0; i < kSystemBufferCount; ++i)
    if (device->systemBuffers[i] == name) return i;
  return 0;
}

// The system source's state as the library reports it now.
SysInt SystemSourceState(const ALCdevice_openal* device) {
  SysInt state = 0;
  g_SystemAL.alGetSourcei(device->systemSource, AL_SOURCE_STATE, &state);
  return state;
}

// Puts a filled buffer behind the system source's queue; answers whether the source will play
// it. A source near the end of its queue could stop between any check and the queue call, and
// the answer would be wrong by one block, lost or played twice: the library pauses it for that
// moment under its own mixing lock (or finds it stopped already), and it resumes where it was.
// Further from the end it would have to play a whole block between two calls.
bool QueueBehind(ALCdevice_openal* device, SysUint name) {
  const SysUint source = device->systemSource;
  SysInt processed = 0, queued = 0;
  g_SystemAL.alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  g_SystemAL.alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  if (processed + 1 < queued) {
    g_SystemAL.alSourceQueueBuffers(source, 1, &name);
    return true;
  }
  g_SystemAL.alSourcePause(source);
  const bool paused = SystemSourceState(device) == AL_PAUSED;
  g_SystemAL.alSourceQueueBuffers(source, 1, &name);
  if (paused) g_SystemAL.alSourcePlay(source);
  return paused;
}

#ifdef RUNNER_TEST_SEAMS
// Test builds only: RUNNER_TEST_RUN_DRY=n makes the output run dry n times while sound plays,
// so that a test meets the restart after a run-dry on any machine, however fast: after every
// kRunDryEvery blocks that carried sound, the refill waits until the system source has played
// its queue out and stopped. Each run-dry is said on the release console. A run-dry the
// machine made, while sound played, is said too: a test reading the recording then knows it
// holds a gap the game did not make. The playback thread's own.
constexpr int kRunDryEvery = 12;
struct RunDrySeam {
  int left = 0;              // run-dries still to make
  int sounding = 0;          // blocks mixed with sound since the last one
  bool lastSounded = false;  // the last block mixed carried sound
  bool held = false;         // the run-dry being restarted is one the seam made
};
RunDrySeam s_RunDry;

void ArmRunDry() {
  const char* times = getenv("RUNNER_TEST_RUN_DRY");
  s_RunDry = RunDrySeam{times ? atoi(times) : 0};
}

void CountSoundingBlock(const uint8_t* area) {
  s_RunDry.lastSounded = std::any_of(area, area + kSystemBlockBytes, [](uint8_t b) { return b != 0; });
  if (s_RunDry.left > 0 && s_RunDry.lastSounded) ++s_RunDry.sounding;
}

void RunDryWhenDue(ALCdevice_openal* device, CThread* thread) {
  if (s_RunDry.left <= 0 || s_RunDry.sounding < kRunDryEvery) return;
  while (!ThreadStopRequested(thread) && SystemSourceState(device) == AL_PLAYING) SleepMs(1);
  s_RunDry.sounding = 0;
  s_RunDry.held = true;
  --s_RunDry.left;
  g_pReleaseConsole->Output("The output ran dry, held for a test\n");
}

void ReportRunDry() {
  if (!s_RunDry.held && s_RunDry.lastSounded) g_pReleaseConsole->Output("The output ran dry\n");
  s_RunDry.held = false;
}
#else
void ArmRunDry() {}
void CountSoundingBlock(const uint8_t*) {}
void RunDryWhenDue(ALCdevice_openal*, CThread*) {}
void ReportRunDry() {}
#endif

// Mixes the next block into the system buffer and queues it again. When the library refuses
// it the block is lost and the sources do not advance for it. Answers whether the source will
// play it: if not, it had stopped, and the block waits, unheard, for the source's restart.
bool RefillBlock(ALCdevice_openal* device, SysUint name) {
  device->format = AL_FORMAT_STEREO16;
  device->frequency = 48000;
  device->mask = 1;
  uint8_t* area = device->areas[SystemBufferIndex(device, name)];
  // Without a current context MixSources writes nothing: silence, not the last block again.
  memset(area, 0, kSystemBlockBytes);
  MixSources(device, area, kSystemBlockFrames);
  CountSoundingBlock(area);
  g_SystemAL.alBufferData(name, AL_FORMAT_STEREO16, area, kSystemBlockBytes, 48000);
  const bool playing = QueueBehind(device, name);
  if (SystemError() != 0) {
    g_pReleaseConsole->Output("Error buffering data in mixing loop\n");
    return playing;
  }
  AdvanceSources(device, kSystemBlockFrames);
  return playing;
}

// The count oldest buffers of the queue, each put back behind the others with the next block;
// answers how many of the blocks went in after the source had stopped.
int RefillOldest(ALCdevice_openal* device, int count) {
  int afterStop = 0;
  for (int i = 0; i < count; ++i) {
    SysUint name = 0;
    g_SystemAL.alSourceUnqueueBuffers(device->systemSource, 1, &name);
    if (!RefillBlock(device, name)) ++afterStop;
  }
  return afterStop;
}

int PlaybackThread(CThread* thread) {
  ALCdevice_openal* device = (ALCdevice_openal*)thread->m_Argument;
  const SysUint source = device->systemSource;
  // A refill late by more than the queue holds is a gap in the sound: other processes must
  // not hold it up.
  ThreadRaiseToRealTime();
  ArmRunDry();
  while (!ThreadStopRequested(thread)) {
    SleepMs(1);
    RunDryWhenDue(device, thread);
    SysInt processed = 0;
    g_SystemAL.alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    if (processed < 1) continue;
    processed = processed < kSystemBufferCount ? processed : kSystemBufferCount;
    const int unheard = RefillOldest(device, processed);
    if (SystemSourceState(device) == AL_PLAYING) continue;
    // It ran dry, and a restart plays the queue from its head. A source stops only at the end
    // of its queue, so every buffer it held was heard (the blocks just queued too, when they
    // went in before it stopped), except the blocks queued after it stopped, at the tail: the
    // heard ones take the next blocks behind those, and only new sound is played.
    ReportRunDry();
    RefillOldest(device, kSystemBufferCount - unheard);
    g_SystemAL.alSourcePlay(source);
  }
  return 0;
}

int NullThread(CThread* thread) {
  ALCdevice_null* device = (ALCdevice_null*)thread->m_Argument;
  ThreadRaiseToRealTime();  // as the playback thread: sources keep real time
  const int64_t blockBytes = 2 * (int64_t)device->channels * device->blockFrames;
  device->buffer = MemoryManager::Alloc(blockBytes, "ALCdevice_null", __LINE__, true);
  const int64_t blockFrames = device->blockFrames;
  // Frames are counted from one start time, so real time is kept without rounding drift.
  const int64_t start = GetTimeMicros();
  int64_t mixed = 0;
  while (!ThreadStopRequested(thread)) {
    int64_t due = (GetTimeMicros() - start) * device->frequency / kMicrosPerSecond - mixed;
    if (due < blockFrames) {
      SleepMs(1);
      continue;
    }
    for (; due >= blockFrames; due -= blockFrames, mixed += blockFrames) {
      MixSources(device, device->buffer, (int)blockFrames);
      AdvanceSources(device, (int)blockFrames);
    }
  }
  return 0;
}

// The default device lives to the end, but at exit its thread stops and the system device and
// context close: the thread calls into the system library, whose own teardown runs among the
// exit handlers (after this one, registered once the library was loaded), and a system device
// left open is reported there. The mixer's context stays: decoding threads may still use it.
void CloseDefaultOutputAtExit() {
  if (!s_Default.done) return;
  if (ALCdevice_struct* device = alcGetContextsDevice(s_Default.context)) {
    device->StopOutput();
    device->CloseOutput();
  }
}

// Runs one step of the opening sequence; false when it failed or left a mixer error pending.
template <class Step>
bool Checked(Step step) {
  bool ok = step();
  return alGetError() == AL_NO_ERROR && ok;
}

}  // namespace

// --- the system-library device --------------------------------------------------------------

ALCdevice_openal::ALCdevice_openal() { libraryHeld = SystemAL_Acquire(); }

ALCdevice_openal::~ALCdevice_openal() {
  StopOutput();
  CloseOutput();
  SystemAL_Release();
}

bool ALCdevice_openal::OpenOutput(const char*) {
  if (!libraryHeld) return false;
  systemDevice = g_SystemAL.alcOpenDevice(nullptr);
  g_pReleaseConsole->Output("g_device is %p\n", (void*)systemDevice);
  if (!systemDevice) return false;
  systemContext = g_SystemAL.alcCreateContext(systemDevice, nullptr);
  g_pReleaseConsole->Output("g_context is %p\n", (void*)systemContext);
  if (systemContext && g_SystemAL.alcMakeContextCurrent(systemContext)) {
    g_pReleaseConsole->Output("g_context is set as current\n");
    return true;
  }
  CloseOutput();
  return false;
}

void ALCdevice_openal::CloseOutput() {
  if (!libraryHeld || (!systemDevice && !systemContext)) return;
  g_SystemAL.alcMakeContextCurrent(nullptr);
  if (systemContext) g_SystemAL.alcDestroyContext(systemContext);
  if (systemDevice) g_SystemAL.alcCloseDevice(systemDevice);
  systemContext = nullptr;
  systemDevice = nullptr;
  SystemAL_FlushLog();
}

bool ALCdevice_openal::StartOutput() {
  memset(areas, 0, sizeof areas);
  if (!libraryHeld || !systemContext) return false;
  g_SystemAL.alGenBuffers(kSystemBufferCount, systemBuffers);
  g_SystemAL.alGenSources(1, &systemSource);
  if (SystemError() != 0) {
    g_pReleaseConsole->Output("Error generating sources + buffers\n");
    return false;
  }
  objectsMade = true;
  for (int i = 0; i < kSystemBufferCount; ++i) {
    g_SystemAL.alBufferData(systemBuffers[i], AL_FORMAT_STEREO16, areas[i], kSystemBlockBytes, 48000);
    if (SystemError() != 0) {
      g_pReleaseConsole->Output("Error buffering data\n");
      return false;
    }
  }
  g_SystemAL.alSourceQueueBuffers(systemSource, kSystemBufferCount, systemBuffers);
  if (SystemError() != 0) {
    g_pReleaseConsole->Output("Error queueing data\n");
    return false;
  }
  g_SystemAL.alSourcePlay(systemSource);
  if (SystemError() != 0) {
    g_pReleaseConsole->Output("Error playing data\n");
    return false;
  }
  thread = StartWorkerThread(PlaybackThread, this, "ALCdevice_openal Playback Thread");
  return thread != nullptr;
}

void ALCdevice_openal::StopOutput() {
  // The thread is joined before the objects it uses are released.
  StopWorkerThread(&thread);
  if (!objectsMade) return;
  g_SystemAL.alSourceStop(systemSource);
  g_SystemAL.alDeleteSources(1, &systemSource);
  g_SystemAL.alDeleteBuffers(kSystemBufferCount, systemBuffers);
  if (SystemError() != 0) g_pReleaseConsole->Output("Error deleting sources + buffers\n");
  objectsMade = false;
}

// --- the null device ------------------------------------------------------------------------

ALCdevice_null::~ALCdevice_null() {
  StopOutput();
  MemoryManager::Free(buffer);
}

bool ALCdevice_null::StartOutput() {
  if (!thread) thread = StartWorkerThread(NullThread, this, "ALCdevice_null thread");
  return thread != nullptr;
}

void ALCdevice_null::StopOutput() { StopWorkerThread(&thread); }

// --- device-level calls ---------------------------------------------------------------------

ALCdevice_struct* alcOpenDevice(const char*) {
  ALCdevice_struct* device = new ALCdevice_openal;
  bool ok = Checked([&] { return device->OpenOutput("null"); }) &&
            Checked([&] { SetupPanning(device); return true; }) &&
            Checked([&] { device->PrepareOutput(); return true; }) &&
            Checked([&] { return device->StartOutput(); });
  SystemAL_FlushLog();
  if (ok) return device;
  delete device;
  g_pReleaseConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
  device = new ALCdevice_null;
  device->OpenOutput("null");
  SetupPanning(device);
  device->PrepareOutput();
  device->StartOutput();
  return device;
}

ALboolean alcCloseDevice(ALCdevice_struct* device) {
  if (!device) return 0;
  device->StopOutput();
  device->CloseOutput();
  delete device;
  return 1;
}

uint32_t alcGetError(ALCdevice_struct* device) { return device ? device->error : 0; }

void alcGetIntegerv(ALCdevice_struct* device, ALenum param, ALsizei size, ALCint* out) {
  if (param != ALC_CAPTURE_SAMPLES) {
    g_pReleaseConsole->Output("ZEVidoDi alcGetIntegerv currently does not support parameter %d\n", param);
    return;
  }
  if (device && size > 0 && out) *out = device->RecordedAvailable();
}

// --- the default device ---------------------------------------------------------------------

bool MixerOpenDefaultDevice(int* count, const char* arguments) {
  if (s_Default.done || (count == nullptr) != (arguments == nullptr)) return false;
  // While the default device is open it holds the system library, whichever device it ended
  // on: a library unloaded after a failed probe would leave what it and the libraries it
  // loaded keep in their globals (ALSA's configuration) behind as unreachable memory.
  SystemAL_Acquire();
  ALCdevice_struct* device = alcOpenDevice(nullptr);
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    SystemAL_Release();
    return false;
  }
  s_Default.context = context;
  s_Default.done = true;
  static bool s_StopsAtExit = atexit(CloseDefaultOutputAtExit) == 0;
  (void)s_StopsAtExit;
  return true;
}

bool MixerCloseDefaultDevice() {
  if (!s_Default.done) return false;
  alcMakeContextCurrent(nullptr);
  ALCdevice_struct* device = alcGetContextsDevice(s_Default.context);
  if (alcGetError(device) != 0) return false;
  // The device's thread may be inside a pass over the context: it is joined first.
  if (!alcCloseDevice(device)) return false;
  alcDestroyContext(s_Default.context);
  s_Default = DefaultDevice{};
  SystemAL_Release();
  return true;
}
