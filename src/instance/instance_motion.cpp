// Motion, position and image setters, and the image's step each frame. All arithmetic is
// 32-bit float; angles are degrees, counter-clockwise on a y-down screen. Setters only mark
// the bounding box out of date; it is recomputed by its next reader.
#include <cmath>

#include "instance/collision_tree.h"
#include "instance/instance_internal.h"
#include "instance/object.h"
#include "platform/clock.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_update.h"
#include "sequence/track_eval.h"
#include "skeleton/skeleton.h"
#include "sprite/sprite.h"
#include "value/game_header.h"

namespace {

// Values within 0.0001 of a whole number become that number (ties to even).
float Snap(float v) {
  float n = rintf(v);
  return fabsf(v - n) < 9.9999997e-05f ? n : v;
}

bool IsIdentityTransform(const CInstance* instance) {
  return instance->imageXScale == 1.0f && instance->imageYScale == 1.0f && instance->imageAngle == 0.0f &&
         instance->imageBlend == 0xffffff && instance->imageAlpha == 1.0f;
}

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

CSpineInstance* CInstance_GetSkeleton(CInstance* instance) {
  const CSprite* sprite = SpriteTable_Get(instance->spriteIndex);
  if (sprite && sprite->kind == SPRITE_KIND_SKELETAL && sprite->skeletonData && !instance->skeleton)
    instance->skeleton = CSpineInstance_New(sprite->skeletonData);
  return instance->skeleton;
}

void CInstance_UpdateDirectionFromSpeeds(CInstance* instance) {
  float h = instance->hspeed, v = instance->vspeed;
  float d;
  if (h == 0.0f) {
    d = v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f);
  } else {
    float a = atan2f(v, h) * 180.0f / kInstancePi;
    d = a <= 0.0f ? -a : 360.0f - a;
  }
  instance->direction = fmodf(Snap(d), 360.0f);
  instance->speed = Snap(sqrtf(h * h + v * v));
  Instance_MarkDirty(instance);
}

void CInstance_UpdateSpeedsFromDirection(CInstance* instance) {
  float d = instance->direction, s = instance->speed;
  instance->hspeed = Snap(cosf(d * kInstancePi / 180.0f) * s);
  instance->vspeed = Snap(-(sinf(kInstancePi * d / 180.0f) * s));
  Instance_MarkDirty(instance);
}

void CInstance_SetDirection(CInstance* instance, float d) {
  d = fmodf(d, 360.0f);
  if (d < 0.0f) d += 360.0f;
  instance->direction = d;
  CInstance_UpdateSpeedsFromDirection(instance);
}

void CInstance_SetSpeed(CInstance* instance, float s) {
  if (s == instance->speed) return;
  instance->speed = s;
  CInstance_UpdateSpeedsFromDirection(instance);
}

void CInstance_SetHSpeed(CInstance* instance, float h) {
  if (h == instance->hspeed) return;
  instance->hspeed = h;
  CInstance_UpdateDirectionFromSpeeds(instance);
}

void CInstance_SetVSpeed(CInstance* instance, float v) {
  if (v == instance->vspeed) return;
  instance->vspeed = v;
  CInstance_UpdateDirectionFromSpeeds(instance);
}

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
    float n = s > 0.0f ? s - f : s + f;
    if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
      instance->speed = 0.0f;
      CInstance_UpdateSpeedsFromDirection(instance);
    } else if (s != 0.0f && n != s) {
      instance->speed = n;
      CInstance_UpdateSpeedsFromDirection(instance);
    }
  }
  float g = instance->gravity;
  if (g != 0.0f) {
    float r = instance->gravityDirection * kInstancePi / 180.0f;
    instance->hspeed = cosf(r) * g + instance->hspeed;
    instance->vspeed = instance->vspeed - sinf(r) * g;
    CInstance_UpdateDirectionFromSpeeds(instance);
  }
}

void CInstance_SetPosition(CInstance* instance, float x, float y) {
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
  if (const CSprite* sprite = SpriteTable_Get(s)) {
    frames = sprite->frameCount;
    if (instance->skeleton) {
      CSpineInstance_Delete(instance->skeleton);
      instance->skeleton = nullptr;
    }
    if (sprite->kind == SPRITE_KIND_SKELETAL && sprite->skeletonData) instance->skeleton = CSpineInstance_New(sprite->skeletonData);
  }
  if (truncf(instance->imageIndex) >= (float)frames) CInstance_SetImageIndex(instance, 0.0f);
  Instance_MarkDirty(instance);
}

