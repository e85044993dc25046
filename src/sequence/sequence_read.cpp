// Track, key-block and curve readers over a bounded cursor; the ACRV chunk.
#include "sequence/sequence_read.h"

#include <cstring>
#include <vector>
#include <type_traits>

#include "platform/bytes.h"
#include "runner/game_file.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_update.h"
#include "sequence/track.h"
#include "value/builtin_table.h"
#include "value/gc.h"

namespace {

// Five 4-byte words: frame, length, stretch, disabled and the channel count. A keyframe without
// channels takes exactly this much, so the same number bounds keyframe counts.
constexpr uint32_t kKeyframeHeaderSize = 20;
// Six floats a point: position, value and the two handle pairs, 24 bytes in all.
constexpr uint32_t kCurvePointWords = 6;
const char* const kCurveTag = "VLAnimCurve";
// The class text of a track starts with two characters that name no class.
constexpr size_t kClassPrefixLength = 2;
// Eight words from the name to the volume. Sequence_Read checks them once and then ignores the
// results of the number reads, so a field added there must be counted here too.
constexpr uint32_t kSequenceHeaderSize = 32;
constexpr uint32_t kEventFunctionEntrySize = 8;
constexpr uint32_t kMomentEntrySize = 12;
// The channel and the message count; a key with no messages is this short.
constexpr uint32_t kMessageEntryMinimum = 8;
// An event keyframe this close below the sequence's end is taken as lying on it.
constexpr float kEventSnap = -0.0002f;
constexpr int32_t kNoEventIndex = -1;

// A count that the remaining bytes can hold at minimum bytes each; negative counts read nothing.
bool Count(GameDataCursor* c, uint32_t minimumEach, const char* what, int32_t* out) {
  if (!GameDataCursor_I32(c, out)) return false;
  if (*out < 0) *out = 0;
  // The product is formed in 64 bits: 0x40000000 entries of 4 bytes would wrap to 0 in 32 bits and
  // pass the check.
  return GameDataCursor_Need(*c, (uint64_t)*out * minimumEach, what);
}

struct KeyframeHeader {
  float frame;
  float length;
  int32_t stretch;
  int32_t disabled;
  int32_t channels;
};

// Once the 20 bytes are known to be there, the four plain reads cannot run out, so only the
// channel count is tested. It is bounded by minimumEntry, the smallest channel entry of the key
// class being read.
bool ReadHeader(GameDataCursor* c, uint32_t minimumEntry, KeyframeHeader* h) {
  if (!GameDataCursor_Need(*c, kKeyframeHeaderSize, "a keyframe")) return false;
  GameDataCursor_F32(c, &h->frame);
  GameDataCursor_F32(c, &h->length);
  GameDataCursor_I32(c, &h->stretch);
  GameDataCursor_I32(c, &h->disabled);
  return Count(c, minimumEntry, "the channels of a keyframe", &h->channels);
}

// The offset table after the unread first word of an ACRV or SEQN body; its entries lie in
// the body.
bool EntryTable(const uint8_t* body, uint32_t length, const char* tag, GameDataTable* table) {
  if (length < 4) return GameFile_Fail("chunk %s is too short for its count", tag);
  if (!GameData_OpenTable(body + 4, length - 4, tag, table)) return false;
  table->body = GameDataCursor_Chunk(body, length);
  return true;
}

bool EntryInChunk(const GameDataCursor& entry, uint32_t i, const char* tag) {
  // One byte at the entry is enough here, since the readers that follow check their own spans.
  return GameDataCursor_Fits(entry, entry.at, 1) || GameFile_Fail("%s entry %u lies outside chunk %s", tag, i, tag);
}

// A key block starts on a word, counted from the start of the image.
bool AlignKeyBlock(GameDataCursor* c) {
  // Rounds up to a multiple of 4: 13 becomes 16 and 16 stays. Near the top of the range the sum
  // wraps, 0xFFFFFFFE giving 0, which the aligned < c->at test catches.
  const uint32_t aligned = (c->at + 3u) & ~3u;
  if (aligned < c->at || aligned > c->end) return GameFile_Fail("a key block at %u runs past its chunk", c->at);
  c->at = aligned;
  return true;
}

bool Words(GameDataCursor* c, int32_t* words, int32_t n) {
  return GameDataCursor_Words(c, (uint32_t*)words, (uint32_t)n, "a key");
}

// Copies the bits, not the number: 0x3F800000 comes out as 1.0f, where a cast would give
// 1065353216.
float AsFloat(int32_t word) {
  float f;
  memcpy(&f, &word, 4);
  return f;
}

// Fills a key from the entry's words (and what follows them); false on a load failure.
template <typename K>
bool FillKey(K key, GameDataCursor* c);

// Entries of a channel and one index.
template <typename Key>
bool FillIndexKey(Key* k, int32_t Key::*field, GameDataCursor* c) {
  int32_t w[2];
  if (!Words(c, w, 2)) return false;
  // The member pointer picks the field that takes the second word, which lets the graphic,
  // sequence, sprite-frame and instance keys share this reader.
  k->channel = w[0], k->*field = w[1];
  return true;
}

template <>
bool FillKey(CGraphicTrackKey* k, GameDataCursor* c) {
  return FillIndexKey(k, &CGraphicTrackKey::spriteIndex, c);
}
template <>
bool FillKey(CSequenceTrackKey* k, GameDataCursor* c) {
  return FillIndexKey(k, &CSequenceTrackKey::sequence, c);
}
template <>
bool FillKey(CSpriteFramesTrackKey* k, GameDataCursor* c) {
  return FillIndexKey(k, &CSpriteFramesTrackKey::imageIndex, c);
}
template <>
bool FillKey(CInstanceTrackKey* k, GameDataCursor* c) {
  return FillIndexKey(k, &CInstanceTrackKey::objectIndex, c);
}
template <>
bool FillKey(CAudioTrackKey* k, GameDataCursor* c) {
  int32_t w[4];
  if (!Words(c, w, 4)) return false;
  k->channel = w[0], k->soundIndex = w[1], k->emitterIndex = w[2], k->playbackMode = w[3];
  return true;
}
template <>
bool FillKey(CBoolTrackKey* k, GameDataCursor* c) {
  int32_t w[2];
  if (!Words(c, w, 2)) return false;
  k->channel = w[0], k->value = (w[1] & 0xFF) != 0;  // only the low byte counts
  return true;
}
template <>
bool FillKey(CStringTrackKey* k, GameDataCursor* c) {
  const char* text = nullptr;
  if (!GameDataCursor_I32(c, &k->channel) || !GameDataCursor_String(c, &text)) return false;
  TrackKey_SetText(&k->value, text);
  return true;
}

// Colour and real entries: channel, value, curveEmbedded, curveIndex, then the embedded body.
bool FillCurveKey(CCurveTrackKey* k, GameDataCursor* c, int32_t* value) {
  // The value word is handed back raw, because the two callers read the same bits differently: a
  // colour as unsigned, a real as a float.
  int32_t w[4];
  if (!Words(c, w, 4)) return false;
  k->channel = w[0], *value = w[1], k->curveEmbedded = w[2], k->curveIndex = w[3];
  // Without an embedded body the key names its curve by curveIndex alone, and the entry ends after
  // four words.
  if (!k->curveEmbedded) return true;
  CAnimCurve* curve = nullptr;
  // Read unregistered: an embedded curve that took a table slot would shift the indexes by which
  // other keys name their curves.
  if (!AnimCurve_ReadBody(c, false, &curve)) return false;
  CurveTrackKey_SetEmbeddedCurve(k, curve);
  return true;
}
template <>
bool FillKey(CColorTrackKey* k, GameDataCursor* c) {
  int32_t value;
  if (!FillCurveKey(k, c, &value)) return false;
  k->colour = (uint32_t)value;
  return true;
}
template <>
bool FillKey(CRealTrackKey* k, GameDataCursor* c) {
  int32_t value;
  if (!FillCurveKey(k, c, &value)) return false;
  k->value = AsFloat(value);
  return true;
}

// The smallest entry of each class, for checking channel counts before allocating.
template <typename K>
constexpr uint32_t kMinimumEntry = 8;
// Audio, colour and real entries open with four words; the rest take two, either channel and
// number or channel and string offset. An embedded curve only adds to the 16, so the bound stays a
// lower one.
template <>
constexpr uint32_t kMinimumEntry<CAudioTrackKey*> = 16;
template <>
constexpr uint32_t kMinimumEntry<CColorTrackKey*> = 16;
template <>
constexpr uint32_t kMinimumEntry<CRealTrackKey*> = 16;

// K must be the key class of the track's own store, since the cast below is unchecked; the switch
// in SequenceKeys_Read makes that pairing.
template <typename K>
bool ReadKeyframes(CSequenceBaseTrack* track, GameDataCursor* c) {
  // The keys go to the end of the link chain.
  auto* store = static_cast<CKeyFrameStore<K>*>(Track_KeySource(track)->GetKeyStore());
  int32_t count;
  if (!Count(c, kKeyframeHeaderSize, "the keyframes of a track", &count)) return false;
  using Key = std::remove_pointer_t<K>;
  for (int32_t i = 0; i < count; ++i) {
    KeyframeHeader h;
    if (!ReadHeader(c, kMinimumEntry<K>, &h)) return false;
    // The map belongs to this function until AddKeyframe accepts it, so each way out before that
    // deletes it.
    auto* map = new KeyChannelMap<K>(kKeyChannelMapCapacity);
    for (int32_t e = 0; e < h.channels; ++e) {
      K key = new Key();  // the collector's from here, whatever happens below
      if (!FillKey(key, c)) {
        delete map;
        return false;
      }
      map->Insert(key->channel, key);
    }
    if (!store->AddKeyframe(h.stretch != 0, h.disabled != 0, map, h.frame, h.length)) {
      delete map;  // a second keyframe at one frame; its keys are the collector's
      continue;
    }
    if constexpr (std::is_same_v<K, CRealTrackKey*>) {
      // A real key holds only the number of a table curve, so the collector is told here that the
      // store refers to the curve. The walk covers all slots of the map, and a hash above 0 marks
      // an occupied one. Indexes with no curve are passed over.
      for (auto* e = map->Elements(); e < map->Elements() + map->Capacity(); ++e)
        if (e->hash > 0 && e->value)
          if (CAnimCurve* named = AnimCurveTable_Get(e->value->curveIndex)) GC_WriteBarrier(store, named);
    }
  }
  return true;
}

}  // namespace


