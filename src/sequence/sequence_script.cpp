// The properties scripts read and write on sequences, sequence instances, tracks, keyframe
// stores and keyframes, and the routines the property files share.
#include "sequence/sequence_script.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/room.h"
#include "runner/run.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "value/args.h"
#include "value/array.h"
#include "value/conversions.h"
#include "value/error.h"
#include "value/gc.h"

namespace {

// The kind number is tested before the static_cast, which checks nothing itself. Null or an object
// of another kind gives null, and the accessors below then return without touching their result.
// AsInstance, AsTrack, AsStore and AsKeyframe follow the same rule.
CSequence* AsSequence(KXObjectBase* o) {
  return o && o->m_objectKind == SEQUENCE_KIND_SEQUENCE ? static_cast<CSequence*>(o) : nullptr;
}
CSequenceInstance* AsInstance(KXObjectBase* o) {
  return o && o->m_objectKind == SEQUENCE_KIND_INSTANCE ? static_cast<CSequenceInstance*>(o) : nullptr;
}
CSequenceBaseTrack* AsTrack(KXObjectBase* o) {
  return o && o->m_objectKind == SEQUENCE_KIND_TRACK ? static_cast<CSequenceBaseTrack*>(o) : nullptr;
}
// An object value may still hold a null pointer; AsTrack turns that into null as well, so callers
// need a single test.
CSequenceBaseTrack* TrackOf(const RValue* v) {
  return RValue_Kind(v) == VALUE_OBJECT ? AsTrack(v->obj) : nullptr;
}

// --- track lists ----------------------------------------------------------------------------

// Takes the track out of whatever list holds it, so that no list is left pointing at it.
void Unlink(CSequenceBaseTrack* t) {
  CSequenceBaseTrack* prev = t->prevSibling;
  CSequenceBaseTrack* next = t->nextSibling;
  if (prev) prev->nextSibling = next;
  if (next) next->prevSibling = prev;
  // A parent's end pointers move to the neighbours found above: taking A out of A, B makes B the
  // first, and taking out the only sub-track leaves both ends null.
  if (CSequenceBaseTrack* p = t->parent) {
    if (p->firstSubTrack == t) p->firstSubTrack = next;
    if (p->lastSubTrack == t) p->lastSubTrack = prev;
  }
  // A track does not say which sequence lists it, so all of them are searched. The loop runs to
  // the capacity, not the count, because free slots can lie between occupied ones: with slots 0
  // and 2 held the count is 2, and stopping there would miss slot 2.
  for (int32_t s = 0; s < g_SequenceManager.sequenceCapacity; ++s) {
    CSequence* seq = g_SequenceManager.sequences[s];
    if (!seq) continue;
    if (seq->tracks == t) seq->tracks = next;
    if (seq->lastTrack == t) seq->lastTrack = prev;
  }
  t->prevSibling = t->nextSibling = nullptr;
}

// On an empty list the new track becomes the last one too; otherwise last stays as it is. Linking
// C, then B, then A therefore gives A, B, C with C last.
void LinkAtFront(KXObjectBase* holder, CSequenceBaseTrack** first, CSequenceBaseTrack** last, CSequenceBaseTrack* t) {
  t->prevSibling = nullptr;
  t->nextSibling = *first;
  if (*first)
    (*first)->prevSibling = t;
  else
    *last = t;
  *first = t;
  // The holder now refers to the track, and the collector has to be told of a reference stored
  // into an existing object.
  GC_WriteBarrier(holder, t);
}

// Every element is checked before the list changes. A sub-track list keeps the array's order
// (linked from the back); a sequence's top-level list runs in reverse array order.
void AssignTrackList(KXObjectBase* holder, CSequenceBaseTrack** first, CSequenceBaseTrack** last,
                     CSequenceBaseTrack* parent, RValue** args) {
  if (NativeAccessor_SetterIndex(args) != ARRAY_NO_INDEX) {
    VM_Error("Can't currently set an individual element of the tracks property");
    return;
  }
  const RValue* v = args[0];
  // A value that is not an array is ignored without an error and the list stays as it was. A null
  // or empty array goes on and empties the list.
  if (RValue_Kind(v) != VALUE_ARRAY) return;
  const RefDynamicArrayOfRValue* array = v->arr;
  const int32_t n = array ? array->m_length : 0;
  if (n > 0 && !array->m_items) {
    VM_Error("Invalid array passed to tracks property");
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    CSequenceBaseTrack* t = TrackOf(&array->m_items[i]);
    if (!t) {
      VM_Error("Entry %d in array passed to tracks property is not a track", i);
      return;
    }
    // A track has one pair of sibling links, so it can stand in a list only once. Comparing with
    // every earlier element is quadratic, but it needs no extra storage and leaves the tracks
    // unmarked.
    for (int32_t j = 0; j < i; ++j)
      if (TrackOf(&array->m_items[j]) == t) {
        VM_Error("Entry %d in array passed to tracks property is already in the array", i);
        return;
      }
    // A track cannot hold itself or one of its ancestors.
    for (CSequenceBaseTrack* a = parent; a; a = a->parent)
      if (a == t) {
        VM_Error("Entry %d in array passed to tracks property is not a track", i);
        return;
      }
  }
  // The former members keep their own links but leave this list.
  for (CSequenceBaseTrack* t = *first; t;) {
    // The successor is saved first, because the next statement clears the link the loop walks by.
    CSequenceBaseTrack* next = t->nextSibling;
    t->prevSibling = t->nextSibling = nullptr;
    t = next;
  }
  *first = *last = nullptr;
  for (int32_t k = 0; k < n; ++k) {
    // LinkAtFront reverses the order in which it is fed. With a parent and three elements, i runs
    // 2, 1, 0 and the list reads 0, 1, 2; for a sequence i runs 0, 1, 2 and the list reads 2, 1,
    // 0.
    const int32_t i = parent ? n - 1 - k : k;
    CSequenceBaseTrack* t = TrackOf(&array->m_items[i]);
    // The track may still be in the list of another parent or sequence. It must leave that list
    // before LinkAtFront overwrites its sibling links, or the old neighbours would keep pointing
    // at it.
    Unlink(t);
    if (parent) t->parent = parent;
    LinkAtFront(holder, first, last, t);
  }
}

// --- keyframes --------------------------------------------------------------------------------

// The store as an array of keyframes, or keyframe index of it.
void ReadKeyframes(RValue& result, IKeyframeStore* store, int64_t index) {
  const int32_t n = store->GetKeyframeCount();
  if (index != ARRAY_NO_INDEX) {
    // A refused index leaves result as it came in.
    if (!SequenceScript_InRange(index, n, kSequenceScriptIndexOutOfRange)) return;
    SequenceScript_SetObject(result, store->GetKeyframe((int32_t)index));
    return;
  }
  // result owns the new array from this point, and the loop fills the array's elements in place.
  RValue* items = SequenceScript_SetArray(result, n);
  for (int32_t i = 0; i < n; ++i) SequenceScript_SetObject(items[i], store->GetKeyframe(i));
}

// Every element must be a keyframe the store can play; the store changes only when all are.
void AssignKeyframes(IKeyframeStore* store, const RValue* v) {
  // Anything but an array is ignored in silence, while a bad element is an error. The checks and
  // the copying share one loop, so by the time the store is changed, items holds only keyframes
  // that passed.
  if (RValue_Kind(v) != VALUE_ARRAY) return;
  const RefDynamicArrayOfRValue* array = v->arr;
  const int32_t n = array ? array->m_length : 0;
  if (n > 0 && !array->m_items) {
    VM_Error("Invalid value found in keyframe array passed to keyframes property");
    return;
  }
  KXObjectBase** items = n > 0 ? (KXObjectBase**)MemoryManager::Alloc(sizeof(KXObjectBase*) * (uint64_t)n, __FILE__,
                                                                       __LINE__, true)
                               : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    const RValue* e = &array->m_items[i];
    KXObjectBase* o = RValue_Kind(e) == VALUE_OBJECT ? e->obj : nullptr;
    // Being a keyframe is not enough: HoldsKeyframeClass also turns away keyframes made for
    // another key class, which this store would otherwise take for its own. The temporary list is
    // freed before the error is raised.
    if (!o || o->m_objectKind != SEQUENCE_KIND_KEYFRAME || !store->HoldsKeyframeClass(o)) {
      MemoryManager::Free(items);
      VM_Error("Invalid value found in keyframe array passed to keyframes property");
      return;
    }
    items[i] = o;
  }
  // The list is freed straight after this call, so ReplaceKeyframes must not hold on to the
  // pointer. An empty array arrives here as a null list with a count of 0.
  store->ReplaceKeyframes(items, n);
  MemoryManager::Free(items);
}

