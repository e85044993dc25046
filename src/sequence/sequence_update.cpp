// The per-frame update of sequence elements and the per-type track steps.
#include "sequence/sequence_update.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "audio/emitter.h"
#include "audio/voice.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/clock.h"
#include "platform/support.h"
#include "runner/run.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "value/gc.h"

namespace {

// Walks the tracks of a sequence for one frame, keeps a tree of evaluation nodes in step with
// them, and applies the result to sounds, instances and nested sequences. Sequence_EvaluateTracks
// finds or creates a node per walked track, evaluates its parameters when the head moved or a
// parent was evaluated, composes its matrix, merges in the parent's values and then runs the step
// for the track's type. Sub-tracks and nested sequences recurse through the same function. Two
// pieces of state are shared along the way and must be restored on the way out: the world matrix
// and the sequence path, whose elements form the lookup key for audio and instance bindings.
constexpr uint32_t Bit(int32_t parameter) { return 1u << parameter; }
constexpr uint32_t kEveryParameter = 0xffffffffu;
constexpr uint32_t kParentTraitNoOrigin = 0x1;  // the parent's origin does not move its sub-tracks
constexpr uint32_t kWhite = 0xffffff;
constexpr float kRadiansToDegrees = -57.295776f;  // also turns the y-down angle around
constexpr float kMirrorAngleTolerance = 1e-4f;
constexpr int32_t kNoInstance = -4;

// A sequence track is stepped twice per evaluated frame: its nested origins must be in the node
// before the matrix is composed, while the nested tracks need the finished matrix.
enum Phase { PHASE_ORIGINS, PHASE_EVALUATE };

// The cast is unchecked, so K has to be the key type that belongs to the track's type. The steps
// below rely on the type dispatch in Sequence_EvaluateTracks for that.
template <typename K>
CKeyFrameStore<K>* StoreOf(CSequenceBaseTrack* track) {
  return static_cast<CKeyFrameStore<K>*>(Track_KeySource(track)->GetKeyStore());
}

// The keyframe whose span holds h; at h equal to the length, also the last keyframe when its
// span ends exactly there (a sequence that stops at its end keeps showing its last frame).
template <typename K>
Keyframe<K>* KeyframeAtHead(CKeyFrameStore<K>* store, float h, float length) {
  // A missing or empty store counts as having no keyframe, which also keeps the index of the last
  // keyframe below from becoming -1.
  if (!store || store->keyframeCount <= 0) return nullptr;
  Keyframe<K>* found = nullptr;
  Keyframe<K>* next = nullptr;
  store->FindKeyframeAt(h, &found, &next);
  if (found) return found;
  Keyframe<K>* last = store->keyframes[store->keyframeCount - 1];
  // With length 60, a last keyframe at 50 of length 10 still shows at head 60. The exact float
  // comparison works for a sequence that plays once, since Sequence_ApplyLoopMode sets the head to
  // length itself.
  if (last && !last->stretch && h == length && last->frame + last->length == length) return last;
  return nullptr;
}

// How far a keyframe reaches: to the next keyframe (or the end) when stretched.
template <typename K>
float SpanOf(const CKeyFrameStore<K>* store, int32_t index, float length) {
  // The index must be valid and its keyframe present. In a sequence of length 60 with stretched
  // keyframes at 10 and 30, the first spans 20 and the last 30.
  const Keyframe<K>* k = store->keyframes[index];
  if (!k->stretch) return k->length;
  const Keyframe<K>* next = index + 1 < store->keyframeCount ? store->keyframes[index + 1] : nullptr;
  return (next ? next->frame : length) - k->frame;
}

// Compares pointers, not contents, and gives -1 when the keyframe is not in this store.
template <typename K>
int32_t IndexOf(const CKeyFrameStore<K>* store, const Keyframe<K>* k) {
  for (int32_t i = 0; i < store->keyframeCount; ++i)
    if (store->keyframes[i] == k) return i;
  return -1;
}

// Every channel entry of every keyframe of the store that has a binding in map, by the path
// of keyframe and entry: visit(keyframe, key, binding).
template <typename Key, typename Binding, typename Visit>
void EachBinding(CKeyFrameStore<Key*>* store, ArrayKeyMap<Binding>& map, Visit visit) {
  for (int32_t i = 0; i < store->keyframeCount; ++i) {
    Keyframe<Key*>* k = store->keyframes[i];
    if (!k || !k->channels) continue;
    for (int32_t slot = 0; slot < k->channels->Capacity(); ++slot) {
      const auto& entry = k->channels->Elements()[slot];
      // Slots without a positive hash or without a value hold no channel and are passed over.
      if (entry.hash <= 0 || !entry.value) continue;
      // The tracks and nested sequences above are already on the path, so the key is the full
      // route to this entry. The same keyframe reached through two different routes can therefore
      // have two bindings.
      SequencePath_Push(k);
      SequencePath_Push(entry.value);
      auto* found = map.Find(SequencePath_Elements(), SequencePath_Count());
      SequencePath_Pop();
      SequencePath_Pop();
      // The visitor runs after both pops, so it sees the path as the caller left it.
      if (found) visit(k, entry.value, found->value);
    }
  }
}

// Copies where only the parent wrote a group, else combines the two.
void CombineWithParent(TrackEvalNode* node, const TrackEvalNode* parent) {
  // The variable only holds the bits the parent wrote and this node did not. These choose between
  // copying and combining.
  const uint32_t p = parent->writtenMask, n = node->writtenMask, only = p & ~n, any = p | n;
  // Keeping the union hands the parent's bits on to this node's own children, and lets the
  // instance step see that, say, a position was written higher up.
  node->writtenMask = any;
  const uint32_t multiply = Bit(TRACK_PARAM_BLEND_MULTIPLY) | Bit(TRACK_PARAM_IMAGE_BLEND);
  if (any & multiply)
    for (int32_t c = 0; c < 4; ++c)
      node->colormultiply[c] = (only & multiply) ? parent->colormultiply[c] : node->colormultiply[c] * parent->colormultiply[c];
  if (any & Bit(TRACK_PARAM_BLEND_ADD))
    for (int32_t c = 0; c < 4; ++c)
      node->coloradd[c] = (only & Bit(TRACK_PARAM_BLEND_ADD)) ? parent->coloradd[c] : node->coloradd[c] + parent->coloradd[c];
  // One row per single-number parameter, with add choosing a sum over a product.
  struct Scalar {
    int32_t parameter;
    float TrackEvalNode::*field;
    bool add;
  };
  // A gain of 0.8 under a parent gain of 0.5 becomes 0.4, or 0.5 if only the parent wrote it. The
  // image index is an offset, so it is the one that adds.
  static const Scalar kScalars[] = {{TRACK_PARAM_GAIN, &TrackEvalNode::gain, false},
                                    {TRACK_PARAM_PITCH, &TrackEvalNode::pitch, false},
                                    {TRACK_PARAM_FALLOFF, &TrackEvalNode::falloff, false},
                                    {TRACK_PARAM_IMAGE_SPEED, &TrackEvalNode::imagespeed, false},
                                    {TRACK_PARAM_IMAGE_INDEX, &TrackEvalNode::imageindex, true}};
  for (const Scalar& s : kScalars) {
    if (!(any & Bit(s.parameter))) continue;
    if (only & Bit(s.parameter)) node->*s.field = parent->*s.field;
    else if (s.add) node->*s.field += parent->*s.field;
    else node->*s.field *= parent->*s.field;
  }
}

// The offset sits in elements 12 and 13, the same two the audio and instance steps read back as
// the world position.
void Translation(Matrix44* m, float x, float y) {
  *m = kIdentityMatrix;
  m->m[12] = x;
  m->m[13] = y;
}

void GraphicTrack_GatherSpriteEvents(TrackEvalNode* node, CSequenceInstance* instance, CSequence* s, int32_t frameCount,
                                     const Keyframe<CGraphicTrackKey*>* k, float fps, float h, float p, float d,
                                     CKeyFrameStore<CGraphicTrackKey*>* store) {
  if (!s || store->keyframeCount <= 0) return;
  const Keyframe<CGraphicTrackKey*>* at = KeyframeAtHead(store, h, s->length);
  if (!at || frameCount < 2) return;
  // A sprite played at speed 0 shows one frame and crosses no keys.
  if (s->playbackSpeed == 0.0f) return;
  const int32_t e = IndexOf(store, at);
  float end;
  if (at->stretch) {
    const float next = e + 1 < store->keyframeCount ? store->keyframes[e + 1]->frame : s->length;
    end = k->frame + next - at->frame - 1.0f;
  } else {
    end = k->frame + at->length;
  }
  const float o = std::min(std::max(h, k->frame), end);
  float rate = s->playbackSpeedType != 0 ? (float)(GameClock_GetFps(&g_GameClock) / s->playbackSpeed) * s->playbackSpeed
                                         : s->playbackSpeed / s->playbackSpeed;
  if (node->validFlags & EVALNODE_VALID_IMAGE_SPEED) rate *= node->imagespeed;
  // Sequence_LoopPosition may turn the direction it is given in a ping-pong sequence. It gets a
  // copy, so the event gathering below still receives the track's own direction.
  float ignored = d;
  const float t = Sequence_LoopPosition(s, (o - k->frame) * rate, &ignored);
  if (Sequence_SpriteFramesTrack(s)) Sequence_GatherEventKeys(s, instance->index, (double)fps, s->playbackSpeed, d, p, t);
}

// evaluated: the node's parameters (and so its origin) were set afresh this frame.
void GraphicTrack_Evaluate(TrackEvalNode* node, CSequenceInstance* instance, CSequenceBaseTrack* t, float fps, float d,
                           float p, float h, float length, bool evaluated) {
  // Cleared first, so each early return leaves the node saying that no sprite is shown.
  node->id.spriteIndex = -1;
  CKeyFrameStore<CGraphicTrackKey*>* store = StoreOf<CGraphicTrackKey*>(t);
  if (!store || store->keyframeCount <= 0) return;
  Keyframe<CGraphicTrackKey*>* k = KeyframeAtHead(store, h, length);
  CGraphicTrackKey* key = Keyframe_FirstKey(k);
  LookSprite sprite;
  if (!key || !Instance_LookSprite(key->spriteIndex, &sprite)) return;
  node->id.spriteIndex = key->spriteIndex;
  // The origin starts cleared only when the parameters were evaluated; adding to a kept one
  // would move the track further every frame its head stands still.
  if (evaluated && !(node->validFlags & EVALNODE_VALID_XORIGIN)) node->xorigin += (float)sprite.originX;
  if (evaluated && !(node->validFlags & EVALNODE_VALID_YORIGIN)) node->yorigin += (float)sprite.originY;
  GraphicTrack_GatherSpriteEvents(node, instance, sprite.sequence, sprite.frameCount, k, fps, h, p, d, store);
}

// The arguments shared by the per-type steps. world points at the walk's matrix and is no copy, so
// a step built before the node's matrix is multiplied in still reads the product when it runs
// later.
struct TrackStep {
  const SequenceElementView* element;
  CSequence* sequence;
  CSequenceInstance* instance;
  TrackEvalNode* node;
  float h, p, d;
  Matrix44* world;
  CSequenceBaseTrack* track;
};

void SequenceTrack_Evaluate(const TrackStep& s, Phase phase, bool force) {
  TrackEvalNode* node = s.node;
  // Cleared in both phases and filled only in the second, so a head outside the keyframes leaves
  // no stale sequence behind.
  node->sequenceID = -1;
  node->id.sequence = nullptr;
  CKeyFrameStore<CSequenceTrackKey*>* store = StoreOf<CSequenceTrackKey*>(s.track);
  const CSequence* o = s.sequence;
  if (!store) return;
  // Crossed keys come as up to two index ranges, and -1 marks an unused one.
  int32_t first[2] = {-1, -1}, last[2] = {-1, -1};
  if (!Track_FindCrossedKeys(s.track, o, first, last, s.h, s.p, s.d, 1.0f)) return;
  const float hFloor = truncf(s.h);
  const float nestedDirection = s.p <= s.h ? 1.0f : -1.0f;
  for (int32_t r = 0; r < 2; ++r) {
    if (first[r] == -1) continue;
    // A range reported downwards is walked downwards, so a backward step still finds its keys.
    const int32_t step = first[r] <= last[r] ? 1 : -1;
    for (int32_t j = first[r];; j += step) {
      // An index outside the store gives null, and Keyframe_FirstKey then leads to no nested
      // sequence, so the walk simply moves on.
      Keyframe<CSequenceTrackKey*>* k = j >= 0 && j < store->keyframeCount ? store->keyframes[j] : nullptr;
      CSequenceTrackKey* key = Keyframe_FirstKey(k);
      CSequence* nested = key ? SequenceManager_GetSequence(key->sequence) : nullptr;
      if (nested) {
        SequencePath_Push(k);
        SequencePath_Push(key);
        // A sequence already being played above counts as absent.
        if (SequencePath_EnterSequence(nested)) {
          const float len = SpanOf(store, j, o->length);
          // Keys that were merely crossed are dropped here. The whole-frame head must lie in the
          // span, start included and end excluded: frame 10 with span 20 accepts 10 to 29.
          if (k->frame <= hFloor && hFloor < k->frame + len) {
            if (phase == PHASE_ORIGINS) {
              if (!(node->validFlags & EVALNODE_VALID_XORIGIN)) node->xorigin += nested->xorigin;
              if (!(node->validFlags & EVALNODE_VALID_YORIGIN)) node->yorigin += nested->yorigin;
            } else {
              node->sequenceID = nested->index;
              node->id.sequence = nested;
              GC_WriteBarrier(node, nested);
              // The last whole frame of the span. Clamping head and previous head to it keeps the
              // nested position from running past the keyframe.
              const float end = k->frame + len - 1.0f;
              float rate = 1.0f;
              if (o->playbackSpeed != 0.0f)
                rate = o->playbackSpeedType == 0 ? nested->playbackSpeed / o->playbackSpeed : nested->playbackSpeed;
              // Passed by address because a ping-pong nested sequence may reverse it, and its
              // tracks must then be walked with the reversed direction.
              float dN = nestedDirection;
              const float u = Sequence_LoopPosition(nested, (std::min(std::max(s.h, k->frame), end) - k->frame) * rate, &dN);
              const float uPrev = (std::min(std::max(s.p, k->frame), end) - k->frame) * rate;
              // The nested nodes hang under this track's node, and the world matrix already
              // includes that node, so the nested sequence moves with the track.
              Sequence_EvaluateTracks(*s.element, nested, s.instance, &node->firstChild, node, u, uPrev, dN, s.world, s.track,
                                      nested->tracks, force);
            }
          }
          // Matches a successful SequencePath_EnterSequence only. The two pops after it match the
          // keyframe and key, which were pushed either way.
          SequencePath_Pop();
        }
        SequencePath_Pop();
        SequencePath_Pop();
      }
      if (j == last[r]) break;
    }
  }
}

void AudioTrack_Evaluate(const TrackStep& s) {
  TrackEvalNode* node = s.node;
  node->id.emitterIndex = -1;
  node->soundIndex = -1;
  CKeyFrameStore<CAudioTrackKey*>* store = StoreOf<CAudioTrackKey*>(s.track);
  if (!store) return;
  const CSequence* q = s.sequence;
  CSequenceInstance* instance = s.instance;
  const float x = s.world->m[12], y = s.world->m[13];
  // Stays null while the instance is finished or paused or the track is tagged invisible. No
  // keyframe then matches, and the visitor below stops each bound voice.
  const Keyframe<CAudioTrackKey*>* active = nullptr;
  if (!instance->finished && !instance->paused && !Track_FindTag(s.track, TRACK_TAG_INVISIBLE))
    active = KeyframeAtHead(store, s.h, q->length);
  EachBinding(store, instance->audioBindings,
              [&](Keyframe<CAudioTrackKey*>* k, CAudioTrackKey* key, AudioBinding& b) {
    if (k != active) {
      if (b.voice != -1) Audio_StopSound(b.voice);
      b.voice = -1;
      return;
    }
    // A voice is dropped when the direction turned, when the head stood still, or when it jumped
    // against the voice's direction. A forward loop from 58 to 2 gives 1 * (2 - 58) = -56, so the
    // sound is stopped and started anew below.
    if (b.voice != -1 && ((float)b.direction * s.d <= 0.0f || (float)b.direction * (s.h - s.p) <= 0.0f)) {
      Audio_StopSound(b.voice);
      b.voice = -1;
    }
    // A voice started here is steered before the mixer may take a block of it: it is first
    // heard at the track's gain and place, not at the emitter's last ones.
    std::optional<CAudioMixerHold> hold;
    bool started = false;
    if (b.voice == -1) {
      // The hold is taken only when a voice is about to start and lasts until the visitor returns,
      // after the emitter settings have been applied.
      hold.emplace();
      // The range is tested before the cast because converting a float that does not fit an int is
      // undefined in C++. NaN fails both comparisons and stores INT_MIN as well.
      b.direction = s.d >= (float)INT_MIN && s.d <= (float)INT_MAX ? (int32_t)s.d : INT_MIN;
      b.voice = Audio_PlaySound(b.emitter, key->soundIndex, key->playbackMode == 0 ? 1 : 0, 1.0);
      started = b.voice != -1;
      if (started) {
        // How far into the keyframe playback begins, counted from the end that was entered. For a
        // keyframe at 10 of length 20 and head 25, that is 15 forwards and 29 - 25 = 4 backwards.
        const float off = b.direction < 1 ? std::max(0.0f, k->frame + (k->length - 1.0f) - s.h) : s.h - k->frame;
        const float rate = q->playbackSpeed * instance->speedScale;
        // Dividing by the playing rate turns frames into time, so 15 frames at rate 30 start at
        // 0.5. A rate of zero or below cannot be divided by usefully, and the plain offset is
        // passed.
        Audio_SetTrackPos(b.voice, rate > 0.0f ? off / rate : off);
      }
    }
    if (b.voice != -1) {
      Audio_SetEmitterGain(b.emitter, (double)(node->gain * instance->volume * q->volume));
      Audio_SetEmitterPitch(b.emitter, node->pitch);
      Audio_SetEmitterPosition(b.emitter, x, y, 0.0);
      if (started) Audio_ApplyEmitter(b.emitter);
    }
    // A keyframe can hold several channels, and the node has room for one, so the last one visited
    // is what scripts see.
    node->id.emitterIndex = b.emitter;
    node->soundIndex = b.voice;
  });
}

// Truncates and keeps the low byte: 1.0 gives 255, 0.5 gives 127, and 2.0 wraps to 254 instead of
// stopping at 255. The step through a signed integer is there because converting a negative float
// straight to unsigned is undefined.
uint32_t ChannelByte(float c) { return (uint32_t)(int32_t)(c * 255.0f) & 0xffu; }

void ApplyColour(CInstance* n, const TrackEvalNode* node, const SequenceElementView* e) {
  float r = node->colormultiply[0], g = node->colormultiply[1], b = node->colormultiply[2];
  const uint32_t tint = (uint32_t)e->blend & kWhite;
  // White would multiply by 1, so it is skipped. Red is in the lowest byte, matching how
  // imageBlend is packed below.
  if (tint != kWhite) {
    r *= (float)(tint & 0xff) / 255.0f;
    g *= (float)((tint >> 8) & 0xff) / 255.0f;
    b *= (float)((tint >> 16) & 0xff) / 255.0f;
  }
  n->imageBlend = ChannelByte(r) + 256u * ChannelByte(g) + 65536u * ChannelByte(b);
  n->imageAlpha = node->colormultiply[3] * e->alpha;
  CInstance_UpdateUntransformedFlag(n);
}

void InstanceTrack_Evaluate(const TrackStep& s) {
  TrackEvalNode* node = s.node;
  node->id.instanceID = kNoInstance;
  CKeyFrameStore<CInstanceTrackKey*>* store = StoreOf<CInstanceTrackKey*>(s.track);
  if (!store) return;
  // Instances take an angle and two scales, so these are recovered from the world matrix: the
  // direction of its first row gives the angle, and the lengths of its first two rows give the
  // scales.
  const float* m = s.world->m;
  float angle = atan2f(m[1], m[0]) * kRadiansToDegrees;
  float sx = sqrtf(m[0] * m[0] + m[1] * m[1]);
  float sy = sqrtf(m[4] * m[4] + m[5] * m[5]);
  // Lengths are never negative, so mirroring shows only in the sign of the determinant.
  if (m[0] * m[5] - m[1] * m[4] < 0.0f) {
    // A mirrored matrix fits a flip on either axis, and the node's rotation decides. With m[0] =
    // -1, m[5] = 1 and rotation 0, the recovered half turn differs, so another half turn is taken
    // off and sx becomes -1. If the angle already agrees, the flip goes to sy.
    if (fabsf(angle - node->rotation) > kMirrorAngleTolerance) {
      angle -= 180.0f;
      sx = -sx;
    } else {
      sy = -sy;
    }
  }
  const Keyframe<CInstanceTrackKey*>* active = KeyframeAtHead(store, s.h, s.sequence->length);
  const SequenceElementView* e = s.element;
  // written holds what the tracks or a script set, parents included, and changed what the element
  // itself overrides. Properties in neither are left to the instance.
  const uint32_t written = node->writtenMask, changed = e->overrides;
  const bool layerOffset = e->layerX != 0.0f || e->layerY != 0.0f;
  EachBinding(store, s.instance->instanceBindings,
              [&](Keyframe<CInstanceTrackKey*>* k, CInstanceTrackKey*, InstanceBinding& b) {
    // Bindings keep an id, not a pointer, so an instance that is gone or being destroyed is
    // noticed here and skipped.
    CInstance* n = b.instanceId >= 0 ? InstanceMap_Find(b.instanceId) : nullptr;
    if (!n || (n->flags & INSTFLAG_DESTROYED)) return;
    n->flags |= INSTFLAG_IN_SEQUENCE;
    n->sequenceInstance = s.instance;
    GC_WriteBarrier(n, s.instance);
    // Instances of other keyframes stay tied to the sequence but are hidden, so only those of the
    // keyframe at the head are shown and driven.
    if (k != active) {
      n->flags &= ~INSTFLAG_VISIBLE;
      return;
    }
    node->id.instanceID = n->id;
    n->flags |= INSTFLAG_VISIBLE;
    // A layer offset is part of the matrix without being a written parameter, so it needs its own
    // test or the instance would stay at its old place.
    if ((written | changed) & Bit(TRACK_PARAM_POSITION) || layerOffset) CInstance_SetPosition(n, m[12], m[13]);
    if ((written & (Bit(TRACK_PARAM_ROTATION) | Bit(TRACK_PARAM_IMAGE_ANGLE))) || (changed & Bit(TRACK_PARAM_IMAGE_ANGLE)))
      CInstance_SetImageAngle(n, angle);
    if ((written | changed) & Bit(TRACK_PARAM_SCALE)) {
      CInstance_SetImageXScale(n, sx);
      CInstance_SetImageYScale(n, sy);
    }
    if ((written & (Bit(TRACK_PARAM_BLEND_MULTIPLY) | Bit(TRACK_PARAM_IMAGE_BLEND))) ||
        ((uint32_t)e->blend & kWhite) != kWhite || e->alpha != 1.0f)
      ApplyColour(n, node, e);
    if (written & Bit(TRACK_PARAM_IMAGE_SPEED)) n->imageSpeed = node->imagespeed;
    if (written & Bit(TRACK_PARAM_IMAGE_INDEX)) CInstance_SetImageIndex(n, node->imageindex);
  });
}

// These tracks carry values for the track that owns them. The walk passes them over, so they get
// no node of their own.
bool IsParameterTrack(uint32_t type) {
  return type == TRACK_TYPE_REAL || type == TRACK_TYPE_COLOUR || type == TRACK_TYPE_BOOL || type == TRACK_TYPE_STRING;
}

}  // namespace

