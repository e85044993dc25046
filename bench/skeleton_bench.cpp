// The skeleton runtime's per-frame work: a skeleton of 50 bones (a binary tree) and 30 slots
// with 3 looping animations on 3 tracks (Bezier-curved rotations, translations and scales),
// updated by 1/60 s, applied and posed into world transforms once per iteration; then the
// same with track 0 always mixing.
// Counter: "us_per_skeleton_frame".
#include <benchmark/benchmark.h>

#include <string>

#include "bench_skeleton.h"
#include "skeleton/spine.h"

namespace {

constexpr int kBones = 50;
constexpr int kSlots = 30;
constexpr int kTracks = 3;
constexpr float kFrame = 1.0f / 60;

std::string Keys(const char* field, int bone, int track) {
  std::string keys = "[";
  for (int k = 0; k <= 4; ++k) {
    float value = (float)((bone * 7 + k * 13 + track * 5) % 40) - 20;
    keys += (k ? "," : "") + std::string("{\"time\":") + std::to_string(k * 0.25f + track * 0.1f) + ",";
    if (std::string(field) == "rotate")
      keys += "\"angle\":" + std::to_string(value);
    else if (std::string(field) == "scale")
      keys += "\"x\":" + std::to_string(1 + value / 100) + ",\"y\":1";
    else
      keys += "\"x\":" + std::to_string(value) + ",\"y\":" + std::to_string(-value);
    keys += ",\"curve\":[0.25,0,0.75,1]}";
  }
  return keys + "]";
}

std::string SkeletonText() {
  std::string text = "{\"skeleton\":{\"spine\":\"3.8.99\"}," + BenchBonesAndSlots(kBones, kSlots, nullptr);
  text += ",\"animations\":{";
  const char* fields[] = {"rotate", "translate", "scale"};
  for (int track = 0; track < kTracks; ++track) {
    text += std::string(track ? "," : "") + "\"a" + std::to_string(track) + "\":{\"bones\":{";
    for (int bone = track, n = 0; bone < kBones; bone += 2, ++n) {
      text += std::string(n ? "," : "") + "\"b" + std::to_string(bone) + "\":{\"" + fields[track] +
              "\":" + Keys(fields[track], bone, track) + "}";
    }
    text += "}}";
  }
  return text + "}}";
}

// mixing: track 0 switches animation every this many frames, each switch mixing over as long
constexpr int kSwitchFrames = 12;

void SkeletonFrames(benchmark::State& bench, bool mixing) {
  spSkeletonJson* json = spSkeletonJson_create(nullptr);
  spSkeletonData* data = spSkeletonJson_readSkeletonData(json, SkeletonText().c_str());
  if (!data) {
    bench.SkipWithError(json->error.c_str());
    spSkeletonJson_dispose(json);
    return;
  }
  spSkeleton* skeleton = spSkeleton_create(data);
  spAnimationStateData* stateData = spAnimationStateData_create(data);
  stateData->defaultMix = mixing ? kSwitchFrames * kFrame : 0;
  spAnimationState* state = spAnimationState_create(stateData);
  for (int track = 0; track < kTracks; ++track)
    spAnimationState_setAnimation(state, track, data->animations[track], true);
  int frame = 0;
  for (auto _ : bench) {
    if (mixing && ++frame % kSwitchFrames == 0)
      spAnimationState_setAnimation(state, 0, data->animations[(frame / kSwitchFrames) % kTracks], true);
    spAnimationState_update(state, kFrame);
    spAnimationState_apply(state, skeleton);
    spSkeleton_updateWorldTransform(skeleton);
    benchmark::DoNotOptimize(skeleton->bones.back()->worldX);
  }
  bench.counters["us_per_skeleton_frame"] =
      benchmark::Counter((double)bench.iterations() * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  spAnimationState_dispose(state);
  spAnimationStateData_dispose(stateData);
  spSkeleton_dispose(skeleton);
  spSkeletonData_dispose(data);
  spSkeletonJson_dispose(json);
}

void BM_SkeletonApplyAndPose(benchmark::State& bench) { SkeletonFrames(bench, false); }
BENCHMARK(BM_SkeletonApplyAndPose);

// The same with track 0 always mixing from one animation into the next.
void BM_SkeletonApplyAndPoseMixing(benchmark::State& bench) { SkeletonFrames(bench, true); }
BENCHMARK(BM_SkeletonApplyAndPoseMixing);

}  // namespace
