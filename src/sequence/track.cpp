// Tracks: construction into the track map, tags and link chains, sub-track lists, curves,
// parameter ids, marking and release.
#include "sequence/track.h"
#include "sequence/sequence_script.h"

#include <strings.h>

#include <cstring>

#include "platform/memory.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_manager.h"
#include "value/gc.h"
#include "value/plain_object.h"

namespace {

const char* const kTag = "Files/Sequence/Track";

TrackIdMap& Map() { return SequenceManager_TrackMap(); }

struct TrackClassRow {
  const char* className;  // in the game data, after two skipped characters
  uint32_t type;
};

// Searched from the top by Track_TypeFromClassName; the type found there is what Track_New
// switches on. A new kind of track needs a row here and a case there.
const TrackClassRow kTrackClasses[] = {
    {"GraphicTrack", TRACK_TYPE_GRAPHIC},         {"AudioTrack", TRACK_TYPE_AUDIO},
    {"RealTrack", TRACK_TYPE_REAL},               {"ColourTrack", TRACK_TYPE_COLOUR},
    {"BoolTrack", TRACK_TYPE_BOOL},               {"StringTrack", TRACK_TYPE_STRING},
    {"SequenceTrack", TRACK_TYPE_SEQUENCE},       {"ClipMaskTrack", TRACK_TYPE_CLIPMASK},
    {"ClipMask_Mask", TRACK_TYPE_CLIPMASK_MASK},  {"ClipMask_Subject", TRACK_TYPE_CLIPMASK_SUBJECT},
    {"GroupTrack", TRACK_TYPE_GROUP},             {"SpriteFramesTrack", TRACK_TYPE_SPRITE_FRAMES},
    {"InstanceTrack", TRACK_TYPE_INSTANCE},
};

struct ParameterNameRow {
  const char* name;
  int32_t id;
};

// In the order names are compared.
const ParameterNameRow kParameterNames[] = {
    {"position", TRACK_PARAM_POSITION},       {"scale", TRACK_PARAM_SCALE},
    {"gain", TRACK_PARAM_GAIN},               {"pitch", TRACK_PARAM_PITCH},
    {"falloff", TRACK_PARAM_FALLOFF},         {"rotation", TRACK_PARAM_ROTATION},
    {"blend_add", TRACK_PARAM_BLEND_ADD},     {"blend_multiply", TRACK_PARAM_BLEND_MULTIPLY},
    {"mask", TRACK_PARAM_MASK},               {"subject", TRACK_PARAM_SUBJECT},
    {"origin", TRACK_PARAM_ORIGIN},           {"image_speed", TRACK_PARAM_IMAGE_SPEED},
    {"image_index", TRACK_PARAM_IMAGE_INDEX}, {"image_angle", TRACK_PARAM_IMAGE_ANGLE},
    {"image_blend", TRACK_PARAM_IMAGE_BLEND},
};

// Gives the object its script class. kTexts is indexed by the distance from SEQPROTO_TRACK, so its
// rows must keep the order of the prototype values, and `which` must be one of the four that have
// a row.
void InitClass(KXObjectBase* object, SequencePrototype which) {
  static const char* const kTexts[][2] = {
      {"SequenceTrack", "SequenceTrackPrototype"},
      {"SequenceRealTrack", "SequenceRealTrackPrototype"},
      {"SequenceColourTrack", "SequenceColourPrototype"},
      {"SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype"},
  };
  const int32_t row = (int32_t)which - (int32_t)SEQPROTO_TRACK;
  int32_t rowCount = 0;
  const NativeAccessor* rows = SequenceScript_Accessors(which, &rowCount);
  KXObjectBase_InitNativeClass(object, SequenceObject_PrototypeCache(which), kTexts[row][0], kTexts[row][1], rows,
                               rowCount);
}

// Does nothing when the track has no tags or none of this kind. The tag is deleted while its map
// entry still exists, because `found` points into the map and is of no use after Remove.
void RemoveTag(CSequenceBaseTrack* track, int32_t kind) {
  if (!track->tags) return;
  TrackTag** found = track->tags->FindValue(kind);
  if (!found) return;
  delete *found;
  track->tags->Remove(kind);
}

}  // namespace

// --- construction and release -------------------------------------------------------------

CSequenceBaseTrack::CSequenceBaseTrack(uint32_t trackType) {
  m_objectKind = SEQUENCE_KIND_TRACK;
  id = SequenceObject_NextId();
  // Entered under its id from the start, so that links holding only an id can be resolved to this
  // track.
  Map().Insert(id, this);
  type = trackType;
  // Every track starts with the plain track class; constructors of tracks with a prototype of
  // their own run InitClass again after this one.
  InitClass(this, SEQPROTO_TRACK);
}

