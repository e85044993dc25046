// Sequence events: the three lists of crossed keys, their gathering and dispatch, and the
// sequences' event methods.
#include "sequence/sequence_events.h"

#include <vector>

#include "ds/ds_map.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "runner/event.h"
#include "runner/event_passes.h"
#include "runner/room.h"
#include "runner/run.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/track.h"
#include "value/object.h"
#include "value/script_ref.h"

namespace {

// Keeps three lists of keyframes crossed by play heads and turns them into calls on sequences and
// game instances. The gather functions work out how fast the head moves in one frame, ask the key
// store which keyframes that step crossed, and append them to the list for their kind. The
// dispatch functions later walk a list: message and sprite keys become broadcast events carrying a
// map, while moment keys call a method with the playing instance as self. Dispatching leaves a
// list filled, so a caller has to clear it before the next gathering or the same keys run again.
struct EventLists {
  std::vector<MessageEntry> messages;
  std::vector<MomentEntry> moments;
  std::vector<MessageEntry> sprites;
};
EventLists s_Events;

const char* const kSequenceEventType = "sequence event";
const char* const kSpriteEventType = "sprite event";

// The crossed keyframes of store, in the order the head crossed them, to add(keyframe).
template <typename Key, typename Add>
void Gather(CKeyFrameStore<Key*>* store, const CSequence* q, float speedScale, bool wrapped, float prevHead, float head,
            float direction, double fps, Add add) {
  if (!store || store->GetKeyframeCount() <= 0) return;
  // The rate is in sequence frames per game frame. With type 0 the speed is per second, so 30 at
  // 60 fps gives 0.5; a speedScale of -2 makes that -1, which is then turned into rate 1 with the
  // direction flipped.
  float rate = q->playbackSpeed;
  if (q->playbackSpeedType == 0) rate = (float)((double)rate / fps);
  // A scale of 0 is skipped rather than multiplied in, because the reciprocal of the rate is taken
  // below.
  if (speedScale != 0.0f) rate *= speedScale;
  if (rate < 0.0f) {
    direction = -direction;
    rate = -rate;
  }
  // FindKeys fills up to two index ranges, and a first of -1 marks a range as unused.
  int32_t first[2] = {-1, -1}, last[2] = {-1, -1};
  if (!store->FindKeys(q->loopmode, first, last, true, wrapped, 1.0f / rate, q->length, prevHead, head, direction)) return;
  for (int32_t r = 0; r < 2; ++r) {
    if (first[r] == -1) continue;
    // A range may run downwards: first 5 and last 3 adds keyframes 5, 4 and 3. Both ends are
    // included, which is why the loop stops after handling last instead of testing it in its
    // header.
    const int32_t step = first[r] <= last[r] ? 1 : -1;
    for (int32_t i = first[r];; i += step) {
      // An index outside the store is stepped over but still counts towards reaching last, so the
      // loop ends even when last is -1.
      if (i >= 0 && i < store->keyframeCount) add(store->keyframes[i]);
      if (i == last[r]) break;
    }
  }
}

// Calls holder's member name, when it holds a method, with self as its self.
void CallMethodMember(KXObjectBase* holder, const char* name, KXObjectBase* self) {
  RValue* cell = KXObjectBase_FindProperty(holder, name);
  if (!cell || RValue_Kind(cell) != VALUE_OBJECT || !cell->obj || cell->obj->m_objectKind != OBJECT_KIND_SCRIPTREF) return;
  RValue callee = *cell;
  // A method carries its own bound self; resetting it to the number 0 lets the self passed to the
  // call take effect. The write goes to the method object that the member refers to, not just to
  // the local copy, so it outlasts this call.
  RValue_SetReal(&static_cast<CScriptRef*>(callee.obj)->m_boundThis, 0.0);
  KXObjectBase_CallMethod(&callee, self);
}

// Sends one broadcast per text, so a key with two texts raises two events, each with its own map.
// For each, the room's sequences get their event method first and the listed game instances
// follow.
void Broadcast(const std::vector<MessageEntry>& list, const char* eventType) {
  for (size_t n = 0; n < list.size(); ++n) {
    // The entry is copied because a handler may append to the list, and that can move the vector's
    // storage.
    const MessageEntry entry = list[n];
    CMessageEventKey* key = Keyframe_FirstKey(entry.keyframe);
    if (!key || key->eventCount <= 0) continue;
    for (int32_t m = 0; m < key->eventCount; ++m) {
      // A missing text is sent as an empty string, so handlers find all three map keys each time.
      const DsMapPair pairs[] = {{"event_type", 0, eventType},
                                 {"element_id", (double)entry.id, nullptr},
                                 {"message", 0, key->events[m] ? key->events[m] : ""}};
      g_CurrentEvent.data = DsMap_CreateFromPairs((int32_t)(sizeof pairs / sizeof pairs[0]), pairs);
      Sequence_CallEventMethods(g_RunRoom, EVENT_OTHER, kEventBroadcastMessage);
      const uint64_t stamp = Run_NewPass();
      ForEachListed(EVENT_OTHER, kEventBroadcastMessage, stamp,
                    [](CInstance* i) { Instance_PerformEventSafe(i, i, EVENT_OTHER, kEventBroadcastMessage); });
      // The map lives for one message only; a handler that wants its contents later has to copy
      // them.
      if (g_CurrentEvent.data >= 0) DsMap_Destroy(g_CurrentEvent.data);
      g_CurrentEvent.data = -1;
      if (key->eventCount <= m) break;  // a handler replaced the texts
    }
  }
}

CSequenceInstance* InstanceOf(CRoom* room, int32_t elementId) {
  int32_t index;
  // The index is set only when the link returns true, so the look-up has to stay behind that test.
  return SequenceInstance_ElementLink().instanceOf(room, elementId, &index) ? SequenceManager_GetInstance(index) : nullptr;
}

}  // namespace