// --- curves ---------------------------------------------------------------------------------

bool AnimCurve_ReadBody(GameDataCursor* c, bool registered, CAnimCurve** out) {
  int32_t unread, channelCount;
  if (!GameDataCursor_I32(c, &unread)) return false;
  // Four words: the name's offset, the type, the iterations and the point count.
  constexpr uint32_t kChannelHeaderSize = 16;
  if (!Count(c, kChannelHeaderSize, "the channels of a curve", &channelCount)) return false;
  auto* curve = new CAnimCurve();
  // The curve takes its slot and reaches *out before any channel is read. When a channel then
  // fails, the caller gets false together with a partly filled curve, which is already in the
  // table if registered.
  if (registered) AnimCurveTable_Add(curve);
  *out = curve;
  curve->Touch();
  for (int32_t i = 0; i < channelCount; ++i) {
    const char* name = nullptr;
    int32_t type, iterations, pointCount;
    if (!GameDataCursor_Need(*c, kChannelHeaderSize, "a curve channel") || !GameDataCursor_String(c, &name)) return false;
    GameDataCursor_I32(c, &type);
    GameDataCursor_I32(c, &iterations);
    // This bounds the whole run of points at once, 24 bytes each, so the six reads in the loop
    // ignore their results.
    if (!Count(c, 4 * kCurvePointWords, "the points of a curve channel", &pointCount)) return false;
    auto* channel = new CAnimCurveChannel();
    TrackKey_SetText(&channel->name, name);
    channel->type = type;
    channel->iterations = iterations;
    channel->Touch();
    for (int32_t p = 0; p < pointCount; ++p) {
      auto* point = new CCurvePoint();
      GameDataCursor_F32(c, &point->posx);
      GameDataCursor_F32(c, &point->value);
      GameDataCursor_F32(c, &point->inHandleX);
      GameDataCursor_F32(c, &point->inHandleY);
      GameDataCursor_F32(c, &point->outHandleX);
      GameDataCursor_F32(c, &point->outHandleY);
      point->Touch();
      AnimCurveChannel_AppendPoint(channel, point);
    }
    AnimCurve_AppendChannel(curve, channel);
  }
  return true;
}