// --- loop modes ----------------------------------------------------------------------------------

void Sequence_ApplyLoopMode(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped) {
  // With no sequence, none of the outputs is touched, finished included. Otherwise finished is
  // reset on each call, while wrapped is only ever set, so the caller has to clear it beforehand.
  if (!sequence) return;
  const float length = sequence->length;
  float& h = *head;
  *finished = false;
  switch (sequence->loopmode) {
    case SEQUENCE_LOOP_ONCE:
      if (h <= 0.0f) {
        h = 0.0f;
        // Standing at the start counts as finished only when moving backwards. A sequence that
        // begins at 0 and plays forwards goes on.
        if (*direction < 0.0f) *finished = *wrapped = true;
      } else if (h >= length) {
        h = length;
        if (*direction > 0.0f) *finished = *wrapped = true;
      }
      return;
    case SEQUENCE_LOOP_REPEAT:
      // The length itself is already outside: with length 60, head 60 goes to 0 and 63 to 3.
      if (h < 0.0f || h >= length) {
        *wrapped = true;
        h = PositiveFmod(h, length);
      }
      return;
    case SEQUENCE_LOOP_PINGPONG:
      if (h < 0.0f || h >= length) {
        *wrapped = true;
        h = Sequence_LoopPosition(sequence, h, direction);
      }
      return;
    default: return;
  }
}

