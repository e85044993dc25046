// The game's sounds: the SOND, AUDO and AGRP readers, the sound record every sound-like
// object uses, and the preparation that makes a sound playable.
//
// What stays true:
// - A sound's data points at its AUDO entry (a 32-bit length, then that many bytes) inside
//   the image that holds the chunk; the image outlives the sound. Every offset, entry length
//   and audio index is checked against that image and its table before data is set.
// - An empty sound slot is null; every audio routine treats it as "no sound".
// - A WAV sound's mixer buffer points at the PCM inside the image; nothing is copied.
#pragma once

#include <cstdint>

struct CAudioVoice;

constexpr uint32_t kNoMixerBuffer = 0xFFFFFFFF;  // the AL buffer of a record no reader has filled

struct CSound {
  char* name = nullptr;  // file name; owned
  float gain = 1.0f;
  float pitch = 1.0f;
  const uint8_t* data = nullptr;  // the AUDO entry, or none
  int32_t bufferId = 0;        // a buffer sound's script buffer, as the script named it
  uint64_t bufferSerial = 0;   // and that buffer's serial: its use is given back to it alone
  int32_t audioIndex = 0;
  uint32_t alBuffer = kNoMixerBuffer;
  float fadeStartGain = 0.0f;
  float fadeTargetGain = 0.0f;
  int64_t fadeStartTime = 0;
  int64_t fadeEndTime = 0;  // 0: no fade
  bool streamFromFile = false;
  bool compressed = false;
  bool decompressOnLoad = false;
  bool destroyed = false;
  bool undecodable = false;  // its bytes gave no sound when prepared or first read: a play of it fails
  const uint8_t* oggData = nullptr;
  int32_t oggLength = 0;
  char* path = nullptr;  // owned; none until the stream file is found
  float length = 0.0f;   // seconds; -1 = not yet known
  int32_t sampleRate = 0;
  int32_t channels = 1;
  int64_t totalSamples = 0;
  float startPosition = 0.0f;
  int32_t group = 0;
  int32_t queueFormat = 0;
  int32_t queueChannels = 0;
  CAudioVoice* queueVoice = nullptr;
  bool isQueue = false;

  ~CSound();
};

// Playing through the Ogg player rather than an AL buffer.
inline bool Sound_IsStreamed(const CSound* sound) { return sound->streamFromFile || sound->compressed; }

// The three flags of a SOND kind; decompress on load stays clear.
void Sound_ApplyKind(CSound* sound, int32_t kind);

// The chunk readers; each always answers true (a bad entry is logged and left without data).
bool Audio_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Audio_WAVs(const uint8_t* body, uint32_t length, const uint8_t* base, uint32_t baseLength, int group);
bool AudioGroup_Load(const uint8_t* body, uint32_t length, uint8_t* base);

void Audio_PrepareAllSounds();
void Audio_PrepareSound(CSound* sound, int group);
int Audio_FindSoundByName(const char* name);
// The resource name of sound index i, or null.
const char* Audio_SoundName(int index);
int Audio_SoundNameCount();  // the name slots: the sound chunk's entries, known before the sounds are made
int Audio_SoundCount();
// Frees every sound, name and group (shutdown and tests).
void Audio_FreeSounds();
