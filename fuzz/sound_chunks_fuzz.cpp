// libFuzzer target: the SOND, AUDO and AGRP readers and the preparation of sounds over a game
// data file. The chunks are found by walking the container; every offset inside them is the
// readers' to check. Seeds: games with sounds built by gamebuild from sox-made files
// (tests/fuzz/fuzz_replay_e2e.sh makes them).
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mixing.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/game_data.h"

namespace {

DummyConsole s_Quiet;
ALCdevice_struct s_Device;

void Setup() {
  MemoryManager::Init();
  g_pReleaseConsole = &s_Quiet;
  g_pDebugConsole = &s_Quiet;
  SetupPanning(&s_Device);
  alcMakeContextCurrent(alcCreateContext(&s_Device, nullptr));
  g_AudioEnabled = true;
  Audio_CreateSources(8);
}

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 8 || size > (1u << 24)) return 0;
  std::vector<uint8_t> image(data, data + size);  // exact size, so a read past the end is seen
  g_GameData.base = image.data();
  g_GameData.size = (uint32_t)size;
  for (uint32_t at = 8; size - at >= 8;) {
    const uint8_t* chunk = image.data() + at;
    uint32_t length = U32(chunk + 4);
    if (length > size - at - 8) break;
    const uint8_t* body = chunk + 8;
    if (memcmp(chunk, "SOND", 4) == 0) Audio_Load(body, length, image.data());
    if (memcmp(chunk, "AUDO", 4) == 0) Audio_WAVs(body, length, image.data(), (uint32_t)size, 0);
    if (memcmp(chunk, "AGRP", 4) == 0) AudioGroup_Load(body, length, image.data());
    at += 8 + length;
  }
  Audio_PrepareAllSounds();
  for (int i = 0; i < Audio_SoundCount(); ++i) Audio_PlaySimple(i, 0, 0);
  // As a game's end does: the decoding threads end too, which may still be opening a sound's
  // data when the sounds are freed below.
  Audio_StopForGameEnd();
  for (int i = 0; i < Audio_SoundCount(); ++i) {
    CSound* sound = Audio_GetSound(i);
    if (sound && sound->alBuffer != 0 && sound->alBuffer != kNoMixerBuffer) alDeleteBuffers(1, &sound->alBuffer);
  }
  Audio_FreeSounds();
  g_GameData = GameDataImage{};
  alGetError();
  return 0;
}
