// Motion, position and image setters, and the image's step each frame. All arithmetic is
// 32-bit float; angles are degrees, counter-clockwise on a y-down screen. Setters only mark
// the bounding box out of date; it is recomputed by its next reader.
#include <cmath>

#include "instance/collision_tree.h"
#include "instance/instance_internal.h"
#include "instance/object.h"
#include "platform/clock.h"
#include "value/game_header.h"

namespace {

// Values within 0.0001 of a whole number become that number (ties to even).
float Snap(float v) {
  float n = rintf(v);
  // For example 2.99995 becomes 3 while 2.9998 stays. The sine or cosine of a right angle comes
  // out as a tiny non-zero number, and this turns the speed made from it into zero.
  return fabsf(v - n) < 9.9999997e-05f ? n : v;
}

// The comparisons are exact: an angle of 360 or a scale of 1.00001 counts as transformed.
bool IsIdentityTransform(const CInstance* instance) {
  return instance->imageXScale == 1.0f && instance->imageYScale == 1.0f && instance->imageAngle == 0.0f &&
         instance->imageBlend == 0xffffff && instance->imageAlpha == 1.0f;
}

// The field must belong to the same instance, because the flag and the box are updated on the
// instance after the store. An equal value returns early and leaves the bounding box valid.
void SetTransformField(CInstance* instance, float* field, float value) {
  if (*field == value) return;
  *field = value;
  CInstance_UpdateUntransformedFlag(instance);
  Instance_MarkDirty(instance);
}

}  // namespace

void Instance_MarkDirty(CInstance* instance) {
  instance->flags |= INSTFLAG_BBOX_DIRTY;
  Instance_MarkBBoxDirty(instance);
}

void Instance_EnsureSkeleton(CInstance* instance) { CInstance_GetSkeleton(instance); }

// Builds the skeleton on first use and keeps it in the instance. Null comes back when the sprite
// is unknown, has no skeleton data or no builder is installed; the next call then tries again.
CSpineInstance* CInstance_GetSkeleton(CInstance* instance) {
  if (instance->skeleton) return instance->skeleton;
  LookSprite sprite;
  const InstanceLook& look = Instance_Look();
  if (Instance_LookSprite(instance->spriteIndex, &sprite) && sprite.skeletonData && look.newSkeleton)
    instance->skeleton = look.newSkeleton(sprite.skeletonData);
  return instance->skeleton;
}

// Derives direction and speed from hspeed and vspeed. The y axis points down, so the angle from
// atan2f is mirrored: (3, -3) gives -45 and direction 45, (3, 3) gives 45 and direction 315.
void CInstance_UpdateDirectionFromSpeeds(CInstance* instance) {
  float h = instance->hspeed, v = instance->vspeed;
  float d;
  // Without horizontal speed the sign of vspeed decides, and an instance at rest gets direction 0.
  if (h == 0.0f) {
    d = v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f);
  } else {
    float a = atan2f(v, h) * 180.0f / kInstancePi;
    d = a <= 0.0f ? -a : 360.0f - a;
  }
  // Snapping comes before fmodf, so that 359.99995 becomes 360 and then 0.
  instance->direction = fmodf(Snap(d), 360.0f);
  // The root is not negative, so a negative speed turns positive here and the direction points the
  // opposite way instead.
  instance->speed = Snap(sqrtf(h * h + v * v));
  Instance_MarkDirty(instance);
}

// The reverse derivation: direction and speed are kept, the two components are replaced. Direction
// 90 with speed 4 gives hspeed 0 after snapping and vspeed -4, which is upwards.
void CInstance_UpdateSpeedsFromDirection(CInstance* instance) {
  float d = instance->direction, s = instance->speed;
  instance->hspeed = Snap(cosf(d * kInstancePi / 180.0f) * s);
  instance->vspeed = Snap(-(sinf(kInstancePi * d / 180.0f) * s));
  Instance_MarkDirty(instance);
}

void CInstance_SetDirection(CInstance* instance, float d) {
  // fmodf keeps the sign of its input: -450 becomes -90, and adding 360 gives 270.
  d = fmodf(d, 360.0f);
  if (d < 0.0f) d += 360.0f;
  instance->direction = d;
  CInstance_UpdateSpeedsFromDirection(instance);
}

