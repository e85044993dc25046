// Sequences: timeline assets with a length, a playback speed, a loop mode, an origin, a
// volume, a list of top-level tracks, two stores of event keys (messages and moments) and the
// script functions bound to their event methods. The game data's sequences live in the
// sequence manager's table; a sprite's embedded sequence is in no table and is kept alive
// by its sprite.
//
// Invariants:
// - the track list is linked through the tracks' nextSibling and prevSibling; lastTrack is
//   set only when the first track enters an empty list;
// - both stores belong to this sequence alone; the sequence owns its name and its
//   event-function map, the collector the rest.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "sequence/keyframe_store.h"
#include "sequence/sequence_object.h"

class CSequenceBaseTrack;
class CRoom;

// Event index to function id, filled by the reader, bound by Sequences_Prepare.
using SequenceEventFunctionMap = CRobinHoodMap<int32_t, int32_t, IntKeyTraits>;
constexpr int32_t kSequenceEventFunctionCapacity = 128;

// The event methods a sequence carries as plain members, by event index; the last one has
// no index and is set by scripts only.
enum SequenceEventIndex : int32_t {
  SEQUENCE_EVENT_CREATE = 0,
  SEQUENCE_EVENT_DESTROY = 1,
  SEQUENCE_EVENT_CLEAN_UP = 2,
  SEQUENCE_EVENT_STEP = 3,
  SEQUENCE_EVENT_STEP_BEGIN = 4,
  SEQUENCE_EVENT_STEP_END = 5,
  SEQUENCE_EVENT_ASYNC_SYSTEM = 6,
  SEQUENCE_EVENT_INDEXED_COUNT = 7,
};

class CSequence : public CSequenceBaseClass {
 public:
  // Both stores, the event-function map, the script identity and the eight event members
  // (each the real -1).
  CSequence();
  ~CSequence() override;
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;

  int32_t index = 0;     // slot in the manager's table; 0 for an embedded sequence
  char* name = nullptr;  // owned
  int32_t loopmode = 0;  // SequenceLoopMode
  float playbackSpeed = 30.0f;
  int32_t playbackSpeedType = 0;  // 0 per second, 1 per game frame
  float length = 0.0f;
  float xorigin = 0.0f;
  float yorigin = 0.0f;
  float volume = 1.0f;
  bool createdInIDE = false;
  CKeyFrameStore<CMessageEventKey*>* messageEventKeyframes;
  CKeyFrameStore<CMomentEventKey*>* momentKeyframes;
  CSequenceBaseTrack* tracks = nullptr;
  CSequenceBaseTrack* lastTrack = nullptr;
  int32_t eventFunctionCount = 0;
  SequenceEventFunctionMap* eventFunctions;  // owned
};

// The member that holds the method of an event index, null outside 0 to 6.
const char* Sequence_EventMemberName(int32_t eventIndex);
// Puts the track at the front of the sequence's list with the write barrier.
void Sequence_InsertTrack(CSequence* sequence, CSequenceBaseTrack* track);

// The distinct object indices the sequence's instance tracks key, in the order first met
// (nested sequences, clip masks and sub-tracks included); a new block the caller frees, null
// with a count of 0 when there are none.
int32_t* Sequence_CollectObjects(CSequence* sequence, int32_t* count);

// Binds the event functions of every sequence to its event members and each moment key's
// function name to its "event" member. Always true.
bool Sequences_Prepare();
// The manager's tables, the curve table, the track map, the gathered event keys, the path and
// the counters back to empty.
void Sequences_Shutdown();

// The sprite-frames track of a sequence (its first track when of that type), or null.
CSequenceBaseTrack* Sequence_SpriteFramesTrack(const CSequence* sequence);
// Frame f of a sprite-frames track: f wrapped into [0, keyframe count) and the playhead
// position that far into keyframe trunc(wrapped). False, with nothing written, when the track
// has no keyframes or f is not finite.
bool SequenceTrack_FramePosition(CSequenceBaseTrack* track, float frame, float* wrapped, float* position);

