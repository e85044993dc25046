// The properties scripts read and write on keyframe data (the track keys of each key class)
// and on animation curves, their channels and their points.
//
// Key setters move no change stamp; the curve, channel and point setters do, so that the
// next evaluation of a channel rebuilds its samples after an edit.
#include <cmath>
#include <iterator>
#include <vector>

#include "platform/memory.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_script.h"
#include "sequence/track_key.h"
#include "value/conversions.h"
#include "value/gc.h"

namespace {

// SequenceScript_InRange fills the two %d in this order, index first and element count second,
// both as int32_t, so a reworded message has to keep them so. The events, channels and points
// getters use it.
constexpr const char* kEntryOutOfRange = "Trying to access entry %d in an array with %d elements";
constexpr int32_t kColourBytes = 4;

// Narrows a script object to key class K in two stages. The kind test comes first because it is
// what makes the static_cast to CTrackKeyBase valid; the dynamic_cast then picks the class and
// gives null for a key of another class. K may also be a shared base: CTrackKeyBase serves the
// channel property of all key classes, and CCurveTrackKey serves the curve property of both colour
// and real keys.
template <typename K>
K* AsKey(KXObjectBase* o) {
  if (!o || o->m_objectKind != SEQUENCE_KIND_TRACK_KEY) return nullptr;
  return dynamic_cast<K*>(static_cast<CTrackKeyBase*>(o));
}

// Gives the object inside a value, or null when the value is no object, holds a null one, or has
// another kind. The static_cast trusts kind alone, so the caller has to pass the kind constant
// that belongs to T.
template <typename T>
T* ObjectOf(const RValue* v, int32_t kind) {
  KXObjectBase* o = RValue_Kind(v) == VALUE_OBJECT ? v->obj : nullptr;
  return o && o->m_objectKind == kind ? static_cast<T*>(o) : nullptr;
}

// Guard for properties that hold one value and not a list. A true answer makes the accessor return
// at once, so a refused read leaves result as it was and a refused write leaves the field as it
// was.
bool RefuseGet(int32_t argc, RValue** args) {
  return NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args));
}
bool RefuseSet(RValue** args) { return NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args)); }

// The old content of result is released before the string is stored. A null text reads as an empty
// string, so a script gets a string even from a field that was not set.
void SetText(RValue& result, const char* text) {
  RValue_Release(&result);
  RValue_SetString(&result, text ? text : "");
}

// An array value's items, or null: a non-array is ignored (false), an array of positive
// length without storage raises message (false).
bool ArrayItems(const RValue* v, const char* message, const RefDynamicArrayOfRValue** out) {
  if (RValue_Kind(v) != VALUE_ARRAY) return false;
  const RefDynamicArrayOfRValue* array = v->arr;
  if (array && array->m_length > 0 && !array->m_items) {
    VM_Error("%s", message);
    return false;
  }
  *out = array;
  // The answer can be true with a null *out, when the value is an array without a body. Callers
  // therefore take the length as 0 for null and treat it like an empty array, which clears the
  // list they assign.
  return true;
}

// --- numbers of every key class -------------------------------------------------------------

template <typename K, int32_t K::*Field>
void GetInt(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  // The field is a template argument, so each integer property gets its own plain function whose
  // address fits in an accessor row. The row supplies K and Field together, and the self check
  // runs against that same K.
  K* k = AsKey<K>(self);
  if (!k || RefuseGet(argc, args)) return;
  SequenceScript_SetReal(result, k->*Field);
}
template <typename K, int32_t K::*Field>
void SetInt(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  K* k = AsKey<K>(self);
  if (!k || RefuseSet(args)) return;
  // The converted integer is stored as it comes: no range is tested and no asset is looked up,
  // unlike the sequence and curve setters, which resolve their argument first.
  k->*Field = RValue_AsI32(args[0]);
}

// Builds a row whose getter and setter are bound to the same member, so the two cannot drift
// apart. The channel row names CTrackKeyBase and not the concrete class, which lets the same row
// open the table of all the key classes.
#define KEY_INT(name, K, field) {name, GetInt<K, &K::field>, SetInt<K, &K::field>}
#define CHANNEL_ROW KEY_INT("channel", CTrackKeyBase, channel)

// --- values -------------------------------------------------------------------------------------

void ClearCurve(CCurveTrackKey* k) {
  // The three fields describe one link and are reset together: flag off, index -1, no embedded
  // object. The embedded curve is let go of here, not freed.
  k->curveEmbedded = 0;
  k->curveIndex = -1;
  k->embeddedCurve = nullptr;
}

