// Sequences and animation curves. Instances read one thing of a sequence: the keyframes of
// its first track when that track lists sprite frames.
#pragma once

#include <cstdint>

constexpr int32_t SEQUENCE_TRACK_SPRITE_FRAMES = 13;

struct SequenceKeyframe {
  float key;     // playhead position where the frame starts
  float length;  // playhead length of the frame
};

class CSequenceTrack {
 public:
  int32_t type = 0;
  SequenceKeyframe* keyframes = nullptr;  // not owned by instances
  int32_t keyframeCount = 0;
};

class CSequence {
 public:
  CSequenceTrack* tracks = nullptr;
  int32_t trackCount = 0;
};

// The sprite-frames track of a sequence (its first track when of that type), or null.
const CSequenceTrack* Sequence_SpriteFramesTrack(const CSequence* sequence);

void Sequence_FreeAll();  // the sequence manager and every animation curve
