// The base of every sequence-family object (sequences, instances, tracks, curves, channels,
// points, keyframe stores, keyframes, track keys, evaluation nodes): a collected object with
// a kind number and a change stamp, and the module's global counters.
//
// Invariants:
// - the stamp counter only grows; every construction and every Touch takes its value and
//   advances it, so an object's changeStamp is at most the counter;
// - changeStamp is at least the changeStamp of every child seen by the last gather, and
//   gatherStamp is the counter's value when that gather ended: while nothing is constructed
//   or touched, IsChangedSince gathers at most once;
// - a destructor frees only what the object owns outright; objects it refers to are the
//   collector's.
#pragma once

#include <cstdint>

#include "value/object.h"

// The object kinds of the family (KXObjectBase::m_objectKind); 17 is unused.
enum SequenceObjectKind : int32_t {
  SEQUENCE_KIND_SEQUENCE = OBJECT_KIND_SEQUENCE_FIRST,  // 8
  SEQUENCE_KIND_INSTANCE = 9,
  SEQUENCE_KIND_TRACK = 10,
  SEQUENCE_KIND_CURVE = 11,
  SEQUENCE_KIND_CURVE_CHANNEL = 12,
  SEQUENCE_KIND_CURVE_POINT = 13,
  SEQUENCE_KIND_KEY_STORE = 14,
  SEQUENCE_KIND_KEYFRAME = 15,
  SEQUENCE_KIND_TRACK_KEY = 16,
  SEQUENCE_KIND_EVAL_NODE = OBJECT_KIND_SEQUENCE_LAST,  // 18
};

// The shared prototypes of the family's script classes, made on first use.
enum SequencePrototype : int32_t {
  SEQPROTO_SEQUENCE,
  SEQPROTO_EVAL_NODE,
  SEQPROTO_CURVE,
  SEQPROTO_CURVE_CHANNEL,
  SEQPROTO_CURVE_POINT,
  SEQPROTO_KEYFRAME,
  SEQPROTO_TRACK,
  SEQPROTO_REAL_TRACK,
  SEQPROTO_COLOUR_TRACK,
  SEQPROTO_CLIPMASK_TRACK,
  SEQPROTO_INSTANCE,
  SEQPROTO_FIRST_TRACK_KEY,  // one per track key class from here
  SEQPROTO_COUNT = SEQPROTO_FIRST_TRACK_KEY + 11,
};

// The module's state, one record; the stamp queries of hot paths read it inline.
struct SequenceObjectState {
  int32_t stampCounter = 1;
  int32_t nextTrackId = 0;
  KXObjectBase* prototypes[SEQPROTO_COUNT] = {};  // global roots once made
};
extern SequenceObjectState g_SequenceObjects;

class CSequenceBaseClass : public KXObjectBase {
 public:
  // Registered with the collector, stamped with the counter (which advances), kind 0 until
  // the subclass sets its own.
  CSequenceBaseClass();

  // Raises changeStamp to the newest stamp below the object; the base has no children.
  virtual void GatherChildStamps() {}
  // True when the object or anything below it changed after stamp (gathering first when
  // something was constructed or touched since the last gather).
  bool IsChangedSince(int32_t stamp);
  // Marks an edit: changeStamp takes the counter's value, which advances.
  void Touch();

  int32_t changeStamp = 0;
  int32_t gatherStamp = 0;
};

inline int32_t SequenceStamp_Current() { return g_SequenceObjects.stampCounter; }
// The counter's value; the counter advances.
int32_t SequenceStamp_Next();
// The next track id (0 upwards).
int32_t SequenceObject_NextId();

KXObjectBase** SequenceObject_PrototypeCache(SequencePrototype which);

// Counters back to their start and the prototypes forgotten (the objects are the collector's).
void SequenceObject_Reset();
