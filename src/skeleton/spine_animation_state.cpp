// Animation state: tracks of animations played over time, each mixing in from the one it
// replaced, and the listener told of starts, interruptions, ends, completions, disposals and
// user events.
//
// An entry is owned by its track, or while it mixes out by the entry replacing it; once ended
// it is queued for disposal and freed after the listener has seen its dispose.
#include <algorithm>
#include <cmath>

#include "skeleton/spine.h"
#include "skeleton/spine_internal.h"

namespace {

// Track indices at or past this are refused: a track is a slot in a table, not a key.
constexpr int32_t kMaxTracks = 1024;
// A mix interrupted by another keeps mixing under it; entries deeper than this in such a
// chain end at once, their weight being below what the newer mixes leave over.
constexpr int32_t kMaxMixDepth = 8;

void Queue(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event = nullptr) {
  state->queue.push_back({type, entry, event});
}

void Drain(spAnimationState* state) {
  if (state->draining) return;  // the outer drain delivers what a listener call queued
  state->draining = true;
  for (size_t i = 0; i < state->queue.size(); ++i) {
    spQueuedEvent q = state->queue[i];
    if (state->listener) state->listener(state, q.type, q.entry, q.event);
    if (q.type == SP_ANIMATION_DISPOSE) delete q.entry;
  }
  state->queue.clear();
  state->draining = false;
}

void EndEntry(spAnimationState* state, spTrackEntry* entry) {
  Queue(state, SP_ANIMATION_END, entry);
  Queue(state, SP_ANIMATION_DISPOSE, entry);
}

// Ends every entry the entry mixes from, down the chain.
void EndMixingFrom(spAnimationState* state, spTrackEntry* entry) {
  spTrackEntry* from = entry->mixingFrom;
  entry->mixingFrom = nullptr;
  while (from) {
    spTrackEntry* older = from->mixingFrom;
    from->mixingFrom = nullptr;
    EndEntry(state, from);
    from = older;
  }
}

// How far an entry has mixed in from the one it replaced: 0 .. 1.
float MixOf(const spTrackEntry* entry) {
  return entry->mixDuration > 0 ? std::min(1.0f, entry->mixTime / entry->mixDuration) : 1.0f;
}

// Completions crossed in (lastTime, time]: one per loop end, or the end of a single play.
void QueueCompletions(spAnimationState* state, spTrackEntry* entry, float lastTime, float time) {
  float duration = entry->animation->duration;
  if (time <= lastTime) return;
  if (duration <= 0) {
    if (lastTime < 0) Queue(state, SP_ANIMATION_COMPLETE, entry);
    return;
  }
  if (!entry->loop) {
    if (lastTime < duration && time >= duration) Queue(state, SP_ANIMATION_COMPLETE, entry);
    return;
  }
  int64_t before = lastTime < 0 ? 0 : (int64_t)(lastTime / duration);
  int64_t after = (int64_t)(time / duration);
  for (int64_t k = before; k < after; ++k) Queue(state, SP_ANIMATION_COMPLETE, entry);
}

// A rotate timeline's angle at a time, from the setup rotation before its first key.
float RotationAt(const spTimeline* timeline, const spBoneData* bone, float poseTime) {
  float angle = 0;
  Spine_TimelineValues(timeline, poseTime, &angle);
  return bone->rotation + angle;
}

// Rotations mix the short way round: a bone an entry turns goes from its angle in the pose
// that entry mixes out of, and keeps the way round it took at the last apply while the two
// poses move: picking the shortest way afresh each frame would swing the bone back once
// their difference passed half a turn. Angles come from the keys rather than from the posed
// bones so that they run on continuously, never a turn apart from one frame to the next.
// The chain is state->chain, newest first; under holds each bone's rotation beneath the
// track (the setup pose on track 0, the tracks below otherwise).
void MixRotations(spAnimationState* state, spSkeleton* skeleton, bool base) {
  const std::vector<spTrackEntry*>& chain = state->chain;
  const std::vector<float>& under = state->scratchUnder;
  std::vector<float>& r = state->scratchRotations;
  std::vector<uint8_t>& any = state->scratchKeyed;
  std::vector<uint8_t>& now = state->scratchKeyedNow;
  const int32_t boneCount = (int32_t)skeleton->bones.size();
  r = under;
  any.assign(boneCount, 0);
  for (int32_t k = (int32_t)chain.size() - 1; k >= 0; --k) {
    spTrackEntry* e = chain[k];
    const bool deepest = k == (int32_t)chain.size() - 1;
    const float mix = deepest ? 1.0f : MixOf(e);
    if (!deepest && e->mixRotations.size() != (size_t)boneCount) e->mixRotations.assign(boneCount, NAN);
    now.assign(boneCount, 0);
    const float time = Spine_PoseTime(e->animation, e->trackTime, e->loop);
    for (const spTimeline* t : e->animation->timelines) {
      if (t->type != SP_TIMELINE_ROTATE || t->frames.empty() || t->target < 0 || t->target >= boneCount) continue;
      int32_t i = t->target;
      float angle = RotationAt(t, skeleton->bones[i]->data, time);
      now[i] = any[i] = 1;
      if (deepest) {
        r[i] = angle;
        continue;
      }
      float& turn = e->mixRotations[i];
      turn = std::isnan(turn) ? Spine_Wrap180(angle - r[i]) : turn + Spine_Wrap180(angle - r[i] - turn);
      r[i] += turn * mix;
    }
    // on track 0 what an entry does not key fades towards the setup pose as it mixes in
    if (base && !deepest) {
      for (int32_t i = 0; i < boneCount; ++i)
        if (!now[i]) r[i] = under[i] + (r[i] - under[i]) * (1 - mix);
    }
  }
  for (int32_t i = 0; i < boneCount; ++i) {
    spBone* bone = skeleton->bones[i];
    if (any[i] && bone->active) bone->rotation = r[i];
  }
}

}  // namespace

