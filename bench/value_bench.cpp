// Argument reads, value copy/release per kind, and hash map lookups against std::unordered_map.
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>

#include "platform/hash_map.h"
#include "value/args.h"
#include "value/array.h"
#include "value/rvalue.h"

namespace {

void BM_ReadArgs(benchmark::State& state) {
  RValue args[4];
  RValue_SetReal(&args[0], 12.5);
  RValue_SetInt32(&args[1], 7);
  RValue_SetInt64(&args[2], 1ll << 40);
  RValue_InitString(&args[3], "text");
  BuiltinCallScope call("bench", 4, args);
  for (auto _ : state) {
    benchmark::DoNotOptimize(KXGR(args, 0));
    benchmark::DoNotOptimize(KXGI32(args, 1));
    benchmark::DoNotOptimize(KXGI64(args, 2));
    benchmark::DoNotOptimize(KXGS(args, 3));
  }
  // One pass reads all four slots, so 1,000 iterations report 4,000 items.
  state.SetItemsProcessed(state.iterations() * 4);
  // Only the string slot needs a release; the other three hold plain numbers.
  RValue_Release(&args[3]);
}
BENCHMARK(BM_ReadArgs);

// The range picks the kind copied: 0 a real, 1 a string, 2 an array, 3 an int32.
void BM_CopyRelease(benchmark::State& state) {
  RValue src;
  switch (state.range(0)) {
    case 0: RValue_SetReal(&src, 1.5); break;
    case 1: RValue_InitString(&src, "shared"); break;
    case 2: RValue_SetArray(&src, RefArray_New()); break;
    default: RValue_SetInt32(&src, 3); break;
  }
  RValue dst;
  RValue_SetUndefined(&dst);
  for (auto _ : state) {
    RValue_Assign(&dst, &src);
    benchmark::DoNotOptimize(dst);
    // Releasing here means the next assign again starts from a released dst, while src keeps its
    // value until the loop ends.
    RValue_Release(&dst);
  }
  RValue_Release(&src);
}
BENCHMARK(BM_CopyRelease)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

constexpr int kKeys = 4096;

void BM_RobinHoodFind(benchmark::State& state) {
  CRobinHoodMap<int32_t, int64_t, IntKeyTraits> map(8);
  // Only even keys 0 to 8190 go in, so k * 2 is present and k * 2 + 1 is absent for every k below
  // kKeys.
  for (int i = 0; i < kKeys; ++i) map.Insert(i * 2, i);
  bool hit = state.range(0) == 1;
  int32_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.FindValue(hit ? k * 2 : k * 2 + 1));
    // The mask wraps 4095 + 1 back to 0, which works only while kKeys is a power of two.
    k = (k + 1) & (kKeys - 1);
  }
}
BENCHMARK(BM_RobinHoodFind)->Arg(1)->Arg(0);

// Keys, probe order and hit or miss choice match BM_RobinHoodFind; change both together or their
// times stop being comparable.
void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<int32_t, int64_t> map;
  for (int i = 0; i < kKeys; ++i) map[i * 2] = i;
  bool hit = state.range(0) == 1;
  int32_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(hit ? k * 2 : k * 2 + 1));
    k = (k + 1) & (kKeys - 1);
  }
}
BENCHMARK(BM_UnorderedMapFind)->Arg(1)->Arg(0);

}  // namespace