// Maps any position into the sequence by its loop mode. direction is written only when a ping-pong
// position lies outside the range. Unlike Sequence_ApplyLoopMode, this does not accept a null
// sequence.
float Sequence_LoopPosition(const CSequence* sequence, float u, float* direction) {
  const float length = sequence->length;
  switch (sequence->loopmode) {
    case SEQUENCE_LOOP_ONCE: return std::min(std::max(u, 0.0f), length);
    case SEQUENCE_LOOP_REPEAT: return u < 0.0f || u >= length ? PositiveFmod(u, length) : u;
    case SEQUENCE_LOOP_PINGPONG: {
      if (!(u < 0.0f || u >= length)) return u;
      // Has to come before the division by length below, and leaves the direction unchanged.
      if (length <= 0.0f) return 0.0f;  // nothing to bounce between
      if (u < 0.0f) u = -u;
      // Odd passes run backwards. With length 10, position 12 is in pass 1 and gives 10 - 2 = 8
      // with direction -1, while 25 is in pass 2 and gives 5 with direction 1. A position of -3
      // was folded to 3 above and moves forwards.
      const bool odd = fmodf(truncf(u / length), 2.0f) != 0.0f;
      const float r = PositiveFmod(u, length);
      *direction = odd ? -1.0f : 1.0f;
      return odd ? length - r : r;
    }
    default: return u;
  }
}

