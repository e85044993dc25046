// The world matrix as the 3D model code sets it: from translations, scales and rotations,
// either replacing it or applied after it (WORLD_ADD: world := world x transform), and a stack of
// saved world matrices. Every change of the world matrix marks the cull rectangle stale.
// - The stack holds at most kWorldStackSize matrices; a full push and an empty pop fail and
//   change nothing.
// Nothing calls this from scripts. Main thread only.
#pragma once

constexpr int kWorldStackSize = 51;

// Whether a transform replaces the world matrix or applies after it.
enum WorldTransformMode { WORLD_SET, WORLD_ADD };

void WorldTransform_SetIdentity();
void WorldTransform_Translate(WorldTransformMode mode, float x, float y, float z);
void WorldTransform_Scale(WorldTransformMode mode, float x, float y, float z);
// Angles in degrees.
void WorldTransform_RotateX(WorldTransformMode mode, float degrees);
void WorldTransform_RotateY(WorldTransformMode mode, float degrees);
void WorldTransform_RotateZ(WorldTransformMode mode, float degrees);
// About the axis (x, y, z) by minus the angle; a zero axis gives the identity.
void WorldTransform_RotateAxis(WorldTransformMode mode, float x, float y, float z, float degrees);
// The point through the world matrix, translation included.
void WorldTransform_Point(float* x, float* y, float* z);

void WorldTransform_StackClear();
bool WorldTransform_StackIsEmpty();
// Saves the world matrix; false when the stack is full.
bool WorldTransform_StackPush();
// The world matrix := the top entry, which is removed; false when empty.
bool WorldTransform_StackPop();
// The world matrix := the top entry, which stays; false when empty.
bool WorldTransform_StackTop();
// Removes the top entry without using it; false when empty.
bool WorldTransform_StackDiscard();
