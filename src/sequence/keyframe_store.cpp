// Keyframes and keyframe stores: adding, the crossed-keyframe and covering-keyframe searches,
// change stamps and marking, instantiated once per key class.
#include "sequence/keyframe_store.h"

#include <type_traits>

#include "platform/memory.h"
#include "platform/support.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_script.h"
#include "value/gc.h"
#include "value/plain_object.h"

namespace {

// Stores keyframes in frame order and answers by bisection which of them a moving play head
// crossed and which one covers a position. FindKeys splits a step where the loop mode wraps or
// bounces and hands each piece to FindKeysInRange, while FindKeyframeAt runs its own search.
// Change stamps climb from keys, or the curves they link, to keyframe and store, and marking
// descends from store to keyframe to key. Keyframes and keys belong to the collector, so the
// methods that file them also call the write barrier.
const char* const kTag = "Files/Sequence/KeyframeStore";

// A stretched last keyframe lasts this long past its frame.
constexpr float kStretchWithoutEnd = 2147483648.0f;

template <typename T>
constexpr bool kIsRealKey = std::is_same_v<T, CRealTrackKey*>;

// The last index whose frame meets the condition, 0 when none: probes n / 2 first, then the
// middle of the bounds, and stops when the probe meets the lower bound. A hole a script left
// in the array meets nothing.
template <typename T, typename Condition>
int32_t LastMeeting(Keyframe<T>* const* keyframes, int32_t n, Condition meets) {
  int32_t lower = 0, upper = n;
  // Frames 0, 10, 20, 30, 40 with the condition f <= 25: probe 2 meets and becomes lower, probe 3
  // fails and becomes upper, the middle is 2 again and 2 is returned. Index 0 is never probed, so
  // the caller has to test a result of 0.
  for (int32_t probe = n / 2; probe != lower; probe = (lower + upper) / 2) {
    if (keyframes[probe] && meets(keyframes[probe]->frame))
      lower = probe;
    else
      upper = probe;
  }
  return lower;
}

void ClearRanges(int32_t firstIndex[2], int32_t lastIndex[2]) {
  firstIndex[0] = firstIndex[1] = -1;
  lastIndex[0] = lastIndex[1] = -1;
}

}  // namespace

// --- keyframes --------------------------------------------------------------------------------

template <typename T>
Keyframe<T>::Keyframe() : channels(new KeyChannelMap<T>(kKeyChannelMapCapacity)) {
  m_objectKind = SEQUENCE_KIND_KEYFRAME;
  int32_t rowCount = 0;
  const NativeAccessor* rows = SequenceScript_Accessors(SEQPROTO_KEYFRAME, &rowCount);
  KXObjectBase_InitNativeClass(this, SequenceObject_PrototypeCache(SEQPROTO_KEYFRAME), "SequenceKeyframe",
                               "SequenceKeyframePrototype", rows, rowCount);
}

template <typename T>
Keyframe<T>::~Keyframe() {
  delete channels;
  channels = nullptr;
}

template <typename T>
bool Keyframe<T>::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  if (!channels) return true;
  // The keyframe does not own its keys, so each occupied slot (hash above 0) is marked here; an
  // unmarked key could be collected while still in the map.
  auto* e = channels->Elements();
  for (int32_t i = 0; i < channels->Capacity(); ++i)
    if (e[i].hash > 0 && e[i].value) GC_MarkObject(e[i].value, false);
  return true;
}

template <typename T>
CTrackKeyBase* Keyframe<T>::ChannelKeyAt(int32_t i) const {
  if (!channels || i < 0) return nullptr;
  const auto* e = channels->Elements();
  for (int32_t slot = 0; slot < channels->Capacity(); ++slot)
    if (e[slot].hash > 0 && i-- == 0) return e[slot].value;
  return nullptr;
}

// Keys must be non-null and of class T, because the channel is read and the static_cast made
// without a test.
template <typename T>
void Keyframe<T>::ReplaceChannels(CTrackKeyBase* const* keys, int32_t count) {
  if (!channels) channels = new KeyChannelMap<T>(kKeyChannelMapCapacity);
  channels->Clear();
  for (int32_t i = 0; i < count; ++i) {
    channels->Insert(keys[i]->channel, static_cast<T>(keys[i]));
    GC_WriteBarrier(this, keys[i]);
  }
}