CSequenceBaseTrack::~CSequenceBaseTrack() {
  // Only the array of pointers is freed here. The curves are collected objects, kept alive by
  // GCMark rather than owned by the track.
  MemoryManager::Free(curves);
  curves = nullptr;
  if (tags) {
    // The tags belong to the track. The loop runs over the capacity, not the number of entries,
    // because used slots may lie anywhere in the table; a hash above 0 marks a used one.
    TrackTagMap::Element* e = tags->Elements();
    for (int32_t i = 0; i < tags->Capacity(); ++i)
      if (e[i].hash > 0) delete e[i].value;
    delete tags;
    tags = nullptr;
  }
  MemoryManager::Free(name);
  name = nullptr;
  // A track freed without its release still must not be found by id.
  CSequenceBaseTrack** entered = Map().FindValue(id);
  // The pointer is compared as well as the id, so an entry that holds another track under this id
  // stays in place.
  if (entered && *entered == this) Map().Remove(id);
}

// Tracks reach each other in circles, parent to sub-track and back, so nothing is followed once
// the base mark returns false.
bool CSequenceBaseTrack::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  for (int32_t i = 0; i < curveCount; ++i)
    if (curves[i]) GC_MarkObject(curves[i], false);
  if (parent) GC_MarkObject(parent, false);
  for (CSequenceBaseTrack* t = firstSubTrack; t; t = t->nextSibling) GC_MarkObject(t, false);
  if (nextSibling) GC_MarkObject(nextSibling, false);
  // For a linked track this is the store at the end of its link chain, the one its keyframes are
  // read from. The next line marks just the first track along that chain.
  if (IKeyframeStore* store = Track_GetKeyframeStore(this)) GC_MarkObject(store, false);
  if (CSequenceBaseTrack* linked = Track_ResolveLink(this)) GC_MarkObject(linked, false);
  return true;
}

// Run by both Release and DetachWeakRefs, before the base class does its part. The map is left
// alone when the id is already gone or now names another track.
void CSequenceBaseTrack::LeaveTables() {
  for (int32_t i = 0; i < curveCount; ++i)
    if (curves[i]) AnimCurveTable_Remove(curves[i]);  // leaves the global roots too
  CSequenceBaseTrack** entered = Map().FindValue(id);
  if (entered && *entered == this) Map().Remove(id);
}

void CSequenceBaseTrack::Release(bool keepSmallMap) {
  LeaveTables();
  KXObjectBase::Release(keepSmallMap);
}

void CSequenceBaseTrack::DetachWeakRefs() {
  LeaveTables();
  KXObjectBase::DetachWeakRefs();
}

template <typename K>
CSequenceStoreTrack<K>::CSequenceStoreTrack(uint32_t trackType, SequencePrototype prototype)
    : CSequenceBaseTrack(trackType) {
  store = new CKeyFrameStore<K>();
  // Tells the collector about the new reference from track to store; each place here that hangs a
  // collected object on a track does the same.
  GC_WriteBarrier(this, store);
  // The base constructor has already set the plain track class, so only a different prototype
  // needs a second setup.
  if (prototype != SEQPROTO_TRACK) InitClass(this, prototype);
}

template <typename K>
CSequenceParameterTrack<K>::CSequenceParameterTrack(uint32_t trackType, SequencePrototype prototype)
    : CSequenceStoreTrack<K>(trackType, prototype) {}

template <typename K>
CSequenceParameterTrack<K>::~CSequenceParameterTrack() {
  // The rows go first, since their pointers are stored in the array freed after them.
  for (int32_t i = 0; i < rowCount; ++i) MemoryManager::Free(samples[i]);
  MemoryManager::Free(samples);
  MemoryManager::Free(sampleCounts);
  MemoryManager::Free(sampleCapacities);
  samples = nullptr;
  sampleCounts = sampleCapacities = nullptr;
  rowCount = 0;
}

// The template members are defined in this source file, so each key type used elsewhere must be
// instantiated here or the program does not link. Only real and colour keys get the parameter
// form, which adds the sample arrays.
template class CSequenceStoreTrack<CGraphicTrackKey*>;
template class CSequenceStoreTrack<CAudioTrackKey*>;
template class CSequenceStoreTrack<CBoolTrackKey*>;
template class CSequenceStoreTrack<CStringTrackKey*>;
template class CSequenceStoreTrack<CSequenceTrackKey*>;
template class CSequenceStoreTrack<CSpriteFramesTrackKey*>;
template class CSequenceStoreTrack<CInstanceTrackKey*>;
template class CSequenceStoreTrack<CRealTrackKey*>;
template class CSequenceStoreTrack<CColorTrackKey*>;
template class CSequenceParameterTrack<CRealTrackKey*>;
template class CSequenceParameterTrack<CColorTrackKey*>;