void GetBoolValue(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CBoolTrackKey* k = AsKey<CBoolTrackKey>(self);
  if (!k || RefuseGet(argc, args)) return;
  SequenceScript_SetReal(result, k->value ? 1.0 : 0.0);
}
void SetBoolValue(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CBoolTrackKey* k = AsKey<CBoolTrackKey>(self);
  if (!k || RefuseSet(args)) return;
  k->value = RValue_AsBool(args[0]);
}

void GetStringValue(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CStringTrackKey* k = AsKey<CStringTrackKey>(self);
  if (!k || RefuseGet(argc, args)) return;
  SetText(result, k->value);
}
void SetStringValue(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CStringTrackKey* k = AsKey<CStringTrackKey>(self);
  if (!k || RefuseSet(args)) return;
  // The address of the field is passed because the routine frees the old block and puts a new one
  // in its place; a pointer read from k->value earlier is dead after this call.
  SequenceScript_ReplaceText(&k->value, args[0]);
}

void GetRealValue(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CRealTrackKey* k = AsKey<CRealTrackKey>(self);
  if (!k || RefuseGet(argc, args)) return;
  SequenceScript_SetReal(result, k->value);
}
// A value written by hand replaces whatever curve drove the key.
void SetRealValue(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CRealTrackKey* k = AsKey<CRealTrackKey>(self);
  if (!k || RefuseSet(args)) return;
  // The field is a float, so a script can read back a slightly different number than it wrote: 0.1
  // returns as about 0.100000001.
  k->value = SequenceScript_AsFloat(args[0]);
  ClearCurve(k);
}

// --- sequence link ------------------------------------------------------------------------------

void GetSequence(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceTrackKey* k = AsKey<CSequenceTrackKey>(self);
  if (!k || RefuseGet(argc, args)) return;
  // The key stores an index, not a pointer, so the sequence is looked up on each read. If the
  // manager has none under that index, the script receives -1.
  SequenceScript_SetObject(result, SequenceManager_GetSequence(k->sequence));
}
void SetSequence(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceTrackKey* k = AsKey<CSequenceTrackKey>(self);
  if (!k || RefuseSet(args)) return;
  // A sequence object is tried first; anything else goes through the integer conversion and is
  // looked up as an index. Both ways end in a live sequence object or in the error, so k->sequence
  // is not changed by a failed write.
  CSequence* s = ObjectOf<CSequence>(args[0], SEQUENCE_KIND_SEQUENCE);
  if (!s) s = SequenceManager_GetSequence(RValue_AsI32(args[0]));
  if (!s) {
    VM_Error("Invalid sequence passed to sequence property of keyframe channel");
    return;
  }
  k->sequence = s->index;
}

// --- colour -------------------------------------------------------------------------------------

// A byte from a fraction: x 255, truncated toward zero, low 8 bits; a value no integer holds
// gives 0.
uint32_t FractionByte(double fraction) {
  // There is no clamping, so out-of-range fractions wrap. 0.5 gives 127.5, cut to 127 (0x7F); 2.0
  // gives 510 (0x1FE), which leaves 0xFE; -1.0 gives -255, which leaves 0x01.
  const double scaled = std::trunc(fraction * 255.0);
  // The test is written as a negated "less than" so that NaN, for which any comparison is false,
  // also returns 0. The bound lies below 2^63 (about 9.22e18), which keeps the cast to int64_t
  // defined.
  if (!(std::fabs(scaled) < 9.0e18)) return 0;
  return (uint32_t)(uint64_t)(int64_t)scaled & 0xFFu;
}

// Read as [alpha, red, green, blue]: the byte of element i sits at this shift of the word.
constexpr int32_t kShiftOfElement[kColourBytes] = {24, 0, 8, 16};

void GetColour(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CColorTrackKey* k = AsKey<CColorTrackKey>(self);
  if (!k) return;
  double values[kColourBytes];
  // The word 0x800000FF reads as [0.502, 1, 0, 0]: alpha 0x80 from bit 24, red 0xFF from bit 0,
  // then green and blue from bits 8 and 16. All four are worked out first, so the whole-array read
  // and the single-element read share one conversion.
  for (int32_t i = 0; i < kColourBytes; ++i) values[i] = (double)((k->colour >> kShiftOfElement[i]) & 0xFFu) / 255.0;
  const int64_t index = NativeAccessor_GetterIndex(argc, args);
  if (index == ARRAY_NO_INDEX) {
    ReturnRealArray(result, kColourBytes, values);
    return;
  }
  if (!SequenceScript_InRange(index, kColourBytes, kSequenceScriptIndexOutOfRange)) return;
  SequenceScript_SetReal(result, values[index]);
}

