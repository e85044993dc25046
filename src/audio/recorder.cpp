/*
 * Captures sound through OpenAL and passes it to scripts as async events.
 * Recorder_EnumerateDevices fills g_Audio.recorderDevices, and the info and start calls look a
 * device index up in that list as it stands, without renewing it. Audio_StartRecording opens a
 * device and puts its recorder in a slot of g_Audio.recorders. Audio_TickRecorders then posts what
 * has piled up there, until Audio_StopRecording closes the device and empties the slot for reuse.
 */
#include "audio/recorder.h"

#include <algorithm>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_events.h"
#include "audio/audio_state.h"
#include "audio/mixer/device.h"
#include "buffer/buffer_table.h"
#include "instance/object.h"
#include "io/async_request.h"
#include "platform/console.h"

namespace {

// Two seconds at 16000 Hz, while a hand-over is due after 0.1 s, so a tick can come more than a
// second late before the ring is full.
constexpr int kRecorderRingSamples = 32000;
constexpr int kRecordedSampleBytes = 2;  // 16-bit mono
constexpr int32_t kBufferS16 = 4, kAudioMono = 0;  // what the information map reports
constexpr double kHandOverSeconds = 0.1;

// Where device d stands in the list: 0 listed, 1 past its end ("not available"), 2 at its end
// or an empty entry ("no longer attached").
enum DeviceState { DEVICE_LISTED, DEVICE_OUT_OF_RANGE, DEVICE_GONE };

// With two devices listed, 0 and 1 are DEVICE_LISTED, 2 is DEVICE_GONE, and -1 or 3 is
// DEVICE_OUT_OF_RANGE. The order of the tests matters: the list is indexed only once the device is
// known to be below the count.
DeviceState StateOf(int device) {
  int count = (int)g_Audio.recorderDevices.size();
  if (device < 0 || device > count) return DEVICE_OUT_OF_RANGE;
  if (device == count || g_Audio.recorderDevices[device].empty()) return DEVICE_GONE;
  return DEVICE_LISTED;
}

void LogMixerError(ALCdevice_struct* device, const char* what) {
  // Reading the error also clears it, so a later call does not report it again. A null device is
  // allowed here and gives the error of a failed open.
  uint32_t error = alcGetError(device);
  if (error != 0) g_pReleaseConsole->Output("OpenAL error: %d (%s)\n", (int)error, what);
}

// The slot must hold a recorder, as the pointer is used unchecked. The slot becomes null and is
// not erased, so the other recorders keep their numbers.
void CloseRecorder(int slot) {
  AudioRecorder* recorder = g_Audio.recorders[slot];
  alcCaptureStop(recorder->captureDevice);
  alcCaptureCloseDevice(recorder->captureDevice);
  delete recorder;
  g_Audio.recorders[slot] = nullptr;
}

// The waiting samples of one recorder in a new fast buffer, posted with event 73.
void HandOver(int slot, AudioRecorder* recorder) {
  // If the query writes nothing this stays -1, and the test below then returns.
  ALCint waiting = -1;
  alcGetIntegerv(recorder->captureDevice, ALC_CAPTURE_SAMPLES, 1, &waiting);
  // At 16000 Hz, 1600 waiting samples are exactly 0.1 s and stay in the ring; 1601 are handed
  // over, as 3202 bytes. The rate is tested first because it is the divisor.
  if (recorder->sampleRate == 0 || (float)waiting / (float)recorder->sampleRate <= (float)kHandOverSeconds) return;
  int32_t bytes = waiting * kRecordedSampleBytes;
  int32_t id = Buffer_Create(bytes, BUFFER_FAST, 0);
  IBuffer* buffer = Buffer_GetByIndex(id);
  // Nothing has left the ring yet, so the samples wait for the next tick.
  if (!buffer) return;
  // The count is in samples, not bytes. The call takes them out of the ring, so no sample is
  // posted twice.
  alcCaptureSamples(recorder->captureDevice, buffer->m_data, waiting);
  buffer->m_usedSize = std::min(bytes, buffer->m_size);
  const DsMapPair pairs[] = {
      {"buffer_id", (double)id, nullptr}, {"channel_index", (double)slot, nullptr}, {"data_len", (double)bytes, nullptr}};
  PostAsyncEventWithBuffer(AudioMap_Create(pairs, (int)std::size(pairs)), id, EVENT_OTHER_ASYNC_AUDIO_RECORDING);
}

}  // namespace

