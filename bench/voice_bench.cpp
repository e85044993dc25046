// The voice allocator against a bare mixer call, on a device without a thread. With all 128
// voices busy, BM_ReclaimAndStart finds the one whose source has stopped (the last, so every
// state is read) and BM_StealAndStart takes the lowest-priority voice from 128 playing ones;
// each then starts the sound on it. BM_PlainPlay is alSourcePlay of a free source. The
// counter ratio_to_plain is the play's time over the plain call's, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_state.h"
#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mixing.h"

namespace {

constexpr int kVoices = 128;
constexpr float kBusyPriority = 5.0f, kPlayPriority = 6.0f;

double s_PlainNanos = 0;  // BM_PlainPlay's time per call, for the ratio

// A mixer context with the pool made and one half-second sound playing on every voice.
struct Pool {
  ALCdevice_struct device;
  ALCcontext* context = nullptr;
  std::vector<int16_t> pcm = std::vector<int16_t>(24000, 1000);
  CSound sound;

  Pool() {
    SetupPanning(&device);
    context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    g_AudioEnabled = true;
    Audio_CreateSources(kVoices);
    alGenBuffers(1, &sound.alBuffer);
    alBufferData(sound.alBuffer, AL_FORMAT_MONO16, pcm.data(), (ALsizei)(pcm.size() * 2), 48000);
    g_Audio.sounds.push_back(&sound);
    for (int i = 0; i < kVoices; ++i) {
      CAudioVoice* voice = Audio_AllocVoice(0, kBusyPriority);
      voice->soundId = 0;
      voice->priority = kBusyPriority;
      Audio_StartVoice(&sound, voice);
    }
  }
  ~Pool() {
    Audio_StopAll(true);
    g_Audio.sounds.clear();
    sound.alBuffer = 0;
    for (CAudioVoice* voice : g_Audio.voices) delete voice;
    g_Audio = AudioState{};
    g_AudioEnabled = false;
    alcDestroyContext(context);
  }
};

void Report(benchmark::State& state, double nanos) {
  if (s_PlainNanos > 0) state.counters["ratio_to_plain"] = nanos / s_PlainNanos;
}

void BM_PlainPlay(benchmark::State& state) {
  Pool pool;
  ALuint source = 0;
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, (ALint)pool.sound.alBuffer);
  auto start = std::chrono::steady_clock::now();
  int64_t calls = 0;
  for (auto _ : state) {
    alSourcePlay(source);
    ++calls;
  }
  s_PlainNanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / calls;
  alDeleteSources(1, &source);
}
BENCHMARK(BM_PlainPlay);

void BM_ReclaimAndStart(benchmark::State& state) {
  Pool pool;
  const ALuint last = g_Audio.sources[kVoices - 1];
  auto start = std::chrono::steady_clock::now();
  int64_t plays = 0;
  for (auto _ : state) {
    alSourceStop(last);
    CAudioVoice* voice = Audio_AllocVoice(0, kPlayPriority);
    benchmark::DoNotOptimize(Audio_StartVoice(&pool.sound, voice));
    ++plays;
  }
  Report(state, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / plays);
}
BENCHMARK(BM_ReclaimAndStart);

void BM_StealAndStart(benchmark::State& state) {
  Pool pool;
  auto start = std::chrono::steady_clock::now();
  int64_t plays = 0;
  for (auto _ : state) {
    // The victim keeps its busy priority (only a play sets it), so every play steals again.
    CAudioVoice* voice = Audio_AllocVoice(0, kPlayPriority);
    benchmark::DoNotOptimize(Audio_StartVoice(&pool.sound, voice));
    ++plays;
  }
  Report(state, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / plays);
}
BENCHMARK(BM_StealAndStart);

}  // namespace
