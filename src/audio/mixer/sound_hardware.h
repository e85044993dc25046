// The legacy sound interface: the audio start-up opens the mixer's default device through
// SoundHardware::Init, and the sound assets turn WAV images into mixer buffers through
// LoadWavToBuffer. Its other operations (sounds on four sources each, volume fades, streamed
// music) are complete but the runner does not call them.
//
// Every operation does nothing while the run's "-noaudio" option is set.
#pragma once

#include <cstdint>

#include "audio/mixer/al.h"

// Reads a RIFF/WAVE image of 8- or 16-bit PCM, mono or stereo, into a new mixer buffer that
// points at the "data" body inside the image (the image must outlive the buffer). 0 on any
// failure, leaving no buffer behind; never reads outside the image.
ALuint LoadWavToBuffer(const void* image, int length);

constexpr int kLegacySources = 4;  // sources per legacy sound, used in turn

struct LegacySound {
  ALuint buffer = 0;
  ALuint sources[kLegacySources] = {};
  int next = 0;  // the source the next Play takes
  float volume = 1.0f;
  float fadeStep = 0.0f;  // stored by SetVolume, never applied
  int fadeTicks = 0;
};

class SoundHardware {
 public:
  int Init();
  void Quit();
  // Owned by the caller (delete), after its sources are deleted.
  LegacySound* Load(const void* image, int length);
  void Play(LegacySound* sound, bool loop);
  void Stop(LegacySound* sound);
  void Pause(LegacySound* sound);
  void Resume(LegacySound* sound);
  bool Playing(LegacySound* sound);
  // sound is a legacy sound or kLegacyMusic; the fade runs over milliseconds at the game speed.
  void SetVolume(LegacySound* sound, float target, int milliseconds);
  void SetMasterVolume(float value) { masterVolume = value; }
  float GetMasterVolume() const { return masterVolume; }
  void PlayMP3(const char* name, bool loop);
  void PlayMIDI(const char* name, bool loop);
  void StopMusic();
  void PauseMusic();
  void ResumeMusic();
  bool PlayingMP3();
  void Tick();
  int FindDataChunk() { return 0; }
  int FindSampleStart() { return 8; }

  float masterVolume = 1.0f;
};

// Names the music where SetVolume takes a sound.
inline LegacySound* const kLegacyMusic = (LegacySound*)1;

// The music fade SoundHardware::Tick applies.
struct MusicFade {
  float volume = 1.0f;
  float step = 0.0f;
  int ticksLeft = 0;
};
extern MusicFade g_MusicFade;
