// The mixer's block against OpenAL Soft's. BM_Mixer: MixSources plus AdvanceSources for one
// 800-frame block of N looping sources placed around the listener. BM_OpenALSoft: the same
// sources rendered by the system's OpenAL Soft through its loopback device (48 kHz stereo
// int16, linear resampler and no HRTF, set by a config file written here), loaded at run time. Arguments: sources, format (0 mono16, 1 stereo16, 2 float
// mono), pitch x 100. Their times' ratio at 128 sources is the mixer's cost against OpenAL
// Soft's; worst_block_us (wall clock) and worst_block_cpu_us (thread time) are the slowest single
// block, to hold against the 16.7 ms a block lasts.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mixing.h"

namespace {

constexpr int kBlockFrames = 800;
constexpr int kOutputRate = 48000;
constexpr int kBufferFrames = 48000;  // one second, looped

struct Format {
  ALenum format;
  int channels;
  int bytes;
};
const Format kFormats[] = {{AL_FORMAT_MONO16, 1, 2}, {AL_FORMAT_STEREO16, 2, 2}, {AL_FORMAT_MONO_FLOAT32, 1, 4}};

std::vector<uint8_t> MakeSamples(const Format& f) {
  std::vector<uint8_t> bytes((size_t)kBufferFrames * f.channels * f.bytes);
  for (int i = 0; i < kBufferFrames * f.channels; ++i) {
    float v = 0.3f * std::sin(i * 0.031f) + 0.1f * std::sin(i * 0.17f);
    if (f.bytes == 2) {
      int16_t s = (int16_t)(v * 32767);
      memcpy(&bytes[i * 2], &s, 2);
    } else {
      memcpy(&bytes[i * 4], &v, 4);
    }
  }
  return bytes;
}

// Sources on a circle of radius 3 around the listener, a little above it, some moving.
void Place(int i, int n, float* position, float* velocity) {
  float angle = 6.2831853f * i / std::max(n, 1);
  position[0] = 3 * std::cos(angle);
  position[1] = 0.5f;
  position[2] = 3 * std::sin(angle);
  velocity[0] = (i % 3) * 2.0f;
  velocity[1] = 0;
  velocity[2] = 0;
}

double ThreadCpuMicros() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Times each block on its own as well, for the worst one: on the wall clock, and in the
// thread's own CPU time (which a loaded machine's preemptions do not inflate).
template <class RenderBlock>
void RunBlocks(benchmark::State& state, RenderBlock render) {
  // The first blocks grow the mixer's buffers and touch the samples: not a steady block.
  render();
  render();
  double worst = 0, worstCpu = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ThreadCpuMicros();
    render();
    worstCpu = std::max(worstCpu, ThreadCpuMicros() - cpuStart);
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    worst = std::max(worst, took.count());
  }
  state.counters["worst_block_us"] = worst;
  state.counters["worst_block_cpu_us"] = worstCpu;
}

void BM_Mixer(benchmark::State& state) {
  const int n = (int)state.range(0);
  const Format& f = kFormats[state.range(1)];
  const float pitch = state.range(2) / 100.0f;
  static ALCdevice_struct device;
  SetupPanning(&device);
  ALCcontext* context = alcCreateContext(&device, nullptr);
  alcMakeContextCurrent(context);
  std::vector<uint8_t> samples = MakeSamples(f);
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, f.format, samples.data(), (ALsizei)samples.size(), kOutputRate);
  std::vector<ALuint> sources(n);
  alGenSources(n, sources.data());
  for (int i = 0; i < n; ++i) {
    float p[3], v[3];
    Place(i, n, p, v);
    alSource3f(sources[i], AL_POSITION, p[0], p[1], p[2]);
    alSource3f(sources[i], AL_VELOCITY, v[0], v[1], v[2]);
    alSourcef(sources[i], AL_PITCH, pitch);
    alSourcei(sources[i], AL_LOOPING, 1);
    alSourcei(sources[i], AL_BUFFER, (ALint)buffer);
    alSourcePlay(sources[i]);
  }
  std::vector<int16_t> out(2 * kBlockFrames);
  RunBlocks(state, [&] {
    MixSources(&device, out.data(), kBlockFrames);
    AdvanceSources(&device, kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  });
  alcDestroyContext(context);
}

// --- OpenAL Soft, loaded at run time ------------------------------------------------------

constexpr int ALC_FREQUENCY = 0x1007;
constexpr int ALC_FORMAT_CHANNELS_SOFT = 0x1990;
constexpr int ALC_FORMAT_TYPE_SOFT = 0x1991;
constexpr int ALC_STEREO_SOFT = 0x1501;
constexpr int ALC_SHORT_SOFT = 0x1402;
constexpr int ALC_HRTF_SOFT = 0x1992;

// The entry points used, looked up by name in the system library.
struct SoftAL {
  void* library = nullptr;
  void* (*alcGetProcAddress)(void*, const char*);
  void* (*alcLoopbackOpenDeviceSOFT)(const char*);
  void (*alcRenderSamplesSOFT)(void*, void*, int);
  void* (*alcCreateContext)(void*, const int*);
  int (*alcMakeContextCurrent)(void*);
  void (*alcDestroyContext)(void*);
  int (*alcCloseDevice)(void*);
  void (*alGenBuffers)(int, unsigned*);
  void (*alDeleteBuffers)(int, const unsigned*);
  void (*alBufferData)(unsigned, int, const void*, int, int);
  void (*alGenSources)(int, unsigned*);
  void (*alDeleteSources)(int, const unsigned*);
  void (*alSourcei)(unsigned, int, int);
  void (*alSourcef)(unsigned, int, float);
  void (*alSource3f)(unsigned, int, float, float, float);
  void (*alSourcePlay)(unsigned);
  int (*alGetError)();
};