// True means that the write named an element and has been reported, so the caller must stop; false
// lets a write of the whole property go on.
bool RefuseKeyframeElementWrite(RValue** args) {
  if (NativeAccessor_SetterIndex(args) == ARRAY_NO_INDEX) return false;
  VM_Error("Can't currently set an individual element of the keyframes property");
  return true;
}

template <int Which>
IKeyframeStore* EventStore(CSequence* s) {
  // 0 picks the message keyframes and any other number the moment keyframes. The two stores are of
  // different types, which is why they are returned through their common interface.
  if (Which == 0) return s->messageEventKeyframes;
  return s->momentKeyframes;
}
template <int Which>
void SeqEventKeys(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequence* s = AsSequence(self);
  // An element index is refused here, unlike on a track's keyframes, so a script gets the whole
  // array or nothing.
  if (!s || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  if (IKeyframeStore* store = EventStore<Which>(s))
    ReadKeyframes(result, store, ARRAY_NO_INDEX);
  else
    SequenceScript_SetReal(result, -1.0);
}
template <int Which>
void SeqSetEventKeys(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequence* s = AsSequence(self);
  if (!s || RefuseKeyframeElementWrite(args)) return;
  IKeyframeStore* store = EventStore<Which>(s);
  // Reading a missing store gives -1, but writing to one is an error, because there is nothing to
  // put the keyframes in.
  if (!store) {
    VM_Error("Sequence data is corrupted");
    return;
  }
  AssignKeyframes(store, args[0]);
}

void TrackKeyframes(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t) return;
  IKeyframeStore* store = Track_GetKeyframeStore(t);
  if (!store) {
    // With no store there is nothing to index: an indexed read is refused, and a plain one gives
    // -1.
    if (!NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) SequenceScript_SetReal(result, -1.0);
    return;
  }
  ReadKeyframes(result, store, NativeAccessor_GetterIndex(argc, args));
}
void TrackSetKeyframes(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || RefuseKeyframeElementWrite(args)) return;
  IKeyframeStore* store = Track_GetKeyframeStore(t);
  if (!store) {
    VM_Error("Track data is corrupted");
    return;
  }
  AssignKeyframes(store, args[0]);
}

