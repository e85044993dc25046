// Sequence lookups: FindKeys and FindKeyframeAt on stores of 10, 1,000 and 100,000 keyframes
// (cost grows as log n); AnimCurveChannel_Evaluate against std::upper_bound and a linear blend
// over the same samples (goal: within 1.5x); CRobinHoodMap find and insert against
// std::unordered_map<int32_t, void*> (goal: find no slower).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "platform/hash_map.h"
#include "sequence/anim_curve.h"
#include "sequence/keyframe_store.h"
#include "value/object.h"

namespace {

using Store = CKeyFrameStore<CMomentEventKey*>;

Store* MakeStore(int32_t n) {
  auto* store = new Store();
  // appended in order: the add scan is linear, so a large store is filled directly
  store->keyframeCapacity = n;
  store->keyframes = (Keyframe<CMomentEventKey*>**)MemoryManager::Alloc(sizeof(void*) * (uint64_t)n, "bench", __LINE__, true);
  for (int32_t i = 0; i < n; ++i) {
    auto* k = new Keyframe<CMomentEventKey*>();
    k->frame = (float)(i * 10);
    k->length = 5.0f;
    store->keyframes[store->keyframeCount++] = k;
  }
  return store;
}

std::vector<float> Positions(int32_t n, int32_t count, float scale) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> at(0.0f, scale * (float)n);
  std::vector<float> xs((size_t)count);
  for (float& x : xs) x = at(rng);
  return xs;
}

void BM_FindKeys(benchmark::State& state) {
  const int32_t n = (int32_t)state.range(0);
  Store* store = MakeStore(n);
  std::vector<float> xs = Positions(n, 4096, 10.0f);
  size_t i = 0;
  for (auto _ : state) {
    int32_t first[2], last[2];
    float from = xs[i++ & 4095];
    benchmark::DoNotOptimize(store->FindKeys(0, first, last, true, false, 1.0f, (float)n * 10, from, from + 1.0f, 1.0f));
    benchmark::DoNotOptimize(first);
  }
  ObjectTable_FreeAll();
}
BENCHMARK(BM_FindKeys)->Arg(10)->Arg(1000)->Arg(100000);

void BM_FindKeyframeAt(benchmark::State& state) {
  const int32_t n = (int32_t)state.range(0);
  Store* store = MakeStore(n);
  std::vector<float> xs = Positions(n, 4096, 10.0f);
  size_t i = 0;
  for (auto _ : state) {
    Keyframe<CMomentEventKey*>*found = nullptr, *next = nullptr;
    store->FindKeyframeAt(xs[i++ & 4095], &found, &next);
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(next);
  }
  ObjectTable_FreeAll();
}
BENCHMARK(BM_FindKeyframeAt)->Arg(10)->Arg(1000)->Arg(100000);

// A Catmull-Rom channel of 8 points at 16 iterations: 113 samples.
CAnimCurveChannel* MakeChannel() {
  auto* channel = new CAnimCurveChannel();
  channel->type = ANIMCURVE_CATMULL_ROM;
  for (int32_t i = 0; i < 8; ++i) {
    auto* p = new CCurvePoint();
    p->posx = (float)i / 7.0f;
    p->value = (float)((i * 37) % 11);
    AnimCurveChannel_AppendPoint(channel, p);
  }
  AnimCurveChannel_Refresh(channel);
  return channel;
}

void BM_CurveEvaluate(benchmark::State& state) {
  CAnimCurveChannel* channel = MakeChannel();
  std::vector<float> xs = Positions(1, 4096, 1.0f);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(AnimCurveChannel_Evaluate(channel, xs[i++ & 4095]));
  ObjectTable_FreeAll();
}
BENCHMARK(BM_CurveEvaluate);

// The reference: the same samples, std::upper_bound and a blend.
void BM_CurveUpperBound(benchmark::State& state) {
  CAnimCurveChannel* channel = MakeChannel();
  const CurveSample* begin = channel->samples;
  const CurveSample* end = begin + channel->sampleCount;
  std::vector<float> xs = Positions(1, 4096, 1.0f);
  size_t i = 0;
  for (auto _ : state) {
    float x = xs[i++ & 4095];
    const CurveSample* hi = std::upper_bound(begin, end, x, [](float v, const CurveSample& s) { return v < s.x; });
    if (hi == begin) hi = begin + 1;
    if (hi == end) hi = end - 1;
    const CurveSample* lo = hi - 1;
    benchmark::DoNotOptimize(lo->y + (hi->y - lo->y) * ((x - lo->x) / (hi->x - lo->x)));
  }
  ObjectTable_FreeAll();
}
BENCHMARK(BM_CurveUpperBound);

constexpr int32_t kMapKeys = 1000;

std::vector<int32_t> MapKeys() {
  std::mt19937 rng(11);
  std::vector<int32_t> keys(kMapKeys);
  for (int32_t& k : keys) k = (int32_t)rng();
  return keys;
}

void BM_RobinHoodFind(benchmark::State& state) {
  std::vector<int32_t> keys = MapKeys();
  CRobinHoodMap<int32_t, void*, IntKeyTraits> map(128);
  for (int32_t k : keys) map.Insert(k, &map);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(map.FindValue(keys[i++ % kMapKeys]));
}
BENCHMARK(BM_RobinHoodFind);

void BM_UnorderedMapFind(benchmark::State& state) {
  std::vector<int32_t> keys = MapKeys();
  std::unordered_map<int32_t, void*> map;
  for (int32_t k : keys) map[k] = &map;
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(map.find(keys[i++ % kMapKeys]));
}
BENCHMARK(BM_UnorderedMapFind);

// Filling a map of capacity 128 with 1,000 keys, growing on the way.
void BM_RobinHoodInsert(benchmark::State& state) {
  std::vector<int32_t> keys = MapKeys();
  for (auto _ : state) {
    CRobinHoodMap<int32_t, void*, IntKeyTraits> map(128);
    for (int32_t k : keys) map.Insert(k, nullptr);
    benchmark::DoNotOptimize(map.Count());
  }
}
BENCHMARK(BM_RobinHoodInsert);

void BM_UnorderedMapInsert(benchmark::State& state) {
  std::vector<int32_t> keys = MapKeys();
  for (auto _ : state) {
    std::unordered_map<int32_t, void*> map(128);
    for (int32_t k : keys) map[k] = nullptr;
    benchmark::DoNotOptimize(map.size());
  }
}
BENCHMARK(BM_UnorderedMapInsert);

}  // namespace