template <class T>
bool Find(void* library, const char* name, T* slot) {
  *slot = (T)dlsym(library, name);
  return *slot != nullptr;
}

std::string ConfigPath() { return "/tmp/mixer_bench_alsoft_" + std::to_string(getpid()) + ".conf"; }

// Null when the library is missing; the config file is written before the library reads it
// (when its first device opens).
const SoftAL* LoadSoftAL() {
  static SoftAL al;
  static bool tried = false;
  if (tried) return al.library ? &al : nullptr;
  tried = true;
  const std::string config = ConfigPath();
  if (FILE* file = fopen(config.c_str(), "w")) {
    fputs("[general]\nfrequency = 48000\nchannels = stereo\nsample-type = int16\nresampler = linear\nhrtf = false\n", file);
    fclose(file);
  }
  setenv("ALSOFT_CONF", config.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  void* library = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  bool ok = Find(library, "alcGetProcAddress", &al.alcGetProcAddress) &&
            Find(library, "alcCreateContext", &al.alcCreateContext) &&
            Find(library, "alcMakeContextCurrent", &al.alcMakeContextCurrent) &&
            Find(library, "alcDestroyContext", &al.alcDestroyContext) &&
            Find(library, "alcCloseDevice", &al.alcCloseDevice) && Find(library, "alGenBuffers", &al.alGenBuffers) &&
            Find(library, "alDeleteBuffers", &al.alDeleteBuffers) && Find(library, "alBufferData", &al.alBufferData) &&
            Find(library, "alGenSources", &al.alGenSources) && Find(library, "alDeleteSources", &al.alDeleteSources) &&
            Find(library, "alSourcei", &al.alSourcei) && Find(library, "alSourcef", &al.alSourcef) &&
            Find(library, "alSource3f", &al.alSource3f) && Find(library, "alSourcePlay", &al.alSourcePlay) &&
            Find(library, "alGetError", &al.alGetError);
  if (ok) {
    al.alcLoopbackOpenDeviceSOFT = (void* (*)(const char*))al.alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    al.alcRenderSamplesSOFT = (void (*)(void*, void*, int))al.alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    ok = al.alcLoopbackOpenDeviceSOFT && al.alcRenderSamplesSOFT;
  }
  if (!ok) {
    dlclose(library);
    return nullptr;
  }
  al.library = library;
  return &al;
}

void BM_OpenALSoft(benchmark::State& state) {
  const SoftAL* al = LoadSoftAL();
  if (!al) {
    state.SkipWithError("libopenal.so.1 with the loopback extension is not installed");
    return;
  }
  const int n = (int)state.range(0);
  const Format& f = kFormats[state.range(1)];
  const float pitch = state.range(2) / 100.0f;
  void* device = al->alcLoopbackOpenDeviceSOFT(nullptr);
  remove(ConfigPath().c_str());
  const int attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                            ALC_FREQUENCY, kOutputRate, ALC_HRTF_SOFT, 0, 0};
  void* context = device ? al->alcCreateContext(device, attributes) : nullptr;
  if (!context) {
    state.SkipWithError("OpenAL Soft's loopback device did not open");
    if (device) al->alcCloseDevice(device);
    return;
  }
  al->alcMakeContextCurrent(context);
  std::vector<uint8_t> samples = MakeSamples(f);
  unsigned buffer = 0;
  al->alGenBuffers(1, &buffer);
  al->alBufferData(buffer, f.format, samples.data(), (int)samples.size(), kOutputRate);
  std::vector<unsigned> sources(n);
  al->alGenSources(n, sources.data());
  for (int i = 0; i < n; ++i) {
    float p[3], v[3];
    Place(i, n, p, v);
    al->alSource3f(sources[i], AL_POSITION, p[0], p[1], p[2]);
    al->alSource3f(sources[i], AL_VELOCITY, v[0], v[1], v[2]);
    al->alSourcef(sources[i], AL_PITCH, pitch);
    al->alSourcei(sources[i], AL_LOOPING, 1);
    al->alSourcei(sources[i], AL_BUFFER, (int)buffer);
    al->alSourcePlay(sources[i]);
  }
  if (al->alGetError() != 0) state.SkipWithError("OpenAL Soft refused the sources");
  std::vector<int16_t> out(2 * kBlockFrames);
  RunBlocks(state, [&] {
    al->alcRenderSamplesSOFT(device, out.data(), kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  });
  al->alDeleteSources(n, sources.data());
  al->alDeleteBuffers(1, &buffer);
  al->alcMakeContextCurrent(nullptr);
  al->alcDestroyContext(context);
  al->alcCloseDevice(device);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int sources : {1, 32, 128})
    for (int format : {0, 1, 2})
      for (int pitch : {100, 137}) b->Args({sources, format, pitch});
  b->ArgNames({"sources", "format", "pitch100"});
}

BENCHMARK(BM_Mixer)->Apply(Cases);
BENCHMARK(BM_OpenALSoft)->Apply(Cases);

}  // namespace