bool AnimCurve_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataTable table;
  if (!EntryTable(body, length, "ACRV", &table)) return false;
  return GameData_ForEachEntry(table, table.body, [](uint32_t i, GameDataCursor c) {
    CAnimCurve* curve = nullptr;
    if (c.at == 0) {
      curve = new CAnimCurve();  // keeps the slots of the entries after it
      AnimCurveTable_Add(curve);
    } else {
      const char* name = nullptr;
      if (!EntryInChunk(c, i, "ACRV") || !GameDataCursor_String(&c, &name) || !AnimCurve_ReadBody(&c, true, &curve))
        return false;
      TrackKey_SetText(&curve->name, name);
    }
    // Keys name curves by entry position; a slot taken earlier would shift every later one.
    if (curve->index != (int32_t)i)
      return GameFile_Fail("curve entry %u of chunk ACRV would take slot %d (curves were read before it)", i, curve->index);
    curve->createdInIDE = true;
    return true;
  });
}


namespace {

// With a length of 60, a frame of 59.9999 lies above 59.9998 and becomes 60, while 59.5 stays.
// Frames at or past the end are returned unchanged.
float SnapToEnd(float frame, float length) { return length > frame && frame > length + kEventSnap ? length : frame; }

// Message and moment keyframes: the stored length is ignored, the frame snaps to the end.
template <typename K, typename Fill>
bool ReadEventKeyframes(GameDataCursor* c, float sequenceLength, uint32_t minimumEntry, CKeyFrameStore<K>* store,
                        Fill fill) {
  int32_t count;
  if (!Count(c, kKeyframeHeaderSize, "the event keyframes of a sequence", &count)) return false;
  using Key = std::remove_pointer_t<K>;
  for (int32_t i = 0; i < count; ++i) {
    KeyframeHeader h;
    if (!ReadHeader(c, minimumEntry, &h)) return false;
    auto* map = new KeyChannelMap<K>(kKeyChannelMapCapacity);
    for (int32_t e = 0; e < h.channels; ++e) {
      K key = new Key();
      if (!fill(key, c)) {
        delete map;
        return false;
      }
      map->Insert(key->channel, key);
    }
    // Snapping can bring two keyframes together: at length 60, stored frames 59.9999 and 60 both
    // ask for 60. The store takes one keyframe a frame, so the second map is refused and deleted.
    if (!store->AddKeyframe(h.stretch != 0, h.disabled != 0, map, SnapToEnd(h.frame, sequenceLength), 0.0f)) delete map;
  }
  return true;
}

bool FillMessageKey(CMessageEventKey* key, GameDataCursor* c) {
  int32_t count;
  if (!GameDataCursor_I32(c, &key->channel) || !Count(c, 4, "the messages of a message key", &count)) return false;
  // Count has tied the number to the bytes left, at 4 for each string offset, so a damaged count
  // cannot ask for more pointers than the data has words.
  std::vector<const char*> texts((size_t)count);
  for (int32_t m = 0; m < count; ++m)
    if (!GameDataCursor_String(c, &texts[(size_t)m])) return false;
  MessageEventKey_SetEvents(key, texts.data(), count);
  return true;
}

bool FillMomentKey(CMomentEventKey* key, GameDataCursor* c) {
  int32_t unread;
  const char* name = nullptr;
  // The middle word is read only to step the cursor past it.
  if (!GameDataCursor_I32(c, &key->channel) || !GameDataCursor_I32(c, &unread) || !GameDataCursor_String(c, &name))
    return false;
  TrackKey_SetText(&key->eventName, name);
  return true;
}

}  // namespace