CSequenceClipMaskTrack::CSequenceClipMaskTrack() : CSequenceBaseTrack(TRACK_TYPE_CLIPMASK) {
  InitClass(this, SEQPROTO_CLIPMASK_TRACK);
}

bool CSequenceClipMaskTrack::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!CSequenceBaseTrack::GCMark(bitmap, capacity)) return false;
  // The track's own mask and subject are marked here only while no link resolves; otherwise the
  // base call has already marked the linked track.
  if (!Track_ResolveLink(this)) {
    if (mask) GC_MarkObject(mask, false);
    if (subject) GC_MarkObject(subject, false);
  }
  return true;
}

CSequencePlainTrack::CSequencePlainTrack(uint32_t trackType) : CSequenceBaseTrack(trackType) {}

// Returns null for an unknown type, which callers must expect. Mask, subject and group tracks
// share one class, so the type is passed in to tell them apart.
CSequenceBaseTrack* Track_New(uint32_t type) {
  switch (type) {
    case TRACK_TYPE_GRAPHIC: return new CSequenceGraphicTrack();
    case TRACK_TYPE_AUDIO: return new CSequenceAudioTrack();
    case TRACK_TYPE_REAL: return new CSequenceRealTrack();
    case TRACK_TYPE_COLOUR: return new CSequenceColorTrack();
    case TRACK_TYPE_BOOL: return new CSequenceBoolTrack();
    case TRACK_TYPE_STRING: return new CSequenceStringTrack();
    case TRACK_TYPE_SEQUENCE: return new CSequenceSequenceTrack();
    case TRACK_TYPE_CLIPMASK: return new CSequenceClipMaskTrack();
    case TRACK_TYPE_CLIPMASK_MASK:
    case TRACK_TYPE_CLIPMASK_SUBJECT:
    case TRACK_TYPE_GROUP: return new CSequencePlainTrack(type);
    case TRACK_TYPE_SPRITE_FRAMES: return new CSequenceSpriteFramesTrack();
    case TRACK_TYPE_INSTANCE: return new CSequenceInstanceTrack();
    default: return nullptr;
  }
}

// The match is exact, including case, and the two leading characters must already be skipped by
// the caller. Null or an unknown name gives 0.
uint32_t Track_TypeFromClassName(const char* className) {
  if (!className) return 0;
  for (const TrackClassRow& row : kTrackClasses)
    if (strcmp(row.className, className) == 0) return row.type;
  return 0;
}

// --- the track map ------------------------------------------------------------------------

CSequenceBaseTrack* Track_FindById(int32_t id) {
  CSequenceBaseTrack** found = Map().FindValue(id);
  return found ? *found : nullptr;
}

// --- tags, lists, curves, names -----------------------------------------------------------

void Track_AddTag(CSequenceBaseTrack* track, TrackTag* tag) {
  if (!track->tags) track->tags = new TrackTagMap(kTrackTagMapCapacity);
  // A track holds at most one tag of each kind. The old one is deleted before the insert, so `tag`
  // must be a new object, and the track owns it from here on.
  RemoveTag(track, tag->kind);
  track->tags->Insert(tag->kind, tag);
}

// A null track counts as having no tags, so the visibility and enabling checks below answer true
// for it.
TrackTag* Track_FindTag(const CSequenceBaseTrack* track, int32_t kind) {
  if (!track || !track->tags) return nullptr;
  TrackTag** found = track->tags->FindValue(kind);
  return found ? *found : nullptr;
}

// Inserts at the front: adding A, B, then C gives the order C, B, A, with A as lastSubTrack. The
// sub-track must not be in another list, since its old neighbours are not relinked.
void Track_InsertSubTrack(CSequenceBaseTrack* track, CSequenceBaseTrack* subTrack) {
  subTrack->parent = track;
  subTrack->prevSibling = nullptr;
  subTrack->nextSibling = track->firstSubTrack;
  if (track->firstSubTrack) track->firstSubTrack->prevSibling = subTrack;
  track->firstSubTrack = subTrack;
  if (!track->lastSubTrack) track->lastSubTrack = subTrack;
  GC_WriteBarrier(track, subTrack);
}

void Track_AppendCurve(CSequenceBaseTrack* track, CAnimCurve* curve) {
  if (track->curveCount == track->curveCapacity) {
    // Capacity goes 1, 2, 4, 8: the fifth curve finds 4 of 4 used and grows the array to 8.
    const int32_t capacity = track->curveCapacity ? track->curveCapacity * 2 : 1;
    track->curves = (CAnimCurve**)MemoryManager::Realloc(track->curves, sizeof(CAnimCurve*) * (uint64_t)capacity, kTag, __LINE__);
    track->curveCapacity = capacity;
  }
  track->curves[track->curveCount++] = curve;
  GC_WriteBarrier(track, curve);
}

