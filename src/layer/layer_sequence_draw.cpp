// Drawing a sequence element: the sequence's tracks walked together with the node tree the
// sequence runtime left, each node's matrix multiplied into the world matrix; graphic tracks
// drawn as sprites, nested sequences by recursion, instance tracks by the instances the
// runtime spawned, and clip masks through the stencil buffer.
//
// Invariants: every path push is undone by a pop on every way out; every world matrix change
// is put back; each clip-mask level pops the record it pushed, which holds the states of its
// current pass; when a nested level ends the enclosing record is applied again, and the
// outermost one leaves the nine render states as it found them.
#include "layer/layer_sequence_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "layer/room_draw.h"
#include "platform/clock.h"
#include "sequence/keyframe_store.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_update.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "sprite/sprite.h"

namespace {

constexpr uint32_t kUnset = 0xCAFEBABE;
constexpr uint32_t kDrawableMask = INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_VISIBLE;
constexpr float kLastKeyEnd = 2147483648.0f;
// A node scale closer to 1 than this draws a nine-slice as it is.
constexpr float kNineSliceScaleSlack = 0.001f;

enum StencilFunc : uint32_t { FUNC_EQUAL = 3, FUNC_LESS_EQUAL = 4, FUNC_GREATER = 5 };
enum StencilOp : uint32_t { OP_ZERO = 2, OP_REPLACE = 3, OP_INCREMENT = 7 };

// The nine states a clip-mask level sets, in record order.
constexpr uint32_t kClipStates[9] = {RS_STENCIL_REF,         RS_STENCIL_ENABLE,   RS_STENCIL_FUNC,
                                     RS_STENCIL_PASS,        RS_COLOUR_WRITE_ENABLE, RS_ZWRITE_ENABLE,
                                     RS_ALPHATEST_ENABLE,    RS_ALPHATEST_REF,    RS_ALPHATEST_FUNC};
enum ClipSlot { CLIP_REF, CLIP_ENABLE, CLIP_FUNC, CLIP_PASS, CLIP_COLOUR, CLIP_DEPTH, CLIP_ALPHA, CLIP_AREF, CLIP_AFUNC };

struct ClipRecord {
  uint32_t v[9];
};

struct DrawState {
  std::vector<ClipRecord> levels;  // capacity kept between frames
  ClipRecord saved = {{kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}};
};
DrawState g_Draw;

void ClipRecord_Apply(const ClipRecord& r) {
  for (int32_t i = 0; i < 9; ++i)
    if (r.v[i] != kUnset) g_RenderStateManager.SetRenderState(kClipStates[i], r.v[i]);
}

void SetState(ClipSlot slot, uint32_t value) { g_RenderStateManager.SetRenderState(kClipStates[slot], value); }

// Replaces the world matrix, remembering the old one in *saved.
void SetWorld(const Matrix44& m, Matrix44* saved) {
  GetMatrix(MATRIX_WORLD, saved);
  SetMatrix(MATRIX_WORLD, m);
  GR_InvalidateCullRect();
}

void RestoreWorld(const Matrix44& saved) {
  SetMatrix(MATRIX_WORLD, saved);
  GR_InvalidateCullRect();
}

// The keyframe covering h (the last one also at h = length when it ends exactly there).
template <typename K>
Keyframe<K>* KeyAt(CSequenceBaseTrack* track, float h, float length, int32_t* indexOut = nullptr) {
  auto* store = static_cast<CKeyFrameStore<K>*>(Track_KeySource(track)->GetKeyStore());
  if (!store || store->keyframeCount <= 0 || !store->keyframes) return nullptr;
  int32_t lo = 0, hi = store->keyframeCount - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const Keyframe<K>* k = store->keyframes[mid];
    if (h < k->frame) {
      hi = mid - 1;
      continue;
    }
    float span = k->length;
    if (k->stretch) span = (mid + 1 < store->keyframeCount ? store->keyframes[mid + 1]->frame : kLastKeyEnd) - k->frame;
    if (h < k->frame + span) {
      if (indexOut) *indexOut = mid;
      return store->keyframes[mid];
    }
    lo = mid + 1;
  }
  Keyframe<K>* last = store->keyframes[store->keyframeCount - 1];
  if (h == length && last->frame + last->length == length) {
    if (indexOut) *indexOut = store->keyframeCount - 1;
    return last;
  }
  return nullptr;
}