// A number is the colour word itself (0xAABBGGRR); it may carry alpha bits above the 32-bit
// integers.
void SetColour(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CColorTrackKey* k = AsKey<CColorTrackKey>(self);
  if (!k || RefuseSet(args)) return;
  uint32_t word = 0;
  // An array needs exactly four elements in the getter's order. [1, 1, 0.5, 0] becomes 0xFF000000
  // | 0x000000FF | 0x00007F00 | 0, which is 0xFF007FFF. The word is built in a local, so a
  // rejected array leaves both the colour and the curve link alone.
  if (RValue_Kind(args[0]) == VALUE_ARRAY) {
    const RefDynamicArrayOfRValue* array = args[0]->arr;
    if (!array || array->m_length != kColourBytes || !array->m_items) {
      VM_Error("Invalid array passed to color property");
      return;
    }
    for (int32_t i = 0; i < kColourBytes; ++i)
      word |= FractionByte(RValue_AsReal(&array->m_items[i])) << kShiftOfElement[i];
  } else {
    // The 64-bit conversion is needed because an opaque colour such as 0xFF000000 (4278190080) is
    // larger than INT32_MAX. The cast then keeps the low 32 bits.
    word = (uint32_t)RValue_AsI64(args[0]);
  }
  k->colour = word;
  // As with a real value, a colour written by hand takes the place of the curve that drove the
  // key. This comes after the array checks, so an error keeps the curve.
  ClearCurve(k);
}

// --- curve link ---------------------------------------------------------------------------------

void GetCurve(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CCurveTrackKey* k = AsKey<CCurveTrackKey>(self);
  if (!k || RefuseGet(argc, args)) return;
  SequenceScript_SetObject(result, k->Curve());
}

// A curve outside the curve table is embedded in the key; a table curve is named by index.
void SetCurve(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CCurveTrackKey* k = AsKey<CCurveTrackKey>(self);
  if (!k || RefuseSet(args)) return;
  // Accepts a curve object or, failing that, a number looked up in the curve table. Nothing in the
  // key is written until one of the two has produced a curve.
  CAnimCurve* curve = ObjectOf<CAnimCurve>(args[0], SEQUENCE_KIND_CURVE);
  if (!curve) {
    curve = AnimCurveTable_Get(RValue_AsI32(args[0]));
    if (!curve) {
      VM_Error("Invalid curve passed to curve property of keyframe channel");
      return;
    }
  }
  // An index of -1 marks a curve that is not in the table. No number could name it later, so the
  // key has to hold the object itself; for a table curve the index is enough and the embedded
  // pointer is cleared.
  if (curve->index == -1) {
    k->curveEmbedded = 1;
    k->curveIndex = -1;
    CurveTrackKey_SetEmbeddedCurve(k, curve);
  } else {
    k->curveEmbedded = 0;
    k->curveIndex = curve->index;
    k->embeddedCurve = nullptr;
    GC_WriteBarrier(k, curve);
  }
}

// --- event names --------------------------------------------------------------------------------

void GetEvents(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CMessageEventKey* k = AsKey<CMessageEventKey>(self);
  if (!k) return;
  // This property is a list, so an index is allowed and there is no RefuseGet. With an index the
  // script gets one name, without one a fresh array of them all; changing that array does not
  // change the key.
  const int32_t n = k->eventCount;
  const int64_t index = NativeAccessor_GetterIndex(argc, args);
  if (index != ARRAY_NO_INDEX) {
    if (!SequenceScript_InRange(index, n, kEntryOutOfRange)) return;
    SetText(result, k->events[index]);
    return;
  }
  RValue* items = SequenceScript_SetArray(result, n);
  for (int32_t i = 0; i < n; ++i) RValue_SetString(&items[i], k->events[i] ? k->events[i] : "");
}

