// Track keys: construction, owned texts, the curve link and marking.
#include "sequence/track_key.h"

#include "platform/memory.h"
#include "platform/strings.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_script.h"
#include "value/gc.h"
#include "value/plain_object.h"

namespace {

struct TrackKeyIdentity {
  const char* className;
  const char* prototypeName;
};

// Rows are read by keyClass as a plain index, so they must stay in the order of TrackKeyClass: a
// TRACKKEY_BOOL key (5) takes the sixth row. The array's size is fixed by the enum, so a forgotten
// row would still compile and leave null names at the end.
const TrackKeyIdentity kIdentities[TRACKKEY_CLASS_COUNT] = {
    {"SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype"},
    {"SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype"},
    {"SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype"},
    {"SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype"},
    {"SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype"},
    {"SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype"},
    {"SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype"},
    {"SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype"},
    {"SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype"},
    {"SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype"},
    {"SequenceKeyframeData", "SequenceKeyframeDataPrototype"},
};

constexpr double kNoMomentEvent = -1.0;

// Shared by the destructor and MessageEventKey_SetEvents. The texts go before the array that
// points to them, and the reset leaves a key without events, on which a second call frees no text.
void FreeEvents(CMessageEventKey* key) {
  for (int32_t i = 0; i < key->eventCount; ++i) MemoryManager::Free(key->events[i]);
  MemoryManager::Free(key->events);
  key->events = nullptr;
  key->eventCount = 0;
}

}  // namespace

// keyClass is set in the initialiser list because MakeScriptObject, called in the body, already
// reads it.
CTrackKeyBase::CTrackKeyBase(TrackKeyClass cls) : keyClass(cls) {
  m_objectKind = SEQUENCE_KIND_TRACK_KEY;
  MakeScriptObject();
}

void CTrackKeyBase::MakeScriptObject() {
  const TrackKeyIdentity& id = kIdentities[keyClass];
  // The prototypes of the keys lie in one run in enum order, so adding the class gives the number:
  // a string key is SEQPROTO_FIRST_TRACK_KEY + 6.
  const SequencePrototype which = (SequencePrototype)((int32_t)SEQPROTO_FIRST_TRACK_KEY + (int32_t)keyClass);
  int32_t rowCount = 0;
  const NativeAccessor* rows = SequenceScript_Accessors(which, &rowCount);
  KXObjectBase_InitNativeClass(this, SequenceObject_PrototypeCache(which), id.className, id.prototypeName, rows, rowCount);
}

CStringTrackKey::~CStringTrackKey() { MemoryManager::Free(value); }

CMessageEventKey::~CMessageEventKey() { FreeEvents(this); }

CMomentEventKey::CMomentEventKey() : CTrackKeyBase(TRACKKEY_MOMENT_EVENT) {
  KXObjectBase_AddReal(this, "event", kNoMomentEvent, RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE);
}

CMomentEventKey::~CMomentEventKey() { MemoryManager::Free(eventName); }

// Both curves are marked whatever curveEmbedded says, so the one that Curve() does not pick now is
// still alive if the flag or the index changes later. A false from the base call skips the curves
// and is passed on.
bool CCurveTrackKey::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  if (CAnimCurve* linked = AnimCurveTable_Get(curveIndex)) GC_MarkObject(linked, false);
  if (embeddedCurve) GC_MarkObject(embeddedCurve, false);
  return true;
}

CAnimCurve* CCurveTrackKey::Curve() const {
  if (curveEmbedded && embeddedCurve) return embeddedCurve;
  return AnimCurveTable_Get(curveIndex);
}

void TrackKey_SetText(char** slot, const char* text) {
  // The copy is made before the old text is freed, so text may point into the very string being
  // replaced.
  char* copy = String_Duplicate(text);
  MemoryManager::Free(*slot);
  *slot = copy;
}

void MessageEventKey_SetEvents(CMessageEventKey* key, const char* const* texts, int32_t count) {
  char** events = nullptr;
  if (count > 0) {
    events = (char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)count, "Files/Sequence/TrackKey", __LINE__, true);
    for (int32_t i = 0; i < count; ++i) events[i] = String_Duplicate(texts[i]);
  }
  // The old events go only after the new copies exist, so texts may be the key's own array. A
  // count of 0 or less, such as -3, leaves a null array and eventCount 0.
  FreeEvents(key);
  key->events = events;
  key->eventCount = count > 0 ? count : 0;
}

// Leaves curveEmbedded alone: until that is set too, Curve() keeps answering the table's curve.
// The key does not free the curve; it only marks it for the collector.
void CurveTrackKey_SetEmbeddedCurve(CCurveTrackKey* key, CAnimCurve* curve) {
  key->embeddedCurve = curve;
  GC_WriteBarrier(key, curve);
}