// How long a key lasts: a stretched one up to the next key or the sequence's end.
template <typename K>
float KeySpan(CSequenceBaseTrack* track, int32_t index, float length) {
  auto* store = static_cast<CKeyFrameStore<K>*>(Track_KeySource(track)->GetKeyStore());
  const Keyframe<K>* k = store->keyframes[index];
  if (!k->stretch) return k->length;
  return (index + 1 < store->keyframeCount ? store->keyframes[index + 1]->frame : length) - k->frame;
}

int32_t TruncFrame(float f) {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return (int32_t)f;
}

struct Walk {
  const RoomViewRect* rect;
  const CLayer* layer;
  const CLayerSequenceElement* element;
};

void DrawTracks(const Walk& w, TrackEvalNode* n, CSequenceBaseTrack* t, CSequence* s, float h, float hp, float dir);

int32_t GraphicFrame(const CSprite* S, const TrackEvalNode* n, const Keyframe<CGraphicTrackKey*>* k, float span,
                     const CSequence* s, float h, float hp) {
  if (S->frameCount < 2) return 0;
  const float d = std::min(std::max(h, k->frame) - k->frame, span);
  float r;
  const CSequence* q = S->sequence;
  const float outer = s->playbackSpeed;
  if (q) {
    r = q->playbackSpeedType == 1 ? q->playbackSpeed * ((float)GameClock_GetFps(&g_GameClock) / outer)
                                  : q->playbackSpeed / outer;
  } else {
    r = S->playbackSpeed == 0.0f ? 1.0f : S->playbackSpeed;
    if (S->playbackSpeed != 0.0f && S->playbackSpeedType == 0) r /= outer;
  }
  if (n->validFlags & EVALNODE_VALID_IMAGE_SPEED) r *= n->imagespeed;
  float a = r * d;
  if (n->validFlags & EVALNODE_VALID_IMAGE_INDEX) {
    const int32_t f = TruncFrame(n->imageindex);
    return f < 0 ? 0 : std::min(f, S->frameCount - 1);
  }
  if (q) {
    float direction = h >= hp ? 1.0f : -1.0f;
    bool finished = false, wrapped = false;
    Sequence_ApplyLoopMode(q, &a, &direction, &finished, &wrapped);
    CSequenceBaseTrack* frames = Sequence_SpriteFramesTrack(q);
    if (!frames || !Track_GetKeyframeStore(frames)) return 0;
    return TruncFrame(SpriteFramesTrack_FrameAt(frames, a));
  }
  int32_t f = TruncFrame(a);
  if (f < 0) {
    const int32_t rem = (int32_t)((-(int64_t)f) % S->frameCount);
    return rem == 0 ? 0 : S->frameCount - rem;
  }
  return f >= S->frameCount ? f % S->frameCount : f;
}

void DrawGraphic(const Walk& w, const TrackEvalNode* n, CSequenceBaseTrack* t, const CSequence* s, float h, float hp) {
  int32_t index = -1;
  const Keyframe<CGraphicTrackKey*>* k = KeyAt<CGraphicTrackKey*>(t, h, s->length, &index);
  const CGraphicTrackKey* key = k ? Keyframe_FirstKey(k) : nullptr;
  const CSprite* S = key ? SpriteTable_Get(key->spriteIndex) : nullptr;
  if (!S) return;
  float span = k->length;
  if (k->stretch) span = KeySpan<CGraphicTrackKey*>(t, index, s->length) - 1.0f;
  const int32_t f = GraphicFrame(S, n, k, span, s, h, hp);

  const uint32_t blend = (uint32_t)w.element->blend;
  uint32_t colour = 0;
  for (int32_t c = 0; c < 3; ++c) {
    const float channel = (float)((blend >> (8 * c)) & 0xFF) * (n->colormultiply[c] + n->coloradd[c]);
    colour |= (uint32_t)(int32_t)std::clamp(channel, 0.0f, 255.0f) << (8 * c);
  }
  const float alpha = std::clamp((n->colormultiply[3] + n->coloradd[3]) * w.element->alpha, 0.0f, 1.0f);

  float px = (float)S->originX, py = (float)S->originY, sx = 1.0f, sy = 1.0f;
  // A nine-slice is cut to the node's scaled size instead of being scaled, so that its
  // corners keep their pixels: the scale leaves the world matrix and goes to the draw.
  bool unscaled = false;
  Matrix44 saved;
  if (S->DrawsNineSlice()) {
    const float* m = n->matrix.m;
    const float nx = std::sqrt(m[0] * m[0] + m[1] * m[1]), ny = std::sqrt(m[4] * m[4] + m[5] * m[5]);
    if (std::fabs(nx - 1.0f) > kNineSliceScaleSlack || std::fabs(ny - 1.0f) > kNineSliceScaleSlack) {
      Matrix44 world;
      GetMatrix(MATRIX_WORLD, &world);
      world.m[0] /= nx, world.m[1] /= nx;
      world.m[4] /= ny, world.m[5] /= ny;
      SetWorld(world, &saved);
      unscaled = true;
      sx = nx, sy = ny;
      px *= nx, py *= ny;
    }
  }
  if (n->validFlags & EVALNODE_VALID_WIDTH) {
    sx = n->width / (float)std::max(1, S->width);
    px = (float)S->originX * sx;
  }
  if (n->validFlags & EVALNODE_VALID_HEIGHT) {
    sy = n->height / (float)std::max(1, S->height);
    py = (float)S->originY * sy;
  }
  S->Draw(colour, (float)f, px + w.layer->x, py + w.layer->y, sx, sy, 0.0f, alpha);
  if (unscaled) RestoreWorld(saved);
}