// Speed 0 stops the instance but keeps its direction, since just the components are recomputed. A
// negative speed moves it against its direction.
void CInstance_SetSpeed(CInstance* instance, float s) {
  if (s == instance->speed) return;
  instance->speed = s;
  CInstance_UpdateSpeedsFromDirection(instance);
}

void CInstance_SetHSpeed(CInstance* instance, float h) {
  // The early return also protects the direction: a stopped instance facing 90 that is given
  // hspeed 0 still faces 90.
  if (h == instance->hspeed) return;
  instance->hspeed = h;
  CInstance_UpdateDirectionFromSpeeds(instance);
}

void CInstance_SetVSpeed(CInstance* instance, float v) {
  if (v == instance->vspeed) return;
  instance->vspeed = v;
  CInstance_UpdateDirectionFromSpeeds(instance);
}

// Adds a vector to the motion. Moving right at 3 and adding speed 4 in direction 90 gives about
// (3, -4), so speed 5 and direction 53.13. The components themselves are not snapped here.
void CInstance_MotionAdd(CInstance* instance, float d, float s) {
  float r = d * kInstancePi / 180.0f;
  instance->hspeed = cosf(r) * s + instance->hspeed;
  instance->vspeed = instance->vspeed - sinf(r) * s;
  CInstance_UpdateDirectionFromSpeeds(instance);
}

void CInstance_ApplyFrictionGravity(CInstance* instance) {
  float f = instance->friction;
  if (f != 0.0f) {
    float s = instance->speed;
    // Friction pulls the speed towards zero from either side: with 0.5, a speed of 2 becomes 1.5
    // and -2 becomes -1.5. A negative friction accelerates.
    float n = s > 0.0f ? s - f : s + f;
    // Crossing zero stops the instance: speed 0.3 with friction 0.5 would give -0.2 and is set to
    // 0.
    if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
      instance->speed = 0.0f;
      CInstance_UpdateSpeedsFromDirection(instance);
    } else if (s != 0.0f && n != s) {
      instance->speed = n;
      CInstance_UpdateSpeedsFromDirection(instance);
    }
  }
  // Gravity comes second and adds to the components that friction has already reduced.
  float g = instance->gravity;
  if (g != 0.0f) {
    float r = instance->gravityDirection * kInstancePi / 180.0f;
    instance->hspeed = cosf(r) * g + instance->hspeed;
    instance->vspeed = instance->vspeed - sinf(r) * g;
    CInstance_UpdateDirectionFromSpeeds(instance);
  }
}

void CInstance_SetPosition(CInstance* instance, float x, float y) {
  // The skeleton is created first because the next test depends on it: an instance with one has
  // its box marked even when the position repeats.
  Instance_EnsureSkeleton(instance);
  if (!instance->skeleton && x == instance->x && y == instance->y) return;
  instance->x = x;
  instance->y = y;
  Instance_MarkDirty(instance);
}

void CInstance_SetSpriteIndex(CInstance* instance, int32_t s) {
  if (s == instance->spriteIndex) return;
  instance->skeletonFrameCount = -1.0f;
  instance->spriteIndex = s;
  int32_t frames = 0;
  LookSprite sprite;
  if (Instance_LookSprite(s, &sprite)) {
    const InstanceLook& look = Instance_Look();
    frames = sprite.frameCount;
    if (instance->skeleton) {
      if (look.freeSkeleton) look.freeSkeleton(instance->skeleton);
      instance->skeleton = nullptr;
    }
    if (sprite.skeletonData && look.newSkeleton) instance->skeleton = look.newSkeleton(sprite.skeletonData);
  }
  // The fraction is ignored: index 3.7 is kept with 4 frames and reset to 0 with 3. An unknown
  // sprite counts as 0 frames. The new spriteIndex must be stored by now, as
  // CInstance_SetImageIndex looks it up.
  if (truncf(instance->imageIndex) >= (float)frames) CInstance_SetImageIndex(instance, 0.0f);
  Instance_MarkDirty(instance);
}

