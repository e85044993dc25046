// The audio module's state, shared by the files of src/audio/ only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_group.h"
#include "audio/emitter.h"
#include "audio/mixer/sound_hardware.h"
#include "audio/recorder.h"
#include "audio/sound.h"
#include "audio/voice.h"

constexpr int32_t kVoiceIdBase = 400000;  // ids at or above it name voices
constexpr int32_t kBufferSoundIdBase = 100000;
constexpr int32_t kQueueIdBase = 200000;
constexpr int32_t kStreamIdBase = 300000;
constexpr int kDefaultVoiceLimit = 127;  // Audio_Init makes one source more

struct AudioState {
  int32_t defaultListenerMask = 1;
  float defaultMaxDistance = 100000.0f;
  int sourceCount = 128;
  int voiceLimit = kDefaultVoiceLimit;
  std::vector<uint32_t> sources;
  std::vector<CAudioVoice*> voices;
  int32_t nextVoiceId = kVoiceIdBase + 1;  // never reset
  int32_t falloffModel = 0;  // 0 none, 1..6 the distance models; the game chooses it
  bool suspended = false;
  int64_t tickTime = 0;  // the clock at the start of the last tick; fades compare against it
  CAudioListener* listener = nullptr;  // made by Audio_Init
  std::vector<CAudioEmitter*> emitters;  // a slot is null until create fills it
  std::vector<CSound*> sounds;
  std::vector<char*> soundNames;  // owned copies of the resource names
  std::vector<CSound*> bufferSounds, queues, streams;
  std::vector<std::string> recorderDevices;  // the last enumeration; "" for an empty entry
  std::vector<AudioRecorder*> recorders;
  std::vector<CAudioGroup*> groups;  // one per AGRP entry; empty without that chunk
  SoundHardware hardware;  // opens and closes the device
};
extern AudioState& g_Audio;

// Audio is off for the whole run: the "-noaudio" option, or the game does not enable it.
bool Audio_NoAudio();
bool Audio_Off();
bool Audio_IsQueueId(int id);
// Reads the mixer's error word and logs a pending error through format (its one %d).
void Audio_ReportError(const char* format);
inline bool Audio_IsVoiceId(int id) { return id >= kVoiceIdBase; }
inline uint32_t Audio_SourceOf(const CAudioVoice* voice) { return g_Audio.sources[voice->sourceIndex]; }