void SetEvents(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CMessageEventKey* k = AsKey<CMessageEventKey>(self);
  if (!k) return;
  if (NativeAccessor_SetterIndex(args) != ARRAY_NO_INDEX) {
    VM_Error("Can't currently set an individual element of the events property");
    return;
  }
  const RefDynamicArrayOfRValue* array = nullptr;
  if (!ArrayItems(args[0], "Invalid array passed to events property", &array)) return;
  const int32_t n = array ? array->m_length : 0;
  // Gathers the text pointers before the key is touched. If entry 2 of 3 is not a string, the
  // error is raised and the key keeps its old names. Numbers are not converted here: an entry has
  // to be a string already.
  std::vector<const char*> texts((size_t)n);
  for (int32_t i = 0; i < n; ++i) {
    const RValue* e = &array->m_items[i];
    const char* text = RValue_Kind(e) == VALUE_STRING ? RValue_Text(e) : nullptr;
    if (!text) {
      VM_Error("Entry %d in array passed to events property is not a string", i);
      return;
    }
    texts[(size_t)i] = text;
  }
  MessageEventKey_SetEvents(k, texts.data(), n);
}

// --- the rows of the key classes, in TrackKeyClass order ------------------------------------

const NativeAccessor kGraphicRows[] = {CHANNEL_ROW, KEY_INT("spriteIndex", CGraphicTrackKey, spriteIndex)};
const NativeAccessor kInstanceRows[] = {CHANNEL_ROW, KEY_INT("objectIndex", CInstanceTrackKey, objectIndex)};
const NativeAccessor kSequenceRows[] = {CHANNEL_ROW, {"sequence", GetSequence, SetSequence}};
const NativeAccessor kAudioRows[] = {CHANNEL_ROW, KEY_INT("soundIndex", CAudioTrackKey, soundIndex),
                                     KEY_INT("emitterIndex", CAudioTrackKey, emitterIndex),
                                     KEY_INT("playbackMode", CAudioTrackKey, playbackMode)};
const NativeAccessor kSpriteFramesRows[] = {CHANNEL_ROW, KEY_INT("imageIndex", CSpriteFramesTrackKey, imageIndex)};
const NativeAccessor kBoolRows[] = {CHANNEL_ROW, {"value", GetBoolValue, SetBoolValue}};
const NativeAccessor kStringRows[] = {CHANNEL_ROW, {"value", GetStringValue, SetStringValue}};
// Both spellings point at the same accessor pair, so they read and write one field. The curve pair
// is shared with the real keys, since it works on the common base CCurveTrackKey.
const NativeAccessor kColourRows[] = {CHANNEL_ROW, {"color", GetColour, SetColour}, {"colour", GetColour, SetColour},
                                      {"curve", GetCurve, SetCurve}};
const NativeAccessor kRealRows[] = {CHANNEL_ROW, {"value", GetRealValue, SetRealValue}, {"curve", GetCurve, SetCurve}};
const NativeAccessor kMessageRows[] = {CHANNEL_ROW, {"events", GetEvents, SetEvents}};
const NativeAccessor kMomentRows[] = {CHANNEL_ROW};

#undef CHANNEL_ROW
#undef KEY_INT

// A row array decays to a bare pointer when handed out, so its length travels beside it.
struct RowTable {
  const NativeAccessor* rows;
  int32_t count;
};
// The argument has to be the array itself: std::size does not compile for a pointer, which guards
// against a wrong count.
#define ROWS(table) {table, (int32_t)std::size(table)}
// Indexed by key class, so the order here has to follow TrackKeyClass; a swapped pair would give
// scripts the properties of another class. An entry too many fails to compile, but a missing one
// would silently become null rows with a count of 0.
const RowTable kKeyRows[TRACKKEY_CLASS_COUNT] = {
    ROWS(kGraphicRows), ROWS(kInstanceRows), ROWS(kSequenceRows), ROWS(kAudioRows),   ROWS(kSpriteFramesRows),
    ROWS(kBoolRows),    ROWS(kStringRows),   ROWS(kColourRows),   ROWS(kRealRows),    ROWS(kMessageRows),
    ROWS(kMomentRows),
};

// --- curves, channels, points ---------------------------------------------------------------

CAnimCurve* AsCurve(KXObjectBase* o) {
  return o && o->m_objectKind == SEQUENCE_KIND_CURVE ? static_cast<CAnimCurve*>(o) : nullptr;
}
CAnimCurveChannel* AsChannel(KXObjectBase* o) {
  return o && o->m_objectKind == SEQUENCE_KIND_CURVE_CHANNEL ? static_cast<CAnimCurveChannel*>(o) : nullptr;
}
CCurvePoint* AsPoint(KXObjectBase* o) {
  return o && o->m_objectKind == SEQUENCE_KIND_CURVE_POINT ? static_cast<CCurvePoint*>(o) : nullptr;
}

