// Tracks: the timed lanes of a sequence. A track has a type, a name, a parameter id, tags
// (link, invisible, disable), embedded curves, a list of sub-tracks and, for most types, a
// key store of its key class. Real and colour tracks are parameter tracks: they animate one
// property of their parent track.
//
// Invariants:
// - every live track is in the track map under its id; ids count constructions from 0;
// - the sub-track list is built by inserting at the front; lastSubTrack is set only when the
//   first sub-track enters an empty list;
// - a track owns its name, its tags and tag map, its curve array and its sample rows; its
//   store, curves and sub-tracks are the collector's;
// - a link chain walk stops at a track already met, so a cycle of link tags ends.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "sequence/keyframe_store.h"
#include "sequence/sequence_object.h"

class CAnimCurve;

// Type numbers of the game data and of scripts; 12 has no class.
enum SequenceTrackType : uint32_t {
  TRACK_TYPE_GRAPHIC = 1,
  TRACK_TYPE_AUDIO = 2,
  TRACK_TYPE_REAL = 3,
  TRACK_TYPE_COLOUR = 4,
  TRACK_TYPE_BOOL = 5,
  TRACK_TYPE_STRING = 6,
  TRACK_TYPE_SEQUENCE = 7,
  TRACK_TYPE_CLIPMASK = 8,
  TRACK_TYPE_CLIPMASK_MASK = 9,
  TRACK_TYPE_CLIPMASK_SUBJECT = 10,
  TRACK_TYPE_GROUP = 11,
  TRACK_TYPE_SPRITE_FRAMES = 13,
  TRACK_TYPE_INSTANCE = 14,
};

enum TrackTagKind : int32_t {
  TRACK_TAG_LINK = 0,
  TRACK_TAG_INVISIBLE = 1,
  TRACK_TAG_DISABLE = 2,
};

// The property of its parent that a parameter sub-track animates (subType).
enum TrackParameterId : int32_t {
  TRACK_PARAM_NONE = 0,
  TRACK_PARAM_GAIN = 5,
  TRACK_PARAM_PITCH = 6,
  TRACK_PARAM_FALLOFF = 7,
  TRACK_PARAM_ROTATION = 8,
  TRACK_PARAM_BLEND_ADD = 9,
  TRACK_PARAM_BLEND_MULTIPLY = 10,
  TRACK_PARAM_MASK = 12,
  TRACK_PARAM_SUBJECT = 13,
  TRACK_PARAM_POSITION = 14,
  TRACK_PARAM_SCALE = 15,
  TRACK_PARAM_ORIGIN = 16,
  TRACK_PARAM_IMAGE_SPEED = 17,
  TRACK_PARAM_IMAGE_INDEX = 18,
  TRACK_PARAM_IMAGE_ANGLE = 19,
  TRACK_PARAM_IMAGE_BLEND = 20,
  TRACK_PARAM_WIDTH = 22,   // only from the game data
  TRACK_PARAM_HEIGHT = 23,  // only from the game data
};

class CSequenceBaseTrack;

class TrackTag {
 public:
  explicit TrackTag(int32_t tagKind) : kind(tagKind) {}
  virtual ~TrackTag() = default;
  int32_t kind;
};

class TagLink : public TrackTag {
 public:
  explicit TagLink(int32_t id) : TrackTag(TRACK_TAG_LINK), linkedTrackId(id) {}
  ~TagLink() override { linkedTrack = nullptr; }
  int32_t linkedTrackId;
  CSequenceBaseTrack* linkedTrack = nullptr;  // cached once resolved; kept alive by marking
};

class TagInvisible : public TrackTag {
 public:
  TagInvisible() : TrackTag(TRACK_TAG_INVISIBLE) {}
};

class TagDisable : public TrackTag {
 public:
  TagDisable() : TrackTag(TRACK_TAG_DISABLE) {}
};

using TrackTagMap = CRobinHoodMap<int32_t, TrackTag*, IntKeyTraits>;
constexpr int32_t kTrackTagMapCapacity = 8;

class CSequenceBaseTrack : public CSequenceBaseClass {
 public:
  // Takes the next id and enters the track map.
  explicit CSequenceBaseTrack(uint32_t trackType);
  ~CSequenceBaseTrack() override;
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;
  // Both leave the curve table and the track map first.
  void Release(bool keepSmallMap) override;
  void DetachWeakRefs() override;

  // The key store of this very track (no link followed), or null for the kinds without one.
  virtual IKeyframeStore* GetKeyStore() { return nullptr; }

  int32_t id = -1;
  uint32_t type = 0;
  char* name = nullptr;  // owned
  int32_t subType = TRACK_PARAM_NONE;
  int32_t traits = 0;
  uint8_t applyOnce = 0;
  int32_t curveCount = 0;
  int32_t curveCapacity = 0;
  CAnimCurve** curves = nullptr;  // owned array
  CSequenceBaseTrack* parent = nullptr;
  CSequenceBaseTrack* firstSubTrack = nullptr;
  CSequenceBaseTrack* lastSubTrack = nullptr;
  TrackTagMap* tags = nullptr;  // owned with its tags; made with the first tag
  CSequenceBaseTrack* nextSibling = nullptr;
  CSequenceBaseTrack* prevSibling = nullptr;

 private:
  void LeaveTables();
};

// The store-holding track classes share one shape over their key class.
template <typename K>
class CSequenceStoreTrack : public CSequenceBaseTrack {
 public:
  CSequenceStoreTrack(uint32_t trackType, SequencePrototype prototype);
  IKeyframeStore* GetKeyStore() override { return store; }
  CKeyFrameStore<K>* store = nullptr;
};

// One sample of a parameter row.
struct TrackSample {
  float x;
  float value;
};