int Recorder_EnumerateDevices() {
  g_Audio.recorderDevices.clear();
  // The names lie back to back, each with its own terminator, and an empty name ends the list.
  const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  for (const char* name = list; name && *name; name += strlen(name) + 1) g_Audio.recorderDevices.emplace_back(name);
  return (int)g_Audio.recorderDevices.size();
}

// An index kept from before this call may name another device after it.
int Audio_GetRecorderCount() { return Recorder_EnumerateDevices(); }

int Audio_GetRecorderInfo(int device) {
  switch (StateOf(device)) {
    case DEVICE_OUT_OF_RANGE:
      g_pReleaseConsole->Output("audio_get_recorder_info: device %d not available\n", device);
      return -1;
    case DEVICE_GONE:
      g_pReleaseConsole->Output("audio_get_recorder_info: device %d no longer attached\n", device);
      return -1;
    case DEVICE_LISTED: break;
  }
  const DsMapPair pairs[] = {{"name", 0, g_Audio.recorderDevices[device].c_str()},
                             {"index", (double)device, nullptr},
                             {"data_format", (double)kBufferS16, nullptr},
                             {"sample_rate", (double)kRecorderSampleRate, nullptr},
                             {"channels", (double)kAudioMono, nullptr}};
  return AudioMap_Create(pairs, (int)std::size(pairs));
}

int Audio_StartRecording(int device) {
  switch (StateOf(device)) {
    case DEVICE_OUT_OF_RANGE:
      g_pReleaseConsole->Output("audio_start_recording: device %d out of range\n", device);
      return -1;
    case DEVICE_GONE:
      g_pReleaseConsole->Output("audio_start_recording: device %d not available\n", device);
      return -1;
    case DEVICE_LISTED: break;
  }
  const std::string& name = g_Audio.recorderDevices[device];
  std::vector<AudioRecorder*>& recorders = g_Audio.recorders;
  // Matched by name because a device's index can change when the list is read again.
  auto found = std::find_if(recorders.begin(), recorders.end(),
                            [&](const AudioRecorder* r) { return r && r->deviceName == name; });
  AudioRecorder* recorder = found != recorders.end() ? *found : nullptr;
  if (recorder && recorder->recording) {
    g_pReleaseConsole->Output("audio_start_recording: device %d already recording\n", device);
    return -1;
  }
  if (!recorder) {
    // The lowest empty slot is used first: with slots 0 and 2 taken the new recorder gets 1. If
    // the open below fails, the slot stays null and the next start takes it.
    auto empty = std::find(recorders.begin(), recorders.end(), nullptr);
    size_t slot = empty != recorders.end() ? (size_t)(empty - recorders.begin()) : recorders.size();
    if (slot == recorders.size()) recorders.push_back(nullptr);
    ALCdevice_struct* capture =
        alcCaptureOpenDevice(name.c_str(), kRecorderSampleRate, AL_FORMAT_MONO16, kRecorderRingSamples);
    LogMixerError(capture, "alcCaptureOpenDevice");
    if (!capture) {
      g_pReleaseConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
      return -1;
    }
    recorder = new AudioRecorder;
    recorder->sampleRate = kRecorderSampleRate;
    recorder->format = AL_FORMAT_MONO16;
    recorder->deviceName = name;
    recorder->captureDevice = capture;
    recorders[slot] = recorder;
  }
  alcCaptureStart(recorder->captureDevice);
  LogMixerError(recorder->captureDevice, "alcCaptureStart");
  recorder->recording = true;
  return (int)(std::find(recorders.begin(), recorders.end(), recorder) - recorders.begin());
}

int Audio_StopRecording(int recorder) {
  if (recorder < 0 || recorder >= (int)g_Audio.recorders.size() || !g_Audio.recorders[recorder] ||
      !g_Audio.recorders[recorder]->recording) {
    g_pReleaseConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", recorder);
    return -1;
  }
  CloseRecorder(recorder);
  return 0;
}

void Audio_TickRecorders() {
  for (int slot = 0; slot < (int)g_Audio.recorders.size(); ++slot) {
    AudioRecorder* recorder = g_Audio.recorders[slot];
    if (recorder && recorder->recording) HandOver(slot, recorder);
  }
}

void Audio_StopAllRecorders() {
  // Stopping empties slots without shrinking the vector, so the loop reaches each one.
  for (int slot = 0; slot < (int)g_Audio.recorders.size(); ++slot) Audio_StopRecording(slot);
  g_Audio.recorders.clear();
}
