// The capture device: a thread moves 16-bit mono samples from the system library's capture
// device into a ring, which the game thread reads. Each device holds its own system handle
// and a reference on the library for as long as it exists.
#include <cstring>
#include <string>

#include "audio/mixer/device.h"
#include "audio/mixer/system_openal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ring_buffer.h"
#include "platform/threads.h"

namespace {

constexpr int kRecordingPassMs = 10;

// The system library's capture device list, kept for the caller: names each ended by a zero
// byte, an empty name ending the list.
std::string s_CaptureDeviceList;

RingBuffer* Ring(ALCdevice_struct* device) { return (RingBuffer*)device->buffer; }

int RecordingThread(CThread* thread) {
  ALCdevice_capture_openal* device = (ALCdevice_capture_openal*)thread->m_Argument;
  int16_t chunk[kCaptureChunkSamples];
  while (!ThreadStopRequested(thread)) {
    SleepMs(kRecordingPassMs);
    if (!device->capturing.load() || !SystemAL_Loaded()) continue;
    SysInt waiting = 0;
    g_SystemAL.alcGetIntegerv(device->system, ALC_CAPTURE_SAMPLES, 1, &waiting);
    if (waiting < kCaptureChunkSamples) continue;
    g_SystemAL.alcCaptureSamples(device->system, chunk, kCaptureChunkSamples);
    Ring(device)->Write(chunk, (int)sizeof chunk);
  }
  return 0;
}

}  // namespace

ALCdevice_capture_openal::~ALCdevice_capture_openal() {
  if (open) CloseRecording();
  if (libraryHeld) SystemAL_Release();
}

void ALCdevice_capture_openal::openRecording(int, int samples) {
  if (open) return;
  open = true;
  RingBuffer* ring = new RingBuffer;
  ring->Create((uint64_t)samples * kCaptureSampleBytes);
  buffer = ring;
  thread = StartWorkerThread(RecordingThread, this, "ALCdevice_capture_openal openRecording");
}

void ALCdevice_capture_openal::CloseRecording() {
  if (!open) return;
  StopRecording();
  StopWorkerThread(&thread);
  Ring(this)->Destroy();
  delete Ring(this);
  buffer = nullptr;
  open = false;
}

void ALCdevice_capture_openal::StartRecording() {
  if (SystemAL_Loaded()) g_SystemAL.alcCaptureStart(system);
  capturing = true;
}

void ALCdevice_capture_openal::StopRecording() {
  if (SystemAL_Loaded()) g_SystemAL.alcCaptureStop(system);
  capturing = false;
}

void ALCdevice_capture_openal::ReadRecorded(void* out, int samples) {
  if (open && out && samples > 0) Ring(this)->Read(out, samples * kCaptureSampleBytes);
}

int ALCdevice_capture_openal::RecordedAvailable() {
  return open ? (int)(Ring(this)->Readable() / kCaptureSampleBytes) : 0;
}

// The caller's frequency, format and size are not used: recording is always 16 kHz mono 16-bit.
ALCdevice_struct* alcCaptureOpenDevice(const char* name, ALuint, ALenum, ALsizei) {
  SysALCdevice* system = nullptr;
  if (SystemAL_Acquire())
    system = g_SystemAL.alcCaptureOpenDevice(name, kCaptureFrequency, AL_FORMAT_MONO16, kCaptureSystemBufferSamples);
  SystemAL_FlushLog();
  if (!system) {
    SystemAL_Release();
    return nullptr;
  }
  ALCdevice_capture_openal* device = new ALCdevice_capture_openal(system);
  device->libraryHeld = true;
  device->openRecording(kCaptureFrequency, kCaptureRingSamples);
  return device;
}

ALboolean alcCaptureCloseDevice(ALCdevice_struct* device) {
  if (!device) return 0;
  device->StopRecording();
  device->CloseRecording();
  ALCdevice_capture_openal* capture = dynamic_cast<ALCdevice_capture_openal*>(device);
  if (capture && SystemAL_Loaded()) g_SystemAL.alcCaptureCloseDevice(capture->system);
  SystemAL_FlushLog();
  delete device;
  return 1;
}

void alcCaptureStart(ALCdevice_struct* device) {
  if (device) device->StartRecording();
}

void alcCaptureStop(ALCdevice_struct* device) {
  if (device) device->StopRecording();
}

void alcCaptureSamples(ALCdevice_struct* device, void* out, ALsizei samples) {
  if (device) device->ReadRecorded(out, samples);
}

const char* alcGetString(ALCdevice_struct* device, ALenum param) {
  if (param == ALC_DEVICE_SPECIFIER) return device ? "ZEVidoDI Device" : nullptr;
  if (param != ALC_CAPTURE_DEVICE_SPECIFIER) {
    g_pReleaseConsole->Output("ZEVidoDi alcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
  }
  if (device) {
    g_pReleaseConsole->Output("ZEVidoDi alcGetString currently does not support getting the name of a device\n");
    return nullptr;
  }
  const char* list = SystemAL_Acquire() ? g_SystemAL.alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER) : nullptr;
  SystemAL_FlushLog();
  if (list) {
    // Copied with its final empty name, so that it outlives the library.
    const char* end = list;
    while (*end) end += strlen(end) + 1;
    s_CaptureDeviceList.assign(list, end + 1);
  }
  SystemAL_Release();
  return list ? s_CaptureDeviceList.c_str() : nullptr;
}
