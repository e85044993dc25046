// Precise collision tests on 64 x 64 masks. Sprite against sprite: a solid frame over an
// empty one, so that every test walks the whole 64 x 64 overlap and samples both masks at
// each point (a miss, the worst case); unscaled (the integer fast path), scaled and rotated.
// The ratio of BM_SpriteAgainstSprite/unscaled to /rotated items per second is what the fast
// path saves. Point tests: every pixel of the frame's square, unrotated and rotated.
#include <benchmark/benchmark.h>

#include <cstring>

#include "instance/instance.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "texture/bitmap32.h"

namespace {

constexpr int32_t kSide = 64;
constexpr int32_t kRect[4] = {0, 0, kSide - 1, kSide - 1};

// A run-time sprite of one frame whose mask is all solid or all empty.
CSprite* MaskSprite(int32_t index, bool solid) {
  MemoryManager::Init();
  CSprite* s = SpriteTable_Define(index, "bench");
  s->Free();
  s->width = s->height = kSide, s->frameCount = 1, s->originX = s->originY = kSide / 2;
  s->bitmaps = (CBitmap32**)MemoryManager::Alloc(sizeof(CBitmap32*), "bench", __LINE__, true);
  s->bitmaps[0] = new CBitmap32(kSide, kSide, 0);
  uint32_t* p = s->bitmaps[0]->GetData().pixels;
  for (int32_t i = 0; i < kSide * kSide; ++i) p[i] = solid ? 0xFFFFFFFFu : 0x00FFFFFFu;
  s->bitmapCount = 1;
  s->SetCollisionMask(true, SPRITE_BBOX_FULL, kRect, SPRITE_MASK_PRECISE, 0);
  return s;
}

// state.range(0): 0 unscaled, 1 scaled, 2 rotated.
void BM_SpriteAgainstSprite(benchmark::State& state) {
  const CSprite* a = MaskSprite(0, true);
  const CSprite* b = MaskSprite(1, false);
  const float scale = state.range(0) == 1 ? 1.25f : 1.0f, angle = state.range(0) == 2 ? 10.0f : 0.0f;
  const InstanceBBox box = {100, 100, 100 + kSide - 1, 100 + kSide - 1};
  const int32_t at = 100 + kSide / 2;
  int64_t hits = 0;
  for (auto _ : state)
    hits += a->CollidesWithSprite(0, box, at, at, b, scale, scale, angle, 1, 1, 0, 0, box, at, at);
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
  state.counters["points/s"] =
      benchmark::Counter((double)state.iterations() * kSide * kSide, benchmark::Counter::kIsRate);
  SpriteTable_Clear();
}
BENCHMARK(BM_SpriteAgainstSprite)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"kind"});

// state.range(0): the angle in degrees.
void BM_PointTests(benchmark::State& state) {
  const CSprite* a = MaskSprite(0, true);
  const InstanceBBox box = {0, 0, kSide - 1, kSide - 1};
  const float angle = (float)state.range(0);
  int64_t hits = 0;
  for (auto _ : state)
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) hits += a->CollidesWithPoint(0, box, kSide / 2, kSide / 2, x, 1, 1, angle, y);
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  SpriteTable_Clear();
}
BENCHMARK(BM_PointTests)->Arg(0)->Arg(30);

}  // namespace
