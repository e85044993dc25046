// A sequence whose one track lists a sprite's frames at the given keyframes (image i on
// keyframe i), for sprites whose frames a sequence drives. A global root while the object
// lives; the sequence module is reset when it goes.
#pragma once

#include <cstdint>

#include "sequence/sequence.h"
#include "sequence/track.h"
#include "value/object_container.h"

struct SequenceKeyframe {
  float key;     // playhead position where the frame starts
  float length;  // playhead length of the frame
};

struct SpriteFramesSequence {
  CSequence* sequence;

  SpriteFramesSequence(const SequenceKeyframe* keys, int32_t count) : sequence(new CSequence()) {
    GlobalRoots_Add(sequence);
    auto* track = new CSequenceSpriteFramesTrack();
    for (int32_t i = 0; i < count; ++i) {
      auto* map = new KeyChannelMap<CSpriteFramesTrackKey*>(kKeyChannelMapCapacity);
      auto* key = new CSpriteFramesTrackKey();
      key->channel = 0;
      key->imageIndex = i;
      map->Insert(0, key);
      track->store->AddKeyframe(false, false, map, keys[i].key, keys[i].length);
    }
    Sequence_InsertTrack(sequence, track);
  }
  // The fixtures free every object at their end: the module forgets its prototypes with them.
  ~SpriteFramesSequence() {
    GlobalRoots_Remove(sequence);
    Sequences_Shutdown();
  }
  SpriteFramesSequence(const SpriteFramesSequence&) = delete;
  SpriteFramesSequence& operator=(const SpriteFramesSequence&) = delete;
};
