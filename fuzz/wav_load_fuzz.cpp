// libFuzzer target: the WAV reader that turns a sound's RIFF image into a mixer buffer. Seeds:
// WAV files made by sox (tests/fuzz/fuzz_replay_e2e.sh makes them).
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mixing.h"
#include "audio/mixer/sound_hardware.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

DummyConsole s_Quiet;
ALCdevice_struct s_Device;

ALCcontext* Setup() {
  MemoryManager::Init();
  g_pReleaseConsole = &s_Quiet;
  SetupPanning(&s_Device);
  ALCcontext* context = alcCreateContext(&s_Device, nullptr);
  alcMakeContextCurrent(context);
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ALCcontext* context = Setup();
  if (size > (1u << 24)) return 0;
  // An exact-size copy, so that a read past the end is seen.
  std::vector<uint8_t> image(data, data + size);
  ALuint buffer = LoadWavToBuffer(image.data(), (int)image.size());
  if (buffer != 0) {
    // Every byte the buffer would play lies inside the image.
    for (MixerBuffer* record = context->buffersHead; record; record = record->next) {
      uint32_t sum = 0;
      for (int32_t i = 0; i < record->size; ++i) sum += ((const uint8_t*)record->data)[i];
      volatile uint32_t sink = sum;
      (void)sink;
    }
    alDeleteBuffers(1, &buffer);
  }
  alGetError();
  return 0;
}
