// The quad emitters on the recording GL table (CPU only). BM_PageQuadDraw: sprite frames
// through PageQuad_Draw into the batch on one page; "quads_per_second" counts them. BM_PageTiled:
// PageQuad_DrawTiled of a 16 x 16 image over a 1920 x 1080 view, as a room background is drawn;
// the time is per tiling, "draws" the glDrawArrays calls it takes and "tiles" its tiles.
#include <benchmark/benchmark.h>

#include "fake_device.h"
#include "graphics/graphics.h"
#include "texture/texture.h"
#include "graphics/texture_quad.h"

namespace {

constexpr int kLogClearEvery = 4096;  // draws between clears of the fake's log
constexpr int kViewWidth = 1920, kViewHeight = 1080;
constexpr int kTileSide = 16;

struct Session {
  Session() {
    // A 256 x 256 page already in GL.
    CGLTexture* page = CreateBlankTexture(256, 256, 1, 0, 6);
    BindTexture(0, page);
    id = TextureTable_AddTexture(page, 256, 256);
    FlushBatch();
  }
  ~Session() { Texture_Shutdown(); }
  BenchFakeDevice device;
  int32_t id = -1;
};

void BM_PageQuadDraw(benchmark::State& state) {
  Session session;
  TexturePageEntry frame = {32, 32, 24, 24, 4, 4, 24, 24, 32, 32, (int16_t)session.id};
  for (int k = 0; k < kMaxBatchVerts; ++k) PageQuad_Draw(&frame, (float)(k & 255), 0);  // warm up
  FlushBatch();
  GLFake_Clear();
  int64_t quads = 0;
  for (auto _ : state) {
    PageQuad_Draw(&frame, (float)(quads & 1023), (float)((quads >> 10) & 511));
    if (++quads % kLogClearEvery == 0) GLFake_Clear();
  }
  FlushBatch();
  state.counters["quads_per_second"] = benchmark::Counter((double)quads, benchmark::Counter::kIsRate);
}

void BM_PageTiled(benchmark::State& state) {
  Session session;
  TexturePageEntry tile = {0, 0, kTileSide, kTileSide, 0, 0, kTileSide, kTileSide, kTileSide, kTileSide,
                           (int16_t)session.id};
  GR_SetCullRectFromView(0, 0, kViewWidth, kViewHeight, 0);
  int64_t tilings = 0;
  Batch_ResetDrawCalls();
  for (auto _ : state) {
    PageQuad_DrawTiled(&tile, true, true, 0xFFFFFF, 0, 0, (float)(tilings & 15), 0, 1, 1, 0, 0, kViewWidth,
                       kViewHeight, 1);
    FlushBatch();
    GLFake_Clear();
    ++tilings;
  }
  state.counters["draws"] = (double)Batch_State().drawCalls / (double)(tilings > 0 ? tilings : 1);
  const int columns = (kTileSide - 1 + kViewWidth) / kTileSide + 2, rows = (kTileSide - 1 + kViewHeight) / kTileSide + 2;
  state.counters["tiles"] = (double)columns * rows;
}

BENCHMARK(BM_PageQuadDraw);
BENCHMARK(BM_PageTiled)->Unit(benchmark::kMicrosecond);

}  // namespace
