// Recording: the capture device list, the recorders that capture 16-bit mono at 16000 Hz,
// and the per-frame hand-over of what they captured to scripts (event 73, with a buffer the
// event's clean-up deletes).
//
// The device list holds what the last Audio_GetRecorderCount found; a device is named by its
// index there. A recorder is named by its slot; an empty slot is null.
#pragma once

#include <cstdint>
#include <string>

struct ALCdevice_struct;

constexpr uint32_t kRecorderSampleRate = 16000;

struct AudioRecorder {
  uint32_t sampleRate = 0;
  uint32_t format = 0;
  std::string deviceName;
  bool recording = false;
  ALCdevice_struct* captureDevice = nullptr;  // owned; closed when the recorder stops
};

// Enumerates the capture devices again: how many there are.
int Recorder_EnumerateDevices();
int Audio_GetRecorderCount();
// A new ds_map describing device d of the last enumeration, or -1.
int Audio_GetRecorderInfo(int device);
// The recorder's slot, or -1.
int Audio_StartRecording(int device);
// 0, or -1 when slot r holds no recording recorder.
int Audio_StopRecording(int recorder);
// Hands every recorder's waiting samples over once more than a tenth of a second waits.
void Audio_TickRecorders();
// Stops every recorder; every other slot logs the stop message (audio shutdown).
void Audio_StopAllRecorders();
