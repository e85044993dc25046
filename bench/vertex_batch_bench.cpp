// The vertex batch on the recording GL table (CPU only): 6-vertex textured quads through
// AllocBatchVerts, on one texture (the batch fills and flushes every 16,384 vertices) and on
// a texture that changes every 16 quads. "per_quad" is the time of one quad with its share of
// the flushes; "grows" counts buffer reallocations after the warm-up and must stay 0;
// "quads_per_draw" is how many quads one glDrawArrays carries once the batch has settled.
#include <benchmark/benchmark.h>

#include "fake_device.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"

namespace {

constexpr int kLogClearEvery = 4096;  // quads between clears of the fake's log

inline void Quad(CGLTexture* texture, float x) {
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, texture, kKeyTexColourPos, 6);
  v[0] = {0, 0, 0xFFFFFFFFu, x, 0, 0};
  v[1] = {1, 0, 0xFFFFFFFFu, x + 16, 0, 0};
  v[2] = {1, 1, 0xFFFFFFFFu, x + 16, 16, 0};
  v[3] = {1, 1, 0xFFFFFFFFu, x + 16, 16, 0};
  v[4] = {0, 1, 0xFFFFFFFFu, x, 16, 0};
  v[5] = {0, 0, 0xFFFFFFFFu, x, 0, 0};
}

void Run(benchmark::State& state, int quadsPerTexture) {
  BenchFakeDevice device;
  CGLTexture textures[2];
  for (int k = 0; k < 2; ++k) {  // already in GL
    textures[k].glTexture = k + 1;
    textures[k].width = textures[k].height = 256;
  }
  for (int k = 0; k < 4 * kMaxBatchVerts; ++k) Quad(&textures[0], (float)k);  // warm up: full size
  FlushBatch();
  GLFake_Clear();
  const void* buffer = Batch_State().buffer;
  int64_t capacity = Batch_State().byteCapacity;
  int64_t quads = 0, grows = 0;
  Batch_ResetDrawCalls();
  for (auto _ : state) {
    Quad(&textures[(quads / quadsPerTexture) & 1], (float)(quads & 255));
    if (++quads % kLogClearEvery == 0) {
      grows += Batch_State().buffer != buffer || Batch_State().byteCapacity != capacity;
      GLFake_Clear();
    }
  }
  FlushBatch();
  state.counters["quads_per_draw"] = (double)quads / (Batch_State().drawCalls > 0 ? Batch_State().drawCalls : 1);
  state.counters["per_quad"] =
      benchmark::Counter((double)quads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["grows"] = (double)grows;
}

void BM_QuadsOneTexture(benchmark::State& state) { Run(state, 1 << 30); }
void BM_QuadsTextureEvery16(benchmark::State& state) { Run(state, 16); }

BENCHMARK(BM_QuadsOneTexture);
BENCHMARK(BM_QuadsTextureEvery16);

}  // namespace
