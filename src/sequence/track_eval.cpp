// Track evaluation: sample rows of parameter tracks, channel look-ups, colour packing, the
// parameter walk that fills an evaluation node, its matrix, and sprite frames.
#include "sequence/track_eval.h"

#include <cmath>
#include <type_traits>

#include "platform/console.h"
#include "platform/memory.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_script.h"
#include "sequence/track.h"
#include "value/gc.h"
#include "value/plain_object.h"

namespace {

const char* const kTag = "Files/Sequence/TrackEval";

constexpr int32_t kRowNeverBuilt = -1;
constexpr float kColourScale = 1.0f / 255.0f;
constexpr uint32_t kOriginBit = 1u << TRACK_PARAM_ORIGIN;
// The EVALNODE_VALID flags run from 0x1 to 0x20, so this byte covers all of them; bits above it
// survive an evaluation.
constexpr uint32_t kNodeValidLowByte = 0xFFu;
constexpr uint32_t kColourAddStart = 0x00000000u;
constexpr uint32_t kColourMultiplyStart = 0xFFFFFFFFu;

// Colour rows: 0 alpha, 1 red, 2 green, 3 blue; the shift of each in the packed word.
constexpr int32_t kColourChannels = 4;
constexpr uint32_t kChannelShift[kColourChannels] = {24, 0, 8, 16};

template <typename K>
constexpr bool kIsColour = std::is_same_v<K, CColorTrackKey*>;

// Maps a parameter id to its mask bit, for example 16 to 0x10000. The id is taken modulo 32, so
// the shift stays defined for any id, but ids 32 apart would share a bit.
uint32_t Bit(int32_t id) { return 1u << ((uint32_t)id & 31u); }

// Rows 0..row exist afterwards; new ones are marked never built.
template <typename K>
void EnsureRow(CSequenceParameterTrack<K>* t, int32_t row) {
  if (row < t->rowCount) return;
  const int32_t n = row + 1;
  // The three arrays are parallel and grow together. rowCount is raised last because the loop
  // below still needs the old value to find the new rows: going from 1 row to row 3 marks rows 1
  // to 3.
  t->sampleCounts = (int32_t*)MemoryManager::Realloc(t->sampleCounts, sizeof(int32_t) * (uint64_t)n, kTag, __LINE__);
  t->sampleCapacities = (int32_t*)MemoryManager::Realloc(t->sampleCapacities, sizeof(int32_t) * (uint64_t)n, kTag, __LINE__);
  t->samples = (TrackSample**)MemoryManager::Realloc(t->samples, sizeof(TrackSample*) * (uint64_t)n, kTag, __LINE__);
  for (int32_t r = t->rowCount; r < n; ++r) {
    t->sampleCounts[r] = kRowNeverBuilt;
    t->sampleCapacities[r] = 0;
    t->samples[r] = nullptr;
  }
  t->rowCount = n;
}

// The row must exist and its count must be 0 or more, since the count is used directly as the
// write index. Capacity goes 0, 1, 2, 4 and so on. Samples go at the end unsorted, so callers must
// append in rising x for the search in Lookup to work.
template <typename K>
void AppendSample(CSequenceParameterTrack<K>* t, int32_t row, float x, float value) {
  int32_t& count = t->sampleCounts[row];
  int32_t& capacity = t->sampleCapacities[row];
  if (count >= capacity) {
    capacity = capacity ? capacity * 2 : 1;
    t->samples[row] = (TrackSample*)MemoryManager::Realloc(t->samples[row], sizeof(TrackSample) * (uint64_t)capacity, kTag, __LINE__);
  }
  t->samples[row][count++] = TrackSample{x, value};
}

// The key of the channel, else the first key in slot order, else null.
template <typename K>
K KeyOfChannel(const Keyframe<K>* k, int32_t channel) {
  if (!k || !k->channels) return nullptr;
  // A key stored under the channel wins even if it is null. The slot scan below serves only absent
  // channels, so a keyframe holding a single key feeds every row of its track.
  if (K* found = k->channels->FindValue(channel)) return *found;
  const auto* e = k->channels->Elements();
  for (int32_t i = 0; i < k->channels->Capacity(); ++i)
    if (e[i].hash > 0 && e[i].value) return e[i].value;
  return nullptr;
}

float PlainValue(const CRealTrackKey* key, int32_t) { return key->value; }
// Takes one byte of the packed colour as a fraction. For 0x80FF0040, row 0 (alpha) is 128/255, row
// 1 (red) 64/255, row 2 (green) 0 and row 3 (blue) 1.
float PlainValue(const CColorTrackKey* key, int32_t row) {
  if (row < 0 || row >= kColourChannels) return 0.0f;
  return (float)((key->colour >> kChannelShift[row]) & 0xFFu) / 255.0f;
}

// Rebuilds one row from scratch by walking the keyframes in store order. A key with a curve
// contributes the curve's samples spread over the key's span; a plain key contributes a sample at
// its start and, if it is held for more than a frame, a second one with the same value at the end
// of the hold, which keeps linear interpolation flat in between.
template <typename K>
void BuildRow(CSequenceParameterTrack<K>* t, int32_t row, float length) {
  EnsureRow(t, row);
  // Only the count is reset; the row's buffer and capacity are reused by the appends that follow.
  t->sampleCounts[row] = 0;
  const float end = length + 1.0f;  // E: a stretched last keyframe holds through here
  const float scale = kIsColour<K> ? kColourScale : 1.0f;
  // A colour key's hold stops one frame short, so that the next key's colour blends in.
  const float holdShort = kIsColour<K> ? 1.0f : 0.0f;
  CKeyFrameStore<K>* store = t->store;
  const int32_t n = store ? store->keyframeCount : 0;
  for (int32_t i = 0; i < n; ++i) {
    const Keyframe<K>* k = store->keyframes[i];
    K key = KeyOfChannel(k, row);
    if (!key) continue;
    const bool last = i == n - 1;
    const Keyframe<K>* next = last ? nullptr : store->keyframes[i + 1];
    if (key->curveIndex != -1 || key->embeddedCurve) {
      float span;
      if (!k->stretch) {
        span = truncf(k->length);
      } else if (last) {
        if (end <= 0.0f) continue;
        span = truncf(end - k->frame);
      } else {
        // A stretched keyframe runs up to the next one. If the next does not start later, the span
        // falls back to the keyframe's own length, so it is not zero or negative because of that
        // order.
        span = next && next->frame > k->frame ? truncf(next->frame - k->frame) : truncf(k->length);
      }
      CAnimCurve* curve = key->curveEmbedded ? key->embeddedCurve : AnimCurveTable_Get(key->curveIndex);
      if (!curve) {
        g_pReleaseConsole->Output("Could not find anim curve.\n");
        continue;
      }
      if (curve->channelCount <= 0) continue;
      // A curve with fewer channels than the track has rows lends its last channel to the
      // remaining rows, so a one-channel curve drives all of them.
      const int32_t channel = row < curve->channelCount ? row : curve->channelCount - 1;
      AnimCurve_AppendRowSamples(curve, t, channel, row, k->frame, span, scale);
      continue;
    }
    const float v = PlainValue(key, row);
    AppendSample(t, row, k->frame, v);
    if (!k->stretch) {
      // A key at frame 10 with length 5 gives samples at 10 and 15 on a real track, but at 10 and
      // 14 on a colour track. A key of length 1 or less gets the first sample alone.
      if (k->length > 1.0f) AppendSample(t, row, k->frame + k->length - holdShort, v);
    } else if (!last) {
      // With keys at 10 and 20, a real row gets the old value at 20 and then the new key's sample,
      // also at 20. Lookup picks the later of two equal positions, so the value jumps there. A
      // colour row ends the hold at 19 and can blend until 20.
      if (next && next->frame > k->frame + 1.0f) AppendSample(t, row, next->frame - holdShort, v);
    } else if (end - k->frame > 1.0f) {
      AppendSample(t, row, (end - k->frame) + k->frame, v);
    }
  }
}

// Brings the rows up to date if needed, then finds the samples around head by binary search. out
// is written only when true is returned.
template <typename K>
bool Lookup(CSequenceParameterTrack<K>* t, int32_t c, float* out, float head, float length) {
  if (c < 0) return false;
  bool current = false;
  // A row that is missing, never built or empty does not count as current and goes straight to the
  // build below, without asking the store.
  if (c < t->rowCount && t->sampleCounts[c] > 0) {
    if (t->gatherStamp >= SequenceStamp_Current()) {
      current = true;
    } else {
      const bool changed = t->store && t->store->IsChangedSince(t->changeStamp);
      // Recording the counter lets further look-ups at the same counter value take the branch
      // above and skip the store query.
      t->gatherStamp = SequenceStamp_Current();
      current = !changed;
    }
  }
  if (!current) {
    // The change stamp belongs to the track, not to a row, so rows already built are rebuilt along
    // with row c; otherwise the new stamp would vouch for stale samples. Rows below c that do not
    // exist yet are built too: with no rows and c = 3, rows 0 to 3 are built.
    const int32_t n = t->rowCount > c + 1 ? t->rowCount : c + 1;
    for (int32_t r = 0; r < n; ++r) {
      // Rows made only as room for a later one are built when first asked for.
      if (r != c && r < t->rowCount && t->sampleCounts[r] == kRowNeverBuilt) continue;
      BuildRow(t, r, length);
    }
    const int32_t keysStamp = t->store ? t->store->changeStamp : -1;
    if (keysStamp > t->changeStamp) t->changeStamp = keysStamp;
  }
  const int32_t k = t->sampleCounts[c];
  if (k <= 0) return false;
  const TrackSample* s = t->samples[c];
  // Positions outside the row take the nearest end value; nothing is extrapolated.
  if (head < s[0].x) return *out = s[0].value, true;
  if (head > s[k - 1].x) return *out = s[k - 1].value, true;
  // Throughout the search s[lo].x <= head, and hi is either k or a sample beyond head. With x at
  // 0, 10, 20, 30 and head 12, mid 2 sets hi to 2, mid 1 sets lo to 1, and the next mid equals lo,
  // which ends the loop.
  int32_t lo = 0, hi = k;
  for (int32_t mid = k / 2; mid != lo; mid = (lo + hi) / 2) {
    // selects rather than branches: the side taken is a coin toss for a moving head
    const bool above = s[mid].x > head;
    hi = above ? mid : hi;
    lo = above ? lo : mid;
  }
  // The first test also protects the read of s[lo + 1] below when head sits exactly on the last
  // sample.
  if (lo == k - 1 || t->interpolation == 0) return *out = s[lo].value, true;
  const float dx = s[lo + 1].x - s[lo].x;
  // Value 2 at x 10 and 6 at x 20 give, for head 12, f = 0.2 and a result of 2.8.
  const float f = dx > 0.0f ? (head - s[lo].x) / dx : 0.0f;
  *out = (1.0f - f) * s[lo].value + f * s[lo + 1].value;
  return true;
}

// A track whose own store has keyframes and which is not disabled.
template <typename K>
bool Playable(CSequenceParameterTrack<K>* t) {
  return Track_IsEnabled(t) && t->store && t->store->keyframeCount > 0;
}

// Red is the lowest byte and comes first here, unlike the sample rows, which start with alpha.
// 0xFF0000FF becomes 1, 0, 0, 1.
void ColourToFractions(uint32_t word, float out[4]) {
  const uint32_t bytes[4] = {word & 0xFFu, (word >> 8) & 0xFFu, (word >> 16) & 0xFFu, (word >> 24) & 0xFFu};
  for (int32_t i = 0; i < 4; ++i) out[i] = (float)((double)bytes[i] / 255.0);  // R, G, B, A
}

// Together with IsColour this decides which ids the walk lets through to ApplyParameter. The lists
// must stay in step: an id missing here is never applied, and one listed here without a case there
// would be marked as written although no field changed.
bool IsScalar(int32_t id) {
  switch (id) {
    case TRACK_PARAM_GAIN: case TRACK_PARAM_PITCH: case TRACK_PARAM_FALLOFF: case TRACK_PARAM_ROTATION:
    case TRACK_PARAM_IMAGE_ANGLE: case TRACK_PARAM_POSITION: case TRACK_PARAM_SCALE: case TRACK_PARAM_ORIGIN:
    case TRACK_PARAM_IMAGE_SPEED: case TRACK_PARAM_IMAGE_INDEX: case TRACK_PARAM_WIDTH: case TRACK_PARAM_HEIGHT:
      return true;
    default: return false;
  }
}

bool IsColour(int32_t id) {
  return id == TRACK_PARAM_BLEND_ADD || id == TRACK_PARAM_BLEND_MULTIPLY || id == TRACK_PARAM_IMAGE_BLEND;
}

// The bits a parameter's row sets in writtenMask: ids that write one field set both.
uint32_t RowBits(int32_t id) {
  switch (id) {
    case TRACK_PARAM_ROTATION: case TRACK_PARAM_IMAGE_ANGLE: return Bit(TRACK_PARAM_ROTATION) | Bit(TRACK_PARAM_IMAGE_ANGLE);
    case TRACK_PARAM_BLEND_MULTIPLY: case TRACK_PARAM_IMAGE_BLEND:
      return Bit(TRACK_PARAM_BLEND_MULTIPLY) | Bit(TRACK_PARAM_IMAGE_BLEND);
    default: return Bit(id);
  }
}

// One scalar channel into a field; the field keeps its value when the channel yields nothing.
void Channel(CSequenceBaseTrack* t, int32_t channel, float* field, float head, float length) {
  RealTrack_EvaluateChannel(t, channel, field, head, length);
}

// Scalar fields keep their old value when the channel yields nothing. Colours do not: the start
// word is unpacked regardless, so a colour track that yields nothing resets coloradd to zeros or
// colormultiply to ones.
void ApplyParameter(CSequenceBaseTrack* t, int32_t id, TrackEvalNode* n, float head, float length) {
  switch (id) {
    case TRACK_PARAM_GAIN: return Channel(t, 0, &n->gain, head, length);
    case TRACK_PARAM_PITCH: return Channel(t, 0, &n->pitch, head, length);
    case TRACK_PARAM_FALLOFF: return Channel(t, 0, &n->falloff, head, length);
    case TRACK_PARAM_ROTATION:
    case TRACK_PARAM_IMAGE_ANGLE: return Channel(t, 0, &n->rotation, head, length);
    case TRACK_PARAM_BLEND_ADD: {
      uint32_t word = kColourAddStart;
      ColorTrack_EvaluateChannel(t, &word, head, length);
      return ColourToFractions(word, n->coloradd);
    }
    case TRACK_PARAM_BLEND_MULTIPLY:
    case TRACK_PARAM_IMAGE_BLEND: {
      uint32_t word = kColourMultiplyStart;
      ColorTrack_EvaluateChannel(t, &word, head, length);
      return ColourToFractions(word, n->colormultiply);
    }
    case TRACK_PARAM_POSITION:
      Channel(t, 0, &n->posx, head, length);
      return Channel(t, 1, &n->posy, head, length);
    case TRACK_PARAM_SCALE:
      Channel(t, 0, &n->scalex, head, length);
      return Channel(t, 1, &n->scaley, head, length);
    case TRACK_PARAM_ORIGIN:
      Channel(t, 0, &n->xorigin, head, length);
      return Channel(t, 1, &n->yorigin, head, length);
    case TRACK_PARAM_IMAGE_SPEED:
      // The flag is set before the channel is evaluated, so it stands even if the field keeps its
      // earlier value.
      n->validFlags |= EVALNODE_VALID_IMAGE_SPEED;
      return Channel(t, 0, &n->imagespeed, head, length);
    case TRACK_PARAM_IMAGE_INDEX:
      n->validFlags |= EVALNODE_VALID_IMAGE_INDEX;
      return Channel(t, 0, &n->imageindex, head, length);
    case TRACK_PARAM_WIDTH:
      n->validFlags |= EVALNODE_VALID_WIDTH;
      return Channel(t, 0, &n->width, head, length);
    case TRACK_PARAM_HEIGHT:
      n->validFlags |= EVALNODE_VALID_HEIGHT;
      return Channel(t, 0, &n->height, head, length);
    default: return;
  }
}

using FramesKeyframe = Keyframe<CSpriteFramesTrackKey*>;

}  // namespace

