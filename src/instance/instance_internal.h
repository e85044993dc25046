// Helpers shared by the instance module's files; not for other modules.
#pragma once

#include "instance/instance.h"

class CSprite;

constexpr float kInstancePi = 3.1415927f;

// Solid bit from the definition (marking or leaving the collision tree as needed).
void Instance_ApplySolid(CInstance* instance, const CObject* object);
// Solid, visible and persistent bits from the definition.
void Instance_ApplyObjectFlags(CInstance* instance, const CObject* object);
// The sprite that gives the collision area: the mask when set, else the sprite; may be null.
CSprite* Instance_CollisionSprite(const CInstance* instance);
// Creates the skeleton when the sprite is skeletal and the instance has none yet.
void Instance_EnsureSkeleton(CInstance* instance);
// Sets the bbox-dirty bit and tells the collision bookkeeping.
void Instance_MarkDirty(CInstance* instance);

// The image and motion fields, from an instance or a stored record into another; the names
// are the same on both.
template <typename To, typename From>
void Instance_CopyImageAndMotion(To* to, const From* from) {
  to->spriteIndex = from->spriteIndex;
  to->imageIndex = from->imageIndex;
  to->imageSpeed = from->imageSpeed;
  to->imageXScale = from->imageXScale;
  to->imageYScale = from->imageYScale;
  to->imageAngle = from->imageAngle;
  to->imageAlpha = from->imageAlpha;
  to->imageBlend = from->imageBlend;
  to->maskIndex = from->maskIndex;
  to->depth = from->depth;
  to->x = from->x, to->y = from->y;
  to->xstart = from->xstart, to->ystart = from->ystart;
  to->xprevious = from->xprevious, to->yprevious = from->yprevious;
  to->direction = from->direction;
  to->speed = from->speed;
  to->friction = from->friction;
  to->gravityDirection = from->gravityDirection;
  to->gravity = from->gravity;
  to->hspeed = from->hspeed, to->vspeed = from->vspeed;
}
