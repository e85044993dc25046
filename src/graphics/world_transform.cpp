/*
 * Builds a matrix for the requested move, scale or turn and hands it to Apply, which either
 * installs it or multiplies it onto the current world matrix. Writes go through SetWorld, so the
 * cull rectangle is invalidated along with the matrix. The world matrix itself lives in the
 * graphics layer and is read back when needed; the state kept here is the stack of saved copies
 * and its top index.
 */
#include "graphics/world_transform.h"

#include "graphics/graphics.h"
#include "graphics/matrix.h"

namespace {

struct WorldStack {
  Matrix44 entries[kWorldStackSize] = {};
  int top = -1;  // -1: empty
};

WorldStack s_Stack;

void SetWorld(const Matrix44& world) {
  SetMatrix(MATRIX_WORLD, world);
  GR_InvalidateCullRect();
}

void Apply(WorldTransformMode mode, const Matrix44& transform) {
  if (mode == WORLD_SET) {
    SetWorld(transform);
    return;
  }
  Matrix44 world, result;
  GetMatrix(MATRIX_WORLD, &world);
  // Points are row vectors, so the right-hand factor acts last: after a scale by 2, adding a
  // translation of 5 along x takes x = 1 to 7, not 12.
  Matrix_Multiply(&result, world, transform);
  SetWorld(result);
}

// The identity with three elements replaced.
Matrix44 IdentityWith(const int (&at)[3], float x, float y, float z) {
  Matrix44 m = kIdentityMatrix;
  m.m[at[0]] = x;
  m.m[at[1]] = y;
  m.m[at[2]] = z;
  return m;
}

constexpr int kTranslationElements[3] = {12, 13, 14};
constexpr int kScaleElements[3] = {0, 5, 10};

Matrix44 Rotation(void (*rotate)(Matrix44*, float), float degrees) {
  Matrix44 m;
  rotate(&m, degrees);
  return m;
}

Matrix44 AxisRotation(float x, float y, float z, float degrees) {
  Matrix44 m;
  Vector3 axis = {x, y, z};
  Matrix_RotationAxis(&m, &axis, -degrees);
  return m;
}

}  // namespace

void WorldTransform_SetIdentity() { SetWorld(kIdentityMatrix); }
void WorldTransform_Translate(WorldTransformMode mode, float x, float y, float z) {
  Apply(mode, IdentityWith(kTranslationElements, x, y, z));
}
void WorldTransform_Scale(WorldTransformMode mode, float x, float y, float z) {
  Apply(mode, IdentityWith(kScaleElements, x, y, z));
}
void WorldTransform_RotateX(WorldTransformMode mode, float degrees) {
  Apply(mode, Rotation(Matrix_RotationX, degrees));
}
void WorldTransform_RotateY(WorldTransformMode mode, float degrees) {
  Apply(mode, Rotation(Matrix_RotationY, degrees));
}
void WorldTransform_RotateZ(WorldTransformMode mode, float degrees) {
  Apply(mode, Rotation(Matrix_RotationZ, degrees));
}
void WorldTransform_RotateAxis(WorldTransformMode mode, float x, float y, float z, float degrees) {
  Apply(mode, AxisRotation(x, y, z, degrees));
}

void WorldTransform_Point(float* x, float* y, float* z) {
  Matrix44 w;
  GetMatrix(MATRIX_WORLD, &w);
  // Copied first because each result needs all three inputs; writing *x would spoil the sums for
  // *y and *z.
  const float px = *x, py = *y, pz = *z;
  *x = px * w.m[0] + py * w.m[4] + pz * w.m[8] + w.m[12];
  *y = px * w.m[1] + py * w.m[5] + pz * w.m[9] + w.m[13];
  *z = px * w.m[2] + py * w.m[6] + pz * w.m[10] + w.m[14];
}

void WorldTransform_StackClear() { s_Stack.top = -1; }
bool WorldTransform_StackIsEmpty() { return s_Stack.top < 0; }

bool WorldTransform_StackPush() {
  // The last usable index is 50, so a 52nd push fails here before top moves.
  if (s_Stack.top >= kWorldStackSize - 1) return false;
  GetMatrix(MATRIX_WORLD, &s_Stack.entries[++s_Stack.top]);
  return true;
}

bool WorldTransform_StackPop() {
  // StackTop does the empty check and the restore; the entry is dropped only afterwards.
  if (!WorldTransform_StackTop()) return false;
  --s_Stack.top;
  return true;
}

bool WorldTransform_StackTop() {
  if (s_Stack.top < 0) return false;
  SetWorld(s_Stack.entries[s_Stack.top]);
  return true;
}

bool WorldTransform_StackDiscard() {
  if (s_Stack.top < 0) return false;
  --s_Stack.top;
  return true;
}
