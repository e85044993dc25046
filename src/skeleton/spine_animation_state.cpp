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

void EndMixingFrom(spAnimationState* state, spTrackEntry* entry) {
  if (!entry->mixingFrom) return;
  EndEntry(state, entry->mixingFrom);
  entry->mixingFrom = nullptr;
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

// The rotations of the pose mixed out, into the state's scratch: the old animation's angles,
// and where it keys none, the setup angles on track 0 or the pose of the tracks below.
// Taken from the keys rather than from the posed bones so that they run on continuously,
// never a turn apart from one frame to the next.
void OldRotations(spAnimationState* state, const spTrackEntry* from, const spSkeleton* skeleton, bool base) {
  std::vector<float>& old = state->scratchRotations;
  old.resize(skeleton->bones.size());
  for (size_t i = 0; i < old.size(); ++i) {
    const spBone* bone = skeleton->bones[i];
    old[i] = base ? bone->data->rotation : bone->rotation;
  }
  const float time = Spine_PoseTime(from->animation, from->trackTime, from->loop);
  for (const spTimeline* t : from->animation->timelines) {
    if (t->type == SP_TIMELINE_ROTATE && !t->frames.empty() && t->target >= 0 && t->target < (int32_t)old.size())
      old[t->target] = RotationAt(t, skeleton->bones[t->target]->data, time);
  }
}

// A bone the new animation turns goes from its angle in the pose mixed out (the state's
// scratch) the short way round, and keeps the way round it took at the last apply while the
// two poses move: picking the shortest way afresh each frame would swing the bone back once
// their difference passed half a turn.
void MixRotations(spAnimationState* state, spTrackEntry* entry, spSkeleton* skeleton, float mix) {
  const std::vector<float>& old = state->scratchRotations;
  const int32_t boneCount = (int32_t)skeleton->bones.size();
  if (entry->mixRotations.size() != (size_t)boneCount) entry->mixRotations.assign(boneCount, NAN);
  const float time = Spine_PoseTime(entry->animation, entry->trackTime, entry->loop);
  for (const spTimeline* t : entry->animation->timelines) {
    if (t->type != SP_TIMELINE_ROTATE || t->frames.empty() || t->target < 0 || t->target >= boneCount) continue;
    spBone* bone = skeleton->bones[t->target];
    if (!bone->active) continue;
    float difference = RotationAt(t, bone->data, time) - old[t->target];
    float& turn = entry->mixRotations[t->target];
    turn = std::isnan(turn) ? Spine_Wrap180(difference) : turn + Spine_Wrap180(difference - turn);
    bone->rotation = old[t->target] + turn * mix;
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
    if (spTrackEntry* from = entry->mixingFrom) {
      from->trackTime += delta;
      entry->mixTime = std::max(0.0f, entry->mixTime + delta);
      if (entry->mixTime >= entry->mixDuration) EndMixingFrom(state, entry);
    }
  }
  Drain(state);
}

void spAnimationState_apply(spAnimationState* state, spSkeleton* skeleton) {
  std::vector<spEvent*>& events = state->scratchEvents;
  auto report = [&](spTrackEntry* entry) {
    for (spEvent* event : events) Queue(state, SP_ANIMATION_EVENT, entry, event);
    events.clear();
  };
  for (spTrackEntry* entry : state->tracks) {
    if (!entry) continue;
    const bool base = entry->trackIndex == 0;  // track 0 poses from the setup pose
    events.clear();
    if (spTrackEntry* from = entry->mixingFrom) {
      float mix = entry->mixDuration > 0 ? std::min(1.0f, entry->mixTime / entry->mixDuration) : 1.0f;
      std::vector<spEvent*>* fromEvents = mix < from->eventThreshold ? &events : nullptr;
      OldRotations(state, from, skeleton, base);
      if (base) {
        // setup + (from - setup)(1 - mix) + (to - setup) mix: a straight line between the two
        // poses, each property the new animation keys reset first so the sum starts clean
        spAnimation_apply(entry->animation, skeleton, 0, entry->trackTime, entry->loop, nullptr, 0,
                          SP_MIX_BLEND_SETUP);
        spAnimation_apply(from->animation, skeleton, from->lastAppliedTime, from->trackTime, from->loop, fromEvents,
                          1 - mix, SP_MIX_BLEND_FIRST);
        report(from);
        spAnimation_apply(entry->animation, skeleton, entry->lastAppliedTime, entry->trackTime, entry->loop, &events,
                          mix, SP_MIX_BLEND_ADD);
      } else {
        // over the tracks below: the old pose at full weight, the new one over it
        spAnimation_apply(from->animation, skeleton, from->lastAppliedTime, from->trackTime, from->loop, fromEvents,
                          1, SP_MIX_BLEND_REPLACE);
        report(from);
        spAnimation_apply(entry->animation, skeleton, entry->lastAppliedTime, entry->trackTime, entry->loop, &events,
                          mix, SP_MIX_BLEND_REPLACE);
      }
      MixRotations(state, entry, skeleton, mix);
      from->lastAppliedTime = from->trackTime;  // what was crossed below the threshold stays unreported
    } else {
      spAnimation_apply(entry->animation, skeleton, entry->lastAppliedTime, entry->trackTime, entry->loop, &events, 1,
                        base ? SP_MIX_BLEND_FIRST : SP_MIX_BLEND_REPLACE);
    }
    report(entry);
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
    EndMixingFrom(state, current);  // one mix at a time: the older pose is dropped
    entry->mixDuration = spAnimationStateData_getMix(state->data, current->animation, animation);
    if (entry->mixDuration > 0)
      entry->mixingFrom = current;
    else
      EndEntry(state, current);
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
