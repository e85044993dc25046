// TrueType fonts on the recording GL table (CPU only), over Debian's DejaVuSans.
// BM_FontAdd/0 loads it at 12 pt reading the kerning pairs that exist from the face's kern
// table; BM_FontAdd/1 asks FreeType about every pair of characters instead (the same pairs).
// BM_DrawTwiceTheCells: each iteration is one frame drawing twice as many distinct characters
// as the cache has cells; "flushes_per_frame" counts the batch flushes that cell reuse forced.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "fake_device.h"
#include "font/font.h"
#include "font/glyph_cache.h"
#include "font/text.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/utf8.h"
#include "texture/texture.h"

namespace {

constexpr char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kSize = 12.0f;
constexpr int32_t kCrampedPage = 256;  // a texture of a few dozen cells
constexpr uint32_t kFirstDrawn = 33;    // after the space

// Font files are named by their absolute path.
struct Session {
  Session() {
    LoadSave_SetProjectName("glyph_cache_bench");
    LoadSave_SetUnrestricted(true);
    FontTable_Reset();
  }
  ~Session() {
    Font_FreeAll();
    Text_Shutdown();
    Texture_Shutdown();
    g_FontTexturePageSize = 1024;
    g_GlyphCacheKernFromTable = true;
    LoadSave_SetUnrestricted(false);
  }
  BenchFakeDevice device;
};

void BM_FontAdd(benchmark::State& state) {
  Session session;
  g_GlyphCacheKernFromTable = state.range(0) == 0;
  int64_t pairs = 0;
  for (auto _ : state) {
    const int32_t index = Font_AddTrueType(kSans, false, false, 32, 128, kSize);
    if (index < 0) {
      state.SkipWithError("DejaVuSans.ttf cannot be loaded");
      return;
    }
    const CFontVL& font = *FontTable_Get(index);
    pairs = 0;
    for (int32_t i = 0; i < font.glyphCount; ++i) pairs += font.glyphs[i]->kerningCount;
    Font_Delete(index);
  }
  state.counters["pairs"] = (double)pairs;
}
BENCHMARK(BM_FontAdd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DrawTwiceTheCells(benchmark::State& state) {
  Session session;
  g_FontTexturePageSize = kCrampedPage;
  const int32_t index = Font_AddTrueType(kSans, false, false, 32, 128, kSize);
  if (index < 0) {
    state.SkipWithError("DejaVuSans.ttf cannot be loaded");
    return;
  }
  const CFontVL& font = *FontTable_Get(index);
  const int32_t cells = GlyphCache_Shape(font.cache).cellCount;
  std::string text;
  int32_t distinct = 0;
  for (int32_t i = 0; i < font.glyphCount && distinct < 2 * cells; ++i) {
    const uint32_t code = font.glyphs[i]->code;
    if (code < kFirstDrawn || font.glyphs[i]->w == 0) continue;
    char encoded[8], *end = encoded;
    UTF8_EncodeNext(&end, code);
    text.append(encoded, end);
    ++distinct;
  }
  Text_SetFont(index);
  int64_t frames = 0, flushes = 0;
  for (auto _ : state) {
    MemoryManager::FrameTick();
    Batch_ResetDrawCalls();
    Text_Draw(text.c_str(), -1, -1, 0, 0);
    FlushBatch();
    GLFake_Clear();
    flushes += Batch_State().drawCalls;
    ++frames;
  }
  state.counters["cells"] = cells;
  state.counters["characters"] = distinct;
  state.counters["flushes_per_frame"] = frames ? (double)flushes / (double)frames : 0.0;
}
BENCHMARK(BM_DrawTwiceTheCells)->Unit(benchmark::kMillisecond);

}  // namespace
