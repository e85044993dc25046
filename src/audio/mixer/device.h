// The output device record the mixer mixes for. Every device mixes to two channels of 16-bit
// samples at 48000 Hz; its panning table is filled once by SetupPanning when it opens. A
// device made here without a thread is enough to drive MixSources and AdvanceSources.
#pragma once

#include <cstdint>

#include "audio/mixer/al.h"

class CThread;

constexpr int kPanningRows = 512;  // one row per direction: 0 ahead, 128 right, 256 behind, 384 left

struct ALCdevice_struct {
  uint32_t error = 0;  // what alcGetError reports; nothing sets it
  ALenum format = AL_FORMAT_STEREO16;
  uint32_t frequency = 48000;
  uint32_t blockFrames = 1600;  // the block of a device that mixes on a timer
  uint32_t mask = 1;            // listener mask: sources sharing a bit with it are mixed
  uint32_t channels = 2;
  uint32_t speakerMap[kMixerMaxChannels] = {};  // output channel of each speaker
  float panningTable[kPanningRows][kMixerMaxChannels] = {};
  CThread* thread = nullptr;
  void* buffer = nullptr;
};
