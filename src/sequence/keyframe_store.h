// Keyframes and keyframe stores. A keyframe is a span of a sequence's time line (frame,
// length, stretch, disabled) holding one track key per channel; a store keeps the keyframes
// of one lane in frame order and answers which keyframes the play head crossed and which one
// covers a position. One template over the key class serves the eleven key classes.
//
// Invariants:
// - AddKeyframe keeps keyframes ascending in frame with no two equal (a script may later put
//   the array in any order; the searches then follow their probe sequence and stay in range);
// - a keyframe owns its channel map, not the keys; a store owns its array, not the keyframes;
// - FindKeys, FindKeysInRange and FindKeyframeAt allocate nothing.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "sequence/sequence_object.h"
#include "sequence/track_key.h"

enum SequenceLoopMode : int32_t {
  SEQUENCE_LOOP_ONCE = 0,
  SEQUENCE_LOOP_REPEAT = 1,
  SEQUENCE_LOOP_PINGPONG = 2,
};

// The keys of a keyframe by channel number.
template <typename T>
using KeyChannelMap = CRobinHoodMap<int32_t, T, IntKeyTraits>;

// Most keyframes carry a single channel.
constexpr int32_t kKeyChannelMapCapacity = 1;

// What every keyframe has whatever its key class (scripts read and write it as one class).
class KeyframeBase : public CSequenceBaseClass {
 public:
  float frame = 0.0f;
  float length = 0.0f;
  bool stretch = false;  // lasts until the next keyframe (the last one: without end)
  bool disabled = false;
  // The key of the first occupied channel in slot order, or null.
  virtual CTrackKeyBase* FirstKeyBase() const = 0;
  // The number of occupied channels, and the key of the (i+1)-th of them in slot order.
  virtual int32_t ChannelCount() const = 0;
  virtual CTrackKeyBase* ChannelKeyAt(int32_t i) const = 0;
  // True for a key of this keyframe's key class.
  virtual bool HoldsKeyClass(CTrackKeyBase* key) const = 0;
  // Empties the channel map (its capacity kept) and files each key, checked by HoldsKeyClass,
  // under its channel number; a later key of a channel replaces an earlier one.
  virtual void ReplaceChannels(CTrackKeyBase* const* keys, int32_t count) = 0;
};

template <typename T>
class Keyframe : public KeyframeBase {
 public:
  Keyframe();
  ~Keyframe() override;
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;
  void GatherChildStamps() override;
  CTrackKeyBase* FirstKeyBase() const override {
    if (!channels) return nullptr;
    const auto* e = channels->Elements();
    for (int32_t i = 0; i < channels->Capacity(); ++i)
      if (e[i].hash > 0 && e[i].value) return e[i].value;
    return nullptr;
  }
  int32_t ChannelCount() const override { return channels ? channels->Count() : 0; }
  CTrackKeyBase* ChannelKeyAt(int32_t i) const override;
  bool HoldsKeyClass(CTrackKeyBase* key) const override {
    return dynamic_cast<T>(key) != nullptr;
  }
  void ReplaceChannels(CTrackKeyBase* const* keys, int32_t count) override;

  KeyChannelMap<T>* channels;  // owned
};

// The key of the keyframe's first occupied channel in slot order, or null.
template <typename T>
T Keyframe_FirstKey(const Keyframe<T>* k) {
  if (!k || !k->channels) return nullptr;
  const auto* e = k->channels->Elements();
  for (int32_t i = 0; i < k->channels->Capacity(); ++i)
    if (e[i].hash > 0 && e[i].value) return e[i].value;
  return nullptr;
}