// --- sequences --------------------------------------------------------------------------------

bool Sequence_Read(CSequence* sequence, GameDataCursor* c) {
  if (!sequence || !c) return true;
  const char* name = nullptr;
  int32_t x, y, trackCount, eventCount;
  if (!GameDataCursor_Need(*c, kSequenceHeaderSize, "a sequence entry") || !GameDataCursor_String(c, &name)) return false;
  TrackKey_SetText(&sequence->name, name);
  GameDataCursor_I32(c, &sequence->loopmode);
  GameDataCursor_F32(c, &sequence->playbackSpeed);
  GameDataCursor_I32(c, &sequence->playbackSpeedType);
  GameDataCursor_F32(c, &sequence->length);
  GameDataCursor_I32(c, &x);
  GameDataCursor_I32(c, &y);
  sequence->xorigin = (float)x;
  sequence->yorigin = (float)y;
  GameDataCursor_F32(c, &sequence->volume);
  // The length must be set by now, because it is what event frames snap to.
  if (!ReadEventKeyframes(c, sequence->length, kMessageEntryMinimum, sequence->messageEventKeyframes, FillMessageKey))
    return false;
  if (!Count(c, 4, "the tracks of a sequence", &trackCount)) return false;
  for (int32_t i = 0; i < trackCount; ++i) {
    CSequenceBaseTrack* track = nullptr;
    const bool ok = SequenceTrack_Read(c, &track);
    // Inserted before ok is looked at, so the part of a track that was read before a failure still
    // hangs under the sequence. track is null only when the class text gave no class.
    if (track) Sequence_InsertTrack(sequence, track);
    if (!ok) return false;
  }
  if (!Count(c, kEventFunctionEntrySize, "the event functions of a sequence", &eventCount)) return false;
  sequence->eventFunctionCount = 0;
  for (int32_t i = 0; i < eventCount; ++i) {
    int32_t eventIndex, function;
    const char* functionName = nullptr;
    GameDataCursor_I32(c, &eventIndex);
    if (!GameDataCursor_String(c, &functionName)) return false;
    if (!functionName || !*functionName) continue;
    if (eventIndex != kNoEventIndex && FunctionId_FromName(functionName, &function))
      sequence->eventFunctions->Insert(eventIndex, function);
    // Counts the named entries, not the map's: one with index -1 or an unknown function name is
    // counted without being inserted, so the count can exceed the map's size.
    ++sequence->eventFunctionCount;
  }
  return ReadEventKeyframes(c, sequence->length, kMomentEntrySize, sequence->momentKeyframes, FillMomentKey);
}