// --- nodes ------------------------------------------------------------------------------------

TrackEvalNode::TrackEvalNode() {
  m_objectKind = SEQUENCE_KIND_EVAL_NODE;
  int32_t rowCount = 0;
  const NativeAccessor* rows = SequenceScript_Accessors(SEQPROTO_EVAL_NODE, &rowCount);
  KXObjectBase_InitNativeClass(this, SequenceObject_PrototypeCache(SEQPROTO_EVAL_NODE), "SequenceEvalNode",
                               "SequenceEvalNodePrototype", rows, rowCount);
}

bool TrackEvalNode::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  if (track) {
    GC_MarkObject(track, false);
    // The id union holds a pointer only for sequence tracks. For other types the same bytes are an
    // index or instance number and must not be marked as an object.
    if (track->type == TRACK_TYPE_SEQUENCE && id.sequence) GC_MarkObject(id.sequence, false);
  }
  if (nextSibling) GC_MarkObject(nextSibling, false);
  if (parent) GC_MarkObject(parent, false);
  if (firstChild) GC_MarkObject(firstChild, false);
  return true;
}

// --- channels ---------------------------------------------------------------------------------

bool ParameterTrack_Lookup(CSequenceBaseTrack* track, int32_t channel, float* out, float head, float length) {
  if (!track) return false;
  if (track->type == TRACK_TYPE_REAL) return Lookup(static_cast<CSequenceRealTrack*>(track), channel, out, head, length);
  if (track->type == TRACK_TYPE_COLOUR) return Lookup(static_cast<CSequenceColorTrack*>(track), channel, out, head, length);
  return false;
}

