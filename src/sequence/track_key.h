// Track keys: the payload of one channel of one keyframe. Every key class is a collected
// object of kind 16 with its own script class text and shared prototype.
//
// Invariants:
// - a key owns its texts (a string key's value, a message key's events and their texts, a
//   moment key's event name), copies from the memory manager released with the key;
// - index fields are not validated here: every user checks them against its table;
// - the curve of a colour or real key is its embedded curve when curveEmbedded is set and the
//   curve exists, else the table's curve at curveIndex when present, else none.
#pragma once

#include <cstdint>

#include "sequence/sequence_object.h"

class CAnimCurve;

// The key classes, in the order of their prototypes and class texts.
enum TrackKeyClass : int32_t {
  TRACKKEY_GRAPHIC,
  TRACKKEY_INSTANCE,
  TRACKKEY_SEQUENCE,
  TRACKKEY_AUDIO,
  TRACKKEY_SPRITE_FRAMES,
  TRACKKEY_BOOL,
  TRACKKEY_STRING,
  TRACKKEY_COLOUR,
  TRACKKEY_REAL,
  TRACKKEY_MESSAGE_EVENT,
  TRACKKEY_MOMENT_EVENT,
  TRACKKEY_CLASS_COUNT,
};
static_assert((int32_t)SEQPROTO_FIRST_TRACK_KEY + (int32_t)TRACKKEY_CLASS_COUNT == (int32_t)SEQPROTO_COUNT);

constexpr uint32_t kTrackKeyOpaqueWhite = 0xFFFFFFFFu;  // red in bits 0-7 ... alpha in 24-31

class CTrackKeyBase : public CSequenceBaseClass {
 public:
  // Kind 16, channel -1, and the class's script identity.
  explicit CTrackKeyBase(TrackKeyClass keyClass);

  // Gives the key its class text and shared prototype.
  void MakeScriptObject();

  const TrackKeyClass keyClass;
  int32_t channel = -1;
};

class CGraphicTrackKey : public CTrackKeyBase {
 public:
  CGraphicTrackKey() : CTrackKeyBase(TRACKKEY_GRAPHIC) {}
  int32_t spriteIndex = -1;
};

class CInstanceTrackKey : public CTrackKeyBase {
 public:
  CInstanceTrackKey() : CTrackKeyBase(TRACKKEY_INSTANCE) {}
  int32_t objectIndex = -1;
};

// Names its sequence by index only. Marking the sequence it plays comes with the collected
// sequences of the sequence manager.
class CSequenceTrackKey : public CTrackKeyBase {
 public:
  CSequenceTrackKey() : CTrackKeyBase(TRACKKEY_SEQUENCE) {}
  int32_t sequence = -1;
};

class CAudioTrackKey : public CTrackKeyBase {
 public:
  CAudioTrackKey() : CTrackKeyBase(TRACKKEY_AUDIO) {}
  int32_t soundIndex = -1;
  int32_t emitterIndex = -1;
  int32_t playbackMode = 0;
};

class CSpriteFramesTrackKey : public CTrackKeyBase {
 public:
  CSpriteFramesTrackKey() : CTrackKeyBase(TRACKKEY_SPRITE_FRAMES) {}
  int32_t imageIndex = 0;
};

class CBoolTrackKey : public CTrackKeyBase {
 public:
  CBoolTrackKey() : CTrackKeyBase(TRACKKEY_BOOL) {}
  bool value = false;
};

class CStringTrackKey : public CTrackKeyBase {
 public:
  CStringTrackKey() : CTrackKeyBase(TRACKKEY_STRING) {}
  ~CStringTrackKey() override;
  char* value = nullptr;  // owned
};

// The curve link shared by colour and real keys; marks the linked and the embedded curve.
class CCurveTrackKey : public CTrackKeyBase {
 public:
  explicit CCurveTrackKey(TrackKeyClass keyClass) : CTrackKeyBase(keyClass) {}
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;
  // The curve the key uses, or null.
  CAnimCurve* Curve() const;

  int32_t curveEmbedded = 0;
  int32_t curveIndex = -1;
  CAnimCurve* embeddedCurve = nullptr;  // stored with the write barrier
};

class CColorTrackKey : public CCurveTrackKey {
 public:
  CColorTrackKey() : CCurveTrackKey(TRACKKEY_COLOUR) {}
  uint32_t colour = kTrackKeyOpaqueWhite;
};

class CRealTrackKey : public CCurveTrackKey {
 public:
  CRealTrackKey() : CCurveTrackKey(TRACKKEY_REAL) {}
  float value = 0.0f;
};

class CMessageEventKey : public CTrackKeyBase {
 public:
  CMessageEventKey() : CTrackKeyBase(TRACKKEY_MESSAGE_EVENT) {}
  ~CMessageEventKey() override;
  int32_t eventCount = 0;
  char** events = nullptr;  // owned, with its texts
};

// Also carries the plain property "event": -1, or the method to call when the moment is crossed.
class CMomentEventKey : public CTrackKeyBase {
 public:
  CMomentEventKey();
  ~CMomentEventKey() override;
  char* eventName = nullptr;  // owned; only until the sequences are prepared
};

// Replaces an owned text with a copy of text (null clears it).
void TrackKey_SetText(char** slot, const char* text);
// Replaces a message key's events with copies of the count texts.
void MessageEventKey_SetEvents(CMessageEventKey* key, const char* const* texts, int32_t count);
// Stores the embedded curve with the write barrier.
void CurveTrackKey_SetEmbeddedCurve(CCurveTrackKey* key, CAnimCurve* curve);
