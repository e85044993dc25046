// Sequences and animation curves. So far a sequence holds its entry's header (the embedded
// sequence of a sprite gives the sprite its origin) and, for instances, the keyframes of its
// first track when that track lists sprite frames.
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
  const char* name = nullptr;  // in the game data
  int32_t loopmode = 0;
  float playbackSpeed = 0.0f;
  int32_t playbackSpeedType = 0;
  float length = 0.0f;
  float xorigin = 0.0f;
  float yorigin = 0.0f;
  float volume = 1.0f;
  CSequenceTrack* tracks = nullptr;
  int32_t trackCount = 0;
};

// A new empty sequence; the module frees it in Sequence_FreeAll.
CSequence* Sequence_New();
// Reads the header of the sequence entry at that offset of the game data (its tracks and
// keyframes are not read yet). False, with the load error set, when it lies outside the data.
bool Sequence_Read(CSequence* sequence, uint32_t entry);

// The sprite-frames track of a sequence (its first track when of that type), or null.
const CSequenceTrack* Sequence_SpriteFramesTrack(const CSequence* sequence);
// Frame f of a sprite-frames track: f wrapped into [0, keyframe count) and the playhead
// position that far into keyframe trunc(wrapped). False, with nothing written, when the track
// has no keyframes or f is not finite.
bool SequenceTrack_FramePosition(const CSequenceTrack* track, float frame, float* wrapped, float* position);

// Frees the sequences, forgets the animation-curve table, and resets the sequence objects'
// counters and prototypes (the objects themselves are the collector's).
void Sequence_FreeAll();

class CRoom;
// The room's running sequences hear an event (the asynchronous ones): each calls its script
// method for it. No sequence instance runs yet, so none is called.
void Sequence_CallEventMethods(CRoom* room, int32_t type, int32_t subtype);  // the sequence manager and every animation curve
