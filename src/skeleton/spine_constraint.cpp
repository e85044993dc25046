// Constraints: IK chains turned towards a target bone, bones pulled towards a target bone's
// world rotation, position, scale and shear, and bones placed along a path attachment.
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

namespace {

// A world point in the bone's parent space, from the bone's origin; false when the parent's
// frame is collapsed and so has no direction to turn in.
bool LocalTarget(const spBone* bone, float worldX, float worldY, float* tx, float* ty) {
  Frame f = ParentFrame(bone);
  float det = f.a * f.d - f.b * f.c;
  if (std::fabs(det) < kEpsilon * kEpsilon) return false;
  float x = worldX - f.x, y = worldY - f.y;
  *tx = (x * f.d - y * f.b) / det - bone->ax, *ty = (y * f.a - x * f.c) / det - bone->ay;
  return true;
}

// Degrees added to the bone's applied rotation to point its x axis along (tx, ty).
float TurnTo(const spBone* bone, float tx, float ty) {
  float turn = std::atan2(ty, tx) * kRadDeg - bone->ashearX - bone->arotation;
  if (bone->ascaleX < 0) turn += 180;
  return Spine_Wrap180(turn);
}

}  // namespace

void spIkConstraint_apply1(spBone* bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                           float alpha) {
  float tx, ty;
  if (!LocalTarget(bone, targetX, targetY, &tx, &ty)) return;
  float turn = TurnTo(bone, tx, ty);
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
                           bool stretch, bool uniform, float softness, float alpha) {
  if (child->parent != parent) {  // not a chain: each bone turns on its own
    spIkConstraint_apply1(parent, targetX, targetY, false, stretch, uniform, alpha);
    spIkConstraint_apply1(child, targetX, targetY, false, stretch, uniform, alpha);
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
  float parentSign = Sign(pp.a * pp.d - pp.b * pp.c);  // a mirrored frame bends the other way
  float dx = targetX - px, dy = targetY - py, distance = std::hypot(dx, dy), reach = l1 + l2;
  float toTarget = std::atan2(dy, dx);
  float grow = 1;  // the parent's stretch
  if (stretch && distance > reach && reach > kEpsilon) {
    grow = distance / reach;  // straight at it, and long enough
  } else if (softness > 0 && !stretch) {
    // from reach - softness on, the distance solved for eases in: slope 1 there, 0 where the
    // target is softness past reach, so the chain reaches full length only there
    softness *= spBone_getWorldScaleX(parent);
    float start = reach - softness;
    if (distance > start) {
      float u = std::min(1.0f, (distance - start) / (2 * softness));
      distance = start + softness * (1 - (1 - u) * (1 - u));
    }
  }
  float bend = 0;
  if (distance > kEpsilon && grow == 1) {
    float cosine = (l1 * l1 + distance * distance - l2 * l2) / (2 * l1 * distance);
    bend = std::acos(std::clamp(cosine, -1.0f, 1.0f));  // out of reach: 0, straight at the target
  }
  float upper = toTarget - bendDirection * parentSign * bend;
  float jointX = px + l1 * grow * std::cos(upper), jointY = py + l1 * grow * std::sin(upper);
  // the child points from the joint at the target as softened (on the same line when straight)
  float endX = px + distance * std::cos(toTarget), endY = py + distance * std::sin(toTarget);
  if (std::hypot(endX - jointX, endY - jointY) < kEpsilon) {
    endX = jointX + std::cos(upper), endY = jointY + std::sin(upper);
  }
  // Turns are found in each bone's parent space, exact under any scale of the frames above.
  float nowX, nowY, wantX, wantY;
  if (!LocalTarget(parent, child->worldX, child->worldY, &nowX, &nowY) ||
      !LocalTarget(parent, jointX, jointY, &wantX, &wantY))
    return;
  float turn1 = Spine_Wrap180((std::atan2(wantY, wantX) - std::atan2(nowY, nowX)) * kRadDeg);
  const float rotation = parent->arotation, scaleX = parent->ascaleX, scaleY = parent->ascaleY;
  auto poseParent = [&](float weight) {
    float s = (grow - 1) * weight + 1;
    spBone_updateWorldTransformWith(parent, parent->ax, parent->ay, rotation + turn1 * weight, scaleX * s,
                                    uniform ? scaleY * s : scaleY, parent->ashearX, parent->ashearY);
  };
  // The child's turn is measured under the parent fully solved, so that alpha mixes both local
  // rotations between the posed and the solved ones.
  poseParent(1);
  float tx, ty, turn2 = 0;
  if (LocalTarget(child, endX, endY, &tx, &ty)) turn2 = TurnTo(child, tx, ty);
  if (alpha != 1) poseParent(alpha);
  spBone_updateWorldTransformWith(child, child->ax, child->ay, child->arotation + turn2 * alpha, child->ascaleX,
                                  child->ascaleY, child->ashearX, child->ashearY);
}

void spIkConstraint_apply(spIkConstraint* constraint) {
  if (constraint->mix == 0 || !Active(constraint->target) || constraint->bones.empty()) return;
  const spBone* target = constraint->target;
  if (constraint->bones.size() == 1) {
    spIkConstraint_apply1(constraint->bones[0], target->worldX, target->worldY, constraint->compress,
                          constraint->stretch, constraint->data->uniform, constraint->mix);
  } else {
    spIkConstraint_apply2(constraint->bones[0], constraint->bones[1], target->worldX, target->worldY,
                          constraint->bendDirection, constraint->stretch, constraint->data->uniform,
                          constraint->softness, constraint->mix);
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

namespace {

// Chords measured per curve for constant speed: the points found lie on the curve exactly,
// only their spacing along it is approximate.
constexpr int32_t kPathChords = 16;
constexpr int32_t kCurveFloats = 8;  // a point, its out handle, the next point's in handle, that point

// A point of the curve (p: kCurveFloats floats) at parameter t, and its tangent in radians.
void CurvePoint(const float* p, float t, float* x, float* y, float* tangent) {
  float u = 1 - t;
  float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
  *x = w0 * p[0] + w1 * p[2] + w2 * p[4] + w3 * p[6];
  *y = w0 * p[1] + w1 * p[3] + w2 * p[5] + w3 * p[7];
  float d0 = 3 * u * u, d1 = 6 * u * t, d2 = 3 * t * t;
  float dx = d0 * (p[2] - p[0]) + d1 * (p[4] - p[2]) + d2 * (p[6] - p[4]);
  float dy = d0 * (p[3] - p[1]) + d1 * (p[5] - p[3]) + d2 * (p[7] - p[5]);
  if (std::fabs(dx) < kEpsilon && std::fabs(dy) < kEpsilon) {
    // a handle lying on its point gives no direction there: the chord's instead
    dx = p[6] - p[0], dy = p[7] - p[1];
  }
  *tangent = std::atan2(dy, dx);
}

// The path of a constraint's target in world space, as curves with cumulative lengths.
struct PathShape {
  spPathConstraint* c = nullptr;
  const spPathAttachment* path = nullptr;
  int32_t curveCount = 0;
  std::vector<float> curves;  // kCurveFloats per curve
  float length = 0;
  bool measured = false;  // lengths measured along the curves, with chord tables

  // False when the attachment has too few points to make a curve.
  bool Build() {
    int32_t points = path->worldVerticesLength / 2, anchors = points / 3;
    if (points % 3 != 0) return false;
    curveCount = path->closed ? anchors : anchors - 1;
    if (curveCount < 1) return false;
    std::vector<float>& world = c->world;
    world.resize((size_t)path->worldVerticesLength);
    spVertexAttachment_computeWorldVertices(path, c->target, 0, path->worldVerticesLength, world.data(), 0, 2);
    curves.resize((size_t)curveCount * kCurveFloats);
    for (int32_t k = 0; k < curveCount; ++k) {
      int32_t next = (k + 1) % anchors;
      const int32_t at[4] = {3 * k + 1, 3 * k + 2, 3 * next, 3 * next + 1};
      for (int32_t i = 0; i < 4; ++i) {
        curves[(size_t)k * kCurveFloats + 2 * i] = world[(size_t)at[i] * 2];
        curves[(size_t)k * kCurveFloats + 2 * i + 1] = world[(size_t)at[i] * 2 + 1];
      }
    }
    std::vector<float>& lengths = c->curveLengths;
    lengths.assign((size_t)curveCount, 0);
    measured = path->constantSpeed || (int32_t)path->lengths.size() < curveCount;
    if (measured) {
      std::vector<float>& chords = c->chords;
      chords.assign((size_t)curveCount * kPathChords, 0);
      float total = 0;
      for (int32_t k = 0; k < curveCount; ++k) {
        float px = curves[(size_t)k * kCurveFloats], py = curves[(size_t)k * kCurveFloats + 1], tangent;
        for (int32_t i = 1; i <= kPathChords; ++i) {
          float x, y;
          CurvePoint(&curves[(size_t)k * kCurveFloats], (float)i / kPathChords, &x, &y, &tangent);
          total += std::hypot(x - px, y - py);
          chords[(size_t)k * kPathChords + i - 1] = total;
          px = x, py = y;
        }
        lengths[k] = total;
      }
    } else {
      for (int32_t k = 0; k < curveCount; ++k) lengths[k] = path->lengths[k];
    }
    length = lengths[curveCount - 1];
    return true;
  }

  // The point at a distance along the path, x, y and tangent into out.
  void At(float distance, float* out) const {
    const std::vector<float>& lengths = c->curveLengths;
    if (path->closed && length > 0) {
      distance = std::fmod(distance, length);
      if (distance < 0) distance += length;
    } else if (distance < 0 || distance > length) {
      // an open path goes on straight along its end's tangent
      bool before = distance < 0;
      const float* curve = &curves[before ? 0 : (size_t)(curveCount - 1) * kCurveFloats];
      CurvePoint(curve, before ? 0.0f : 1.0f, &out[0], &out[1], &out[2]);
      float past = before ? distance : distance - length;
      out[0] += past * std::cos(out[2]), out[1] += past * std::sin(out[2]);
      return;
    }
    int32_t k = (int32_t)(std::lower_bound(lengths.begin(), lengths.end(), distance) - lengths.begin());
    k = std::min(k, curveCount - 1);
    float start = k > 0 ? lengths[k - 1] : 0, t = 0;
    if (measured) {
      const float* chords = &c->chords[(size_t)k * kPathChords];
      int32_t i = (int32_t)(std::lower_bound(chords, chords + kPathChords, distance) - chords);
      i = std::min(i, kPathChords - 1);
      float chordStart = i > 0 ? chords[i - 1] : start, span = chords[i] - chordStart;
      t = (i + (span > 0 ? std::clamp((distance - chordStart) / span, 0.0f, 1.0f) : 0.0f)) / kPathChords;
    } else {
      float span = lengths[k] - start;
      t = span > 0 ? std::clamp((distance - start) / span, 0.0f, 1.0f) : 0.0f;
    }
    CurvePoint(&curves[(size_t)k * kCurveFloats], t, &out[0], &out[1], &out[2]);
  }
};

}  // namespace

void spPathConstraint_apply(spPathConstraint* constraint) {
  if (constraint->rotateMix == 0 && constraint->translateMix == 0) return;
  const spSlot* slot = constraint->target;
  if (!slot || !slot->attachment || slot->attachment->type != SP_ATTACHMENT_PATH || !slot->bone->active) return;
  PathShape shape;
  shape.c = constraint, shape.path = static_cast<const spPathAttachment*>(slot->attachment);
  if (!shape.Build()) return;
  const spPathConstraintData* d = constraint->data;
  const bool tangents = d->rotateMode == SP_ROTATE_MODE_TANGENT;
  const bool percentSpacing = d->spacingMode == SP_SPACING_MODE_PERCENT;
  const int32_t boneCount = (int32_t)constraint->bones.size();
  // chains need one place past the last bone to point it at
  const int32_t placeCount = tangents ? boneCount : boneCount + 1;
  std::vector<float>& lengths = constraint->boneLengths;
  lengths.assign((size_t)boneCount, 0);
  std::vector<float>& points = constraint->points;
  points.resize((size_t)placeCount * 3);
  float distance = d->positionMode == SP_POSITION_MODE_PERCENT ? constraint->position * shape.length
                                                               : constraint->position;
  for (int32_t i = 0; i < placeCount; ++i) {
    shape.At(distance, &points[(size_t)i * 3]);
    if (i >= boneCount) break;
    const spBone* bone = constraint->bones[i];
    float scale = std::hypot(bone->a, bone->c);
    lengths[i] = bone->data->length * scale;
    if (d->spacingMode == SP_SPACING_MODE_LENGTH)
      distance += lengths[i] > kEpsilon ? lengths[i] + constraint->spacing * scale : 0;
    else
      distance += percentSpacing ? constraint->spacing * shape.length : constraint->spacing;
  }
  const spBone* pathBone = slot->bone;
  float reflect = Sign(pathBone->a * pathBone->d - pathBone->b * pathBone->c);
  float offset = d->offsetRotation * kDegRad * reflect;
  for (int32_t i = 0; i < boneCount; ++i) {
    spBone* bone = constraint->bones[i];
    const float* place = &points[(size_t)i * 3];
    bone->worldX += (place[0] - bone->worldX) * constraint->translateMix;
    bone->worldY += (place[1] - bone->worldY) * constraint->translateMix;
    if (constraint->rotateMix != 0) {
      float r = place[2];
      if (!tangents) {
        const float* next = place + 3;
        float dx = next[0] - bone->worldX, dy = next[1] - bone->worldY, reach = std::hypot(dx, dy);
        if (reach > kEpsilon) r = std::atan2(dy, dx);
        if (d->rotateMode == SP_ROTATE_MODE_CHAIN_SCALE && lengths[i] > kEpsilon) {
          float s = (reach / lengths[i] - 1) * constraint->rotateMix + 1;
          bone->a *= s, bone->c *= s;
        }
      }
      float turn = Spine_Wrap180((r + offset - std::atan2(bone->c, bone->a)) * kRadDeg) * kDegRad;
      RotateWorld(bone, turn * constraint->rotateMix);
    }
    bone->appliedValid = false;
  }
}