bool RealTrack_EvaluateChannel(CSequenceBaseTrack* track, int32_t channel, float* out, float head, float length) {
  if (!track || track->type != TRACK_TYPE_REAL || !Playable(static_cast<CSequenceRealTrack*>(track))) return false;
  return ParameterTrack_Lookup(track, channel, out, head, length);
}

bool ColorTrack_EvaluateChannel(CSequenceBaseTrack* track, uint32_t* out, float head, float length) {
  if (!track || track->type != TRACK_TYPE_COLOUR || !Playable(static_cast<CSequenceColorTrack*>(track))) return false;
  // The channels are gathered locally, so a failure in a later channel leaves the caller's word
  // untouched rather than half updated.
  float fractions[kColourChannels] = {1.0f, 1.0f, 1.0f, 1.0f};
  for (int32_t c = 0; c < kColourChannels; ++c)
    if (!ParameterTrack_Lookup(track, c, &fractions[c], head, length)) return false;
  *out = TrackColour_Pack(fractions);
  return true;
}

uint32_t TrackColour_Pack(const float fractions[4]) {
  uint32_t word = 0;
  for (int32_t c = 0; c < kColourChannels; ++c) {
    // Clamped first, the conversion truncates as the packing wants; NaN packs as 0.
    const float v = fractions[c] * 255.0f;
    // The clamp precedes the cast because converting a float outside the range of uint32_t is
    // undefined. Fractions 1, 0.5, 0, 0 give the bytes 255, 127, 0, 0 and the word 0xFF00007F.
    const uint32_t byte = v > 0.0f ? (v < 255.0f ? (uint32_t)v : 255u) : 0u;
    word |= byte << kChannelShift[c];
  }
  return word;
}