// --- lists ---------------------------------------------------------------------------------------

void SequenceEvents_AddMessage(Keyframe<CMessageEventKey*>* keyframe, int32_t elementId) {
  // Only the pointer is stored, so the keyframe has to outlive the entry; clearing the list frees
  // no keyframe.
  s_Events.messages.push_back({keyframe, elementId});
}
void SequenceEvents_AddMoment(Keyframe<CMomentEventKey*>* keyframe, CSequenceInstance* owner) {
  s_Events.moments.push_back({keyframe, owner});
}
void SequenceEvents_AddSprite(Keyframe<CMessageEventKey*>* keyframe, int32_t id) { s_Events.sprites.push_back({keyframe, id}); }
void SequenceEvents_ClearMessages() { s_Events.messages.clear(); }
void SequenceEvents_ClearMoments() { s_Events.moments.clear(); }
void SequenceEvents_ClearSprite() { s_Events.sprites.clear(); }
int32_t SequenceEvents_MessageCount() { return (int32_t)s_Events.messages.size(); }
int32_t SequenceEvents_SpriteCount() { return (int32_t)s_Events.sprites.size(); }
// The pointer holds until the next message is added or the list is cleared; use it together with
// SequenceEvents_MessageCount.
const MessageEntry* SequenceEvents_Messages() { return s_Events.messages.data(); }

// --- gathering -----------------------------------------------------------------------------------

void SequenceInstance_GatherMessages(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps) {
  if (!instance || !sequence) return;
  Gather(sequence->messageEventKeyframes, sequence, instance->speedScale, instance->wrapped, instance->prevHeadPosition,
         instance->headPosition, instance->headDirection, fps,
         [&](Keyframe<CMessageEventKey*>* k) { SequenceEvents_AddMessage(k, elementId); });
}

void SequenceInstance_GatherMoments(CSequenceInstance* instance, CSequence* sequence, double fps) {
  if (!instance || !sequence) return;
  Gather(sequence->momentKeyframes, sequence, instance->speedScale, instance->wrapped, instance->prevHeadPosition,
         instance->headPosition, instance->headDirection, fps,
         [&](Keyframe<CMomentEventKey*>* k) { SequenceEvents_AddMoment(k, instance); });
}