void DrawSequenceTrack(const Walk& w, TrackEvalNode* n, CSequenceBaseTrack* t, const CSequence* s, float h, float hp,
                       float dir) {
  // The store of the track the keys come from: a link to a track of another kind is not followed.
  auto* store = static_cast<CKeyFrameStore<CSequenceTrackKey*>*>(Track_KeySource(t)->GetKeyStore());
  if (!store) return;
  int32_t first[2] = {-1, -1}, last[2] = {-1, -1};
  if (!Track_FindCrossedKeys(t, s, first, last, h, hp, dir, 1.0f)) return;
  const float hFloor = truncf(h);
  for (int32_t range = 0; range < 2; ++range) {
    if (first[range] == -1) continue;
    const int32_t step = first[range] <= last[range] ? 1 : -1;
    for (int32_t j = first[range];; j += step) {
      Keyframe<CSequenceTrackKey*>* k = j >= 0 && j < store->keyframeCount ? store->keyframes[j] : nullptr;
      CSequenceTrackKey* key = Keyframe_FirstKey(k);
      CSequence* N = key ? SequenceManager_GetSequence(key->sequence) : nullptr;
      if (N) {
        SequencePath_Push(k);
        SequencePath_Push(key);
        if (SequencePath_EnterSequence(N)) {
          const float span = KeySpan<CSequenceTrackKey*>(t, j, s->length);
          if (k->frame <= hFloor && hFloor < k->frame + span) {
            float r = 1.0f;
            if (s->playbackSpeed != 0.0f) r = s->playbackSpeedType == 0 ? N->playbackSpeed / s->playbackSpeed : N->playbackSpeed;
            if (n->validFlags & EVALNODE_VALID_IMAGE_SPEED) r *= n->imagespeed;
            const float end = k->frame + span - 1.0f;
            float hn = (std::clamp(h, k->frame, std::max(k->frame, end)) - k->frame) * r;
            const float hpn = (std::clamp(hp, k->frame, std::max(k->frame, end)) - k->frame) * r;
            float nd = h >= hp ? 1.0f : -1.0f;
            bool finished = false, wrapped = false;
            Sequence_ApplyLoopMode(N, &hn, &nd, &finished, &wrapped);
            DrawTracks(w, n->firstChild, N->tracks, N, hn, hpn, nd);
          }
          SequencePath_Pop();
        }
        SequencePath_Pop();
        SequencePath_Pop();
      }
      if (j == last[range]) break;
    }
  }
}

void DrawInstances(const Walk& w, CSequenceBaseTrack* t, const CSequence* s, float h) {
  Keyframe<CInstanceTrackKey*>* k = KeyAt<CInstanceTrackKey*>(t, h, s->length);
  if (!k || !k->channels) return;
  CSequenceInstance* i = SequenceManager_GetInstance(w.element->instanceIndex);
  if (!i) return;
  SequencePath_Push(k);
  Matrix44 saved;
  SetWorld(kIdentityMatrix, &saved);
  const auto* entries = k->channels->Elements();
  for (int32_t slot = 0; slot < k->channels->Capacity(); ++slot) {
    if (entries[slot].hash <= 0 || !entries[slot].value) continue;
    SequencePath_Push(entries[slot].value);
    const auto* found = i->instanceBindings.Find(SequencePath_Elements(), SequencePath_Count());
    const int32_t id = found ? found->value.instanceId : -1;
    CInstance* n = id >= 0 ? InstanceMap_Find(id) : nullptr;
    if (n && (n->flags & kDrawableMask) == INSTFLAG_VISIBLE && n->objectDef) Room_DrawInstance(n);
    SequencePath_Pop();
  }
  RestoreWorld(saved);
  SequencePath_Pop();
}