bool Sequence_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataTable table;
  if (!EntryTable(body, length, "SEQN", &table)) return false;
  return GameData_ForEachEntry(table, table.body, [](uint32_t i, GameDataCursor c) {
    // The entry's slot is its index: entry i of the only SEQN chunk lands in slot i (a damaged
    // file's second chunk adds after the first's).
    CSequence* sequence = SequenceManager_NewSequence();
    // An offset of 0 leaves the sequence as constructed, yet it has already taken its slot, so the
    // entries after it keep their indexes.
    if (c.at != 0 && (!EntryInChunk(c, i, "SEQN") || !Sequence_Read(sequence, &c))) return false;
    sequence->createdInIDE = true;
    return true;
  });
}


// --- tracks ---------------------------------------------------------------------------------

bool SequenceTrack_Read(GameDataCursor* c, CSequenceBaseTrack** out) {
  *out = nullptr;
  const char* className = nullptr;
  const char* name = nullptr;
  if (!GameDataCursor_String(c, &className)) return false;
  uint32_t type = 0;
  // strnlen proves that both prefix characters exist before the pointer moves past them; a shorter
  // text leaves type 0 and fails below.
  if (className && strnlen(className, kClassPrefixLength) == kClassPrefixLength)
    type = Track_TypeFromClassName(className + kClassPrefixLength);
  if (!type) return GameFile_Fail("a track at %u names no track class (\"%s\")", c->at - 4, className ? className : "");
  CSequenceBaseTrack* track = Track_New(type);
  *out = track;
  int32_t subType, traits, applyOnce, tagCount, curveCount, subTrackCount;
  if (!GameDataCursor_String(c, &name) || !GameDataCursor_I32(c, &subType) || !GameDataCursor_I32(c, &traits) ||
      !GameDataCursor_I32(c, &applyOnce) || !Count(c, 4, "the tags of a track", &tagCount) ||
      !Count(c, 4, "the curves of a track", &curveCount) || !Count(c, 4, "the sub-tracks of a track", &subTrackCount))
    return false;
  Track_SetName(track, name);
  track->subType = subType;
  track->traits = traits;
  track->applyOnce = applyOnce != 0;

  for (int32_t i = 0; i < tagCount; ++i) {
    int32_t kind, linkedId;
    if (!GameDataCursor_I32(c, &kind)) return false;
    // Only a link carries a second word. An unknown kind adds nothing, and the next word is read
    // as the next tag's kind.
    if (kind == TRACK_TAG_LINK) {
      if (!GameDataCursor_I32(c, &linkedId)) return false;
      Track_AddTag(track, new TagLink(linkedId));
    } else if (kind == TRACK_TAG_INVISIBLE) {
      Track_AddTag(track, new TagInvisible());
    } else if (kind == TRACK_TAG_DISABLE) {
      Track_AddTag(track, new TagDisable());
    }
  }
  for (int32_t i = 0; i < curveCount; ++i) {
    const char* tag = nullptr;
    if (!GameDataCursor_String(c, &tag)) return false;
    // A curve with another tag is passed over without reading a body, so the next word is taken as
    // the next curve's tag.
    if (!tag || strcmp(tag, kCurveTag) != 0) continue;
    CAnimCurve* curve = nullptr;
    if (!AnimCurve_ReadBody(c, true, &curve)) return false;
    Track_AppendCurve(track, curve);
  }
  for (int32_t i = 0; i < subTrackCount; ++i) {
    CSequenceBaseTrack* sub = nullptr;
    if (!SequenceTrack_Read(c, &sub)) return false;
    // A sub-track is linked only after it has been read whole, its own sub-tracks and keys
    // included, since the reader calls itself.
    Track_InsertSubTrack(track, sub);
  }
  return SequenceKeys_Read(track, c);
}