void Sequence_GatherEventKeys(CSequence* sequence, int32_t id, double fps, float speedScale, float direction,
                              float prevHead, float head) {
  if (!sequence) return;
  // A sprite played at speed 0 crosses nothing (the step's reciprocal would be infinite).
  if (sequence->playbackSpeed == 0.0f) return;
  // A sprite has no sequence instance, so the caller supplies the head positions and wrapped is
  // passed as false. The id given here ends up as element_id in the event map.
  Gather(sequence->messageEventKeyframes, sequence, speedScale, false, prevHead, head, direction, fps,
         [&](Keyframe<CMessageEventKey*>* k) { SequenceEvents_AddSprite(k, id); });
}

// --- dispatch ------------------------------------------------------------------------------------

void SequenceEvents_DispatchMessages() { Broadcast(s_Events.messages, kSequenceEventType); }
void SequenceEvents_DispatchSprite() { Broadcast(s_Events.sprites, kSpriteEventType); }

// Looks up the member "event" on the keyframe's first key and calls it with the owning sequence
// instance as self. Entries without a keyframe, owner or key are skipped.
void SequenceEvents_DispatchMoments() {
  for (size_t n = 0; n < s_Events.moments.size(); ++n) {
    const MomentEntry entry = s_Events.moments[n];
    if (!entry.keyframe || !entry.owner) continue;
    if (CMomentEventKey* key = Keyframe_FirstKey(entry.keyframe)) CallMethodMember(key, "event", entry.owner);
  }
}

// --- event methods -------------------------------------------------------------------------------

const char* Sequence_RoomEventMethod(int32_t type, int32_t subtype) {
  // Step events are shared with the per-instance table, whereas create, destroy and clean-up yield
  // null here and can be run only through SequenceInstance_CallEventMethod.
  if (type == EVENT_STEP) return Sequence_InstanceEventMethod(type, subtype);
  if (type == EVENT_OTHER && subtype == EVENT_OTHER_ASYNC_SYSTEM) return Sequence_EventMemberName(SEQUENCE_EVENT_ASYNC_SYSTEM);
  if (type == EVENT_OTHER && subtype == kEventBroadcastMessage) return "event_broadcast_message";
  return nullptr;
}

const char* Sequence_InstanceEventMethod(int32_t type, int32_t subtype) {
  switch (type) {
    case EVENT_CREATE: return Sequence_EventMemberName(SEQUENCE_EVENT_CREATE);
    case EVENT_DESTROY: return Sequence_EventMemberName(SEQUENCE_EVENT_DESTROY);
    case EVENT_CLEANUP: return Sequence_EventMemberName(SEQUENCE_EVENT_CLEAN_UP);
    case EVENT_STEP:
      if (subtype == EVENT_STEP_NORMAL) return Sequence_EventMemberName(SEQUENCE_EVENT_STEP);
      if (subtype == EVENT_STEP_BEGIN) return Sequence_EventMemberName(SEQUENCE_EVENT_STEP_BEGIN);
      if (subtype == EVENT_STEP_END) return Sequence_EventMemberName(SEQUENCE_EVENT_STEP_END);
      return nullptr;
    default: return nullptr;
  }
}

void Sequence_CallEventMethods(CRoom* room, int32_t type, int32_t subtype) {
  const char* name = Sequence_RoomEventMethod(type, subtype);
  if (!room || !name) return;
  // The element count and ids are read anew on each turn, because a called method may change the
  // room's elements.
  for (int32_t i = 0; i < room->sequenceElementCount; ++i) {
    CSequenceInstance* instance = InstanceOf(room, room->sequenceElementIds[i]);
    if (!instance || instance->paused || instance->finished) continue;
    if (CSequence* sequence = SequenceManager_GetSequence(instance->sequence)) CallMethodMember(sequence, name, instance);
  }
}

// Unlike the room-wide routine, this calls the method even when the instance is paused or
// finished.
void SequenceInstance_CallEventMethod(CSequenceInstance* instance, int32_t type, int32_t subtype) {
  const char* name = Sequence_InstanceEventMethod(type, subtype);
  if (!instance || !name) return;
  if (CSequence* sequence = SequenceManager_GetSequence(instance->sequence)) CallMethodMember(sequence, name, instance);
}