// A curve edit: the stamps below it are gathered first, then it is stamped newer than them.
void TouchCurve(CAnimCurve* c) {
  // The returned answer is dropped on purpose; the call is made for what it does to the stamps,
  // and it has to run before Touch.
  c->IsChangedSince(c->changeStamp);
  c->Touch();
}
// A channel edit that leaves the points alone drops the samples; the next evaluation rebuilds.
void DropSamples(CAnimCurveChannel* c) {
  // A count of 0 is what marks the samples as stale. The sample storage itself is not released
  // here.
  c->sampleCount = 0;
  c->Touch();
}

// Without an index the script receives a new array, so adding or removing elements there has no
// effect until the array is assigned back. The elements are the live objects, however, so a point
// changed through that array is changed in its channel too.
template <typename T>
void ReadItems(RValue& result, T* const* items, int32_t n, int64_t index) {
  if (index != ARRAY_NO_INDEX) {
    if (!SequenceScript_InRange(index, n, kEntryOutOfRange)) return;
    SequenceScript_SetObject(result, items[index]);
    return;
  }
  RValue* out = SequenceScript_SetArray(result, n);
  for (int32_t i = 0; i < n; ++i) SequenceScript_SetObject(out[i], items[i]);
}

// Every element must be an object of kind; only then is the owned array replaced.
template <typename T>
bool AssignItems(KXObjectBase* holder, T*** items, int32_t* count, RValue** args, int32_t kind, const char* elementWrite,
                 const char* badArray, const char* badEntry) {
  // Lists are replaced as a whole: a write to a single element raises elementWrite and changes
  // nothing.
  if (NativeAccessor_SetterIndex(args) != ARRAY_NO_INDEX) {
    VM_Error("%s", elementWrite);
    return false;
  }
  const RefDynamicArrayOfRValue* array = nullptr;
  if (!ArrayItems(args[0], badArray, &array)) return false;
  const int32_t n = array ? array->m_length : 0;
  for (int32_t i = 0; i < n; ++i)
    if (!ObjectOf<T>(&array->m_items[i], kind)) {
      VM_Error(badEntry, i);
      return false;
    }
  // An empty list is stored as a null pointer with a count of 0, without allocating. The element
  // count is widened to 64 bits before it is multiplied by the pointer size.
  T** fresh = n > 0 ? (T**)MemoryManager::Alloc(sizeof(T*) * (uint64_t)n, __FILE__, __LINE__, true) : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    // The lookup cannot fail here, because the loop above accepted the same elements. The barrier
    // tells the collector that holder now refers to the object, once for each stored pointer.
    fresh[i] = ObjectOf<T>(&array->m_items[i], kind);
    GC_WriteBarrier(holder, fresh[i]);
  }
  // Frees the old pointer block only, not the channels or points it named, since scripts or other
  // holders may still refer to them. It happens after the new block is filled, so the holder keeps
  // a complete list up to the swap.
  MemoryManager::Free(*items);
  *items = fresh;
  *count = n;
  // True means the list was really replaced, which is the callers' signal to move the stamp.
  // Assigning an empty array counts as a replacement too.
  return true;
}

void CurveName(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CAnimCurve* c = AsCurve(self);
  if (!c || RefuseGet(argc, args)) return;
  SetText(result, c->name);
}
void CurveSetName(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CAnimCurve* c = AsCurve(self);
  if (!c || RefuseSet(args)) return;
  SequenceScript_ReplaceText(&c->name, args[0]);
  TouchCurve(c);
}
void CurveChannels(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  if (CAnimCurve* c = AsCurve(self))
    ReadItems(result, c->channels, c->channelCount, NativeAccessor_GetterIndex(argc, args));
}
void CurveSetChannels(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CAnimCurve* c = AsCurve(self);
  // The order of the condition matters: AssignItems runs only for a curve, and the curve is
  // stamped only if the assignment went through, so a rejected array causes no rebuild.
  if (c && AssignItems(c, &c->channels, &c->channelCount, args, SEQUENCE_KIND_CURVE_CHANNEL,
                       "Can't currently set an individual element of the channels property",
                       "Invalid array passed to channels property",
                       "Entry %d in array passed to channels property is not an animation curve channel"))
    TouchCurve(c);
}