// The first sub-track of the type with its node, walking both lists together.
CSequenceBaseTrack* SubTrackOfType(CSequenceBaseTrack* t, TrackEvalNode* n, uint32_t type, TrackEvalNode** node) {
  TrackEvalNode* child = n->firstChild;
  for (CSequenceBaseTrack* sub = t->firstSubTrack; sub && child; sub = sub->nextSibling, child = child->nextSibling) {
    if (sub->type == type) {
      *node = child;
      return sub;
    }
  }
  return nullptr;
}

void DrawPass(const Walk& w, CSequenceBaseTrack* track, TrackEvalNode* node, CSequence* s, float h, float hp, float dir) {
  SequencePath_Push(track);
  DrawTracks(w, node->firstChild, track->firstSubTrack, s, h, hp, dir);
  SequencePath_Pop();
}

void DrawClipMask(const Walk& w, TrackEvalNode* n, CSequenceBaseTrack* t, CSequence* s, float h, float hp, float dir) {
  TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
  CSequenceBaseTrack* mask = SubTrackOfType(t, n, TRACK_TYPE_CLIPMASK_MASK, &maskNode);
  CSequenceBaseTrack* subject = SubTrackOfType(t, n, TRACK_TYPE_CLIPMASK_SUBJECT, &subjectNode);
  // Without both there is nothing to clip, and drawing the subject unclipped would be wrong.
  if (!mask || !subject) return;
  if (g_Draw.levels.empty()) {
    for (int32_t i = 0; i < 9; ++i) g_Draw.saved.v[i] = g_RenderStateManager.GetRenderState(kClipStates[i]);
    SetState(CLIP_ENABLE, 1);
  }
  const ClipRecord& saved = g_Draw.saved;
  const bool alphaWasOff = saved.v[CLIP_ALPHA] == 0;
  // This level's record holds the states of its current pass, so that a level nested in a
  // pass can hand them back when it ends. Indexed, not referenced: nesting may grow the list.
  const size_t mine = g_Draw.levels.size();
  const uint32_t count = (uint32_t)mine + 1;
  ClipRecord level = {{kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}};
  level.v[CLIP_REF] = count;
  level.v[CLIP_FUNC] = FUNC_GREATER;
  level.v[CLIP_PASS] = OP_REPLACE;
  level.v[CLIP_COLOUR] = 0;
  level.v[CLIP_DEPTH] = 0;
  // Only pixels with some alpha mark the stencil.
  auto alphaForMask = [&](ClipRecord& r) {
    if (!alphaWasOff) return;
    r.v[CLIP_ALPHA] = 1;
    r.v[CLIP_AREF] = 0;
    r.v[CLIP_AFUNC] = FUNC_GREATER;
  };
  alphaForMask(level);
  g_Draw.levels.push_back(level);
  ClipRecord_Apply(level);
  DrawPass(w, mask, maskNode, s, h, hp, dir);

  ClipRecord& subjectPass = g_Draw.levels[mine];
  subjectPass.v[CLIP_PASS] = OP_INCREMENT;
  subjectPass.v[CLIP_FUNC] = count < 2 ? FUNC_LESS_EQUAL : FUNC_EQUAL;
  subjectPass.v[CLIP_COLOUR] = count > 1 ? 0 : saved.v[CLIP_COLOUR];
  subjectPass.v[CLIP_DEPTH] = count > 1 ? 0 : saved.v[CLIP_DEPTH];
  if (alphaWasOff) {
    subjectPass.v[CLIP_ALPHA] = 0;
    subjectPass.v[CLIP_AREF] = saved.v[CLIP_AREF];
    subjectPass.v[CLIP_AFUNC] = saved.v[CLIP_AFUNC];
  }
  ClipRecord_Apply(subjectPass);
  DrawPass(w, subject, subjectNode, s, h, hp, dir);

  ClipRecord& clearingPass = g_Draw.levels[mine];
  alphaForMask(clearingPass);
  clearingPass.v[CLIP_PASS] = OP_ZERO;
  clearingPass.v[CLIP_FUNC] = FUNC_EQUAL;
  clearingPass.v[CLIP_COLOUR] = 0;
  clearingPass.v[CLIP_DEPTH] = 0;
  ClipRecord_Apply(clearingPass);
  DrawPass(w, mask, maskNode, s, h, hp, dir);

  g_Draw.levels.pop_back();
  // The enclosing level goes on with its own pass; after the outermost all nine are back.
  ClipRecord_Apply(g_Draw.levels.empty() ? g_Draw.saved : g_Draw.levels.back());
}

