// Animations: timelines evaluated at a time and blended into a skeleton's pose, and the event
// keys crossed between two times.
//
// Key values as read: a rotate key is an angle added to the setup rotation, translate and
// shear keys are offsets, scale keys multiply the setup scale; colour and constraint keys are
// absolute. Deform keys offset the setup vertices (weighted: they are the offsets).
#include <algorithm>
#include <cmath>

#include "skeleton/spine.h"
#include "skeleton/spine_internal.h"

namespace {

// Bisection steps solving a Bezier's x for its parameter: 2^-24 is below float resolution.
constexpr int32_t kBezierSteps = 24;
// A discrete timeline (attachment, draw order, IK bend) takes its key once alpha reaches this.
constexpr float kDiscreteAlpha = 0.5f;
// At most this many loops of event keys are reported by one apply; more is a runaway step.
constexpr int64_t kMaxEventLoops = 100000;

// The index of the last key at or before time, -1 when time is before the first key.
int32_t KeyAt(const spTimeline* timeline, float time) {
  // Keys lie flat in frames, each a time followed by its values, so key k starts at k * stride.
  // The times must ascend for the halving to work. Where several keys share a time the last one
  // wins: with times 0, 1, 1, 2 and time 1 the answer is 2.
  int32_t stride = 1 + timeline->values, lo = 0, hi = timeline->KeyCount() - 1, found = -1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    if (timeline->frames[(size_t)mid * stride] <= time) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

// The eased fraction between key k and the next at time, 0 after the last key.
float KeyPercent(const spTimeline* timeline, int32_t k, float time) {
  // The last key has nothing to ease towards. Answering 0 here keeps callers from reading a key
  // past the end, since they touch key k + 1 only when the fraction is above 0.
  if (k + 1 >= timeline->KeyCount()) return 0;
  int32_t stride = 1 + timeline->values;
  float t0 = timeline->frames[(size_t)k * stride], t1 = timeline->frames[(size_t)(k + 1) * stride];
  // Two keys at one time would divide by zero, so such a pair counts as fully crossed.
  float t = t1 > t0 ? (time - t0) / (t1 - t0) : 1.0f;
  return spCurve_getPercent(&timeline->curves[k], std::clamp(t, 0.0f, 1.0f));
}

}  // namespace

// Writes timeline->values floats, so out must have room for them. Before the first key it returns
// false and leaves out untouched, and each caller then chooses its own fallback. Linear keys of 10
// at 0 s and 30 at 2 s give p = 0.25 and the value 15 at 0.5 s.
bool Spine_TimelineValues(const spTimeline* timeline, float time, float* out) {
  int32_t k = KeyAt(timeline, time);
  if (k < 0) return false;
  int32_t stride = 1 + timeline->values;
  const float* a = &timeline->frames[(size_t)k * stride + 1];
  float p = KeyPercent(timeline, k, time);
  const float* b = p > 0 ? &timeline->frames[(size_t)(k + 1) * stride + 1] : a;
  for (int32_t i = 0; i < timeline->values; ++i) out[i] = a[i] + (b[i] - a[i]) * p;
  return true;
}

// Folds a looping time into the animation's duration; a play that does not loop keeps its time,
// and past the end the last key holds. fmod keeps the sign of time, hence the added duration:
// -0.25 in a 1 s loop becomes 0.75. A time of exactly one duration folds to 0.
float Spine_PoseTime(const spAnimation* animation, float time, bool loop) {
  if (!loop || animation->duration <= 0) return time;
  float poseTime = std::fmod(time, animation->duration);
  return poseTime < 0 ? poseTime + animation->duration : poseTime;
}

namespace {

// With setup 10, current 14, value 20 and alpha 0.5, SETUP and FIRST give 15 whatever the current
// value, REPLACE gives 17 and ADD gives 19. ADD weighs the distance from setup, so several
// animations can pile onto one pose.
float Blend(float setup, float current, float value, float alpha, spMixBlend blend) {
  switch (blend) {
    case SP_MIX_BLEND_SETUP:
    case SP_MIX_BLEND_FIRST:
      return setup + (value - setup) * alpha;
    case SP_MIX_BLEND_REPLACE:
      return current + (value - current) * alpha;
    case SP_MIX_BLEND_ADD:
      return current + (value - setup) * alpha;
  }
  return current;
}

// Tells whether a timeline before its first key pulls its property back towards setup; under
// REPLACE and ADD it leaves the property as it stands.
bool FromSetup(spMixBlend blend) { return blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST; }

// Target indices outside the skeleton and inactive bones are skipped. When no key has been
// reached, v is filled with the neutral key, 0 for offsets and 1 for scale, so the blend heads for
// the setup pose.
void ApplyBone(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend) {
  if (timeline->target < 0 || timeline->target >= (int32_t)skeleton->bones.size()) return;
  spBone* bone = skeleton->bones[timeline->target];
  if (!bone->active) return;
  const spBoneData* d = bone->data;
  float v[2];
  bool keyed = Spine_TimelineValues(timeline, time, v);
  if (!keyed && !FromSetup(blend)) return;
  switch (timeline->type) {
    case SP_TIMELINE_ROTATE: {
      float value = keyed ? d->rotation + v[0] : d->rotation;
      // From 170 towards -170 the plain difference is -340, which wraps to 20, so an alpha of 0.5
      // turns the bone to 180 rather than back through 0.
      if (blend == SP_MIX_BLEND_REPLACE)  // the short way round from the current angle
        bone->rotation += Spine_Wrap180(value - bone->rotation) * alpha;
      else
        bone->rotation = Blend(d->rotation, bone->rotation, value, alpha, blend);
      return;
    }
    case SP_TIMELINE_TRANSLATE:
      if (!keyed) v[0] = v[1] = 0;
      bone->x = Blend(d->x, bone->x, d->x + v[0], alpha, blend);
      bone->y = Blend(d->y, bone->y, d->y + v[1], alpha, blend);
      return;
    case SP_TIMELINE_SCALE:
      if (!keyed) v[0] = v[1] = 1;
      bone->scaleX = Blend(d->scaleX, bone->scaleX, d->scaleX * v[0], alpha, blend);
      bone->scaleY = Blend(d->scaleY, bone->scaleY, d->scaleY * v[1], alpha, blend);
      return;
    case SP_TIMELINE_SHEAR:
      if (!keyed) v[0] = v[1] = 0;
      bone->shearX = Blend(d->shearX, bone->shearX, d->shearX + v[0], alpha, blend);
      bone->shearY = Blend(d->shearY, bone->shearY, d->shearY + v[1], alpha, blend);
      return;
    default:
      return;
  }
}

// Clamps after blending because ADD can carry a channel outside 0..1. With withAlpha false only
// v[0] to v[2] are read, which the dark colour relies on: it passes a pointer to the last three
// floats of a seven-float array.
void BlendColor(spColor* color, const spColor& setup, const float* v, float alpha, spMixBlend blend, bool withAlpha) {
  color->r = Blend(setup.r, color->r, v[0], alpha, blend);
  color->g = Blend(setup.g, color->g, v[1], alpha, blend);
  color->b = Blend(setup.b, color->b, v[2], alpha, blend);
  if (withAlpha) color->a = Blend(setup.a, color->a, v[3], alpha, blend);
  spColor_clamp(color);
}

// Null means there is nothing to pose: the index is out of range or the slot's bone is inactive.
spSlot* SlotOf(const spTimeline* timeline, spSkeleton* skeleton) {
  if (timeline->target < 0 || timeline->target >= (int32_t)skeleton->slots.size()) return nullptr;
  spSlot* slot = skeleton->slots[timeline->target];
  return slot->bone->active ? slot : nullptr;
}

void ApplySlotColor(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend) {
  spSlot* slot = SlotOf(timeline, skeleton);
  if (!slot) return;
  const spSlotData* d = slot->data;
  // Room for the larger of the two kinds: the light colour in v[0..3], then the dark colour in
  // v[4..6]. A plain colour timeline leaves the tail unread.
  float v[7];
  if (!Spine_TimelineValues(timeline, time, v)) {
    if (!FromSetup(blend)) return;
    v[0] = d->color.r, v[1] = d->color.g, v[2] = d->color.b, v[3] = d->color.a;
    v[4] = d->darkColor.r, v[5] = d->darkColor.g, v[6] = d->darkColor.b;
  }
  BlendColor(&slot->color, d->color, v, alpha, blend, true);
  // A slot may have no dark colour of its own, in which case only the light one is blended.
  if (timeline->type == SP_TIMELINE_TWOCOLOR && slot->darkColor)
    BlendColor(slot->darkColor, d->darkColor, v + 4, alpha, blend, false);
}

void ApplyAttachment(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend) {
  spSlot* slot = SlotOf(timeline, skeleton);
  if (!slot || alpha < kDiscreteAlpha) return;
  int32_t k = KeyAt(timeline, time);
  const std::string* name = nullptr;
  // A key without a name clears the slot, so name stays null on purpose. Before the first key the
  // setup attachment comes back, or the slot is cleared if setup names none.
  if (k >= 0) {
    if (timeline->hasAttachmentName[k]) name = &timeline->attachmentNames[k];
  } else {
    if (!FromSetup(blend)) return;
    if (slot->data->hasAttachmentName) name = &slot->data->attachmentName;
  }
  spSlot_setAttachment(slot, name ? spSkeleton_getAttachmentForSlotIndex(skeleton, slot->data->index, name->c_str())
                                  : nullptr);
}

// A deform key's vertices over the whole attachment: the setup vertices (weighted: no offset)
// with the key's floats added where they lie.
void DeformKey(const spTimeline* timeline, int32_t k, int32_t length, float* out) {
  // deformOffsets[k] says where the key's floats begin, and that start plus their number must not
  // exceed length. With start 2 and floats 5, -1, only out[2] and out[3] move; the rest keep their
  // base value.
  const spVertexAttachment* a = timeline->attachment;
  bool weighted = !a->bones.empty();
  for (int32_t i = 0; i < length; ++i) out[i] = weighted ? 0.0f : a->vertices[i];
  const std::vector<float>& values = timeline->deforms[k];
  int32_t start = timeline->deformOffsets[k];
  for (size_t i = 0; i < values.size(); ++i) out[start + i] += values[i];
}

void ApplyDeform(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend) {
  spSlot* slot = SlotOf(timeline, skeleton);
  const spVertexAttachment* target = timeline->attachment;
  if (!slot || !target || !slot->attachment) return;
  // Region and point attachments are turned away before the cast below, which holds only for
  // attachments with vertices. The slot must then show an attachment whose deformAttachment is the
  // one this timeline keys, or the offsets would land on other vertices.
  spAttachmentType type = slot->attachment->type;
  if (type == SP_ATTACHMENT_REGION || type == SP_ATTACHMENT_POINT) return;
  if (static_cast<const spVertexAttachment*>(slot->attachment)->deformAttachment != target) return;
  bool weighted = !target->bones.empty();
  // Weighted vertices take three floats per influence, of which two are deformed, so 12 stored
  // floats need 8 offsets. Unweighted ones are deformed float for float.
  int32_t length = weighted ? (int32_t)target->vertices.size() / 3 * 2 : (int32_t)target->vertices.size();
  std::vector<float> setup(length), value(length), next(length);
  for (int32_t i = 0; i < length; ++i) setup[i] = weighted ? 0.0f : target->vertices[i];
  int32_t k = KeyAt(timeline, time);
  if (k < 0) {
    if (!FromSetup(blend)) return;
    value = setup;
  } else {
    DeformKey(timeline, k, length, value.data());
    float p = KeyPercent(timeline, k, time);
    if (p > 0) {
      DeformKey(timeline, k + 1, length, next.data());
      for (int32_t i = 0; i < length; ++i) value[i] += (next[i] - value[i]) * p;
    }
  }
  // REPLACE and ADD read the current deform, so one that is missing or sized for another
  // attachment is first reset to setup.
  if ((int32_t)slot->deform.size() != length) slot->deform = setup;
  for (int32_t i = 0; i < length; ++i) slot->deform[i] = Blend(setup[i], slot->deform[i], value[i], alpha, blend);
}

void ApplyDrawOrder(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend) {
  if (alpha < kDiscreteAlpha) return;
  int32_t k = KeyAt(timeline, time);
  if (k < 0 && !FromSetup(blend)) return;
  const std::vector<int32_t>* order = k < 0 ? nullptr : &timeline->drawOrders[k];
  // An empty order, or one that does not cover every slot, stands for the setup order, as does a
  // time before the first key.
  if (!order || order->empty() || order->size() != skeleton->slots.size()) {
    skeleton->drawOrder = skeleton->slots;
    return;
  }
  // Each entry is an index into the setup order: 2, 0, 1 puts slots[2] first, then slots[0] and
  // slots[1].
  for (size_t i = 0; i < order->size(); ++i) skeleton->drawOrder[i] = skeleton->slots[(*order)[i]];
}

template <typename T>
T* ConstraintOf(const spTimeline* timeline, const std::vector<T*>& list) {
  return timeline->target >= 0 && timeline->target < (int32_t)list.size() ? list[timeline->target] : nullptr;
}

void ApplyConstraint(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend) {
  // Five floats fit the widest kind, the IK key: mix, softness, bend direction, compress and
  // stretch.
  float v[5];
  bool keyed = Spine_TimelineValues(timeline, time, v);
  if (!keyed && !FromSetup(blend)) return;
  switch (timeline->type) {
    case SP_TIMELINE_IKCONSTRAINT: {
      spIkConstraint* c = ConstraintOf(timeline, skeleton->ikConstraints);
      if (!c) return;
      const spIkConstraintData* d = c->data;
      if (!keyed) v[0] = d->mix, v[1] = d->softness;
      c->mix = Blend(d->mix, c->mix, v[0], alpha, blend);
      c->softness = Blend(d->softness, c->softness, v[1], alpha, blend);
      // Mix and softness have been blended by now at any alpha; the fields below cannot be
      // blended, so a weak animation leaves them alone.
      if (alpha < kDiscreteAlpha) return;
      if (keyed) {
        // the discrete fields come from the key before time, never interpolated
        const float* key = &timeline->frames[(size_t)KeyAt(timeline, time) * (1 + timeline->values) + 1];
        c->bendDirection = key[2] < 0 ? -1 : 1, c->compress = key[3] != 0, c->stretch = key[4] != 0;
      } else {
        c->bendDirection = d->bendDirection, c->compress = d->compress, c->stretch = d->stretch;
      }
      return;
    }
    case SP_TIMELINE_TRANSFORMCONSTRAINT: {
      spTransformConstraint* c = ConstraintOf(timeline, skeleton->transformConstraints);
      if (!c) return;
      const spTransformConstraintData* d = c->data;
      if (!keyed) v[0] = d->rotateMix, v[1] = d->translateMix, v[2] = d->scaleMix, v[3] = d->shearMix;
      c->rotateMix = Blend(d->rotateMix, c->rotateMix, v[0], alpha, blend);
      c->translateMix = Blend(d->translateMix, c->translateMix, v[1], alpha, blend);
      c->scaleMix = Blend(d->scaleMix, c->scaleMix, v[2], alpha, blend);
      c->shearMix = Blend(d->shearMix, c->shearMix, v[3], alpha, blend);
      return;
    }
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
    case SP_TIMELINE_PATHCONSTRAINTSPACING: {
      spPathConstraint* c = ConstraintOf(timeline, skeleton->pathConstraints);
      if (!c) return;
      bool position = timeline->type == SP_TIMELINE_PATHCONSTRAINTPOSITION;
      float setup = position ? c->data->position : c->data->spacing;
      // A reference lets one blend write either field, with the setup value chosen to match.
      float& field = position ? c->position : c->spacing;
      field = Blend(setup, field, keyed ? v[0] : setup, alpha, blend);
      return;
    }
    case SP_TIMELINE_PATHCONSTRAINTMIX: {
      spPathConstraint* c = ConstraintOf(timeline, skeleton->pathConstraints);
      if (!c) return;
      if (!keyed) v[0] = c->data->rotateMix, v[1] = c->data->translateMix;
      c->rotateMix = Blend(c->data->rotateMix, c->rotateMix, v[0], alpha, blend);
      c->translateMix = Blend(c->data->translateMix, c->translateMix, v[1], alpha, blend);
      return;
    }
    default:
      return;
  }
}

// Event keys at k * duration + key time for loops k, in (lastTime, time].
void CollectEvents(const spTimeline* timeline, float duration, bool loop, float lastTime, float time,
                   std::vector<spEvent*>* events) {
  // The range is open at lastTime and closed at time, so successive applies that hand on their
  // time report a crossed key once. A step of zero or backwards reports nothing. A lastTime below
  // 0 lets a key at 0 be heard.
  if (time <= lastTime) return;
  int64_t first = 0, last = 0;
  if (loop && duration > 0) {
    // Starting a loop early covers rounding in the float division; the test on at drops what falls
    // outside. With duration 2 and a key at 0.5, going from 1.9 to 4.6 tries loops 0 to 2 and
    // reports the key twice, at 2.5 and 4.5.
    first = std::max<int64_t>(0, (int64_t)std::floor(lastTime / duration) - 1);
    last = (int64_t)std::floor(time / duration);
    // After a huge step the oldest loops are the ones dropped.
    first = std::max(first, last - kMaxEventLoops);
  }
  for (int64_t k = first; k <= last; ++k) {
    for (spEvent* event : timeline->events) {
      double at = (double)k * duration + event->time;
      if (at > lastTime && at <= time) events->push_back(event);
    }
  }
}

}  // namespace

// Stepped curves hold the first key until the next is reached. A Bezier's answer is not clamped,
// so control points with y outside 0..1 can overshoot either key.
float spCurve_getPercent(const spCurve* curve, float t) {
  switch (curve->type) {
    case SP_CURVE_LINEAR:
      return t;
    case SP_CURVE_STEPPED:
      return t >= 1.0f ? 1.0f : 0.0f;
    case SP_CURVE_BEZIER:
      break;
  }
  // x(s) = 3(1-s)^2 s cx1 + 3(1-s) s^2 cx2 + s^3 rises from 0 to 1 for cx in 0..1: find s
  // where it meets t, then answer y(s)
  auto bezier = [](float s, float p1, float p2) {
    // The end points are fixed at 0 and 1, so the first Bernstein term vanishes and the last needs
    // no factor.
    float u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // The root stays between lo and hi, which halve their gap each step. With cx1 = cx2 = 0.5 and
  // cy1 = cy2 = 0, t = 0.5 settles at s = 0.5 and the answer is 0.125.
  float lo = 0, hi = 1;
  for (int32_t i = 0; i < kBezierSteps; ++i) {
    float mid = (lo + hi) * 0.5f;
    (bezier(mid, curve->cx1, curve->cx2) < t ? lo : hi) = mid;
  }
  return bezier((lo + hi) * 0.5f, curve->cy1, curve->cy2);
}

void spAnimation_apply(const spAnimation* animation, spSkeleton* skeleton, float lastTime, float time, bool loop,
                       std::vector<spEvent*>* events, float alpha, spMixBlend blend) {
  // Pose timelines get the folded time, while events need the raw lastTime and time to see how
  // many loops were crossed.
  const float poseTime = Spine_PoseTime(animation, time, loop);
  for (const spTimeline* timeline : animation->timelines) {
    // A timeline without frames has no pose to give. Event timelines are let through because their
    // keys live in events, not in frames.
    if (timeline->frames.empty() && timeline->type != SP_TIMELINE_EVENT) continue;
    switch (timeline->type) {
      case SP_TIMELINE_ROTATE:
      case SP_TIMELINE_TRANSLATE:
      case SP_TIMELINE_SCALE:
      case SP_TIMELINE_SHEAR:
        ApplyBone(timeline, skeleton, poseTime, alpha, blend);
        break;
      case SP_TIMELINE_ATTACHMENT:
        ApplyAttachment(timeline, skeleton, poseTime, alpha, blend);
        break;
      case SP_TIMELINE_COLOR:
      case SP_TIMELINE_TWOCOLOR:
        ApplySlotColor(timeline, skeleton, poseTime, alpha, blend);
        break;
      case SP_TIMELINE_DEFORM:
        ApplyDeform(timeline, skeleton, poseTime, alpha, blend);
        break;
      case SP_TIMELINE_DRAWORDER:
        ApplyDrawOrder(timeline, skeleton, poseTime, alpha, blend);
        break;
      case SP_TIMELINE_EVENT:
        // A null list mutes the events and leaves the pose unaffected.
        if (events) CollectEvents(timeline, animation->duration, loop, lastTime, time, events);
        break;
      default:
        ApplyConstraint(timeline, skeleton, poseTime, alpha, blend);
        break;
    }
  }
}