void ChannelName(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CAnimCurveChannel* c = AsChannel(self);
  if (!c || RefuseGet(argc, args)) return;
  SetText(result, c->name);
}
void ChannelSetName(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CAnimCurveChannel* c = AsChannel(self);
  if (!c || RefuseSet(args)) return;
  SequenceScript_ReplaceText(&c->name, args[0]);
  AnimCurveChannel_Refresh(c);
  // The stamp moves last, once the new name is in place and the channel has been refreshed.
  c->Touch();
}
template <int32_t CAnimCurveChannel::*Field>
void ChannelGetInt(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CAnimCurveChannel* c = AsChannel(self);
  if (!c || RefuseGet(argc, args)) return;
  SequenceScript_SetReal(result, c->*Field);
}
template <int32_t CAnimCurveChannel::*Field>
void ChannelSetInt(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CAnimCurveChannel* c = AsChannel(self);
  if (!c || RefuseSet(args)) return;
  c->*Field = RValue_AsI32(args[0]);
  // Samples computed under the old type or iteration count no longer fit, so both properties drop
  // them even when the new number equals the old one.
  DropSamples(c);
}
void ChannelPoints(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  if (CAnimCurveChannel* c = AsChannel(self))
    ReadItems(result, c->points, c->pointCount, NativeAccessor_GetterIndex(argc, args));
}
void ChannelSetPoints(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CAnimCurveChannel* c = AsChannel(self);
  // On success the samples made from the previous points are dropped along with the list; on
  // failure points, samples and stamp all stay as they were.
  if (c && AssignItems(c, &c->points, &c->pointCount, args, SEQUENCE_KIND_CURVE_POINT,
                       "Can't currently set an individual element of the points property",
                       "Invalid array passed to points property",
                       "Entry %d in array passed to points property is not a point"))
    DropSamples(c);
}

template <float CCurvePoint::*Field>
void PointGet(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CCurvePoint* p = AsPoint(self);
  if (!p || RefuseGet(argc, args)) return;
  SequenceScript_SetReal(result, p->*Field);
}
template <float CCurvePoint::*Field>
void PointSet(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CCurvePoint* p = AsPoint(self);
  if (!p || RefuseSet(args)) return;
  p->*Field = SequenceScript_AsFloat(args[0]);
  // Moves the point's own stamp and nothing else. The setter does not reach for the channels that
  // hold the point; they find the edit through the stamps when next evaluated.
  p->Touch();
}

const NativeAccessor kCurveRows[] = {{"name", CurveName, CurveSetName}, {"channels", CurveChannels, CurveSetChannels}};
const NativeAccessor kChannelRows[] = {
    {"name", ChannelName, ChannelSetName},
    {"type", ChannelGetInt<&CAnimCurveChannel::type>, ChannelSetInt<&CAnimCurveChannel::type>},
    {"iterations", ChannelGetInt<&CAnimCurveChannel::iterations>, ChannelSetInt<&CAnimCurveChannel::iterations>},
    {"points", ChannelPoints, ChannelSetPoints},
};
const NativeAccessor kPointRows[] = {
    {"posx", PointGet<&CCurvePoint::posx>, PointSet<&CCurvePoint::posx>},
    {"value", PointGet<&CCurvePoint::value>, PointSet<&CCurvePoint::value>},
};

}  // namespace

// Starts from null rows with a count of 0, which is the answer for a prototype that matches
// nothing below. The local table is only a pointer and a count, so the rows returned are the
// static ones and outlive the call.
const NativeAccessor* SequenceScript_KeyDataRows(SequencePrototype which, int32_t* count) {
  RowTable table{nullptr, 0};
  if (which == SEQPROTO_CURVE) table = ROWS(kCurveRows);
  if (which == SEQPROTO_CURVE_CHANNEL) table = ROWS(kChannelRows);
  if (which == SEQPROTO_CURVE_POINT) table = ROWS(kPointRows);
  // Turns the prototype into a key class: the third track key prototype gives 2 and so picks
  // kSequenceRows. This needs the track key prototypes to be consecutive and in TrackKeyClass
  // order. Prototypes before the first key give a negative number and the range test turns them
  // away.
  const int32_t keyClass = (int32_t)which - (int32_t)SEQPROTO_FIRST_TRACK_KEY;
  if (keyClass >= 0 && keyClass < TRACKKEY_CLASS_COUNT) table = kKeyRows[keyClass];
  *count = table.count;
  return table.rows;
}

#undef ROWS
