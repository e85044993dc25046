// The audio module over a fresh mixer context of a test device (no thread mixes it, so a
// playing source stays AL_PLAYING): audio enabled, sounds built from a small game image,
// the listener and 128 sources made as Audio_Init makes them; everything freed after each test.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_events.h"
#include "audio/audio_state.h"
#include "audio/mixer/mixer_fixture.h"
#include "audio/mixer/wav_image.h"
#include "support/posted_events.h"
#include "value/game_data.h"

// A game data image under construction: strings and entries appended, offsets handed back.
struct TestImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);  // offset 0 names nothing
  uint32_t Append(const void* data, size_t length) {
    uint32_t at = (uint32_t)bytes.size();
    bytes.insert(bytes.end(), (const uint8_t*)data, (const uint8_t*)data + length);
    return at;
  }
  uint32_t Text(const char* text) { return Append(text, strlen(text) + 1); }
  // A SOND entry of 36 bytes.
  uint32_t Sound(const char* name, int32_t kind, float volume, int32_t group, int32_t audioIndex) {
    uint32_t n = Text(name), file = Text((std::string(name) + ".wav").c_str());
    uint32_t words[9] = {n, (uint32_t)kind, 0, file, 0, 0, 0, (uint32_t)group, (uint32_t)audioIndex};
    memcpy(&words[5], &volume, 4);
    return Append(words, sizeof words);
  }
  // An AUDO entry: length, then the bytes.
  uint32_t Entry(const std::string& data) {
    uint32_t length = (uint32_t)data.size();
    uint32_t at = Append(&length, 4);
    Append(data.data(), data.size());
    return at;
  }
};

// A chunk body: the count, then the offsets.
inline std::vector<uint8_t> Table(const std::vector<uint32_t>& offsets) {
  std::vector<uint8_t> body(4 + 4 * offsets.size());
  uint32_t count = (uint32_t)offsets.size();
  memcpy(body.data(), &count, 4);
  if (!offsets.empty()) memcpy(body.data() + 4, offsets.data(), 4 * offsets.size());
  return body;
}

// The names of the audio groups the AGRP reader made.
inline std::vector<std::string> GroupNames() {
  std::vector<std::string> names;
  for (int i = 0; i < AudioGroupList_Count(); ++i) names.push_back(AudioGroupList_GetName(i));
  return names;
}

// A 16-bit mono WAV of the given samples at 48 kHz.
inline std::string Wav16(const std::vector<int16_t>& samples) {
  using namespace WavImage;
  std::string data((const char*)samples.data(), 2 * samples.size());
  return Riff(Fmt(1, 1, 48000, 16) + Chunk("data", data));
}

class AudioTest : public MixerTest {
 protected:
  TestImage image;

  void SetUp() override {
    MixerTest::SetUp();
    g_AudioEnabled = true;
    Audio_CreateListener();
    Audio_CreateSources(128);
  }
  void TearDown() override {
    g_AudioEnabled = true;  // a loaded options chunk may have cleared it
    Audio_Shutdown();
    Audio_FreeEmitters();
    g_Audio = AudioState{};
    g_AudioEnabled = false;
    g_GameData = GameDataImage{};
    TakePostedEvents();
    MixerTest::TearDown();
  }
  // Points the game data at the image; nothing may be appended after this.
  void UseImage() {
    g_GameData.base = image.bytes.data();
    g_GameData.size = (uint32_t)image.bytes.size();
  }
  // SOND and AUDO read from the image, then every sound prepared.
  void Load(const std::vector<uint32_t>& sounds, const std::vector<uint32_t>& entries) {
    UseImage();
    std::vector<uint8_t> sond = Table(sounds), audo = Table(entries);
    Audio_Load(sond.data(), (uint32_t)sond.size(), g_GameData.base);
    Audio_WAVs(audo.data(), (uint32_t)audo.size(), g_GameData.base, g_GameData.size, 0);
    Audio_PrepareAllSounds();
  }
};