// --- the element matrix and the walk -------------------------------------------------------------

void Sequence_ElementMatrix(const CSequence* sequence, const SequenceElementView& e, Matrix44* out) {
  const float lx = e.layerX, ly = e.layerY;
  // With each input at its neutral value the product would be identity, so the four
  // multiplications are skipped.
  if (sequence->xorigin == 0.0f && sequence->yorigin == 0.0f && e.x == 0.0f && e.y == 0.0f && e.angle == 0.0f &&
      e.xscale == 1.0f && e.yscale == 1.0f && lx == 0.0f && ly == 0.0f) {
    *out = kIdentityMatrix;
    return;
  }
  Matrix44 origin, scale = kIdentityMatrix, rotation, move, a, b;
  Translation(&origin, -sequence->xorigin, -sequence->yorigin);
  scale.m[0] = e.xscale;
  scale.m[5] = e.yscale;
  Matrix_RotationZ(&rotation, e.angle);
  Translation(&move, e.x + lx, e.y + ly);
  // The order matters: the origin is moved to zero first, so that scaling and turning happen
  // around it, and the element's place comes last. With xorigin 10, xscale 2 and x 100, a point at
  // 10 lands on 100 and one at 15 on 110.
  Matrix_Multiply(&a, origin, scale);
  Matrix_Multiply(&b, a, rotation);
  Matrix_Multiply(out, b, move);
}