// ---- State data --------------------------------------------------------------------------

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData) {
  if (!skeletonData) return nullptr;
  spAnimationStateData* data = new spAnimationStateData;
  data->skeletonData = skeletonData;
  return data;
}

void spAnimationStateData_dispose(spAnimationStateData* data) { delete data; }

void spAnimationStateData_setMix(spAnimationStateData* data, const spAnimation* from, const spAnimation* to,
                                 float duration) {
  if (!from || !to) return;
  data->mixes[{from, to}] = duration;
}

void spAnimationStateData_setMixByName(spAnimationStateData* data, const char* fromName, const char* toName,
                                       float duration) {
  spAnimationStateData_setMix(data, spSkeletonData_findAnimation(data->skeletonData, fromName),
                              spSkeletonData_findAnimation(data->skeletonData, toName), duration);
}

float spAnimationStateData_getMix(const spAnimationStateData* data, const spAnimation* from, const spAnimation* to) {
  auto it = data->mixes.find({from, to});
  return it == data->mixes.end() ? data->defaultMix : it->second;
}

// ---- State -------------------------------------------------------------------------------

spAnimationState* spAnimationState_create(spAnimationStateData* data) {
  if (!data) return nullptr;
  spAnimationState* state = new spAnimationState;
  state->data = data;
  return state;
}

void spAnimationState_dispose(spAnimationState* state) {
  if (!state) return;
  spAnimationState_clearTracks(state);
  delete state;
}

void spAnimationState_update(spAnimationState* state, float delta) {
  for (spTrackEntry* entry : state->tracks) {
    if (!entry) continue;
    entry->trackTime += delta;
    for (spTrackEntry* e = entry; e->mixingFrom; e = e->mixingFrom) {
      e->mixingFrom->trackTime += delta;
      e->mixTime = std::max(0.0f, e->mixTime + delta);
      if (e->mixTime >= e->mixDuration) {
        EndMixingFrom(state, e);  // and what it mixed from: its mix is over
        break;
      }
    }
  }
  Drain(state);
}