// Real keyframes follow the curves their keys link; the others their keys.
template <typename T>
void Keyframe<T>::GatherChildStamps() {
  if (!channels) return;
  // Saved first because the loop raises changeStamp: each child is compared with the old value and
  // the largest stamp wins. With own at 5 and changed children at 7, 9 and 6, the result is 9.
  const int32_t own = changeStamp;
  auto* e = channels->Elements();
  for (int32_t i = 0; i < channels->Capacity(); ++i) {
    if (e[i].hash <= 0 || !e[i].value) continue;
    CSequenceBaseClass* child = e[i].value;
    // The code reaches a real key's curve through its table index; an index without a curve gives
    // null and adds nothing.
    if constexpr (kIsRealKey<T>) child = AnimCurveTable_Get(e[i].value->curveIndex);
    if (child && child->IsChangedSince(own) && child->changeStamp > changeStamp) changeStamp = child->changeStamp;
  }
}

// --- stores -----------------------------------------------------------------------------------

template <typename T>
CKeyFrameStore<T>::CKeyFrameStore() {
  m_objectKind = SEQUENCE_KIND_KEY_STORE;
  SetupPlainObject(this);
  m_className = "SequenceKeyframeStore";
  KXObjectBase_AddObject(this, "keyframes",
                         PropertyObject_New(this, SequenceScript_StoreKeyframes, SequenceScript_SetStoreKeyframes), 0);
}

template <typename T>
CKeyFrameStore<T>::~CKeyFrameStore() {
  MemoryManager::Free(keyframes);
  keyframes = nullptr;
  keyframeCount = 0;
}

template <typename T>
bool CKeyFrameStore<T>::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  for (int32_t i = 0; i < keyframeCount; ++i)
    if (keyframes[i]) GC_MarkObject(keyframes[i], false);
  return true;
}

template <typename T>
void CKeyFrameStore<T>::GatherChildStamps() {
  const int32_t own = changeStamp;
  for (int32_t i = 0; i < keyframeCount; ++i) {
    Keyframe<T>* k = keyframes[i];
    if (k && k->IsChangedSince(own) && k->changeStamp > changeStamp) changeStamp = k->changeStamp;
  }
}

template <typename T>
void CKeyFrameStore<T>::ReplaceKeyframes(KXObjectBase* const* items, int32_t count) {
  if (count < 0) count = 0;
  // Storage only grows, to a power of two (5 items take 8 slots), so a shorter list reuses the
  // array.
  if (keyframeCapacity < count) {
    keyframeCapacity = (int32_t)NextPowerOfTwo((uint32_t)count);
    keyframes = (Keyframe<T>**)MemoryManager::Realloc(keyframes, sizeof(Keyframe<T>*) * (uint64_t)keyframeCapacity, kTag, __LINE__);
  }
  keyframeCount = count;
  for (int32_t i = 0; i < count; ++i) {
    keyframes[i] = static_cast<Keyframe<T>*>(items[i]);
    GC_WriteBarrier(this, items[i]);
  }
}

template <typename T>
bool CKeyFrameStore<T>::AddKeyframe(bool stretch, bool disabled, KeyChannelMap<T>* map, float frame, float length) {
  // The full scan comes before any change, so a refusal leaves the store as it was. It also finds
  // a duplicate in an array a script has reordered, where a bisection could miss it.
  for (int32_t i = 0; i < keyframeCount; ++i)
    if (keyframes[i] && keyframes[i]->frame == frame) return false;
  if (keyframeCount >= keyframeCapacity) {
    keyframeCapacity = keyframeCapacity ? keyframeCapacity * 2 : 1;
    keyframes = (Keyframe<T>**)MemoryManager::Realloc(keyframes, sizeof(Keyframe<T>*) * (uint64_t)keyframeCapacity, kTag, __LINE__);
  }
  // The place is before the first later frame: adding 15 to 10, 20, 30 gives index 1. The tail
  // then shifts from the back, so no entry is overwritten before it is copied.
  int32_t at = 0;
  while (at < keyframeCount && !(keyframes[at] && keyframes[at]->frame > frame)) ++at;
  for (int32_t i = keyframeCount; i > at; --i) keyframes[i] = keyframes[i - 1];
  ++keyframeCount;

  auto* k = new Keyframe<T>();
  k->frame = frame;
  k->length = length;
  k->stretch = stretch;
  k->disabled = disabled;
  // The constructor already made an empty map, which would leak if the pointer were just replaced.
  // From here the keyframe owns the passed map, which may be null.
  delete k->channels;
  k->channels = map;
  if (map) {
    auto* e = map->Elements();
    for (int32_t i = 0; i < map->Capacity(); ++i)
      if (e[i].hash > 0) GC_WriteBarrier(k, e[i].value);
  }
  keyframes[at] = k;
  GC_WriteBarrier(this, k);
  k->Touch();
  Touch();
  if constexpr (kIsRealKey<T>) {
    if (map) {
      auto* e = map->Elements();
      for (int32_t i = 0; i < map->Capacity(); ++i)
        if (e[i].hash > 0 && e[i].value) GC_WriteBarrier(this, AnimCurveTable_Get(e[i].value->curveIndex));
    }
  }
  return true;
}

