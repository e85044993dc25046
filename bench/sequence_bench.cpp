// Sequence lookups: FindKeys and FindKeyframeAt on stores of 10, 1,000 and 100,000 keyframes
// (cost grows as log n); AnimCurveChannel_Evaluate against std::upper_bound and a linear blend
// over the same samples (goal: within 1.5x); CRobinHoodMap find and insert against
// std::unordered_map<int32_t, void*> (goal: find no slower); Track_EvaluateParameters of a track
// with position, scale and colour sub-tracks over 10,000 head positions against the bare row
// look-ups (std::upper_bound and a blend on the same eight rows) (goal: within 2x);
// Layer_UpdateSequences of 100 elements of a sequence of 10 tracks with 3 parameter sub-tracks each at
// a head that moves every frame, with the memory the frames keep, against the same rows looked
// up bare (goal: within 3x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "layer/layer.h"
#include "layer/layer_sequence_update.h"
#include "platform/hash_map.h"
#include "platform/memory.h"
#include "runner/room.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence.h"
#include "sequence/keyframe_store.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_update.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "value/array.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/variable_target.h"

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

// A graphic track whose sub-tracks animate position and scale (two rows each) and the image
// blend (four rows), each from 20 keyframes over a sequence of length 200.
constexpr float kSequenceLength = 200.0f;
constexpr int32_t kHeads = 10000;

template <typename Track, typename Key>
Track* ParameterTrack(uint32_t type, int32_t param, int32_t channels, uint32_t seed) {
  auto* t = static_cast<Track*>(Track_New(type));
  t->subType = param;
  t->interpolation = 1;
  for (int32_t k = 0; k < 20; ++k) {
    auto* map = new KeyChannelMap<Key*>(2);
    for (int32_t c = 0; c < channels; ++c) {
      auto* key = new Key();
      key->channel = c;
      if constexpr (std::is_same_v<Key, CRealTrackKey>)
        key->value = (float)((k * 7 + c * 3 + (int32_t)seed) % 13);
      else
        key->colour = 0x01020304u * (uint32_t)(k + 1) ^ seed;
      map->Insert(c, key);
    }
    t->store->AddKeyframe(false, false, map, (float)(k * 10), 1.0f);
  }
  return t;
}

CSequenceBaseTrack* MakeAnimatedTrack() {
  CSequenceBaseTrack* parent = Track_New(TRACK_TYPE_GRAPHIC);
  Track_InsertSubTrack(parent, ParameterTrack<CSequenceColorTrack, CColorTrackKey>(TRACK_TYPE_COLOUR, TRACK_PARAM_IMAGE_BLEND, 4, 5));
  Track_InsertSubTrack(parent, ParameterTrack<CSequenceRealTrack, CRealTrackKey>(TRACK_TYPE_REAL, TRACK_PARAM_SCALE, 2, 1));
  Track_InsertSubTrack(parent, ParameterTrack<CSequenceRealTrack, CRealTrackKey>(TRACK_TYPE_REAL, TRACK_PARAM_POSITION, 2, 0));
  return parent;
}

void BM_EvaluateParameters(benchmark::State& state) {
  CSequenceBaseTrack* parent = MakeAnimatedTrack();
  auto* node = new TrackEvalNode();
  std::vector<float> heads = Positions(1, kHeads, kSequenceLength);
  for (auto _ : state) {
    for (float head : heads) {
      Track_EvaluateParameters(parent, node, ~0u, head, kSequenceLength);
      benchmark::DoNotOptimize(node->posx);
    }
  }
  state.SetItemsProcessed(state.iterations() * kHeads);
  ObjectTable_FreeAll();
  Sequences_Shutdown();
}
BENCHMARK(BM_EvaluateParameters);

float RowLookUp(const TrackSample* begin, int32_t count, float x) {
  const TrackSample* end = begin + count;
  const TrackSample* hi = std::upper_bound(begin, end, x, [](float v, const TrackSample& s) { return v < s.x; });
  if (hi == begin) return begin->value;
  if (hi == end) return (end - 1)->value;
  const TrackSample* lo = hi - 1;
  return lo->value + (hi->value - lo->value) * ((x - lo->x) / (hi->x - lo->x));
}

// The reference: the same eight rows, built by one evaluation, looked up bare.
void BM_EvaluateRowsBare(benchmark::State& state) {
  CSequenceBaseTrack* parent = MakeAnimatedTrack();
  auto* node = new TrackEvalNode();
  Track_EvaluateParameters(parent, node, ~0u, 0.0f, kSequenceLength);
  struct RowRef {
    const TrackSample* samples;
    int32_t count;
  };
  std::vector<RowRef> rows;
  for (CSequenceBaseTrack* t = parent->firstSubTrack; t; t = t->nextSibling) {
    auto add = [&](auto* track) {
      for (int32_t r = 0; r < track->rowCount; ++r) rows.push_back({track->samples[r], track->sampleCounts[r]});
    };
    if (t->type == TRACK_TYPE_REAL) add(static_cast<CSequenceRealTrack*>(t));
    if (t->type == TRACK_TYPE_COLOUR) add(static_cast<CSequenceColorTrack*>(t));
  }
  std::vector<float> heads = Positions(1, kHeads, kSequenceLength);
  for (auto _ : state) {
    for (float head : heads) {
      float sum = 0.0f;
      for (const RowRef& row : rows) sum += RowLookUp(row.samples, row.count, head);
      benchmark::DoNotOptimize(sum);
    }
  }
  state.SetItemsProcessed(state.iterations() * kHeads);
  state.counters["rows"] = (double)rows.size();
  ObjectTable_FreeAll();
  Sequences_Shutdown();
}
BENCHMARK(BM_EvaluateRowsBare);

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