void AnimCurve_AppendRowSamples(CAnimCurve* curve, CSequenceBaseTrack* track, int32_t curveChannel, int32_t row,
                                float start, float span, float scale) {
  if (!curve || curveChannel < 0 || curveChannel >= curve->channelCount || row < 0) return;
  CAnimCurveChannel* channel = curve->channels[curveChannel];
  if (!channel) return;
  // The refresh must come before sampleCount and samples are read by the lambda.
  AnimCurveChannel_Refresh(channel);
  auto append = [&](auto* t) {
    EnsureRow(t, row);
    // A never-built row starts from 0 here, since AppendSample would otherwise index with -1. A
    // row that already has samples is extended, not replaced.
    if (t->sampleCounts[row] < 0) t->sampleCounts[row] = 0;
    for (int32_t i = 0; i < channel->sampleCount; ++i)
      AppendSample(t, row, channel->samples[i].x * span + start, channel->samples[i].y * scale);
  };
  if (track->type == TRACK_TYPE_REAL) append(static_cast<CSequenceRealTrack*>(track));
  if (track->type == TRACK_TYPE_COLOUR) append(static_cast<CSequenceColorTrack*>(track));
}

// --- the parameter walk ---------------------------------------------------------------------

void Track_EvaluateParameters(CSequenceBaseTrack* track, TrackEvalNode* node, uint32_t mask, float head, float length) {
  node->xorigin = node->yorigin = 0.0f;
  node->writtenMask = 0;
  node->validFlags &= ~kNodeValidLowByte;
  // The origin is zeroed at the start of every evaluation, so a held origin would be lost after
  // the first one. Bits cleared in mask drop their hold too, which lets those applied-once
  // sub-tracks apply again.
  const uint32_t kept = mask & ~kOriginBit;  // an applied-once origin applies every time
  uint32_t held = node->persistentMask & kept;
  for (CSequenceBaseTrack* s = track ? track->firstSubTrack : nullptr; s; s = s->nextSibling) {
    if (s->type < TRACK_TYPE_REAL || s->type > TRACK_TYPE_STRING || !Track_IsEnabled(s)) continue;
    const int32_t id = s->subType;
    const uint32_t bit = Bit(id);
    bool once = false;
    if (s->applyOnce) {
      if (held & bit) continue;
      // If an earlier sub-track already wrote the parameter in this pass, this one takes no hold
      // and is skipped further down, so it may still apply in a later evaluation.
      if (!(node->writtenMask & bit)) held |= bit;
      once = true;
    } else {
      // A continuously applied sub-track ends any hold on its parameter. This happens before the
      // type check below, so even a sub-track that animates nothing can change the held bits.
      held &= ~bit;
    }
    // Real rows take real tracks and colour rows colour tracks; other pairs animate nothing.
    if (!(IsScalar(id) && s->type == TRACK_TYPE_REAL) && !(IsColour(id) && s->type == TRACK_TYPE_COLOUR)) continue;
    const uint32_t bits = RowBits(id);
    if (once && (node->writtenMask & bits)) continue;
    // Only the keys come from the end of the link chain; the parameter id and applyOnce are those
    // of the sub-track itself. The source must be enabled as well, which the evaluate functions
    // check.
    ApplyParameter(Track_KeySource(s), id, node, head, length);
    node->writtenMask |= bits;
  }
  node->persistentMask = held & kept;
}

