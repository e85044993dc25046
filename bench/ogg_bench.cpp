// A channel's 16 KB fills through the in-memory callbacks against the decoder library's own
// reading of the same bytes from a file (ov_open), in the same run: ratio_to_file is the fill's
// time over the file read's. BM_OneThreadThirtyTwoStreams fills 32 channels in turn, as one
// decoding thread serves them; realtime_factor is seconds of sound per stream made per second.
// The Ogg file is a 10 s stereo 44.1 kHz tone written by sox.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr int kStreams = 32;
constexpr double kBlockSeconds = (double)kOggBlockBytes / (4.0 * 44100.0);  // stereo 16-bit

double s_FileNanos = 0;  // BM_FileRead's time per 16 KB, for the ratio

const std::string& OggPath() {
  static const std::string path = [] {
    std::string p = "/tmp/ogg_bench_" + std::to_string(getpid()) + ".ogg";
    std::string command = "sox -q -n -r 44100 -c 2 '" + p + "' synth 10 sine 440 sine 660 2>/dev/null";
    if (system(command.c_str()) != 0) p.clear();
    return p;
  }();
  return path;
}

std::vector<uint8_t>& OggBytes() {
  static std::vector<uint8_t> bytes = [] {
    std::ifstream in(OggPath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// A mixer context and one thread context whose channels decode the bytes, without a thread.
struct Streams {
  ALCdevice_struct device;
  ALCcontext* context = nullptr;
  CSound sound;
  OggThreadContext thread;
  std::vector<ALuint> sources = std::vector<ALuint>(kStreams);

  explicit Streams(int count) {
    SetupPanning(&device);
    context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    sound.oggData = OggBytes().data();
    sound.oggLength = (int32_t)OggBytes().size();
    MutexInit(&thread.mutex);
    thread.channels = std::vector<SOggChannel>((size_t)count);
    alGenSources(count, sources.data());
    for (int k = 0; k < count; ++k) {
      SOggChannel& channel = thread.channels[k];
      channel.Init(sources[k], k);
      channel.sound = &sound;
      ov_open_callbacks(&channel, &channel.decoder, nullptr, 0,
                        ov_callbacks{OggMem_Read, OggMem_Seek, OggMem_Close, OggMem_Tell});
      channel.info = ov_info(&channel.decoder, -1);
      channel.state = kOggLooped;
    }
  }
  ~Streams() {
    for (SOggChannel& channel : thread.channels) channel.Free();
    MutexDestroy(&thread.mutex);
    sound.oggData = nullptr;
    alcDestroyContext(context);
  }
};

void BM_ChannelFill(benchmark::State& state) {
  if (OggBytes().empty()) return state.SkipWithError("sox could not write the Ogg file");
  Streams streams(1);
  SOggChannel& channel = streams.thread.channels[0];
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(channel.Fill(&streams.thread, channel.alBuffers[0], true));
  double nanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed((int64_t)state.iterations() * kOggBlockBytes);
  if (s_FileNanos > 0 && state.iterations() > 0)
    state.counters["ratio_to_file"] = nanos / (double)state.iterations() / s_FileNanos;
}

void BM_FileRead(benchmark::State& state) {
  FILE* file = fopen(OggPath().c_str(), "rb");
  OggVorbis_File decoder;
  if (!file || ov_open(file, &decoder, nullptr, 0) < 0) return state.SkipWithError("cannot open the Ogg file");
  std::vector<char> block(kOggBlockBytes);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int total = 0;
    while (total < kOggBlockBytes) {
      int section = 0;
      long n = ov_read(&decoder, block.data() + total, kOggBlockBytes - total, &section);
      if (n > 0) total += (int)n;
      else if (ov_raw_seek(&decoder, 0) != 0) break;
    }
    benchmark::DoNotOptimize(total);
  }
  double nanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) s_FileNanos = nanos / (double)state.iterations();
  state.SetBytesProcessed((int64_t)state.iterations() * kOggBlockBytes);
  ov_clear(&decoder);
}

void BM_OneThreadThirtyTwoStreams(benchmark::State& state) {
  if (OggBytes().empty()) return state.SkipWithError("sox could not write the Ogg file");
  Streams streams(kStreams);
  for (auto _ : state)
    for (SOggChannel& channel : streams.thread.channels)
      benchmark::DoNotOptimize(channel.Fill(&streams.thread, channel.alBuffers[channel.nextBlock], true));
  state.counters["realtime_factor"] =
      benchmark::Counter((double)state.iterations() * kBlockSeconds, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_FileRead);
BENCHMARK(BM_ChannelFill);
BENCHMARK(BM_OneThreadThirtyTwoStreams);