void spAnimationState_apply(spAnimationState* state, spSkeleton* skeleton) {
  std::vector<spEvent*>& events = state->scratchEvents;
  std::vector<spTrackEntry*>& chain = state->chain;
  for (spTrackEntry* entry : state->tracks) {
    if (!entry) continue;
    const bool base = entry->trackIndex == 0;  // track 0 poses from the setup pose
    chain.clear();
    for (spTrackEntry* e = entry; e; e = e->mixingFrom) chain.push_back(e);
    const int32_t deepest = (int32_t)chain.size() - 1;
    if (deepest > 0) {
      std::vector<float>& under = state->scratchUnder;
      under.resize(skeleton->bones.size());
      for (size_t i = 0; i < under.size(); ++i)
        under[i] = base ? skeleton->bones[i]->data->rotation : skeleton->bones[i]->rotation;
      // Track 0: every property the chain keys starts from the setup pose, and each entry adds
      // its offsets from it weighted by what the newer entries leave over (pose = m new +
      // (1 - m) old, level by level). Above: the oldest over the tracks below at full weight,
      // each newer one over it by its mix.
      if (base) {
        for (const spTrackEntry* e : chain)
          spAnimation_apply(e->animation, skeleton, 0, e->trackTime, e->loop, nullptr, 0, SP_MIX_BLEND_SETUP);
      }
      for (int32_t k = deepest; k >= 0; --k) {
        spTrackEntry* e = chain[k];
        float weight = k == deepest ? 1.0f : MixOf(e);
        if (base) {
          for (int32_t newer = k - 1; newer >= 0; --newer) weight *= 1 - MixOf(chain[newer]);
        }
        events.clear();
        bool heard = k == 0 || MixOf(chain[k - 1]) < e->eventThreshold;
        spAnimation_apply(e->animation, skeleton, e->lastAppliedTime, e->trackTime, e->loop, heard ? &events : nullptr,
                          weight, base ? SP_MIX_BLEND_ADD : SP_MIX_BLEND_REPLACE);
        for (spEvent* event : events) Queue(state, SP_ANIMATION_EVENT, e, event);
        // what an entry mixing out crossed below its threshold stays unreported
        if (k > 0) e->lastAppliedTime = e->trackTime;
      }
      MixRotations(state, skeleton, base);
    } else {
      events.clear();
      spAnimation_apply(entry->animation, skeleton, entry->lastAppliedTime, entry->trackTime, entry->loop, &events, 1,
                        base ? SP_MIX_BLEND_FIRST : SP_MIX_BLEND_REPLACE);
      for (spEvent* event : events) Queue(state, SP_ANIMATION_EVENT, entry, event);
    }
    QueueCompletions(state, entry, entry->lastAppliedTime, entry->trackTime);
    entry->lastAppliedTime = entry->trackTime;
  }
  Drain(state);
}

spTrackEntry* spAnimationState_setAnimation(spAnimationState* state, int32_t trackIndex, spAnimation* animation,
                                            bool loop) {
  if (!animation || trackIndex < 0 || trackIndex >= kMaxTracks) return nullptr;
  if ((int32_t)state->tracks.size() <= trackIndex) state->tracks.resize(trackIndex + 1, nullptr);
  spTrackEntry* entry = new spTrackEntry;
  entry->animation = animation;
  entry->trackIndex = trackIndex;
  entry->loop = loop;
  if (spTrackEntry* current = state->tracks[trackIndex]) {
    Queue(state, SP_ANIMATION_INTERRUPT, current);
    entry->mixDuration = spAnimationStateData_getMix(state->data, current->animation, animation);
    if (entry->mixDuration > 0) {
      entry->mixingFrom = current;  // a mix in progress goes on under the new one
      spTrackEntry* e = current;
      for (int32_t depth = 1; e->mixingFrom && depth < kMaxMixDepth; ++depth) e = e->mixingFrom;
      EndMixingFrom(state, e);
    } else {
      EndMixingFrom(state, current);
      EndEntry(state, current);
    }
  }
  state->tracks[trackIndex] = entry;
  Queue(state, SP_ANIMATION_START, entry);
  Drain(state);
  return entry;
}

spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* state, int32_t trackIndex, const char* name,
                                                  bool loop) {
  return spAnimationState_setAnimation(
      state, trackIndex, spSkeletonData_findAnimation(state->data->skeletonData, name), loop);
}

void spAnimationState_clearTrack(spAnimationState* state, int32_t trackIndex) {
  if (trackIndex < 0 || trackIndex >= (int32_t)state->tracks.size()) return;
  spTrackEntry* entry = state->tracks[trackIndex];
  if (!entry) return;
  state->tracks[trackIndex] = nullptr;
  EndMixingFrom(state, entry);
  EndEntry(state, entry);
  Drain(state);
}

void spAnimationState_clearTracks(spAnimationState* state) {
  for (int32_t i = 0; i < (int32_t)state->tracks.size(); ++i) spAnimationState_clearTrack(state, i);
  state->tracks.clear();
}

spTrackEntry* spAnimationState_getCurrent(const spAnimationState* state, int32_t trackIndex) {
  if (trackIndex < 0 || trackIndex >= (int32_t)state->tracks.size()) return nullptr;
  return state->tracks[trackIndex];
}
