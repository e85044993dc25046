// The audio tick against the mixer calls it makes, on a device without a thread: 16 emitters
// with 8 looping voices each (all 128 voices active). BM_DirectCalls makes, per pass, the
// calls a tick makes (the listener's three with their error reads, a gain per voice, per
// emitter voice its state, position, velocity and error read, the two error reads that frame
// the tick); BM_AudioTick runs Audio_Tick. Counters: us_per_tick, mixer_calls per tick, and
// ratio_to_direct, the tick's time over the direct calls', measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_state.h"
#include "audio/emitter.h"
#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mixing.h"

namespace {

constexpr int kEmitters = 16;
constexpr int kVoicesPerEmitter = 8;
constexpr int kVoices = kEmitters * kVoicesPerEmitter;
// Per tick: 2 framing error reads, the listener's 3 calls and 3 error reads, a gain per voice,
// and 4 calls per emitter voice.
constexpr int kCallsPerTick = 2 + 3 + 3 + kVoices + 4 * kVoices;

double s_DirectNanos = 0;  // BM_DirectCalls' time per pass, for the ratio

// The pool of 128 sources, the listener, and every voice playing on an emitter.
struct EmitterScene {
  ALCdevice_struct device;
  ALCcontext* context = nullptr;
  std::vector<int16_t> pcm = std::vector<int16_t>(24000, 1000);

  EmitterScene() {
    SetupPanning(&device);
    context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    g_AudioEnabled = true;
    Audio_CreateListener();
    Audio_CreateSources(kVoices);
    CSound* sound = new CSound;
    alGenBuffers(1, &sound->alBuffer);
    alBufferData(sound->alBuffer, AL_FORMAT_MONO16, pcm.data(), (ALsizei)(pcm.size() * 2), 48000);
    g_Audio.sounds.push_back(sound);
    for (int e = 0; e < kEmitters; ++e) {
      int emitter = Audio_CreateEmitter();
      Audio_SetEmitterPosition(emitter, e * 10.0, 0, 50);
      for (int v = 0; v < kVoicesPerEmitter; ++v) Audio_PlaySound(emitter, 0, 1, 0);
    }
  }
  ~EmitterScene() {
    Audio_Shutdown();
    Audio_FreeEmitters();
    g_Audio = AudioState{};
    g_AudioEnabled = false;
    alcDestroyContext(context);
  }
};

void Report(benchmark::State& state, double nanos, bool withRatio) {
  state.counters["us_per_tick"] = nanos / 1000.0;
  state.counters["mixer_calls"] = kCallsPerTick;
  if (withRatio && s_DirectNanos > 0) state.counters["ratio_to_direct"] = nanos / s_DirectNanos;
}

void BM_DirectCalls(benchmark::State& state) {
  EmitterScene scene;
  const CAudioListener* l = g_Audio.listener;
  const ALfloat orientation[6] = {l->at[0], l->at[1], l->at[2], l->up[0], l->up[1], l->up[2]};
  auto start = std::chrono::steady_clock::now();
  int64_t passes = 0;
  for (auto _ : state) {
    alListener3f(AL_POSITION, l->position[0], l->position[1], l->position[2]);
    alGetError();
    alListener3f(AL_VELOCITY, l->velocity[0], l->velocity[1], l->velocity[2]);
    alGetError();
    alListenerfv(AL_ORIENTATION, orientation);
    alGetError();
    alGetError();
    for (uint32_t source : g_Audio.sources) alSourcef(source, AL_GAIN, 1.0f);
    for (CAudioEmitter* e : g_Audio.emitters) {
      if (!e) continue;
      for (CAudioVoice* voice : e->voices) {
        uint32_t source = Audio_SourceOf(voice);
        ALint playing = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &playing);
        alSource3f(source, AL_POSITION, e->position[0], e->position[1], e->position[2]);
        alSource3f(source, AL_VELOCITY, e->velocity[0], e->velocity[1], e->velocity[2]);
        benchmark::DoNotOptimize(alGetError());
      }
    }
    alGetError();
    ++passes;
  }
  s_DirectNanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / passes;
  Report(state, s_DirectNanos, false);
}
BENCHMARK(BM_DirectCalls);

void BM_AudioTick(benchmark::State& state) {
  EmitterScene scene;
  auto start = std::chrono::steady_clock::now();
  int64_t ticks = 0;
  for (auto _ : state) {
    Audio_Tick();
    ++ticks;
  }
  Report(state, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / ticks, true);
}
BENCHMARK(BM_AudioTick);

}  // namespace
