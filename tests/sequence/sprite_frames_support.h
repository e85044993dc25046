// A sequence whose one track lists a sprite's frames at the given keyframes, for sprites whose
// frames a sequence drives. It points at the keyframes, which the caller keeps.
#pragma once

#include <cstdint>

#include "sequence/sequence.h"

struct SpriteFramesSequence {
  CSequenceTrack track;
  CSequence sequence;

  SpriteFramesSequence(SequenceKeyframe* keys, int32_t count) {
    track.type = SEQUENCE_TRACK_SPRITE_FRAMES;
    track.keyframes = keys;
    track.keyframeCount = count;
    sequence.tracks = &track;
    sequence.trackCount = 1;
  }
  SpriteFramesSequence(const SpriteFramesSequence&) = delete;
  SpriteFramesSequence& operator=(const SpriteFramesSequence&) = delete;
};