// For a sequence sprite the sequence position follows the index. The index is stored without
// wrapping or range check.
void CInstance_SetImageIndex(CInstance* instance, float i) {
  LookSprite sprite;
  const InstanceLook& look = Instance_Look();
  float position;
  if (Instance_LookSprite(instance->spriteIndex, &sprite) && sprite.sequence && look.sequenceFramePosition &&
      look.sequenceFramePosition(sprite.sequence, i, &position))
    instance->sequencePosition = position;
  instance->imageIndex = i;
}

namespace {

// The image count of an instance whose sprite is `sprite`.
float ImageNumber(CInstance* instance, const LookSprite& sprite) {
  if (!sprite.skeletal) return (float)sprite.frameCount;
  const InstanceLook& look = Instance_Look();
  CSpineInstance* skeleton = CInstance_GetSkeleton(instance);
  return skeleton && look.skeletonFrameCount ? look.skeletonFrameCount(skeleton, sprite.sprite) : 0.0f;
}

}  // namespace

// Not a pure read: for a skeletal sprite it may create the skeleton.
float CInstance_GetImageNumber(CInstance* instance) {
  LookSprite sprite;
  return Instance_LookSprite(instance->spriteIndex, &sprite) ? ImageNumber(instance, sprite) : 0.0f;
}

float CInstance_GetImageIndex(KXObjectBase* object) {
  if (!object || object->m_objectKind != OBJECT_KIND_INSTANCE) return 0.0f;
  auto* instance = static_cast<CInstance*>(object);
  const InstanceLook& look = Instance_Look();
  // This runs before the read, so an index it stores is the one answered.
  if (instance->skeleton && look.followSkeletonFrames) look.followSkeletonFrames(instance);
  return instance->imageIndex;
}

// Whoever writes scale, angle, blend or alpha must call this afterwards, or the flag no longer
// matches the fields.
void CInstance_UpdateUntransformedFlag(CInstance* instance) {
  if (IsIdentityTransform(instance))
    instance->flags |= INSTFLAG_UNTRANSFORMED;
  else
    instance->flags &= ~INSTFLAG_UNTRANSFORMED;
}

void CInstance_SetImageXScale(CInstance* instance, float value) { SetTransformField(instance, &instance->imageXScale, value); }
void CInstance_SetImageYScale(CInstance* instance, float value) { SetTransformField(instance, &instance->imageYScale, value); }
void CInstance_SetImageAngle(CInstance* instance, float value) { SetTransformField(instance, &instance->imageAngle, value); }

void CInstance_SetMaskIndex(CInstance* instance, int32_t m) {
  if (m == instance->maskIndex) return;
  instance->maskIndex = m;
  Instance_MarkDirty(instance);
}

// Advances the image and answers true when it passed either end. Sequence sprites hand the whole
// step to their own hook.
bool Instance_AnimationStep(CInstance* instance) {
  LookSprite shape;
  const LookSprite* sprite = Instance_LookSprite(instance->spriteIndex, &shape) ? &shape : nullptr;
  float i = instance->imageIndex, s = instance->imageSpeed;
  if (g_GameHeader.newFormat && sprite && sprite->sequence) {
    const InstanceLook& look = Instance_Look();
    return look.sequenceStep && look.sequenceStep(instance, sprite->sequence);
  }
  if (g_GameHeader.newFormat && sprite) {
    if (sprite->playbackSpeedType == 1) {
      i += s * sprite->playbackSpeed;
    } else {
      // Here the playback speed is divided by the frame rate: 15 at 60 frames with imageSpeed 1
      // adds 0.25 per step. A rate of 0 adds nothing.
      double f = GameClock_GetFps(&g_GameClock);
      if (f != 0.0) i += (float)(sprite->playbackSpeed / f) * s;
    }
  } else {
    i += s;
  }
  instance->imageIndex = i;
  // Animation End belongs to instances whose sprite has frames.
  float n = sprite ? ImageNumber(instance, *sprite) : 0.0f;
  if (n <= 0.0f) return false;
  // With 4 images, 3.75 plus 0.5 gives 4.25 and wraps to 0.25; running backwards, 0.25 minus 0.5
  // gives -0.25 and wraps to 3.75.
  if (instance->imageIndex >= n) {
    instance->imageIndex -= n;
    return true;
  }
  if (instance->imageIndex < 0.0f) {
    instance->imageIndex += n;
    return true;
  }
  return false;
}