void Track_SetName(CSequenceBaseTrack* track, const char* text) { TrackKey_SetText(&track->name, text); }

// --- links ----------------------------------------------------------------------------------

CSequenceBaseTrack* Track_ResolveLink(CSequenceBaseTrack* track) {
  TagLink* link = static_cast<TagLink*>(Track_FindTag(track, TRACK_TAG_LINK));
  if (!link) return nullptr;
  // The lookup result is kept in the tag, so the map is searched only until the track is found. A
  // failed lookup leaves null and is tried again on the next call, which lets a link name a track
  // that is created later.
  if (!link->linkedTrack) link->linkedTrack = Track_FindById(link->linkedTrackId);
  return link->linkedTrack;
}

CSequenceBaseTrack* Track_ResolveChain(CSequenceBaseTrack* track) {
  if (!track) return nullptr;
  // Tortoise and hare: a cycle ends at the first track met again, without allocating.
  CSequenceBaseTrack* slow = track;
  CSequenceBaseTrack* end = track;
  // `end` moves on each pass, `slow` on every second one. For A to B to C, `end` reaches C, finds
  // no link and C is returned. For A to B and back to A, the second pass meets A, where `slow`
  // still stands, and returns B. The result is never null for a non-null track.
  for (bool advanceSlow = false;; advanceSlow = !advanceSlow) {
    CSequenceBaseTrack* next = Track_ResolveLink(end);
    if (!next || next == slow) return end;
    end = next;
    if (advanceSlow) slow = Track_ResolveLink(slow);
    if (end == slow) return end;
  }
}

CSequenceBaseTrack* Track_KeySource(CSequenceBaseTrack* track) {
  if (!track->tags) return track;  // the common case, on every evaluation
  CSequenceBaseTrack* end = Track_ResolveChain(track);
  // A chain that ends at a track of another type is ignored and the track itself is used, so the
  // keys always fit the type the caller asked with.
  return end && end->type == track->type ? end : track;
}

// Takes the store of the chain's end whatever its type; Track_KeySource is the one that compares
// types. Null for a null track.
IKeyframeStore* Track_GetKeyframeStore(CSequenceBaseTrack* track) {
  CSequenceBaseTrack* end = Track_ResolveChain(track);
  return end ? end->GetKeyStore() : nullptr;
}

int32_t Track_GetKeyframeCount(CSequenceBaseTrack* track) {
  IKeyframeStore* store = Track_GetKeyframeStore(track);
  return store ? store->GetKeyframeCount() : 0;
}

// Matches the index stored in the curve, not its place in the array. Empty entries are skipped,
// and with duplicates the first one added wins.
CAnimCurve* Track_FindCurve(const CSequenceBaseTrack* track, int32_t curveIndex) {
  for (int32_t i = 0; i < track->curveCount; ++i)
    if (track->curves[i] && track->curves[i]->index == curveIndex) return track->curves[i];
  return nullptr;
}

// Case is ignored here, unlike in track class names. Null and unknown names both give
// TRACK_PARAM_NONE.
int32_t Track_ParameterIdFromName(const char* name) {
  if (!name) return TRACK_PARAM_NONE;
  for (const ParameterNameRow& row : kParameterNames)
    if (strcasecmp(row.name, name) == 0) return row.id;
  return TRACK_PARAM_NONE;
}

// --- visibility and enabling --------------------------------------------------------------

void Track_SetVisible(CSequenceBaseTrack* track, bool visible) {
  // Hiding is stored as the presence of a tag, so a track without tags is visible. Leaving early
  // when nothing changes avoids replacing a tag with an equal one.
  if (visible == Track_IsVisible(track)) return;
  if (visible)
    RemoveTag(track, TRACK_TAG_INVISIBLE);
  else
    Track_AddTag(track, new TagInvisible());
}

// Works like visibility, with its own tag: adding it disables the track and removing it enables
// the track again, so the two states are independent.
void Track_SetEnabled(CSequenceBaseTrack* track, bool enabled) {
  if (enabled == Track_IsEnabled(track)) return;
  if (enabled)
    RemoveTag(track, TRACK_TAG_DISABLE);
  else
    Track_AddTag(track, new TagDisable());
}

bool Track_IsVisible(const CSequenceBaseTrack* track) { return !Track_FindTag(track, TRACK_TAG_INVISIBLE); }
bool Track_IsEnabled(const CSequenceBaseTrack* track) { return !Track_FindTag(track, TRACK_TAG_DISABLE); }
