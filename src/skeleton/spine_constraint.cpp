// Constraints: IK chains turned towards a target bone, and bones pulled towards a target
// bone's world rotation, position, scale and shear.
#include <algorithm>
#include <cmath>

#include "skeleton/spine.h"
#include "skeleton/spine_internal.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kRadDeg = 180.0f / kPi;
constexpr float kDegRad = kPi / 180.0f;
// Below this a length or determinant is taken as zero.
constexpr float kEpsilon = 0.0001f;

// The frame a bone's local values live in: its parent's world matrix, or for the root the
// skeleton's position and scale.
struct Frame {
  float a, b, c, d, x, y;
};

Frame ParentFrame(const spBone* bone) {
  if (const spBone* p = bone->parent) return {p->a, p->b, p->c, p->d, p->worldX, p->worldY};
  const spSkeleton* s = bone->skeleton;
  float sy = spBone_isYDown() ? -s->scaleY : s->scaleY;
  return {s->scaleX, 0, 0, sy, s->x, s->y};
}

float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }

bool Active(const spBone* bone) { return bone && bone->active; }

// Turns a bone's world axes by radians.
void RotateWorld(spBone* bone, float radians) {
  float cosine = std::cos(radians), sine = std::sin(radians);
  float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
  bone->a = cosine * a - sine * c, bone->b = cosine * b - sine * d;
  bone->c = sine * a + cosine * c, bone->d = sine * b + cosine * d;
}

}  // namespace

void spIkConstraint_apply1(spBone* bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                           float alpha) {
  Frame f = ParentFrame(bone);
  float det = f.a * f.d - f.b * f.c;
  if (std::fabs(det) < kEpsilon * kEpsilon) return;  // a collapsed parent has no direction to turn in
  // the target in the parent's space, from the bone's origin
  float x = targetX - f.x, y = targetY - f.y;
  float tx = (x * f.d - y * f.b) / det - bone->ax, ty = (y * f.a - x * f.c) / det - bone->ay;
  float turn = std::atan2(ty, tx) * kRadDeg - bone->ashearX - bone->arotation;
  if (bone->ascaleX < 0) turn += 180;
  turn = Spine_Wrap180(turn);
  float sx = bone->ascaleX, sy = bone->ascaleY;
  if (compress || stretch) {
    float length = bone->data->length * sx, distance = std::sqrt(tx * tx + ty * ty);
    if (length > kEpsilon && ((compress && distance < length) || (stretch && distance > length))) {
      float s = (distance / length - 1) * alpha + 1;
      sx *= s;
      if (uniform) sy *= s;
    }
  }
  spBone_updateWorldTransformWith(bone, bone->ax, bone->ay, bone->arotation + turn * alpha, sx, sy, bone->ashearX,
                                  bone->ashearY);
}

void spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY, int32_t bendDirection,
                           float alpha) {
  if (child->parent != parent) {  // not a chain: each bone turns on its own
    spIkConstraint_apply1(parent, targetX, targetY, false, false, false, alpha);
    spIkConstraint_apply1(child, targetX, targetY, false, false, false, alpha);
    return;
  }
  // Solved in world space: the triangle parent origin, joint (the child's origin), target.
  float px = parent->worldX, py = parent->worldY;
  float l1 = std::hypot(child->worldX - px, child->worldY - py);
  float l2 = child->data->length * spBone_getWorldScaleX(child);
  if (l1 < kEpsilon) {
    spIkConstraint_apply1(child, targetX, targetY, false, false, false, alpha);
    return;
  }
  Frame pp = ParentFrame(parent);
  float parentSign = Sign(pp.a * pp.d - pp.b * pp.c);  // a mirrored frame turns the other way
  float childSign = Sign(parent->a * parent->d - parent->b * parent->c);
  float dx = targetX - px, dy = targetY - py, distance = std::hypot(dx, dy);
  float toTarget = std::atan2(dy, dx);
  float bend = 0;
  if (distance > kEpsilon) {
    float cosine = (l1 * l1 + distance * distance - l2 * l2) / (2 * l1 * distance);
    bend = std::acos(std::clamp(cosine, -1.0f, 1.0f));  // out of reach: 0, straight at the target
  }
  float upper = toTarget - bendDirection * parentSign * bend;
  float jointX = px + l1 * std::cos(upper), jointY = py + l1 * std::sin(upper);
  float lower = std::atan2(targetY - jointY, targetX - jointX);
  if (std::hypot(targetX - jointX, targetY - jointY) < kEpsilon) lower = upper;
  float upperNow = std::atan2(child->worldY - py, child->worldX - px);
  float turn1 = Spine_Wrap180((upper - upperNow) * kRadDeg);
  float lowerNow = std::atan2(child->c, child->a) + turn1 * kDegRad;
  float turn2 = Spine_Wrap180((lower - lowerNow) * kRadDeg);
  spBone_updateWorldTransformWith(parent, parent->ax, parent->ay, parent->arotation + turn1 * parentSign * alpha,
                                  parent->ascaleX, parent->ascaleY, parent->ashearX, parent->ashearY);
  spBone_updateWorldTransformWith(child, child->ax, child->ay, child->arotation + turn2 * childSign * alpha,
                                  child->ascaleX, child->ascaleY, child->ashearX, child->ashearY);
}

void spIkConstraint_apply(spIkConstraint* constraint) {
  if (constraint->mix == 0 || !Active(constraint->target) || constraint->bones.empty()) return;
  const spBone* target = constraint->target;
  if (constraint->bones.size() == 1) {
    spIkConstraint_apply1(constraint->bones[0], target->worldX, target->worldY, constraint->compress,
                          constraint->stretch, constraint->data->uniform, constraint->mix);
  } else {
    spIkConstraint_apply2(constraint->bones[0], constraint->bones[1], target->worldX, target->worldY,
                          constraint->bendDirection, constraint->mix);
  }
}

namespace {

// Local modes: the bones' applied values move towards (absolute) or by (relative) the
// target's, and the bones are posed again from them.
void ApplyLocal(spTransformConstraint* constraint) {
  const spTransformConstraintData* d = constraint->data;
  const spBone* t = constraint->target;
  const bool relative = d->relative;
  for (spBone* bone : constraint->bones) {
    if (!bone->active) continue;
    float rotation = bone->arotation, x = bone->ax, y = bone->ay;
    float scaleX = bone->ascaleX, scaleY = bone->ascaleY, shearY = bone->ashearY;
    if (relative) {
      rotation += (t->arotation + d->offsetRotation) * constraint->rotateMix;
      x += (t->ax + d->offsetX) * constraint->translateMix;
      y += (t->ay + d->offsetY) * constraint->translateMix;
      scaleX *= (t->ascaleX - 1 + d->offsetScaleX) * constraint->scaleMix + 1;
      scaleY *= (t->ascaleY - 1 + d->offsetScaleY) * constraint->scaleMix + 1;
      shearY += (t->ashearY + d->offsetShearY) * constraint->shearMix;
    } else {
      rotation += Spine_Wrap180(t->arotation - rotation + d->offsetRotation) * constraint->rotateMix;
      x += (t->ax - x + d->offsetX) * constraint->translateMix;
      y += (t->ay - y + d->offsetY) * constraint->translateMix;
      if (std::fabs(scaleX) > kEpsilon) scaleX += (t->ascaleX - scaleX + d->offsetScaleX) * constraint->scaleMix;
      if (std::fabs(scaleY) > kEpsilon) scaleY += (t->ascaleY - scaleY + d->offsetScaleY) * constraint->scaleMix;
      shearY += Spine_Wrap180(t->ashearY - shearY + d->offsetShearY) * constraint->shearMix;
    }
    spBone_updateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->ashearX, shearY);
  }
}

