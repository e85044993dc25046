// Skeletal sprites per frame on the recording GL: 100 instances of a skeleton of 50 bones (a
// binary tree) and 30 region slots with a looping rotation, each posed at its own frame and
// drawn into the vertex batch (counter "us_per_instance_frame"); and the ellipse and sprite-mask
// scans over a 200 x 200 overlap that no integer point of the skeleton's polygon lies in, so
// that every candidate point asks the polygon test (counter "polygon_tests_per_call").
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_skeleton.h"
#include "fake_device.h"
#include "instance/instance.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton/spine.h"
#include "sprite/sprite.h"
#include "texture/texture.h"

namespace {

constexpr int kBones = 50;
constexpr int kSlots = 30;
constexpr int kInstances = 100;
constexpr int kSide = 200;  // of the scanned overlap

const char kAtlas[] = "\npage.png\nsize: 8,8\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
                      "r\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n  index: -1\n";

std::string SkeletonText() {
  std::string text = "{" + BenchBonesAndSlots(kBones, kSlots, "r");
  text += ",\"skins\":{\"default\":{";
  for (int i = 0; i < kSlots; ++i)
    text += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\":{\"r\":{\"width\":8,\"height\":8}}";
  text += "}},\"animations\":{\"spin\":{\"bones\":{";
  for (int i = 0; i < kBones; i += 3)
    text += std::string(i ? "," : "") + "\"b" + std::to_string(i) +
            "\":{\"rotate\":[{\"time\":0,\"angle\":0},{\"time\":1,\"angle\":90},{\"time\":2,\"angle\":0}]}";
  return text + "}}}}";
}

// A thin band along the diagonal of the 200 x 200 box, between the integer points; posed y
// down, it lies from y -200.6 to -0.5.
const char kBand[] = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"b"}],
  "skins":{"default":{"s":{"b":{"type":"boundingbox","vertexCount":4,
  "vertices":[0,0.5, 200,200.5, 200,200.6, 0,0.6]}}}}})";

// Sprite data read from texts, its one page on a texture of the table.
struct BenchSkeleton {
  CSpineSpriteData sprite;
  int32_t texture = -1;
  explicit BenchSkeleton(const std::string& json) {
    sprite.atlas = spAtlas_create(kAtlas, (int32_t)sizeof kAtlas - 1, "", nullptr);
    const std::vector<uint8_t> pixels(8 * 8 * 4, 255);
    texture = TextureTable_CreateFromPixels(8, 8, pixels.data(), (int)pixels.size());
    if (sprite.atlas) sprite.atlas->pages->rendererObject = (void*)(intptr_t)texture;
    sprite.json = spSkeletonJson_create(sprite.atlas);
    sprite.data = spSkeletonJson_readSkeletonData(sprite.json, json.c_str());
  }
  ~BenchSkeleton() {
    sprite.Free();
    TextureTable_Free(texture);
  }
};

void BM_SkeletonPoseAndDraw(benchmark::State& bench) {
  BenchFakeDevice device;
  BenchSkeleton skeleton(SkeletonText());
  if (!skeleton.sprite.data) return bench.SkipWithError(skeleton.sprite.json->error.c_str());
  std::vector<CSpineInstance> records(kInstances);
  for (CSpineInstance& k : records) k.Init(&skeleton.sprite);
  float frame = 0;
  for (auto _ : bench) {
    frame += 1;
    for (int i = 0; i < kInstances; ++i) {
      CSpineInstance& k = records[(size_t)i];
      k.Pose(nullptr, nullptr, frame + (float)i, (float)(i % 10) * 60, (float)(i / 10) * 60, 1, 1, 0);
      k.Draw(&skeleton.sprite, k.skeleton, 0xffffff, 1);
    }
    FlushBatch();
  }
  bench.counters["us_per_instance_frame"] = benchmark::Counter(
      (double)bench.iterations() * kInstances * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (CSpineInstance& k : records) k.Free();
  spBone_setYDown(false);
}
BENCHMARK(BM_SkeletonPoseAndDraw);

// A record over the band skeleton, freed with it.
struct BandRecord {
  BenchSkeleton band{kBand};
  CSpineInstance k;
  BandRecord() { k.Init(&band.sprite); }
  ~BandRecord() {
    k.Free();
    spBone_setYDown(false);
  }
};

void BM_SkeletonEllipseScan(benchmark::State& bench) {
  BandRecord record;
  CSpineInstance& k = record.k;
  int64_t tests = 0;
  for (int x = 0; x <= kSide; ++x)
    for (int y = 0; y <= kSide; ++y) {
      const float ex = (float)(x - 100) / 100, ey = (float)(y - 100) / 100;  // the ellipse's frame
      tests += ex * ex + ey * ey <= 1;
    }
  for (auto _ : bench) benchmark::DoNotOptimize(k.IntersectsEllipse(0, 0, 0, 1, 1, 0, 0, -kSide, kSide, 0));
  bench.counters["polygon_tests_per_call"] = (double)tests;
}
BENCHMARK(BM_SkeletonEllipseScan);

void BM_SkeletonMaskScan(benchmark::State& bench) {
  BandRecord record;
  CSpineInstance& k = record.k;
  CSprite sprite;  // no masks: every pixel of its frame counts
  sprite.width = sprite.height = kSide;
  sprite.frameCount = 1;
  const InstanceBBox box = {0, -kSide, kSide - 1, -1};
  for (auto _ : bench)
    benchmark::DoNotOptimize(k.CollidesWithSpriteMask(&sprite, box, 0, 0, 0, 0, 1, 1, 0, 0, -kSide, 1, 1, 0));
  bench.counters["polygon_tests_per_call"] = (double)kSide * kSide;
}
BENCHMARK(BM_SkeletonMaskScan);

}  // namespace
