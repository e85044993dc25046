// Sequences: construction and marking, the track list, the objects a sequence creates,
// preparation after loading, shutdown, and the sprite-frames look-ups of embedded sequences.
#include "sequence/sequence.h"
#include "sequence/sequence_script.h"

#include <cmath>
#include <vector>

#include "instance/instance.h"
#include "lang/method.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/support.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_update.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "value/builtin_table.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/plain_object.h"

namespace {

// Builds sequence objects, binds their events and moments to script functions after loading, and
// steps instances whose sprite is driven by an embedded sequence. Sequences_Prepare has to run
// once functions can be looked up, since its two binders turn ids and names into methods. In a
// step, LookAnimationStep converts both ways between image index and play head:
// SequenceTrack_FramePosition gives the head for an image, SpriteFramesTrack_EvalFrame the image
// for a head.
const char* const kTag = "Files/Sequence/Sequence";
constexpr uint32_t kMemberFlags = RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;
// Stored in each event member at construction, so the member exists and reads as -1 until a method
// is bound.
constexpr double kNoEventMethod = -1.0;

// The order matters, because a name's position is the event index Sequence_EventMemberName looks
// up. The assertion below catches a wrong count but not two swapped names.
const char* const kEventMembers[] = {"event_create",     "event_destroy",   "event_clean_up",
                                     "event_step",       "event_step_begin", "event_step_end",
                                     "event_async_system"};
static_assert(sizeof kEventMembers / sizeof *kEventMembers == SEQUENCE_EVENT_INDEXED_COUNT);
const char* const kBroadcastMember = "event_broadcast_message";

// Visits every channel entry of every keyframe of the track's own store.
template <typename Key, typename Visit>
void EachKey(CSequenceBaseTrack* track, Visit visit) {
  // The cast is unchecked: Key must be the key class of the track's type, which the switch in Walk
  // ensures by calling this from the matching case.
  auto* store = static_cast<CKeyFrameStore<Key*>*>(track->GetKeyStore());
  for (int32_t i = 0; store && i < store->keyframeCount; ++i) {
    const Keyframe<Key*>* k = store->keyframes[i];
    if (!k || !k->channels) continue;
    const auto* e = k->channels->Elements();
    for (int32_t s = 0; s < k->channels->Capacity(); ++s)
      if (e[s].hash > 0 && e[s].value) visit(e[s].value);
  }
}

// Gathers the distinct object indices a sequence refers to, in the order first met: 4, 7, 4 gives
// 4, 7. Enter records a sequence before walking its tracks, so a cycle of nested sequences ends.
struct ObjectCollector {
  std::vector<int32_t> objects;
  std::vector<const CSequence*> entered;  // a sequence that nests itself is walked once

  void Walk(CSequenceBaseTrack* first) {
    for (CSequenceBaseTrack* t = first; t; t = t->nextSibling) {
      switch (t->type) {
        case TRACK_TYPE_SEQUENCE:
          EachKey<CSequenceTrackKey>(t, [&](const CSequenceTrackKey* key) {
            if (CSequence* nested = SequenceManager_GetSequence(key->sequence)) Enter(nested);
          });
          break;
        case TRACK_TYPE_CLIPMASK: {
          auto* clip = static_cast<CSequenceClipMaskTrack*>(t);
          // The mask and the subject hang from fields of their own, so each is walked here besides
          // the sub-tracks.
          if (clip->mask) Walk(clip->mask);
          if (clip->subject) Walk(clip->subject);
          break;
        }
        case TRACK_TYPE_INSTANCE:
          EachKey<CInstanceTrackKey>(t, [&](const CInstanceTrackKey* key) {
            if (key->objectIndex == -1) return;
            for (int32_t o : objects)
              if (o == key->objectIndex) return;
            objects.push_back(key->objectIndex);
          });
          break;
        default: break;
      }
      if (t->firstSubTrack) Walk(t->firstSubTrack);
    }
  }
  void Enter(const CSequence* sequence) {
    for (const CSequence* s : entered)
      if (s == sequence) return;
    entered.push_back(sequence);
    Walk(sequence->tracks);
  }
};

// Puts the method of each function id in place of the event's -1. Entries whose index has no
// member name are skipped, and an id that yields no method leaves the member as it was.
void BindEventFunctions(CSequence* sequence) {
  const auto* e = sequence->eventFunctions->Elements();
  for (int32_t i = 0; i < sequence->eventFunctions->Capacity(); ++i) {
    if (e[i].hash <= 0) continue;
    const char* member = Sequence_EventMemberName(e[i].key);
    if (!member) continue;
    if (KXObjectBase* method = Method_ForFunction(e[i].value)) KXObjectBase_AddObject(sequence, member, method, kMemberFlags);
  }
}

void BindMoments(CSequence* sequence) {
  CKeyFrameStore<CMomentEventKey*>* store = sequence->momentKeyframes;
  for (int32_t i = 0; i < store->keyframeCount; ++i) {
    CMomentEventKey* key = Keyframe_FirstKey(store->keyframes[i]);
    if (!key || !key->eventName) continue;
    int32_t function;
    if (FunctionId_FromName(key->eventName, &function)) {
      // The member is set to -1 before the method is looked up, so a function without a method
      // leaves a plain number. A name that matches no function leaves the member untouched.
      RValue_SetReal(KXObjectBase_FindOrAddProperty(key, "event"), kNoEventMethod);
      if (KXObjectBase* method = Method_ForFunction(function)) KXObjectBase_AddObject(key, "event", method, kMemberFlags);
    }
    // The name is dropped whether or not it matched, so a second pass skips this key at the
    // eventName test and does not retry a failed name.
    TrackKey_SetText(&key->eventName, nullptr);
  }
}

}  // namespace