// World relative: the target's world rotation, position, scale and shear are added on.
void ApplyWorldRelative(spTransformConstraint* constraint) {
  const spTransformConstraintData* d = constraint->data;
  const spBone* t = constraint->target;
  float reflect = Sign(t->a * t->d - t->b * t->c);
  for (spBone* bone : constraint->bones) {
    if (!bone->active) continue;
    if (constraint->rotateMix != 0) {
      RotateWorld(bone, (std::atan2(t->c, t->a) + d->offsetRotation * kDegRad * reflect) * constraint->rotateMix);
    }
    if (constraint->translateMix != 0) {
      float x, y;
      spBone_localToWorld(t, d->offsetX, d->offsetY, &x, &y);
      bone->worldX += x * constraint->translateMix;
      bone->worldY += y * constraint->translateMix;
    }
    if (constraint->scaleMix != 0) {
      float s = (std::hypot(t->a, t->c) - 1 + d->offsetScaleX) * constraint->scaleMix + 1;
      bone->a *= s, bone->c *= s;
      s = (std::hypot(t->b, t->d) - 1 + d->offsetScaleY) * constraint->scaleMix + 1;
      bone->b *= s, bone->d *= s;
    }
    if (constraint->shearMix != 0) {
      float shear = std::atan2(t->d, t->b) - std::atan2(t->c, t->a) - kPi / 2;
      float r = std::atan2(bone->d, bone->b) + (shear + d->offsetShearY * kDegRad * reflect) * constraint->shearMix;
      float s = std::hypot(bone->b, bone->d);
      bone->b = std::cos(r) * s, bone->d = std::sin(r) * s;
    }
    bone->appliedValid = false;
  }
}

}  // namespace

void spTransformConstraint_apply(spTransformConstraint* constraint) {
  const spBone* target = constraint->target;
  if (!Active(target)) return;
  const spTransformConstraintData* d = constraint->data;
  if (d->local) {
    ApplyLocal(constraint);
    return;
  }
  if (d->relative) {
    ApplyWorldRelative(constraint);
    return;
  }
  float ta = target->a, tb = target->b, tc = target->c, td = target->d;
  float reflect = Sign(ta * td - tb * tc);
  float offsetRotation = d->offsetRotation * kDegRad * reflect, offsetShearY = d->offsetShearY * kDegRad * reflect;
  for (spBone* bone : constraint->bones) {
    if (!bone->active) continue;
    if (constraint->rotateMix != 0) {
      float r = std::atan2(tc, ta) - std::atan2(bone->c, bone->a) + offsetRotation;
      RotateWorld(bone, Spine_Wrap180(r * kRadDeg) * kDegRad * constraint->rotateMix);
    }
    if (constraint->translateMix != 0) {
      float x, y;
      spBone_localToWorld(target, d->offsetX, d->offsetY, &x, &y);
      bone->worldX += (x - bone->worldX) * constraint->translateMix;
      bone->worldY += (y - bone->worldY) * constraint->translateMix;
    }
    if (constraint->scaleMix != 0) {
      float s = std::hypot(bone->a, bone->c);
      if (s > kEpsilon) {
        s = (s + (std::hypot(ta, tc) - s + d->offsetScaleX) * constraint->scaleMix) / s;
        bone->a *= s, bone->c *= s;
      }
      s = std::hypot(bone->b, bone->d);
      if (s > kEpsilon) {
        s = (s + (std::hypot(tb, td) - s + d->offsetScaleY) * constraint->scaleMix) / s;
        bone->b *= s, bone->d *= s;
      }
    }
    if (constraint->shearMix != 0) {
      // the angle between the y and x axes moves towards the target's
      float targetShear = std::atan2(td, tb) - std::atan2(tc, ta);
      float shear = std::atan2(bone->d, bone->b) - std::atan2(bone->c, bone->a);
      float r = Spine_Wrap180((targetShear - shear) * kRadDeg) * kDegRad;
      r = shear + (r + offsetShearY) * constraint->shearMix;
      float s = std::hypot(bone->b, bone->d);
      r += std::atan2(bone->c, bone->a);
      bone->b = std::cos(r) * s, bone->d = std::sin(r) * s;
    }
    bone->appliedValid = false;  // the world no longer follows from the applied values
  }
}