IKeyframeStore* AsStore(KXObjectBase* o) {
  return o && o->m_objectKind == SEQUENCE_KIND_KEY_STORE ? static_cast<IKeyframeStore*>(o) : nullptr;
}

KeyframeBase* AsKeyframe(KXObjectBase* o) {
  return o && o->m_objectKind == SEQUENCE_KIND_KEYFRAME ? static_cast<KeyframeBase*>(o) : nullptr;
}
// The field is a template argument, so each row of the table below gets its own plain function
// with the common accessor signature and no lookup by name at run time.
template <float KeyframeBase::*Field>
void KeyGetFloat(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  KeyframeBase* k = AsKeyframe(self);
  if (!k || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, k->*Field);
}
template <float KeyframeBase::*Field>
void KeySetFloat(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  KeyframeBase* k = AsKeyframe(self);
  if (!k || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  k->*Field = SequenceScript_AsFloat(args[0]);
}
// Scripts see flags as the reals 1 and 0; the setter accepts whatever RValue_AsBool makes of the
// argument.
template <bool KeyframeBase::*Field>
void KeyGetBool(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  KeyframeBase* k = AsKeyframe(self);
  if (!k || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, k->*Field ? 1.0 : 0.0);
}
template <bool KeyframeBase::*Field>
void KeySetBool(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  KeyframeBase* k = AsKeyframe(self);
  if (!k || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  k->*Field = RValue_AsBool(args[0]);
}

CTrackKeyBase* TrackKeyOf(const RValue* v) {
  KXObjectBase* o = RValue_Kind(v) == VALUE_OBJECT ? v->obj : nullptr;
  return o && o->m_objectKind == SEQUENCE_KIND_TRACK_KEY ? static_cast<CTrackKeyBase*>(o) : nullptr;
}

// The whole value lists the keys by ascending channel (equal channels keep their slot order);
// an element index counts occupied slots in slot order instead.
void KeyChannels(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  KeyframeBase* k = AsKeyframe(self);
  if (!k) return;
  const int32_t n = k->ChannelCount();
  const int64_t index = NativeAccessor_GetterIndex(argc, args);
  if (index != ARRAY_NO_INDEX) {
    // The index is taken before any sorting. If the slots hold channels 2, 0, 1, element 0 is the
    // key of channel 2, while the first entry of the whole array is the key of channel 0.
    if (!SequenceScript_InRange(index, n, kSequenceScriptIndexOutOfRange)) return;
    SequenceScript_SetObject(result, k->ChannelKeyAt((int32_t)index));
    return;
  }
  std::vector<CTrackKeyBase*> keys((size_t)n);
  for (int32_t i = 0; i < n; ++i) keys[(size_t)i] = k->ChannelKeyAt(i);
  // A plain sort could swap keys of equal channel from one read to the next; the stable one keeps
  // them in slot order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const CTrackKeyBase* a, const CTrackKeyBase* b) { return a->channel < b->channel; });
  RValue* items = SequenceScript_SetArray(result, n);
  for (int32_t i = 0; i < n; ++i) SequenceScript_SetObject(items[i], keys[(size_t)i]);
}

// A key of another class than the keyframe's would be read as the wrong class when played, so
// it is refused like any value that is not a key.
void KeySetChannels(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  KeyframeBase* k = AsKeyframe(self);
  if (!k) return;
  if (NativeAccessor_SetterIndex(args) != ARRAY_NO_INDEX) {
    VM_Error("Can't currently set an individual element of the channels property");
    return;
  }
  if (RValue_Kind(args[0]) != VALUE_ARRAY) return;
  const RefDynamicArrayOfRValue* array = args[0]->arr;
  const int32_t n = array ? array->m_length : 0;
  if (n > 0 && !array->m_items) {
    VM_Error("Invalid array passed to channels property");
    return;
  }
  // Keys are gathered here first and handed over only when all have passed, so a bad entry leaves
  // the keyframe's channels as they were.
  std::vector<CTrackKeyBase*> keys((size_t)n);
  for (int32_t i = 0; i < n; ++i) {
    CTrackKeyBase* key = TrackKeyOf(&array->m_items[i]);
    if (!key || !k->HoldsKeyClass(key)) {
      VM_Error("Entry %d in array passed to channels property is not an keyframe channel", i);
      return;
    }
    keys[(size_t)i] = key;
  }
  // keys ends with this function, so ReplaceChannels may use the pointer only during the call. For
  // an empty array n is 0.
  k->ReplaceChannels(keys.data(), n);
}

// Each row gives the property name, the getter and the setter. The names are what scripts write,
// so renaming one breaks the scripts that use it.
const NativeAccessor kKeyframeRows[] = {
    {"frame", KeyGetFloat<&KeyframeBase::frame>, KeySetFloat<&KeyframeBase::frame>},
    {"length", KeyGetFloat<&KeyframeBase::length>, KeySetFloat<&KeyframeBase::length>},
    {"stretch", KeyGetBool<&KeyframeBase::stretch>, KeySetBool<&KeyframeBase::stretch>},
    {"disabled", KeyGetBool<&KeyframeBase::disabled>, KeySetBool<&KeyframeBase::disabled>},
    {"channels", KeyChannels, KeySetChannels},
};

// --- Sequence ---------------------------------------------------------------------------------

void SeqName(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequence* s = AsSequence(self);
  if (!s || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  // The slot may already hold a counted value, which has to be let go before it is overwritten.
  RValue_Release(&result);
  RValue_SetString(&result, s->name ? s->name : "");
}
void SeqSetName(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequence* s = AsSequence(self);
  if (!s || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  SequenceScript_ReplaceText(&s->name, args[0]);
}

// Loop mode and speed type accept 0..limit compared unsigned; anything else is reported.
template <int32_t CSequence::*Field>
void SeqGetInt(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequence* s = AsSequence(self);
  if (!s || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, s->*Field);
}
void SeqSetLoopmode(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequence* s = AsSequence(self);
  if (!s || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  const int32_t mode = RValue_AsI32(args[0]);
  // The unsigned comparison does both limits in one: -1 becomes 4294967295 and fails, while 0, 1
  // and 2 pass. A refused value is only logged and the old mode stays.
  if ((uint32_t)mode <= 2u)
    s->loopmode = mode;
  else
    g_pReleaseConsole->Output("Trying to set loopmode property of sequence to out-of-bounds value %f\n",
                              RValue_AsReal(args[0]));
}
void SeqSetSpeedType(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequence* s = AsSequence(self);
  if (!s || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  const int32_t type = RValue_AsI32(args[0]);
  // The same test with a limit of 1, so only 0 and 1 are stored.
  if ((uint32_t)type <= 1u)
    s->playbackSpeedType = type;
  else
    g_pReleaseConsole->Output("Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n",
                              RValue_AsReal(args[0]));
}

template <float CSequence::*Field>
void SeqGetFloat(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequence* s = AsSequence(self);
  if (!s || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, s->*Field);
}
template <float CSequence::*Field, bool NotNegative>
void SeqSetFloat(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequence* s = AsSequence(self);
  if (!s || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  float f = SequenceScript_AsFloat(args[0]);
  // Written as !(f >= 0) and not as f < 0 so that a NaN, which fails every ordered comparison,
  // also becomes 0.
  if (NotNegative && !(f >= 0.0f)) f = 0.0f;
  s->*Field = f;
}

void SeqTracks(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  if (CSequence* s = AsSequence(self)) SequenceScript_ReadList(result, s->tracks, NativeAccessor_GetterIndex(argc, args));
}
void SeqSetTracks(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  // The null parent makes AssignTrackList treat this as a top-level list: it links in reverse
  // array order, leaves the tracks' parent field alone and has no ancestors to check.
  if (CSequence* s = AsSequence(self)) AssignTrackList(s, &s->tracks, &s->lastTrack, nullptr, args);
}

// Only length and volume pass true for NotNegative; speed and the two origins may go below zero.
const NativeAccessor kSequenceRows[] = {
    {"name", SeqName, SeqSetName},
    {"loopmode", SeqGetInt<&CSequence::loopmode>, SeqSetLoopmode},
    {"playbackSpeed", SeqGetFloat<&CSequence::playbackSpeed>, SeqSetFloat<&CSequence::playbackSpeed, false>},
    {"playbackSpeedType", SeqGetInt<&CSequence::playbackSpeedType>, SeqSetSpeedType},
    {"length", SeqGetFloat<&CSequence::length>, SeqSetFloat<&CSequence::length, true>},
    {"xorigin", SeqGetFloat<&CSequence::xorigin>, SeqSetFloat<&CSequence::xorigin, false>},
    {"yorigin", SeqGetFloat<&CSequence::yorigin>, SeqSetFloat<&CSequence::yorigin, false>},
    {"volume", SeqGetFloat<&CSequence::volume>, SeqSetFloat<&CSequence::volume, true>},
    {"messageEventKeyframes", SeqEventKeys<0>, SeqSetEventKeys<0>},
    {"momentKeyframes", SeqEventKeys<1>, SeqSetEventKeys<1>},
    {"tracks", SeqTracks, SeqSetTracks},
};

// --- SequenceInstance -------------------------------------------------------------------------

void InstSequence(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceInstance* in = AsInstance(self);
  if (!in || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  // An instance keeps the index of its sequence, not a pointer. While the slot is filled the
  // script gets the sequence object; once it is empty, or the index lies outside the table, it
  // gets the stored number.
  if (CSequence* s = SequenceManager_GetSequence(in->sequence))
    SequenceScript_SetObject(result, s);
  else
    SequenceScript_SetReal(result, in->sequence);
}
void InstSetSequence(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceInstance* in = AsInstance(self);
  if (!in || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  const RValue* v = args[0];
  CSequence* s = nullptr;
  // Accepts either a sequence object or an index. Both ways end with an index in the instance and
  // the sequence in s, and each refusal is logged and returns before the instance is changed.
  if (RValue_Kind(v) == VALUE_OBJECT) {
    if (!v->obj) {
      g_pReleaseConsole->Output("sequence property - invalid sequence specified\n");
      return;
    }
    s = AsSequence(v->obj);
    if (!s) {
      g_pReleaseConsole->Output("sequence property - specified object is not a sequence\n");
      return;
    }
    in->sequence = s->index;
  } else {
    // The number is looked up before it is stored, so an index with no sequence behind it never
    // replaces the current one.
    s = SequenceManager_GetSequence(RValue_AsI32(v));
    if (!s) {
      g_pReleaseConsole->Output("sequence property - specified sequence does not exist\n");
      return;
    }
    in->sequence = RValue_AsI32(v);
  }
  // The instance stores only a number, which does not show the collector that it now depends on
  // the sequence, so the reference is reported by hand.
  GC_WriteBarrier(in, s);
  g_pReleaseConsole->Output("setting sequence ID %d!!!\n", RValue_AsI32(v));
}

template <float CSequenceInstance::*Field>
void InstGetFloat(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceInstance* in = AsInstance(self);
  if (!in || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, in->*Field);
}
template <bool CSequenceInstance::*Field>
void InstGetBool(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceInstance* in = AsInstance(self);
  if (!in || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, in->*Field ? 1.0 : 0.0);
}
void InstSetHead(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceInstance* in = AsInstance(self);
  if (!in || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  float h = SequenceScript_AsFloat(args[0]);
  // Negative numbers and NaN go to 0, as in SeqSetFloat.
  if (!(h >= 0.0f)) h = 0.0f;
  // The upper limit is known only while the sequence exists: with a length of 60, 75 becomes 60.
  // Without a sequence the head is limited at 0 alone.
  if (CSequence* s = SequenceManager_GetSequence(in->sequence))
    if (h > s->length) h = s->length;
  // Both positions move together, so the jump leaves no stretch between the previous head and the
  // current one.
  in->headPosition = in->prevHeadPosition = h;
}
void InstSetDirection(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceInstance* in = AsInstance(self);
  if (!in || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  const double d = RValue_AsReal(args[0]);
  // Only the sign counts: 3 gives 1 and -0.5 gives -1. For 0 or NaN neither test holds, and the
  // direction stays as it was.
  if (d > 0.0) in->headDirection = 1.0f;
  if (d < 0.0) in->headDirection = -1.0f;
}
void InstSetSpeedScale(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceInstance* in = AsInstance(self);
  if (!in || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  in->speedScale = SequenceScript_AsFloat(args[0]);
}
void InstSetVolume(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceInstance* in = AsInstance(self);
  if (!in || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  const float f = SequenceScript_AsFloat(args[0]);
  // A NaN fails the comparison and becomes 0, like a negative volume.
  in->volume = f >= 0.0f ? f : 0.0f;
}

void InstActiveTracks(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  if (CSequenceInstance* in = AsInstance(self))
    SequenceScript_ReadList(result, in->activeTracks, NativeAccessor_GetterIndex(argc, args));
}

// The cached id is trusted only while its element still plays this instance; otherwise the
// room's layers are searched in order and the find is cached.
int32_t ElementIdOf(CSequenceInstance* in) {
  CRoom* room = g_RunRoom;
  // Without a room no element can play the instance, so the cached id is dropped too and the next
  // call in a room searches afresh.
  if (!room) return in->elementID = -1;
  const SequenceElementLink& link = SequenceInstance_ElementLink();
  int32_t playing;
  // The test against in->index matters because the element may still exist but play another
  // instance by now. The -1 check comes first, so the lookup is not made for an id that was never
  // found.
  if (in->elementID != -1 && link.instanceOf(room, in->elementID, &playing) && playing == in->index) return in->elementID;
  return in->elementID = link.findPlaying(room, in->index);
}
void InstElementId(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceInstance* in = AsInstance(self);
  if (!in || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, ElementIdOf(in));
}

template <int32_t CurrentEvent::*Field>
void InstEventMap(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  // The instance only has to be one; the value comes from the global current event, so at a given
  // moment every instance reads the same.
  if (!AsInstance(self) || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, g_CurrentEvent.*Field);
}

// Rows with a null in the third place have no setter: the play state, the active tracks, the
// element id and the event maps can only be read here.
const NativeAccessor kInstanceRows[] = {
    {"sequence", InstSequence, InstSetSequence},
    {"headPosition", InstGetFloat<&CSequenceInstance::headPosition>, InstSetHead},
    {"headDirection", InstGetFloat<&CSequenceInstance::headDirection>, InstSetDirection},
    {"speedScale", InstGetFloat<&CSequenceInstance::speedScale>, InstSetSpeedScale},
    {"volume", InstGetFloat<&CSequenceInstance::volume>, InstSetVolume},
    {"paused", InstGetBool<&CSequenceInstance::paused>, nullptr},
    {"finished", InstGetBool<&CSequenceInstance::finished>, nullptr},
    {"activeTracks", InstActiveTracks, nullptr},
    {"elementID", InstElementId, nullptr},
    {"async_load", InstEventMap<&CurrentEvent::asyncLoad>, nullptr},
    {"event_data", InstEventMap<&CurrentEvent::data>, nullptr},
};

// --- tracks -----------------------------------------------------------------------------------

void TrackType(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, t->type);
}
void TrackName(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  RValue_Release(&result);
  RValue_SetString(&result, t->name ? t->name : "");
}
void TrackSetName(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  // KXGS takes a value it may change, so it is given a local copy and not the script's own
  // argument.
  RValue copy = *args[0];
  Track_SetName(t, KXGS(&copy, 0));
  // The parameter id follows the name, so renaming a track through a script also changes its
  // subType. It is looked up from t->name and must come after Track_SetName. A track read from
  // game data takes its subType from the record instead.
  t->subType = Track_ParameterIdFromName(t->name);
}
void TrackSubType(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, t->subType);
}
void TrackTraits(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  RValue_Release(&result);
  // Traits are returned as a 32-bit integer, while type and subType go out as reals.
  RValue_SetInt32(&result, t->traits);
}
void TrackSetTraits(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  t->traits = RValue_AsI32(args[0]);
}
void TrackTracks(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  if (CSequenceBaseTrack* t = AsTrack(self)) SequenceScript_ReadList(result, t->firstSubTrack, NativeAccessor_GetterIndex(argc, args));
}
void TrackSetTracks(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  // Passing the track as parent keeps the array's order, sets each new sub-track's parent and
  // makes AssignTrackList refuse the track itself and its ancestors.
  if (CSequenceBaseTrack* t = AsTrack(self)) AssignTrackList(t, &t->firstSubTrack, &t->lastSubTrack, t, args);
}
// The test is a template argument, so visible and enabled share this body; TrackSetFlag does the
// same for their setters.
template <bool (*Is)(const CSequenceBaseTrack*)>
void TrackGetFlag(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, Is(t) ? 1.0 : 0.0);
}
template <void (*Set)(CSequenceBaseTrack*, bool)>
void TrackSetFlag(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  Set(t, RValue_AsBool(args[0]));
}
void TrackLinked(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  // linked is true only if the link resolves to a track at this moment, so it agrees with what
  // linkedTrack returns.
  SequenceScript_SetReal(result, Track_ResolveLink(t) ? 1.0 : 0.0);
}
void TrackLinkedTrack(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceBaseTrack* t = AsTrack(self);
  if (!t || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  // An unresolved link is null, which SequenceScript_SetObject turns into -1.
  SequenceScript_SetObject(result, Track_ResolveLink(t));
}

CSequenceClipMaskTrack* AsClipMask(KXObjectBase* o) {
  CSequenceBaseTrack* t = AsTrack(o);
  // Only the clip-mask class has the mask and subject fields, so the type is tested before the
  // cast. On any other track the two properties do nothing.
  return t && t->type == TRACK_TYPE_CLIPMASK ? static_cast<CSequenceClipMaskTrack*>(t) : nullptr;
}
template <CSequenceBaseTrack* CSequenceClipMaskTrack::*Field>
void MaskGet(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CSequenceClipMaskTrack* c = AsClipMask(self);
  if (!c || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetObject(result, c->*Field);
}
template <CSequenceBaseTrack* CSequenceClipMaskTrack::*Field, uint32_t Type>
void MaskSet(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CSequenceClipMaskTrack* c = AsClipMask(self);
  if (!c || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  CSequenceBaseTrack* t = TrackOf(args[0]);
  // The track must have the exact type of the role, so a subject track is refused as a mask and
  // the other way round. A value that holds no track is refused too, which means a script can
  // replace the field but not clear it.
  if (!t || t->type != Type) {
    VM_Error(Type == TRACK_TYPE_CLIPMASK_MASK ? "Attempting to set mask track to an invalid value"
                                              : "Attempting to set subject track to an invalid value");
    return;
  }
  c->*Field = t;
  GC_WriteBarrier(c, t);
}

// Real and colour tracks keep the mode at the same place of their shared parameter shape.
int32_t* InterpolationOf(KXObjectBase* o) {
  // Null stands for a track without an interpolation mode, and the getter and setter then return
  // without doing anything.
  CSequenceBaseTrack* t = AsTrack(o);
  if (!t) return nullptr;
  if (t->type == TRACK_TYPE_REAL) return &static_cast<CSequenceRealTrack*>(t)->interpolation;
  if (t->type == TRACK_TYPE_COLOUR) return &static_cast<CSequenceColorTrack*>(t)->interpolation;
  return nullptr;
}
void TrackInterpolation(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  int32_t* mode = InterpolationOf(self);
  if (!mode || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, *mode);
}
void TrackSetInterpolation(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  int32_t* mode = InterpolationOf(self);
  if (!mode || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  const int32_t m = RValue_AsI32(args[0]);
  // Unsigned again, so -1 is refused along with 2; only 0 and 1 are stored.
  if ((uint32_t)m <= 1u)
    *mode = m;
  else
    g_pReleaseConsole->Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                              RValue_AsReal(args[0]));
}

// These rows stand first in all three track tables below, so a property added here reaches plain,
// clip-mask, real and colour tracks together.
#define TRACK_COMMON_ROWS                                                                              \
  {"type", TrackType, nullptr}, {"name", TrackName, TrackSetName}, {"subType", TrackSubType, nullptr}, \
      {"traits", TrackTraits, TrackSetTraits}, {"tracks", TrackTracks, TrackSetTracks},                \
      {"visible", TrackGetFlag<Track_IsVisible>, TrackSetFlag<Track_SetVisible>},                      \
      {"enabled", TrackGetFlag<Track_IsEnabled>, TrackSetFlag<Track_SetEnabled>},                      \
      {"linked", TrackLinked, nullptr}, {"linkedTrack", TrackLinkedTrack, nullptr},                  \
      {"keyframes", TrackKeyframes, TrackSetKeyframes}

const NativeAccessor kTrackRows[] = {TRACK_COMMON_ROWS};
const NativeAccessor kClipMaskRows[] = {
    TRACK_COMMON_ROWS,
    {"mask", MaskGet<&CSequenceClipMaskTrack::mask>,
     MaskSet<&CSequenceClipMaskTrack::mask, TRACK_TYPE_CLIPMASK_MASK>},
    {"subject", MaskGet<&CSequenceClipMaskTrack::subject>,
     MaskSet<&CSequenceClipMaskTrack::subject, TRACK_TYPE_CLIPMASK_SUBJECT>},
};
// Serves real and colour tracks alike; InterpolationOf finds the field of the right class.
const NativeAccessor kParameterRows[] = {TRACK_COMMON_ROWS, {"interpolation", TrackInterpolation, TrackSetInterpolation}};

#undef TRACK_COMMON_ROWS

}  // namespace

void SequenceScript_SetObject(RValue& result, KXObjectBase* object) {
  RValue_Release(&result);
  // Scripts have no null object here: a missing one reads as the real -1, which the getters for
  // links, masks and empty results rely on.
  if (!object) {
    RValue_SetReal(&result, -1.0);
    return;
  }
  // The value is filled in by hand, kind last, over a slot that has already been released.
  result.obj = object;
  result.flags = 0;
  result.kind = VALUE_OBJECT;
}

void SequenceScript_StoreKeyframes(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  // A store read directly accepts an element index, as a track's keyframes property does.
  if (IKeyframeStore* store = AsStore(self)) ReadKeyframes(result, store, NativeAccessor_GetterIndex(argc, args));
}

void SequenceScript_SetStoreKeyframes(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  IKeyframeStore* store = AsStore(self);
  if (!store || RefuseKeyframeElementWrite(args)) return;
  AssignKeyframes(store, args[0]);
}

RValue* SequenceScript_SetArray(RValue& result, int32_t n) {
  // The new array is complete before the old result is released. The returned pointer leads
  // straight to its n elements, which the caller fills; it must not be used after the array's
  // length has changed.
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, n);
  RValue_Release(&result);
  RValue_SetArray(&result, array);
  return array->m_items;
}

void SequenceScript_SetReal(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

// A real is read directly and other kinds go through the general conversion. Narrowing to float
// loses digits, so a script that writes 0.1 reads back a slightly different number.
float SequenceScript_AsFloat(const RValue* v) { return (float)(RValue_Kind(v) == VALUE_REAL ? v->real : RValue_AsReal(v)); }

void SequenceScript_ReplaceText(char** field, const RValue* v) {
  RValue copy = *v;
  // The new text is duplicated before the old one is freed, so the order holds even if the value's
  // text came from the field itself. The field owns the copy, and the next replacement frees it.
  char* text = String_Duplicate(KXGS(&copy, 0));
  MemoryManager::Free(*field);
  *field = text;
}

// Hands out the table for a prototype together with its row count. The tables are constants of
// this program, so the caller must neither change nor free them.
const NativeAccessor* SequenceScript_Accessors(SequencePrototype which, int32_t* count) {
  switch (which) {
    case SEQPROTO_SEQUENCE:
      *count = (int32_t)std::size(kSequenceRows);
      return kSequenceRows;
    case SEQPROTO_INSTANCE:
      *count = (int32_t)std::size(kInstanceRows);
      return kInstanceRows;
    case SEQPROTO_KEYFRAME:
      *count = (int32_t)std::size(kKeyframeRows);
      return kKeyframeRows;
    case SEQPROTO_TRACK:
      *count = (int32_t)std::size(kTrackRows);
      return kTrackRows;
    case SEQPROTO_CLIPMASK_TRACK:
      *count = (int32_t)std::size(kClipMaskRows);
      return kClipMaskRows;
    // Both classes have the same properties, so they share one table and differ only in what
    // InterpolationOf returns.
    case SEQPROTO_REAL_TRACK:
    case SEQPROTO_COLOUR_TRACK:
      *count = (int32_t)std::size(kParameterRows);
      return kParameterRows;
    case SEQPROTO_EVAL_NODE:
      return SequenceScript_EvalNodeRows(count);
    // Every prototype not named above ends here, the track key classes from
    // SEQPROTO_FIRST_TRACK_KEY on as well as the curve ones, and the called function sets count.
    default:
      return SequenceScript_KeyDataRows(which, count);
  }
}