// The product origin x scale x rotation x move of a node's own affine transform, written out
// entry by entry in the order the general product would add them (the same floats), so that
// every node of every frame pays for one general 4 x 4 product instead of four.
void EvalNode_ComposeMatrix(TrackEvalNode* node) {
  Matrix44 rotation, own = kIdentityMatrix;
  Matrix_RotationZ(&rotation, node->rotation);
  const float* r = rotation.m;
  // The origin is scaled first, then rotated by the lines below, then moved. With xorigin 8,
  // scalex 2, no rotation and posx 100, m[12] is -16 + 100 = 84, so the origin point lands on 84 +
  // 8 * 2 = 100.
  const float x = -node->xorigin * node->scalex, y = -node->yorigin * node->scaley;
  own.m[0] = node->scalex * r[0];
  own.m[1] = node->scalex * r[1];
  own.m[4] = node->scaley * r[4];
  own.m[5] = node->scaley * r[5];
  own.m[12] = x * r[0] + y * r[4] + node->posx;
  own.m[13] = x * r[1] + y * r[5] + node->posy;
  // The node's matrix is both input and result: it must hold the matrix to build on beforehand,
  // and a second call without resetting it would apply the transform twice.
  Matrix_MultiplyTo(&node->matrix, node->matrix, own);
}

