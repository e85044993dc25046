// Sequence events: the message keys a play head crosses become broadcast events (other 76)
// with a map in event_data, moment keys call their "event" method with the sequence instance
// as self, and a sequence's event methods run at their points of the frame.
//
// Invariants:
// - keys are gathered during the track walk and dispatched after it, never inside it;
// - a dispatch reads the list's count again after each entry, so entries added by a handler
//   are dispatched too; event_data is -1 outside a broadcast.
#pragma once

#include <cstdint>

class CRoom;
class CSequence;
class CSequenceInstance;
class CMessageEventKey;
class CMomentEventKey;
template <typename T>
class Keyframe;

constexpr int32_t kEventBroadcastMessage = 76;  // other-event subtype of a broadcast

struct MessageEntry {
  Keyframe<CMessageEventKey*>* keyframe;
  int32_t id;
};
struct MomentEntry {
  Keyframe<CMomentEventKey*>* keyframe;
  CSequenceInstance* owner;
};

void SequenceEvents_AddMessage(Keyframe<CMessageEventKey*>* keyframe, int32_t elementId);
void SequenceEvents_AddMoment(Keyframe<CMomentEventKey*>* keyframe, CSequenceInstance* owner);
void SequenceEvents_AddSprite(Keyframe<CMessageEventKey*>* keyframe, int32_t id);
void SequenceEvents_ClearMessages();
void SequenceEvents_ClearMoments();
void SequenceEvents_ClearSprite();
int32_t SequenceEvents_MessageCount();
int32_t SequenceEvents_SpriteCount();
const MessageEntry* SequenceEvents_Messages();

void SequenceInstance_GatherMessages(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps);
void SequenceInstance_GatherMoments(CSequenceInstance* instance, CSequence* sequence, double fps);
void Sequence_GatherEventKeys(CSequence* sequence, int32_t id, double fps, float speedScale, float direction,
                              float prevHead, float head);

void SequenceEvents_DispatchMessages();
void SequenceEvents_DispatchMoments();
void SequenceEvents_DispatchSprite();

// The method name of an event (type, subtype) for the room-wide routine or for one instance;
// null when that routine calls nothing for it.
const char* Sequence_RoomEventMethod(int32_t type, int32_t subtype);
const char* Sequence_InstanceEventMethod(int32_t type, int32_t subtype);
// The event method of every running (neither paused nor finished) sequence element of the room.
void Sequence_CallEventMethods(CRoom* room, int32_t type, int32_t subtype);
void SequenceInstance_CallEventMethod(CSequenceInstance* instance, int32_t type, int32_t subtype);
