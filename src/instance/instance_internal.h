// Helpers shared by the instance module's files; not for other modules.
#pragma once

#include "instance/instance.h"

constexpr float kInstancePi = 3.1415927f;

// Solid bit from the definition (marking or leaving the collision tree as needed).
void Instance_ApplySolid(CInstance* instance, const CObject* object);
// Solid, visible and persistent bits from the definition.
void Instance_ApplyObjectFlags(CInstance* instance, const CObject* object);
// The sprite that gives the collision area: the mask when set, else the sprite; false when
// there is none.
bool Instance_CollisionSprite(const CInstance* instance, LookSprite* out);
// Creates the skeleton when the sprite is skeletal and the instance has none yet.
void Instance_EnsureSkeleton(CInstance* instance);
// The box as the instance shows now: the skeleton's bounds in its current pose when it gives
// some (the skeleton is made first), else the box, rebuilt when it is dirty.
void Instance_RefreshBBox(CInstance* instance);
// Sets the bbox-dirty bit and tells the collision bookkeeping.
void Instance_MarkDirty(CInstance* instance);
