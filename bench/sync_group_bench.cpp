// One mixing pass of a sync group of 32 sounds (OggSyncGroup::MixAll: decode, ramp and add every
// channel into the group's block) against decoding the same 32 streams alone, in the same run:
// ratio_to_decode is the pass's time over the plain decodes'. The goal is 1.2 or less.
// The Ogg file is a 10 s stereo 44.1 kHz tone written by sox, read through the in-memory callbacks.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mixing.h"
#include "audio/ogg_audio.h"
#include "audio/sound.h"

namespace {

constexpr int kSounds = 32;

double s_DecodeNanos = 0;  // BM_DecodeThirtyTwoAlone's time per pass, for the ratio

const std::vector<uint8_t>& OggBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::string path = "/tmp/sync_group_bench_" + std::to_string(getpid()) + ".ogg";
    std::string command = "sox -q -n -r 44100 -c 2 '" + path + "' synth 10 sine 440 sine 660 2>/dev/null";
    if (system(command.c_str()) != 0) return std::vector<uint8_t>();
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    remove(path.c_str());
    return b;
  }();
  return bytes;
}

// A mixer context and a group of 32 open channels over the bytes, without its thread.
struct Group {
  ALCdevice_struct device;
  ALCcontext* context = nullptr;
  CSound sound;
  OggSyncGroup group;
  std::vector<int16_t> block = std::vector<int16_t>(kSyncMixBytes);  // both mix buffers

  Group() {
    SetupPanning(&device);
    context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    sound.oggData = OggBytes().data();
    sound.oggLength = (int32_t)OggBytes().size();
    sound.gain = 0.5f;
    MutexInit(&group.mutex);
    group.channels = std::vector<SOggChannel>(kSounds);
    group.channelCount = group.inPlay = kSounds;
    group.mixBuffers[0] = block.data();
    group.mixBuffers[1] = block.data() + kSyncMixBytes / 2;
    group.frameChannels = 2;
    for (SOggChannel& channel : group.channels) {
      channel.Init(0, -1);
      channel.sound = &sound;
      Ogg_OpenStream(&group, &channel);
      channel.state = kOggLooped;
      channel.active = 1;
      channel.lastGain = sound.gain;
      channel.streamLength = ov_pcm_total(&channel.decoder, -1);
    }
  }
  ~Group() {
    for (SOggChannel& channel : group.channels) channel.Free();
    MutexDestroy(&group.mutex);
    sound.oggData = nullptr;
    alcDestroyContext(context);
  }
};

void BM_DecodeThirtyTwoAlone(benchmark::State& state) {
  if (OggBytes().empty()) return state.SkipWithError("sox could not write the Ogg file");
  Group g;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    for (SOggChannel& channel : g.group.channels) {
      benchmark::DoNotOptimize(channel.Decode(&g.group, true));
      channel.NextBlock();
    }
  double nanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) s_DecodeNanos = nanos / (double)state.iterations();
}

void BM_MixAllThirtyTwo(benchmark::State& state) {
  if (OggBytes().empty()) return state.SkipWithError("sox could not write the Ogg file");
  Group g;
  const int step = kSyncMixBytes / (2 * g.group.frameChannels);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    memset(g.group.mixBuffers[g.group.currentMixBuffer], 0, kSyncMixBytes);
    g.group.MixAll(kSounds, true);
    benchmark::DoNotOptimize(g.group.mixBuffers[g.group.currentMixBuffer][0]);
    g.group.currentMixBuffer ^= 1;
    g.group.mixedPosition += step;
  }
  double nanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (s_DecodeNanos > 0 && state.iterations() > 0)
    state.counters["ratio_to_decode"] = nanos / (double)state.iterations() / s_DecodeNanos;
}

}  // namespace

BENCHMARK(BM_DecodeThirtyTwoAlone);
BENCHMARK(BM_MixAllThirtyTwo);