TrackEvalNode* EvalNode_GetOrCreate(KXObjectBase* parentObject, TrackEvalNode*** cursor) {
  // The cursor points at the link to fill, either the list head or the last node's nextSibling.
  // Nodes from earlier frames are thus reused by position, and a new one is appended at the end.
  TrackEvalNode* node = **cursor;
  if (!node) {
    node = new TrackEvalNode();
    // The owner may be some other object at the top level. The node then has no parent, and the
    // walk treats it as a root.
    if (parentObject && parentObject->m_objectKind == SEQUENCE_KIND_EVAL_NODE) node->parent = static_cast<TrackEvalNode*>(parentObject);
    if (parentObject) GC_WriteBarrier(parentObject, node);
    **cursor = node;
  }
  *cursor = &node->nextSibling;
  return node;
}

void Sequence_EvaluateTracks(const SequenceElementView& element, CSequence* sequence, CSequenceInstance* instance,
                             TrackEvalNode** slot, KXObjectBase* parentObject, float head, float prevHead, float direction,
                             Matrix44* matrix, CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first, bool force) {
  TrackEvalNode** cursor = slot;
  for (CSequenceBaseTrack* t = first; t; t = t->nextSibling) {
    // Skipped tracks do not advance the cursor, so switching one off shifts later tracks onto
    // other nodes.
    if (IsParameterTrack(t->type) || Track_FindTag(t, TRACK_TAG_DISABLE)) continue;
    SequencePath_Push(t);
    TrackEvalNode* node = EvalNode_GetOrCreate(parentObject, &cursor);
    // A reused node may have belonged to another track, so the link is refreshed.
    if (node->track != t) {
      node->track = t;
      GC_WriteBarrier(node, t);
    }
    bool evaluated = false;
    if (force || !(node->lastHead == head)) {
      // Bits the parent wrote are left out unless they are also in its persistentMask. If the
      // parent wrote bits 1 and 2 and only bit 1 is persistent, just bit 2 is missing from the
      // mask.
      const uint32_t mask = node->parent ? (~node->parent->writtenMask | node->parent->persistentMask) : kEveryParameter;
      Track_EvaluateParameters(t, node, mask, head, sequence->length);
      node->lastHead = head;
      evaluated = true;
    }
    TrackStep step{&element, sequence, instance, node, head, prevHead, direction, matrix, t};
    // The nested origins add to an origin cleared by this frame's evaluation only (as above).
    if (t->type == TRACK_TYPE_SEQUENCE && evaluated) SequenceTrack_Evaluate(step, PHASE_ORIGINS, evaluated);
    else if (t->type == TRACK_TYPE_GRAPHIC)
      GraphicTrack_Evaluate(node, instance, t, (float)g_FramesLastSecond, direction, prevHead, head, sequence->length,
                            evaluated);
    // Merging on a frame without a fresh evaluation would multiply or add the parent's values into
    // the node a second time.
    if (evaluated) {
      node->matrix = kIdentityMatrix;
      EvalNode_ComposeMatrix(node);
      if (TrackEvalNode* parent = node->parent) {
        // Sub-tracks are placed relative to the parent's origin, unless the parent track's trait
        // turns that off.
        if (!(parentTrack && (parentTrack->traits & kParentTraitNoOrigin))) {
          Matrix44 origin;
          Translation(&origin, parent->xorigin, parent->yorigin);
          Matrix_MultiplyTo(&node->matrix, node->matrix, origin);
        }
        CombineWithParent(node, parent);
      }
    }
    // The copy serves as the right-hand factor while the shared matrix is overwritten, and
    // restores it after the sub-tracks, so the next sibling starts from the same parent matrix.
    const Matrix44 saved = *matrix;
    Matrix_Multiply(matrix, node->matrix, saved);
    if (t->type == TRACK_TYPE_AUDIO) AudioTrack_Evaluate(step);
    else if (t->type == TRACK_TYPE_SEQUENCE) SequenceTrack_Evaluate(step, PHASE_EVALUATE, evaluated);
    else if (t->type == TRACK_TYPE_INSTANCE) InstanceTrack_Evaluate(step);
    // Passing evaluated as force makes the children evaluate again whenever this node did, since
    // their merged values depend on it.
    if (t->firstSubTrack)
      Sequence_EvaluateTracks(element, sequence, instance, &node->firstChild, node, head, prevHead, direction, matrix, t,
                              t->firstSubTrack, evaluated);
    *matrix = saved;
    SequencePath_Pop();
  }
}

// Finds the keys passed between two heads as index ranges, and reports false without a track,
// sequence or key store. The callee receives a step that is not negative.
bool Track_FindCrossedKeys(CSequenceBaseTrack* track, const CSequence* sequence, int32_t firstIndex[2],
                           int32_t lastIndex[2], float head, float prevHead, float direction, float speedScale) {
  if (!track || !sequence) return false;
  float step = speedScale * sequence->playbackSpeed;
  // Playing at negative speed is the same as playing the other way: speed -2 with direction 1
  // becomes step 2 with direction -1. Only the local copy of the direction changes.
  if (step < 0.0f) {
    direction = -direction;
    step = -step;
  }
  IKeyframeStore* store = Track_KeySource(track)->GetKeyStore();
  if (!store) return false;
  return store->FindKeys(sequence->loopmode, firstIndex, lastIndex, false, false, step, sequence->length, prevHead, head,
                         direction);
}