// --- the sequence object ------------------------------------------------------------------------

CSequence::CSequence()
    : messageEventKeyframes(new CKeyFrameStore<CMessageEventKey*>()),
      momentKeyframes(new CKeyFrameStore<CMomentEventKey*>()),
      eventFunctions(new SequenceEventFunctionMap(kSequenceEventFunctionCapacity)) {
  m_objectKind = SEQUENCE_KIND_SEQUENCE;
  GC_WriteBarrier(this, messageEventKeyframes);
  GC_WriteBarrier(this, momentKeyframes);
  int32_t rowCount = 0;
  const NativeAccessor* rows = SequenceScript_Accessors(SEQPROTO_SEQUENCE, &rowCount);
  KXObjectBase_InitNativeClass(this, SequenceObject_PrototypeCache(SEQPROTO_SEQUENCE), "Sequence", "SequencePrototype",
                               rows, rowCount);
  for (const char* member : kEventMembers) KXObjectBase_AddReal(this, member, kNoEventMethod, kMemberFlags);
  KXObjectBase_AddReal(this, kBroadcastMember, kNoEventMethod, kMemberFlags);
}

// The key stores and the tracks are not deleted here, because they are the collector's and GCMark
// keeps them alive.
CSequence::~CSequence() {
  delete eventFunctions;
  eventFunctions = nullptr;
  MemoryManager::Free(name);
  name = nullptr;
}

bool CSequence::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  if (messageEventKeyframes) GC_MarkObject(messageEventKeyframes, false);
  if (momentKeyframes) GC_MarkObject(momentKeyframes, false);
  for (CSequenceBaseTrack* t = tracks; t; t = t->nextSibling) GC_MarkObject(t, false);
  return true;
}

const char* Sequence_EventMemberName(int32_t eventIndex) {
  if (eventIndex < 0 || eventIndex >= SEQUENCE_EVENT_INDEXED_COUNT) return nullptr;
  return kEventMembers[eventIndex];
}

// Adds at the front: inserting A and then B gives B, A with lastTrack still A. The track's sibling
// links are overwritten, so it must not be in another list. A new first track also changes what
// Sequence_SpriteFramesTrack returns.
void Sequence_InsertTrack(CSequence* sequence, CSequenceBaseTrack* track) {
  track->prevSibling = nullptr;
  track->nextSibling = sequence->tracks;
  if (sequence->tracks) sequence->tracks->prevSibling = track;
  sequence->tracks = track;
  if (!sequence->lastTrack) sequence->lastTrack = track;
  GC_WriteBarrier(sequence, track);
}

int32_t* Sequence_CollectObjects(CSequence* sequence, int32_t* count) {
  *count = 0;
  if (!sequence) return nullptr;
  ObjectCollector collector;
  collector.Enter(sequence);
  // Null with a count of 0 stands both for no sequence and for no objects. Otherwise the caller
  // owns the array and has to free it through MemoryManager.
  if (collector.objects.empty()) return nullptr;
  const size_t n = collector.objects.size();
  auto* out = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * n, kTag, __LINE__, false);
  for (size_t i = 0; i < n; ++i) out[i] = collector.objects[i];
  *count = (int32_t)n;
  return out;
}

// --- the whole subsystem --------------------------------------------------------------------------

bool Sequences_Prepare() {
  const int32_t live = g_SequenceManager.sequenceCount;
  for (int32_t i = 0; i < live && i < g_SequenceManager.sequenceCapacity; ++i) {
    CSequence* sequence = g_SequenceManager.sequences[i];
    if (!sequence) continue;
    BindEventFunctions(sequence);
    BindMoments(sequence);
  }
  return true;
}