bool SequenceKeys_Read(CSequenceBaseTrack* track, GameDataCursor* c) {
  // These types have no key block, so the cursor stays where it is, not even moved to a word
  // boundary.
  switch (track->type) {
    case TRACK_TYPE_CLIPMASK:
    case TRACK_TYPE_CLIPMASK_MASK:
    case TRACK_TYPE_CLIPMASK_SUBJECT:
    case TRACK_TYPE_GROUP: return true;
    default: break;
  }
  if (!AlignKeyBlock(c)) return false;
  switch (track->type) {
    case TRACK_TYPE_GRAPHIC: return ReadKeyframes<CGraphicTrackKey*>(track, c);
    case TRACK_TYPE_AUDIO: return ReadKeyframes<CAudioTrackKey*>(track, c);
    case TRACK_TYPE_BOOL: return ReadKeyframes<CBoolTrackKey*>(track, c);
    case TRACK_TYPE_STRING: return ReadKeyframes<CStringTrackKey*>(track, c);
    case TRACK_TYPE_SEQUENCE: return ReadKeyframes<CSequenceTrackKey*>(track, c);
    case TRACK_TYPE_SPRITE_FRAMES: return ReadKeyframes<CSpriteFramesTrackKey*>(track, c);
    case TRACK_TYPE_INSTANCE: return ReadKeyframes<CInstanceTrackKey*>(track, c);
    case TRACK_TYPE_REAL:
      // The interpolation word sits between the alignment and the keyframe count; && keeps that
      // order and stops if it cannot be read.
      return GameDataCursor_I32(c, &static_cast<CSequenceRealTrack*>(track)->interpolation) &&
             ReadKeyframes<CRealTrackKey*>(track, c);
    case TRACK_TYPE_COLOUR:
      return GameDataCursor_I32(c, &static_cast<CSequenceColorTrack*>(track)->interpolation) &&
             ReadKeyframes<CColorTrackKey*>(track, c);
    default: return GameFile_Fail("a track of type %u has no key block", track->type);
  }
}
