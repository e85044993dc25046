// The devices the mixer mixes for. Every output device mixes to two channels of 16-bit samples
// at 48000 Hz; its panning table is filled once by SetupPanning when it opens. The base record
// made here without a thread is enough to drive MixSources and AdvanceSources (the tests' device).
//
// Kinds: ALCdevice_openal hands each mixed block to the system OpenAL library; ALCdevice_null
// mixes in real time and discards the blocks; ALCdevice_capture_openal records from the system
// library's capture device into a ring. The base operations do nothing.
//
// What stays true:
// - A device's thread is started by StartOutput or openRecording and is joined before anything
//   it touches is released (StopOutput, CloseRecording, the destructor).
// - alcOpenDevice never returns null: whenever the system output cannot start, the null device
//   takes over, so playing sources reach their end in time.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/mixer/al.h"

class CThread;
struct RingBuffer;
struct SysALCdevice;
struct SysALCcontext;

constexpr int kPanningRows = 512;  // one row per direction: 0 ahead, 128 right, 256 behind, 384 left

struct ALCdevice_struct {
  virtual ~ALCdevice_struct() = default;
  // Output: each gives false when the device cannot play (the caller falls back).
  virtual bool OpenOutput(const char*) { return true; }
  virtual void CloseOutput() {}
  virtual void PrepareOutput() {}
  virtual bool StartOutput() { return true; }
  virtual void StopOutput() {}
  // Recording, in samples of 16-bit mono.
  virtual void openRecording(int, int) {}
  virtual void CloseRecording() {}
  virtual void StartRecording() {}
  virtual void StopRecording() {}
  virtual void ReadRecorded(void*, int) {}
  virtual int RecordedAvailable() { return 0; }

  uint32_t error = 0;  // what alcGetError reports; nothing sets it
  ALenum format = AL_FORMAT_STEREO16;
  uint32_t frequency = 48000;
  uint32_t blockFrames = 1600;  // the block of a device that mixes on a timer
  uint32_t mask = 1;            // listener mask: sources sharing a bit with it are mixed
  uint32_t channels = 2;
  uint32_t speakerMap[kMixerMaxChannels] = {};  // output channel of each speaker
  float panningTable[kPanningRows][kMixerMaxChannels] = {};
  CThread* thread = nullptr;
  void* buffer = nullptr;  // the null device's mix block; the capture device's RingBuffer
};

// The system buffers circulating under the system source, each refilled with the next block
// once played: what is queued (4 x 800 frames, 67 ms) is the delay before a new sound is heard,
// and also how late the playback thread may be, on top of what the library takes at once when
// its own thread is late, before the output runs dry. The thread asks for real-time scheduling
// to keep within it on a busy machine.
constexpr int kSystemBufferCount = 4;
constexpr int kSystemBlockFrames = 800;  // frames mixed into each of them
constexpr int kSystemBlockBytes = kSystemBlockFrames * 2 * 2;

// Plays through the system library; without it, or when its objects cannot be made, it
// reports failure so that alcOpenDevice falls back.
struct ALCdevice_openal final : ALCdevice_struct {
  ALCdevice_openal();
  ~ALCdevice_openal() override;
  bool OpenOutput(const char* name) override;
  void CloseOutput() override;
  bool StartOutput() override;
  void StopOutput() override;

  bool libraryHeld = false;  // this device holds a reference on the system library
  SysALCdevice* systemDevice = nullptr;
  SysALCcontext* systemContext = nullptr;
  bool objectsMade = false;  // the system buffers and source exist
  uint32_t systemBuffers[kSystemBufferCount] = {};
  uint32_t systemSource = 0;
  uint8_t areas[kSystemBufferCount][kSystemBlockBytes] = {};
};

struct ALCdevice_null final : ALCdevice_struct {
  ~ALCdevice_null() override;
  bool StartOutput() override;
  void StopOutput() override;
};

constexpr int kCaptureFrequency = 16000;
constexpr int kCaptureSystemBufferSamples = 65536;
constexpr int kCaptureRingSamples = 32000;
constexpr int kCaptureChunkSamples = 1024;  // moved from the system device per pass
constexpr int kCaptureSampleBytes = 2;      // 16-bit mono

struct ALCdevice_capture_openal final : ALCdevice_struct {
  explicit ALCdevice_capture_openal(SysALCdevice* system) : system(system) {}
  ~ALCdevice_capture_openal() override;
  void openRecording(int frequency, int samples) override;
  void CloseRecording() override;
  void StartRecording() override;
  void StopRecording() override;
  void ReadRecorded(void* out, int samples) override;
  int RecordedAvailable() override;

  SysALCdevice* system;  // this device's own system capture handle
  bool libraryHeld = false;
  std::atomic<bool> capturing{false};  // read by the recording thread
  bool open = false;
};

// The device-level calls of the AL/ALC interface.
ALCdevice_struct* alcOpenDevice(const char* name);  // the name is ignored; never null
ALboolean alcCloseDevice(ALCdevice_struct* device);
uint32_t alcGetError(ALCdevice_struct* device);
ALCdevice_struct* alcCaptureOpenDevice(const char* name, ALuint frequency, ALenum format, ALsizei size);
ALboolean alcCaptureCloseDevice(ALCdevice_struct* device);
void alcCaptureStart(ALCdevice_struct* device);
void alcCaptureStop(ALCdevice_struct* device);
void alcCaptureSamples(ALCdevice_struct* device, void* out, ALsizei samples);
void alcGetIntegerv(ALCdevice_struct* device, ALenum param, ALsizei size, ALCint* out);
const char* alcGetString(ALCdevice_struct* device, ALenum param);

constexpr ALenum ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr ALenum ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER = 0x311;
constexpr ALenum ALC_CAPTURE_SAMPLES = 0x312;
constexpr ALenum ALC_DEVICE_SPECIFIER = 0x1005;

// The one default device and context of the process. Open gives false when already done or
// when exactly one argument is null; Close undoes it (nothing in the runner calls it). The
// device stays open to the end, but an exit handler stops its thread and closes what it
// holds of the system library.
bool MixerOpenDefaultDevice(int* count, const char* arguments);
bool MixerCloseDefaultDevice();