// A keyframe that began before the step but still runs is reported too. A zero-length keyframe at
// 10 is reported by the forward step 10 to 12 but not by 8 to 10, so consecutive steps do not
// report it twice.
template <typename T>
bool CKeyFrameStore<T>::FindKeysInRange(int32_t* firstIndex, int32_t* lastIndex, bool closedEnds, float from, float to,
                                        float direction, float endPosition) {
  const int32_t n = keyframeCount;
  if (n == 0) return false;
  const float lo = from < to ? from : to;
  const float hi = from < to ? to : from;
  bool highClosed, lowClosed;
  if (direction > 0.0f) {
    highClosed = closedEnds && hi == endPosition;
    lowClosed = true;
  } else {
    highClosed = true;
    lowClosed = closedEnds && lo == 0.0f;
  }
  // LastMeeting can return 0 untested, so the first keyframe is checked against the high end here;
  // when even that one begins too late, nothing was crossed.
  const Keyframe<T>* first = keyframes[0];
  if (!first) return false;
  if (highClosed ? first->frame > hi : first->frame >= hi) return false;

  // With frames 0, 10, 20 of length 5 and a forward step from 7 to 12, a starts at 0 and moves to
  // 1 because the first span ended at 5; t is 1, so the range is (1, 1). Past the last span a
  // becomes n, and t < a yields nothing.
  int32_t a = LastMeeting(keyframes, n, [lo](float f) { return f <= lo; });
  if (const Keyframe<T>* k = keyframes[a]) {
    const float end = k->frame + k->length;
    if (end < lo || (end == lo && !lowClosed)) ++a;
  }
  const int32_t t = highClosed ? LastMeeting(keyframes, n, [hi](float f) { return f <= hi; })
                               : LastMeeting(keyframes, n, [hi](float f) { return f < hi; });
  if (t < a) return false;
  // A backward step gets its indices in descending order, so going from first to last follows the
  // play head.
  if (from > to) {
    *firstIndex = t;
    *lastIndex = a;
  } else {
    *firstIndex = a;
    *lastIndex = t;
  }
  return true;
}

template <typename T>
bool CKeyFrameStore<T>::FindKeys(int32_t loopmode, int32_t firstIndex[2], int32_t lastIndex[2], bool closedEnds,
                                 bool wrapped, float stepReciprocal, float length, float fromHead, float toHead,
                                 float direction) {
  // Both ranges are emptied up front, so one that is not searched reads as empty. The second can
  // be filled while the first is not, so callers must look at both.
  ClearRanges(firstIndex, lastIndex);
  bool found0 = false, found1 = false;
  auto range = [&](int32_t i, float from, float to, float dir, bool closed, float endPosition) {
    return FindKeysInRange(&firstIndex[i], &lastIndex[i], closed, from, to, dir, endPosition);
  };
  switch (loopmode) {
    case SEQUENCE_LOOP_ONCE:
      return range(0, fromHead, toHead, direction, closedEnds, length);
    case SEQUENCE_LOOP_REPEAT:
      if (direction > 0.0f) {
        // With length 60, a step from 55 that wraps to 5 is split into 55 to 60 and 0 to 5. The
        // wrapped flag is needed as well, because a large step can wrap and still land ahead of
        // its start.
        if (fromHead <= toHead && !wrapped) return range(0, fromHead, toHead, direction, closedEnds, length);
        // A head already at the closed end skips this piece, because a closed step arriving there
        // has covered that end.
        if (!(fromHead == length && closedEnds)) found0 = range(0, fromHead, length, direction, closedEnds, length);
        found1 = range(1, 0.0f, toHead, direction, closedEnds, length);
      } else {
        if (toHead <= fromHead && !wrapped) return range(0, fromHead, toHead, direction, closedEnds, length);
        if (!(fromHead == 0.0f && closedEnds)) found0 = range(0, fromHead, 0.0f, direction, closedEnds, length);
        found1 = range(1, length, toHead, direction, closedEnds, length);
      }
      break;
    case SEQUENCE_LOOP_PINGPONG: {
      // The window is 0.99 of a step. With stepReciprocal 1, a head that goes from 0.3 down to 0
      // and back up to 0.7 shows an advance of only 0.4, less than 0.99, so it counts as a bounce
      // although it lies ahead of its start.
      const float window = stepReciprocal > 0.0f ? 0.99f / stepReciprocal : 0.0f;
      if (direction > 0.0f) {
        // moving forward now: a bounce can only have happened at 0
        if (!(fromHead > toHead || wrapped || window > toHead - fromHead))
          return range(0, fromHead, toHead, direction, false, 0.0f);
        // This piece runs against the present direction with its ends open, so a zero-length
        // keyframe exactly at 0 is reported by the second piece alone.
        if (!(fromHead <= 0.0f && closedEnds)) found0 = range(0, fromHead, 0.0f, -direction, false, 0.0f);
        found1 = range(1, 0.0f, toHead, direction, closedEnds, length);
      } else {
        // moving backward now: a bounce can only have happened at the end
        if (!(toHead > fromHead || wrapped || window > fromHead - toHead))
          return range(0, fromHead, toHead, direction, false, 0.0f);
        if (!(fromHead >= length && closedEnds)) found0 = range(0, fromHead, length, -direction, false, 0.0f);
        found1 = range(1, length, toHead, direction, closedEnds, length);
      }
      break;
    }
    default:
      return false;
  }
  return found0 || found1;
}

