// GIF export of one 640 x 480 frame: quantising alone, and quantising with encoding into a
// buffer (the export path after the surface read-back; goal: report the figure in ms). The
// quality check reports the mean colour error per pixel (sum of the three channel
// differences) of our palette and of pngnq's 256-colour palette on the same frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "buffer/buffer_table.h"
#include "graphics/gif_export.h"
#include "graphics/neuquant.h"
#include "platform/memory.h"
#include "texture/png.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A frame with smooth colour fields, hard edges and a little noise, as a game's picture has.
const std::vector<uint32_t>& Frame() {
  static const std::vector<uint32_t> frame = [] {
    std::vector<uint32_t> pixels;
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const int jitter = (int)(noise >> 29) - 4;
        int r = (int)(128 + 110 * std::sin(x / 41.0 + y / 97.0)) + jitter;
        int g = (int)(128 + 110 * std::sin(y / 23.0 - x / 131.0)) + jitter;
        int b = (int)(128 + 110 * std::cos((x + y) / 67.0)) + jitter;
        if ((x / 80 + y / 60) % 5 == 0) r = 240, g = 200 - y / 4, b = 40;  // flat panels
        auto clamp = [](int v) { return (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
        pixels.push_back(0xFF000000u | clamp(b) << 16 | clamp(g) << 8 | clamp(r));
      }
    return pixels;
  }();
  return frame;
}

double MeanError(const uint32_t* original, const uint32_t* shown, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i)
    for (int shift : {0, 8, 16})
      sum += std::abs((int)((original[i] >> shift) & 0xFF) - (int)((shown[i] >> shift) & 0xFF));
  return sum / (double)n;
}

void BM_Quantise640x480(benchmark::State& state) {
  const std::vector<uint32_t>& frame = Frame();
  std::vector<uint8_t> indices(frame.size());
  NeuQuantColour palette[kNeuQuantColours];
  for (auto _ : state) {
    NeuQuant_Quantise(frame.data(), (int64_t)frame.size(), palette, indices.data());
    benchmark::DoNotOptimize(indices.data());
  }
}
BENCHMARK(BM_Quantise640x480)->Unit(benchmark::kMillisecond);

void BM_QuantiseAndEncode640x480(benchmark::State& state) {
  const std::vector<uint32_t>& frame = Frame();
  int32_t bytes = 0;
  for (auto _ : state) {
    const int32_t id = Gif_Open(kWidth, kHeight, false, 0);
    if (Gif_AddFrame(id, (const uint8_t*)frame.data(), kWidth, kHeight, 4, 0, 0, true) != 0) {
      state.SkipWithError("the frame was not added");
      break;
    }
    const int32_t buffer = Gif_SaveBuffer(id);
    bytes = Buffer_GetByIndex(buffer)->m_usedSize;
    Buffer_Free(buffer);
  }
  state.counters["gif_bytes"] = bytes;
}
BENCHMARK(BM_QuantiseAndEncode640x480)->Unit(benchmark::kMillisecond);

// Runs once: our palette's error and pngnq's (a PNG of the frame quantised by pngnq -n 256).
void BM_PaletteErrorAgainstPngnq(benchmark::State& state) {
  const std::vector<uint32_t>& frame = Frame();
  std::vector<uint8_t> indices(frame.size());
  NeuQuantColour palette[kNeuQuantColours];
  NeuQuant_Quantise(frame.data(), (int64_t)frame.size(), palette, indices.data());
  std::vector<uint32_t> ours(frame.size());
  for (size_t i = 0; i < frame.size(); ++i) {
    const NeuQuantColour& c = palette[indices[i]];
    ours[i] = 0xFF000000u | (uint32_t)c.blue << 16 | (uint32_t)c.green << 8 | c.red;
  }
  char folder[] = "/tmp/gif_bench_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string in = std::string(folder) + "/frame.png", out = std::string(folder) + "/frame-nq8.png";
  int size = 0;
  uint8_t* png = PNG_EncodeRGBA((const uint8_t*)frame.data(), kWidth, kHeight, &size);
  FILE* f = fopen(in.c_str(), "wb");
  if (f) {
    fwrite(png, 1, (size_t)size, f);
    fclose(f);
  }
  MemoryManager::Free(png);
  double pngnqError = -1;
  if (std::system(("pngnq -f -n 256 " + in + " >/dev/null 2>&1").c_str()) == 0) {
    if (FILE* g = fopen(out.c_str(), "rb")) {
      std::vector<uint8_t> bytes;
      for (int ch; (ch = fgetc(g)) != EOF;) bytes.push_back((uint8_t)ch);
      fclose(g);
      int w = 0, h = 0;
      if (uint8_t* decoded = PNG_DecodeRGBA(bytes.data(), (int)bytes.size(), &w, &h, false)) {
        if (w == kWidth && h == kHeight) pngnqError = MeanError(frame.data(), (const uint32_t*)decoded, frame.size());
        PNG_FreeDecoded(decoded);
      }
    }
  }
  std::system(("rm -rf " + std::string(folder)).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(ours.data());
  state.counters["ours_error"] = MeanError(frame.data(), ours.data(), frame.size());
  state.counters["pngnq_error"] = pngnqError;  // -1: pngnq is not installed
}
BENCHMARK(BM_PaletteErrorAgainstPngnq)->Iterations(1);

}  // namespace