// --- the per-frame update ---------------------------------------------------------------------

constexpr int32_t kElements = 100;
constexpr int32_t kTracksPerSequence = 10;

// One sequence of ten animated tracks, looping, one frame of head per game frame, played by
// 100 elements of a room of its own.
struct PlayingRoom {
  CRoom room;
  CSequence* sequence = SequenceManager_NewSequence();

  PlayingRoom() {
    sequence->length = kSequenceLength;
    sequence->loopmode = SEQUENCE_LOOP_REPEAT;
    sequence->playbackSpeed = 1.0f;
    sequence->playbackSpeedType = 1;
    for (int32_t t = 0; t < kTracksPerSequence; ++t) Sequence_InsertTrack(sequence, MakeAnimatedTrack());
    CLayer* layer = Layer_Create(&room, 0, "Sequence");
    for (int32_t i = 0; i < kElements; ++i) {
      auto* e = Layer_AllocElement<CLayerSequenceElement>();
      e->sequence = sequence->index;
      Layer_AddElement(&room, layer, e, true);
    }
  }
  ~PlayingRoom() {
    room.Clear();
    ObjectTable_FreeAll();
    Sequences_Shutdown();
  }
};

void BM_SequencesUpdate(benchmark::State& state) {
  PlayingRoom playing;
  Layer_UpdateSequences(&playing.room);  // the first frame makes the nodes
  const MemoryManager::Stats before = MemoryManager::GetStats();
  for (auto _ : state) Layer_UpdateSequences(&playing.room);
  const MemoryManager::Stats after = MemoryManager::GetStats();
  const double frames = (double)state.iterations();
  // The live blocks and bytes of the memory manager's system path: what the frames kept.
  state.counters["kept_blocks_per_frame"] = ((double)after.systemBlocks - (double)before.systemBlocks) / frames;
  state.counters["kept_bytes_per_frame"] = ((double)after.systemBytes - (double)before.systemBytes) / frames;
}
BENCHMARK(BM_SequencesUpdate)->Unit(benchmark::kMicrosecond);

// The reference: the rows of the same tracks, looked up bare at the same heads.
void BM_SequencesUpdateBareLookups(benchmark::State& state) {
  PlayingRoom playing;
  Layer_UpdateSequences(&playing.room);  // builds the rows
  struct RowRef {
    const TrackSample* samples;
    int32_t count;
  };
  std::vector<RowRef> rows;
  for (CSequenceBaseTrack* parent = playing.sequence->tracks; parent; parent = parent->nextSibling)
    for (CSequenceBaseTrack* t = parent->firstSubTrack; t; t = t->nextSibling) {
      auto add = [&](auto* track) {
        for (int32_t r = 0; r < track->rowCount; ++r) rows.push_back({track->samples[r], track->sampleCounts[r]});
      };
      if (t->type == TRACK_TYPE_REAL) add(static_cast<CSequenceRealTrack*>(t));
      if (t->type == TRACK_TYPE_COLOUR) add(static_cast<CSequenceColorTrack*>(t));
    }
  float head = 0.0f;
  for (auto _ : state) {
    head = head + 1.0f >= kSequenceLength ? 0.0f : head + 1.0f;
    float sum = 0.0f;
    for (int32_t e = 0; e < kElements; ++e)
      for (const RowRef& row : rows) sum += RowLookUp(row.samples, row.count, head);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows"] = (double)rows.size();
}
BENCHMARK(BM_SequencesUpdateBareLookups)->Unit(benchmark::kMicrosecond);

}  // namespace

// --- script reads of a sequence's tracks --------------------------------------------------------

// A sequence with n top-level tracks, read through the property path a script takes.
CSequence* SequenceWithTracks(int32_t n) {
  static CSequence* made = nullptr;
  static int32_t madeCount = 0;
  if (made && madeCount == n) return made;
  made = SequenceManager_NewSequence();
  madeCount = n;
  for (int32_t i = 0; i < n; ++i) {
    CSequenceBaseTrack* t = Track_New(TRACK_TYPE_GRAPHIC);
    t->nextSibling = made->tracks;
    if (made->tracks) made->tracks->prevSibling = t;
    made->tracks = t;
    if (!made->lastTrack) made->lastTrack = t;
  }
  return made;
}

int32_t TracksId() { return VariableId_FindOrAdd(nullptr, "tracks"); }
RValue Unset() {
  RValue v;
  RValue_SetUnset(&v);
  return v;
}

// seq.tracks[i] for every i: each read walks the list to i, so a pass is quadratic.
void BM_ScriptTracksIndexed(benchmark::State& state) {
  const int32_t n = (int32_t)state.range(0);
  CSequence* s = SequenceWithTracks(n);
  const int32_t id = TracksId();
  RValue v = Unset();
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) {
      Variable_GetById(s, id, i, &v, false, false);
      benchmark::DoNotOptimize(v.obj);
    }
  }
  RValue_Release(&v);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScriptTracksIndexed)->Arg(1000)->Unit(benchmark::kMicrosecond);

// seq.tracks read once into an array, then indexed: one walk a pass.
void BM_ScriptTracksWhole(benchmark::State& state) {
  const int32_t n = (int32_t)state.range(0);
  CSequence* s = SequenceWithTracks(n);
  const int32_t id = TracksId();
  RValue v = Unset();
  for (auto _ : state) {
    Variable_GetById(s, id, ARRAY_NO_INDEX, &v, false, false);
    for (int32_t i = 0; i < n; ++i) benchmark::DoNotOptimize(v.arr->m_items[i].obj);
    RValue_Release(&v);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScriptTracksWhole)->Arg(1000)->Unit(benchmark::kMicrosecond);