// Real and colour tracks: the interpolation and the sample rows of each channel.
template <typename K>
class CSequenceParameterTrack : public CSequenceStoreTrack<K> {
 public:
  CSequenceParameterTrack(uint32_t trackType, SequencePrototype prototype);
  ~CSequenceParameterTrack() override;

  int32_t interpolation = 0;  // 0 step, 1 linear
  int32_t rowCount = 0;
  int32_t* sampleCounts = nullptr;      // owned; -1 marks a row never built
  int32_t* sampleCapacities = nullptr;  // owned
  TrackSample** samples = nullptr;      // owned, with every row
};

class CSequenceGraphicTrack : public CSequenceStoreTrack<CGraphicTrackKey*> {
 public:
  CSequenceGraphicTrack() : CSequenceStoreTrack(TRACK_TYPE_GRAPHIC, SEQPROTO_TRACK) {}
};
class CSequenceAudioTrack : public CSequenceStoreTrack<CAudioTrackKey*> {
 public:
  CSequenceAudioTrack() : CSequenceStoreTrack(TRACK_TYPE_AUDIO, SEQPROTO_TRACK) {}
};
class CSequenceBoolTrack : public CSequenceStoreTrack<CBoolTrackKey*> {
 public:
  CSequenceBoolTrack() : CSequenceStoreTrack(TRACK_TYPE_BOOL, SEQPROTO_TRACK) {}
};
class CSequenceStringTrack : public CSequenceStoreTrack<CStringTrackKey*> {
 public:
  CSequenceStringTrack() : CSequenceStoreTrack(TRACK_TYPE_STRING, SEQPROTO_TRACK) {}
};
class CSequenceSequenceTrack : public CSequenceStoreTrack<CSequenceTrackKey*> {
 public:
  CSequenceSequenceTrack() : CSequenceStoreTrack(TRACK_TYPE_SEQUENCE, SEQPROTO_TRACK) {}
};
class CSequenceSpriteFramesTrack : public CSequenceStoreTrack<CSpriteFramesTrackKey*> {
 public:
  CSequenceSpriteFramesTrack() : CSequenceStoreTrack(TRACK_TYPE_SPRITE_FRAMES, SEQPROTO_TRACK) {}
};
class CSequenceInstanceTrack : public CSequenceStoreTrack<CInstanceTrackKey*> {
 public:
  CSequenceInstanceTrack() : CSequenceStoreTrack(TRACK_TYPE_INSTANCE, SEQPROTO_TRACK) {}
};
class CSequenceRealTrack : public CSequenceParameterTrack<CRealTrackKey*> {
 public:
  CSequenceRealTrack() : CSequenceParameterTrack(TRACK_TYPE_REAL, SEQPROTO_REAL_TRACK) {}
};
class CSequenceColorTrack : public CSequenceParameterTrack<CColorTrackKey*> {
 public:
  CSequenceColorTrack() : CSequenceParameterTrack(TRACK_TYPE_COLOUR, SEQPROTO_COLOUR_TRACK) {}
};

class CSequenceClipMaskTrack : public CSequenceBaseTrack {
 public:
  CSequenceClipMaskTrack();
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;
  CSequenceBaseTrack* mask = nullptr;     // expected of type 9; set by scripts only
  CSequenceBaseTrack* subject = nullptr;  // expected of type 10; set by scripts only
};

// Mask, subject and group tracks hold no keys.
class CSequencePlainTrack : public CSequenceBaseTrack {
 public:
  explicit CSequencePlainTrack(uint32_t trackType);
};

// A new track of that type number, null for a number without a class.
CSequenceBaseTrack* Track_New(uint32_t type);
// The type number that a class text of the game data names (after its two skipped
// characters), 0 when none.
uint32_t Track_TypeFromClassName(const char* className);

// The track with that id, or null.
CSequenceBaseTrack* Track_FindById(int32_t id);

// Adds a tag, replacing (and deleting) one of the same kind; the map is made on first use.
void Track_AddTag(CSequenceBaseTrack* track, TrackTag* tag);
TrackTag* Track_FindTag(const CSequenceBaseTrack* track, int32_t kind);
// Puts the sub-track at the front of the track's list with the write barrier.
void Track_InsertSubTrack(CSequenceBaseTrack* track, CSequenceBaseTrack* subTrack);
// Appends an embedded curve with the write barrier (capacity doubling from 1).
void Track_AppendCurve(CSequenceBaseTrack* track, CAnimCurve* curve);
// Replaces the name with a copy of text (null clears it).
void Track_SetName(CSequenceBaseTrack* track, const char* text);

CSequenceBaseTrack* Track_ResolveLink(CSequenceBaseTrack* track);
// The end of the track's link chain (the track itself without a resolvable link).
CSequenceBaseTrack* Track_ResolveChain(CSequenceBaseTrack* track);
// The track whose keys this one plays: the end of its link chain when that is of the same
// type (a store of another key class cannot lend its keys), else the track itself.
CSequenceBaseTrack* Track_KeySource(CSequenceBaseTrack* track);
IKeyframeStore* Track_GetKeyframeStore(CSequenceBaseTrack* track);
int32_t Track_GetKeyframeCount(CSequenceBaseTrack* track);
CAnimCurve* Track_FindCurve(const CSequenceBaseTrack* track, int32_t curveIndex);
int32_t Track_ParameterIdFromName(const char* name);
void Track_SetVisible(CSequenceBaseTrack* track, bool visible);
void Track_SetEnabled(CSequenceBaseTrack* track, bool enabled);
bool Track_IsVisible(const CSequenceBaseTrack* track);
bool Track_IsEnabled(const CSequenceBaseTrack* track);