template <typename T>
void CKeyFrameStore<T>::FindKeyframeAt(float x, Keyframe<T>** found, Keyframe<T>** next) {
  const int32_t n = keyframeCount;
  if (n == 0) return;
  auto holds = [&](int32_t i) {
    const Keyframe<T>* k = keyframes[i];
    if (!k) return false;
    float end = k->frame + k->length;
    // A stretched keyframe ignores its own length. Ends are exclusive, so at the frame where the
    // next keyframe begins, only that next one holds x.
    if (k->stretch) end = i + 1 < n && keyframes[i + 1] ? keyframes[i + 1]->frame : k->frame + kStretchWithoutEnd;
    return k->frame <= x && x < end;
  };
  int32_t lower = 0, upper = n, at = -1;
  for (int32_t probe = n / 2; probe != lower; probe = (lower + upper) / 2) {
    if (holds(probe)) {
      at = probe;
      break;
    }
    if (keyframes[probe] && keyframes[probe]->frame > x)
      upper = probe;
    else
      lower = probe;
  }
  // The loop ends without testing index 0, so the lower bound is tested here. With frames 0
  // (length 5) and 10, x = 7 probes 1, falls back to 0 and fails; the outputs stay untouched, so
  // callers must initialise them.
  if (at < 0) {
    if (!holds(lower)) return;
    at = lower;
  }
  *found = keyframes[at];
  if (at < n - 1) *next = keyframes[at + 1];
}

// The template bodies are in this file and the header declares these instantiations extern, so a
// new key class needs its lines in both places and a case in Keyframe_NewOfKeyClass.
template class Keyframe<CGraphicTrackKey*>;
template class Keyframe<CInstanceTrackKey*>;
template class Keyframe<CSequenceTrackKey*>;
template class Keyframe<CAudioTrackKey*>;
template class Keyframe<CSpriteFramesTrackKey*>;
template class Keyframe<CBoolTrackKey*>;
template class Keyframe<CStringTrackKey*>;
template class Keyframe<CColorTrackKey*>;
template class Keyframe<CRealTrackKey*>;
template class Keyframe<CMessageEventKey*>;
template class Keyframe<CMomentEventKey*>;
template class CKeyFrameStore<CGraphicTrackKey*>;
template class CKeyFrameStore<CInstanceTrackKey*>;
template class CKeyFrameStore<CSequenceTrackKey*>;
template class CKeyFrameStore<CAudioTrackKey*>;
template class CKeyFrameStore<CSpriteFramesTrackKey*>;
template class CKeyFrameStore<CBoolTrackKey*>;
template class CKeyFrameStore<CStringTrackKey*>;
template class CKeyFrameStore<CColorTrackKey*>;
template class CKeyFrameStore<CRealTrackKey*>;
template class CKeyFrameStore<CMessageEventKey*>;
template class CKeyFrameStore<CMomentEventKey*>;

KeyframeBase* Keyframe_NewOfKeyClass(int32_t keyClass) {
  switch (keyClass) {
    case TRACKKEY_GRAPHIC: return new Keyframe<CGraphicTrackKey*>();
    case TRACKKEY_INSTANCE: return new Keyframe<CInstanceTrackKey*>();
    case TRACKKEY_SEQUENCE: return new Keyframe<CSequenceTrackKey*>();
    case TRACKKEY_AUDIO: return new Keyframe<CAudioTrackKey*>();
    case TRACKKEY_SPRITE_FRAMES: return new Keyframe<CSpriteFramesTrackKey*>();
    case TRACKKEY_BOOL: return new Keyframe<CBoolTrackKey*>();
    case TRACKKEY_STRING: return new Keyframe<CStringTrackKey*>();
    case TRACKKEY_COLOUR: return new Keyframe<CColorTrackKey*>();
    case TRACKKEY_REAL: return new Keyframe<CRealTrackKey*>();
    case TRACKKEY_MESSAGE_EVENT: return new Keyframe<CMessageEventKey*>();
    case TRACKKEY_MOMENT_EVENT: return new Keyframe<CMomentEventKey*>();
    default: return nullptr;
  }
}
