// Text drawing on the recording GL table (CPU only), in the built-in default font. BM_DrawTextWrapped:
// draw_text's path over 1,000 characters of words wrapped at 300 pixels; BM_DrawTextLines: a
// text of 500 short lines. "glyphs_per_second" counts the characters drawn.
#include <benchmark/benchmark.h>

#include <string>

#include "fake_device.h"
#include "font/font.h"
#include "font/text.h"
#include "texture/texture.h"
#include "value/game_header.h"

namespace {

constexpr int kWrappedLength = 1000;
constexpr int kWrapWidth = 300;
constexpr int kLines = 500;

struct Session {
  Session() {
    g_GameHeader.newFormat = true;
    Text_Reset();
    Text_SelectFont();
  }
  ~Session() {
    Text_Shutdown();
    Texture_Shutdown();
    g_GameHeader = GameHeaderValues{};
  }
  BenchFakeDevice device;
};

std::string Words(int length) {
  static const char* kWords[] = {"text", "glyphs", "wrap", "a", "layout", "measure", "line", "drawn"};
  std::string text;
  for (int i = 0; (int)text.size() < length; ++i) text += std::string(kWords[i % 8]) + " ";
  text.resize((size_t)length);
  return text;
}

void Run(benchmark::State& state, const std::string& text, int width) {
  Session session;
  int64_t glyphs = 0;
  for (auto _ : state) {
    Text_Draw(text.c_str(), -1, width, 0, 0);
    FlushBatch();
    GLFake_Clear();
    glyphs += (int64_t)text.size();
  }
  state.counters["glyphs_per_second"] = benchmark::Counter((double)glyphs, benchmark::Counter::kIsRate);
}

void BM_DrawTextWrapped(benchmark::State& state) { Run(state, Words(kWrappedLength), kWrapWidth); }

void BM_DrawTextLines(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < kLines; ++i) text += "line " + std::to_string(i) + "\n";
  Run(state, text, -1);
}

BENCHMARK(BM_DrawTextWrapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextLines)->Unit(benchmark::kMicrosecond);

}  // namespace
