// Track evaluation: sprite frames.
#include "sequence/track_eval.h"

#include "sequence/track.h"

namespace {

using FramesKeyframe = Keyframe<CSpriteFramesTrackKey*>;

// The first key in the slot order of the keyframe's channel map, or null.
CSpriteFramesTrackKey* FirstKey(const FramesKeyframe* k) {
  if (!k || !k->channels) return nullptr;
  const auto* e = k->channels->Elements();
  for (int32_t i = 0; i < k->channels->Capacity(); ++i)
    if (e[i].hash > 0 && e[i].value) return e[i].value;
  return nullptr;
}

}  // namespace

float SpriteFramesTrack_EvalFrame(CSequenceBaseTrack* track, float position) {
  if (!track || track->type != TRACK_TYPE_SPRITE_FRAMES) return -1.0f;
  // A link to a track of another kind cannot lend its keys.
  CSequenceBaseTrack* end = Track_ResolveChain(track);
  if (end->type != TRACK_TYPE_SPRITE_FRAMES) end = track;
  auto* store = static_cast<CSequenceSpriteFramesTrack*>(end)->store;
  FramesKeyframe* found = nullptr;
  FramesKeyframe* next = nullptr;
  store->FindKeyframeAt(position, &found, &next);
  const CSpriteFramesTrackKey* first = FirstKey(found);
  const CSpriteFramesTrackKey* second = first ? FirstKey(next) : nullptr;
  if (!first) return -1.0f;
  const float a = (float)first->imageIndex;
  if (second) {
    const float b = (float)second->imageIndex;
    return a + (b - a) * ((position - found->frame) / (next->frame - found->frame));
  }
  float spanEnd = found->frame + found->length;
  if (spanEnd == found->frame) spanEnd += 1.0f;  // a keyframe of no length still spans a frame
  return a + (position - found->frame) / (spanEnd - found->frame);
}
