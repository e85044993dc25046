// Sequence instances: one playing copy of a sequence (head, direction, speed, volume, pause
// state), the tree of evaluation nodes its tracks fill, and the bindings that tie its audio
// keys to voices and emitters and its instance keys to live game instances. Also the one
// path stack (SequencePath) that names a key by the objects walked from the top sequence down
// to it; a copy of the stack is the key of a binding.
//
// Invariants:
// - an instance is in the manager's table (and a global root) from SequenceInstance_New to
//   SequenceManager_FreeInstance; its sequence is named by index and looked up on every use;
// - a binding path is pushed and popped in the same order every frame, so the same key
//   finds the same binding;
// - a sequence already on the path counts as absent below it, and at most kSequenceNestLimit
//   sequences are on the path at once: a sequence that contains itself is walked once.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "sequence/sequence_object.h"

class CInstanceTrackKey;
class CRoom;
class CSequence;
class CSequenceBaseTrack;
class TrackEvalNode;

struct AudioBinding {
  int32_t voice = -1;     // -1 when no voice plays
  int32_t direction = 1;  // the head direction when the voice was started
  int32_t emitter = -1;
};

struct InstanceBinding {
  CInstanceTrackKey* key = nullptr;
  int32_t objectOverride = -1;
  int32_t instanceId = -1;
  bool owned = false;  // made by the binding; destroyed when released or replaced
};

constexpr int32_t kBindingMapCapacity = 8;
constexpr int32_t kSequenceNestLimit = 32;

class CSequenceInstance : public CSequenceBaseClass {
 public:
  CSequenceInstance();
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;
  // Run on the main thread before the object is freed, whichever way: stops the voices and
  // frees the emitters first.
  void DetachWeakRefs() override;

  int32_t index = -1;
  TrackEvalNode* activeTracks = nullptr;
  int32_t sequence = -1;
  float headPosition = 0.0f;
  float prevHeadPosition = 0.0f;
  float headDirection = 1.0f;
  float speedScale = 1.0f;
  float volume = 1.0f;
  bool paused = false;
  bool finished = false;
  bool started = false;
  bool wrapped = false;  // the head wrapped or bounced in this frame's step
  int32_t elementID = -1;
  ArrayKeyMap<AudioBinding> audioBindings{kBindingMapCapacity};
  ArrayKeyMap<InstanceBinding> instanceBindings{kBindingMapCapacity};
};

// What sequence instances ask of the layer module above them: the sequence elements of a room
// that play them. The layer module installs it before main; without it no element plays any.
struct SequenceElementLink {
  // The instance index of the room's sequence element `elementId`; false when the room has no
  // sequence element of that id.
  bool (*instanceOf)(CRoom* room, int32_t elementId, int32_t* instanceIndex) = [](CRoom*, int32_t, int32_t*) {
    return false;
  };
  // The id of the room's first sequence element, in layer and element order, that plays
  // instance `instanceIndex`; -1 when none does.
  int32_t (*findPlaying)(CRoom* room, int32_t instanceIndex) = [](CRoom*, int32_t) { return -1; };
};
void SequenceInstance_SetElementLink(const SequenceElementLink& link);
const SequenceElementLink& SequenceInstance_ElementLink();

// --- the path ------------------------------------------------------------------------------

void SequencePath_Push(const void* object);
void SequencePath_Pop();
const int64_t* SequencePath_Elements();
int32_t SequencePath_Count();
// Pushes the sequence unless it is on the path already or the nesting limit is reached.
bool SequencePath_EnterSequence(const CSequence* sequence);
// Empties the path (after an error left it unbalanced, and between tests), keeping its room.
void SequencePath_Reset();

// --- bindings ------------------------------------------------------------------------------

// Object filter -3 matches every key; a replacement below kFirstInstanceId is an object
// index, else an instance id. Layer id -1 creates at depth 0.
constexpr int32_t kOverrideEveryObject = -3;
void SequenceInstance_BindInstances(CSequenceInstance* instance, CSequenceBaseTrack* first, int32_t objectFilter,
                                    int32_t replacement, int32_t layerId);
void SequenceInstance_BindAudio(CSequenceInstance* instance, CSequenceBaseTrack* first);
void SequenceInstance_Pause(CSequenceInstance* instance);
void SequenceInstance_Resume(CSequenceInstance* instance);
// Attach: the bound live instances are in a sequence owned by instance; detach: owned by none.
void SequenceInstance_MarkInstances(CSequenceInstance* instance, bool attach);
void SequenceInstance_ReleaseInstances(CSequenceInstance* instance);
void SequenceInstance_ReleaseAudio(CSequenceInstance* instance);
void SequenceInstance_FreeAudio(CSequenceInstance* instance);