void Sequences_Shutdown() {
  // Gathered keys and the path name objects that go with the tables.
  SequenceEvents_ClearMessages();
  SequenceEvents_ClearMoments();
  SequenceEvents_ClearSprite();
  SequencePath_Reset();
  SequenceManager_Clear();
  AnimCurveTable_Clear();
  SequenceManager_ClearTrackMap();
  SequenceObject_Reset();
}

// --- embedded sequences of sprites -------------------------------------------------------------

CSequenceBaseTrack* Sequence_SpriteFramesTrack(const CSequence* sequence) {
  if (!sequence || !sequence->tracks) return nullptr;
  // Only the first track counts; a sprite-frames track further down the list is not found.
  return sequence->tracks->type == TRACK_TYPE_SPRITE_FRAMES ? sequence->tracks : nullptr;
}

// The whole part of the image index picks a keyframe and the fraction moves through its length.
// With keyframes at 0, 10 and 20 of length 10, frame 4.5 wraps to 1.5 and gives 10 + 0.5 * 10 =
// 15. The outputs are written on success only.
bool SequenceTrack_FramePosition(CSequenceBaseTrack* track, float frame, float* wrapped, float* position) {
  if (!track || track->type != TRACK_TYPE_SPRITE_FRAMES) return false;
  auto* store = static_cast<CSequenceSpriteFramesTrack*>(Track_KeySource(track))->store;
  if (!store || store->keyframeCount <= 0) return false;
  const float n = (float)store->keyframeCount;
  const float a = PositiveFmod(frame, n);
  // The negated form matters: comparisons with NaN are false, so a NaN is turned away before it is
  // cast to an array index.
  if (!(a >= 0.0f && a < n)) return false;  // NaN and infinities
  const float whole = truncf(a);
  const Keyframe<CSpriteFramesTrackKey*>* k = store->keyframes[(int32_t)whole];
  if (!k) return false;
  *wrapped = a;
  *position = k->frame + (a - whole) * k->length;
  return true;
}


namespace {

// How far the image index may stray from the frame at the playhead before the playhead follows it.
constexpr float kFrameEpsilon = 0.00001f;

bool LookFramePosition(CSequence* sequence, float image, float* position) {
  float wrapped;
  return SequenceTrack_FramePosition(Sequence_SpriteFramesTrack(sequence), image, &wrapped, position);
}

// A sprite its embedded sequence drives: the playhead moves, the loop mode applies and the
// image index follows the sprite-frames track; true when a play-once sequence ended.
bool LookAnimationStep(CInstance* instance, CSequence* sequence) {
  CSequenceBaseTrack* frames = Sequence_SpriteFramesTrack(sequence);
  const double fps = GameClock_GetFps(&g_GameClock);
  float head = instance->sequencePosition;
  bool resynchronised = false;
  // When the image index no longer matches the frame under the head, the index wins and the head
  // moves to it; otherwise a value assigned between steps would be overwritten below.
  if (frames && fabsf(instance->imageIndex - SpriteFramesTrack_EvalFrame(frames, head)) > kFrameEpsilon) {
    float wrapped, position;
    if (SequenceTrack_FramePosition(frames, instance->imageIndex, &wrapped, &position)) head = position;
    resynchronised = true;
  }
  // Taken after the correction, so the jump does not count as distance travelled.
  instance->sequencePositionPrevious = head;
  float step = instance->imageSpeed * sequence->playbackSpeed;
  // Type 1 uses the speed as the step itself; other types divide it by the frame rate, so speed 30
  // with image speed 1 at 60 fps moves 0.5. A rate of 0 leaves the head in place instead of
  // dividing by it.
  if (sequence->playbackSpeedType != 1) step = fps != 0.0 ? (float)(step / fps) : 0.0f;
  float direction = step < 0.0f ? -1.0f : 1.0f;
  bool finished = false, wrapped = false;
  head += step;
  // The loop mode may change the head through its pointer, so the position is stored and the image
  // evaluated only after this call.
  Sequence_ApplyLoopMode(sequence, &head, &direction, &finished, &wrapped);
  instance->sequencePosition = head;
  if (frames) {
    const float frame = SpriteFramesTrack_EvalFrame(frames, head);
    // A negative result is not a usable frame, so the image index keeps its value.
    if (frame >= 0.0f) instance->imageIndex = frame;
  }
  // A step that began with a correction gathers no event keys, even when no position was found for
  // the image index.
  if (!resynchronised)
    Sequence_GatherEventKeys(sequence, instance->id, fps, instance->imageSpeed, 1.0f, instance->sequencePositionPrevious, head);
  return finished;
}

// Installed before main, in the file that makes sequences: an instance whose sprite a sequence
// drives steps and places its playhead through these.
[[maybe_unused]] const bool s_InstanceLookSet =
    (Instance_SetLook({.sequenceFramePosition = LookFramePosition, .sequenceStep = LookAnimationStep}), true);

}  // namespace