void CInstance_SetImageIndex(CInstance* instance, float i) {
  const CSprite* sprite = SpriteTable_Get(instance->spriteIndex);
  float wrapped, position;
  if (sprite && SequenceTrack_FramePosition(Sequence_SpriteFramesTrack(sprite->sequence), i, &wrapped, &position))
    instance->sequencePosition = position;
  instance->imageIndex = i;
}

float CInstance_GetImageNumber(CInstance* instance) {
  const CSprite* sprite = SpriteTable_Get(instance->spriteIndex);
  if (!sprite) return 0.0f;
  if (sprite->kind != SPRITE_KIND_SKELETAL) return (float)sprite->frameCount;
  CSpineInstance* skeleton = CInstance_GetSkeleton(instance);
  return skeleton ? (float)skeleton->GetTrackFrameCount(sprite, 0) : 0.0f;
}

float CInstance_GetImageIndex(KXObjectBase* object) {
  if (!object || object->m_objectKind != OBJECT_KIND_INSTANCE) return 0.0f;
  auto* instance = static_cast<CInstance*>(object);
  if (instance->skeleton) {
    float n = CInstance_GetImageNumber(instance);
    if (n > 0.0f) {
      if (instance->skeletonFrameCount <= 0.0f) {
        instance->skeletonFrameCount = n;
      } else if (n != instance->skeletonFrameCount) {
        float ratio = n / instance->skeletonFrameCount;
        instance->imageIndex = instance->imageIndex * ratio;
        instance->skeleton->lastFrame = truncf(ratio * instance->skeleton->lastFrame);
        instance->skeletonFrameCount = n;
      }
    }
  }
  return instance->imageIndex;
}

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

namespace {

// How far the image index may stray from the frame at the playhead before the playhead follows it.
constexpr float kFrameEpsilon = 0.00001f;

// A sprite its embedded sequence drives: the playhead moves, the loop mode applies and the
// image index follows the sprite-frames track; true when a play-once sequence ended.
bool SequenceAnimationStep(CInstance* instance, CSequence* sequence) {
  CSequenceBaseTrack* frames = Sequence_SpriteFramesTrack(sequence);
  const double fps = GameClock_GetFps(&g_GameClock);
  float head = instance->sequencePosition;
  bool resynchronised = false;
  if (frames && fabsf(instance->imageIndex - SpriteFramesTrack_EvalFrame(frames, head)) > kFrameEpsilon) {
    float wrapped, position;
    if (SequenceTrack_FramePosition(frames, instance->imageIndex, &wrapped, &position)) head = position;
    resynchronised = true;
  }
  instance->sequencePositionPrevious = head;
  float step = instance->imageSpeed * sequence->playbackSpeed;
  if (sequence->playbackSpeedType != 1) step = fps != 0.0 ? (float)(step / fps) : 0.0f;
  float direction = step < 0.0f ? -1.0f : 1.0f;
  bool finished = false, wrapped = false;
  head += step;
  Sequence_ApplyLoopMode(sequence, &head, &direction, &finished, &wrapped);
  instance->sequencePosition = head;
  if (frames) {
    const float frame = SpriteFramesTrack_EvalFrame(frames, head);
    if (frame >= 0.0f) instance->imageIndex = frame;
  }
  if (!resynchronised)
    Sequence_GatherEventKeys(sequence, instance->id, fps, instance->imageSpeed, 1.0f, instance->sequencePositionPrevious, head);
  return finished;
}

}  // namespace

bool Instance_AnimationStep(CInstance* instance) {
  const CSprite* sprite = SpriteTable_Get(instance->spriteIndex);
  float i = instance->imageIndex, s = instance->imageSpeed;
  if (g_GameHeader.newFormat && sprite && sprite->sequence) return SequenceAnimationStep(instance, sprite->sequence);
  if (g_GameHeader.newFormat && sprite) {
    if (sprite->playbackSpeedType == 1) {
      i += s * sprite->playbackSpeed;
    } else {
      double f = GameClock_GetFps(&g_GameClock);
      if (f != 0.0) i += (float)(sprite->playbackSpeed / f) * s;
    }
  } else {
    i += s;
  }
  instance->imageIndex = i;
  // Animation End belongs to instances whose sprite has frames.
  float n = CInstance_GetImageNumber(instance);
  if (n <= 0.0f) return false;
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