bool IsParameterType(uint32_t type) { return type >= TRACK_TYPE_REAL && type <= TRACK_TYPE_STRING; }

void DrawTracks(const Walk& w, TrackEvalNode* n, CSequenceBaseTrack* t, CSequence* s, float h, float hp, float dir) {
  for (; t; t = t->nextSibling) {
    if (IsParameterType(t->type) || Track_FindTag(t, TRACK_TAG_DISABLE)) continue;
    TrackEvalNode* node = n;
    if (n) n = n->nextSibling;
    if (Track_FindTag(t, TRACK_TAG_INVISIBLE)) continue;
    SequencePath_Push(t);
    if (node && t->type != TRACK_TYPE_CLIPMASK_MASK && t->type != TRACK_TYPE_CLIPMASK_SUBJECT) {
      Matrix44 saved, world;
      GetMatrix(MATRIX_WORLD, &saved);
      Matrix_Multiply(&world, node->matrix, saved);
      SetWorld(world, &saved);
      switch (t->type) {
        case TRACK_TYPE_GRAPHIC: DrawGraphic(w, node, t, s, h, hp); break;
        case TRACK_TYPE_SEQUENCE: DrawSequenceTrack(w, node, t, s, h, hp, dir); break;
        case TRACK_TYPE_CLIPMASK: DrawClipMask(w, node, t, s, h, hp, dir); break;
        case TRACK_TYPE_INSTANCE: DrawInstances(w, t, s, h); break;
        default: break;
      }
      // A clip mask's own mask and subject pass over here (drawn by it above); its other
      // sub-tracks draw as any track's.
      if (t->firstSubTrack) DrawTracks(w, node->firstChild, t->firstSubTrack, s, h, hp, dir);
      RestoreWorld(saved);
    }
    SequencePath_Pop();
  }
}

}  // namespace

void Layer_DrawSequence(const RoomViewRect& rect, const CLayer* layer, const CLayerSequenceElement* e) {
  CSequenceInstance* i = SequenceManager_GetInstance(e->instanceIndex);
  if (!i || !i->activeTracks) return;
  CSequence* s = SequenceManager_GetSequence(i->sequence);
  // The runtime keyed the spawned instances by paths that start at the sequence.
  if (!s || !SequencePath_EnterSequence(s)) return;
  const bool moved = !(e->x == 0.0f && e->y == 0.0f && e->angle == 0.0f && e->xscale == 1.0f && e->yscale == 1.0f);
  Matrix44 saved;
  if (moved) {
    Matrix44 scale = kIdentityMatrix, rotation, m, world;
    scale.m[0] = e->xscale;
    scale.m[5] = e->yscale;
    Matrix_RotationZ(&rotation, e->angle);
    Matrix_Multiply(&m, scale, rotation);
    m.m[12] = e->x;
    m.m[13] = e->y;
    m.m[14] = 0.0f;
    GetMatrix(MATRIX_WORLD, &saved);
    Matrix_Multiply(&world, m, saved);
    SetWorld(world, &saved);
  }
  const Walk w{&rect, layer, e};
  if (s->xorigin != 0.0f || s->yorigin != 0.0f) {
    Matrix44 before, origin = kIdentityMatrix, world;
    origin.m[12] = -s->xorigin;
    origin.m[13] = -s->yorigin;
    GetMatrix(MATRIX_WORLD, &before);
    Matrix_Multiply(&world, origin, before);
    SetWorld(world, &before);
    DrawTracks(w, i->activeTracks, s->tracks, s, i->headPosition, i->prevHeadPosition, i->headDirection);
    RestoreWorld(before);
  } else {
    DrawTracks(w, i->activeTracks, s->tracks, s, i->headPosition, i->prevHeadPosition, i->headDirection);
  }
  SequencePath_Pop();
  if (moved) RestoreWorld(saved);
}