// --- sprite frames ------------------------------------------------------------------------------

float SpriteFramesTrack_FrameAt(CSequenceBaseTrack* track, float position) {
  if (!track || track->type != TRACK_TYPE_SPRITE_FRAMES) return -1.0f;
  auto* store = static_cast<CSequenceSpriteFramesTrack*>(Track_KeySource(track))->store;
  FramesKeyframe* found = nullptr;
  FramesKeyframe* next = nullptr;
  store->FindKeyframeAt(position, &found, &next);
  const CSpriteFramesTrackKey* key = Keyframe_FirstKey(found);
  return key ? (float)key->imageIndex : -1.0f;
}

float SpriteFramesTrack_EvalFrame(CSequenceBaseTrack* track, float position) {
  if (!track || track->type != TRACK_TYPE_SPRITE_FRAMES) return -1.0f;
  auto* store = static_cast<CSequenceSpriteFramesTrack*>(Track_KeySource(track))->store;
  FramesKeyframe* found = nullptr;
  FramesKeyframe* next = nullptr;
  store->FindKeyframeAt(position, &found, &next);
  const CSpriteFramesTrackKey* first = Keyframe_FirstKey(found);
  const CSpriteFramesTrackKey* second = first ? Keyframe_FirstKey(next) : nullptr;
  if (!first) return -1.0f;
  const float a = (float)first->imageIndex;
  if (second) {
    const float b = (float)second->imageIndex;
    // Image 2 at frame 10 and image 5 at frame 20 give 3.5 at position 15. The result is
    // fractional.
    return a + (b - a) * ((position - found->frame) / (next->frame - found->frame));
  }
  float spanEnd = found->frame + found->length;
  if (spanEnd == found->frame) spanEnd += 1.0f;  // a keyframe of no length still spans a frame
  // Without a next key the index climbs by one over the keyframe's own span: image 2 at frame 10
  // with length 4 gives 2.5 at position 12.
  return a + (position - found->frame) / (spanEnd - found->frame);
}