// Two ranges of keyframe indices; range i runs from firstIndex[i] to lastIndex[i] inclusive,
// (-1, -1) when empty.
class IKeyframeStore : public CSequenceBaseClass {
 public:
  virtual int32_t GetKeyframeCount() = 0;
  // Keyframe i in store order, null outside the store.
  virtual KXObjectBase* GetKeyframe(int32_t i) = 0;
  // True for a keyframe of this store's key class (its keys can be played by the store).
  virtual bool HoldsKeyframeClass(KXObjectBase* keyframe) = 0;
  // The store becomes exactly these keyframes, in this order (checked by HoldsKeyframeClass).
  virtual void ReplaceKeyframes(KXObjectBase* const* items, int32_t count) = 0;
  // The keyframes the head crossed moving from fromHead to toHead under the loop mode.
  virtual bool FindKeys(int32_t loopmode, int32_t firstIndex[2], int32_t lastIndex[2], bool closedEnds, bool wrapped,
                        float stepReciprocal, float length, float fromHead, float toHead, float direction) = 0;
};

template <typename T>
class CKeyFrameStore : public IKeyframeStore {
 public:
  CKeyFrameStore();
  ~CKeyFrameStore() override;
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;
  void GatherChildStamps() override;
  int32_t GetKeyframeCount() override { return keyframeCount; }
  KXObjectBase* GetKeyframe(int32_t i) override { return i >= 0 && i < keyframeCount ? keyframes[i] : nullptr; }
  bool HoldsKeyframeClass(KXObjectBase* keyframe) override { return dynamic_cast<Keyframe<T>*>(keyframe) != nullptr; }
  void ReplaceKeyframes(KXObjectBase* const* items, int32_t count) override;
  bool FindKeys(int32_t loopmode, int32_t firstIndex[2], int32_t lastIndex[2], bool closedEnds, bool wrapped,
                float stepReciprocal, float length, float fromHead, float toHead, float direction) override;

  // Adds a keyframe owning channels at its place; false, with the map left to the caller,
  // when a keyframe at frame exists.
  bool AddKeyframe(bool stretch, bool disabled, KeyChannelMap<T>* channels, float frame, float length);
  // One range: a forward step covers [from, to), a backward one (to, from]; closedEnds closes
  // the end of the time line (forward, at endPosition) and its start (backward, at 0).
  bool FindKeysInRange(int32_t* firstIndex, int32_t* lastIndex, bool closedEnds, float from, float to, float direction,
                       float endPosition);
  // The keyframe whose span holds x and the one after it; outputs unchanged when none.
  void FindKeyframeAt(float x, Keyframe<T>** found, Keyframe<T>** next);

  Keyframe<T>** keyframes = nullptr;  // owned array
  int32_t keyframeCount = 0;
  int32_t keyframeCapacity = 0;
};

extern template class Keyframe<CGraphicTrackKey*>;
extern template class Keyframe<CInstanceTrackKey*>;
extern template class Keyframe<CSequenceTrackKey*>;
extern template class Keyframe<CAudioTrackKey*>;
extern template class Keyframe<CSpriteFramesTrackKey*>;
extern template class Keyframe<CBoolTrackKey*>;
extern template class Keyframe<CStringTrackKey*>;
extern template class Keyframe<CColorTrackKey*>;
extern template class Keyframe<CRealTrackKey*>;
extern template class Keyframe<CMessageEventKey*>;
extern template class Keyframe<CMomentEventKey*>;
extern template class CKeyFrameStore<CGraphicTrackKey*>;
extern template class CKeyFrameStore<CInstanceTrackKey*>;
extern template class CKeyFrameStore<CSequenceTrackKey*>;
extern template class CKeyFrameStore<CAudioTrackKey*>;
extern template class CKeyFrameStore<CSpriteFramesTrackKey*>;
extern template class CKeyFrameStore<CBoolTrackKey*>;
extern template class CKeyFrameStore<CStringTrackKey*>;
extern template class CKeyFrameStore<CColorTrackKey*>;
extern template class CKeyFrameStore<CRealTrackKey*>;
extern template class CKeyFrameStore<CMessageEventKey*>;
extern template class CKeyFrameStore<CMomentEventKey*>;

// A new keyframe with an empty channel map whose keys are of that class; null for a number
// outside the key classes.
KeyframeBase* Keyframe_NewOfKeyClass(int32_t keyClass);
