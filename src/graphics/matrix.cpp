/*
 * Builds 4 x 4 matrices for row vectors, with the translation in the last row, and holds the
 * current transform slots. SetMatrix and SetMatrices pass through StoreSlot, which flushes pending
 * vertices, stores the matrix, rebuilds the two product slots and uploads all slots to the applied
 * game shader. Code that uploads later compares the stamp, which moves with each store and each
 * reset. The builders touch no shared state, so their results take effect only once they are set.
 */
#include "graphics/matrix.h"

#include <cmath>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_render_state.h"
#include "graphics/vertex_batch.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr uint32_t kRenderStateCullMode = 8;

// The slots start as zero matrices, not identities, so the full product stays zero until world,
// view and projection have all been set.
struct TransformState {
  Matrix44 slots[MATRICES_MAX] = {};
  uint32_t stamp = 0;
};

TransformState s_Transform;

float& At(Matrix44* m, int r, int c) { return m->m[4 * r + c]; }

// A zero vector comes back unchanged, which avoids a division by zero.
Vector3 Normalised(const Vector3& v) {
  float length = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0.0f) return v;
  float k = 1.0f / length;
  return {v.x * k, v.y * k, v.z * k};
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The products follow the three set slots; a projection change re-sends the cull mode, whose
// front face follows the current y flip. The applied game shader gets the new slots at once.
void StoreSlot(int slot, const Matrix44& matrix) {
  // Vertices already batched belong to the old matrices, so they must be drawn before a slot
  // changes.
  FlushBatch();
  Matrix44* s = s_Transform.slots;
  s[slot] = matrix;
  // A projection does not enter world times view, so that product is kept. A matrix stored
  // straight into a product slot is overwritten by these two lines.
  if (slot != MATRIX_PROJECTION) Matrix_Multiply(&s[MATRIX_WORLD_VIEW], s[MATRIX_WORLD], s[MATRIX_VIEW]);
  Matrix_Multiply(&s[MATRIX_WORLD_VIEW_PROJECTION], s[MATRIX_WORLD_VIEW], s[MATRIX_PROJECTION]);
  if (slot == MATRIX_PROJECTION) GL_ApplyRenderState(kRenderStateCullMode, (uint32_t)g_GLState.cullMode);
  CShaderProgram* shader = Programs_Get(Program_GetCurrent());
  if (shader && shader->program != -1 && shader->matricesLoc != -1) {
    // The uniform call writes to the program in use, so the program must be bound first. No
    // transpose is asked for: row-vector matrices stored by rows have the same layout as GL's
    // column-vector matrices stored by columns.
    UseProgram(shader->program);
    g_GL.UniformMatrix4fv(shader->matricesLoc, MATRICES_MAX, GL_FALSE, Matrix_Slots());
  }
  ++s_Transform.stamp;
}

// Projections and rotations start from the identity and name only their other elements.
void Identity(Matrix44* dst) { *dst = kIdentityMatrix; }

// Depth runs from 0 at zn to 1 at zf in both forms. An orthographic zn = 1 and zf = 32000 take z =
// 16000 to 15999 / 31999, about 0.5. Callers rule out zn == zf, which would divide by zero.
void Projection(Matrix44* dst, float m00, float m11, float zn, float zf, bool perspective) {
  *dst = {};
  At(dst, 0, 0) = m00;
  At(dst, 1, 1) = m11;
  if (perspective) {
    At(dst, 2, 2) = zf / (zf - zn);
    // Copies z into w, so the divide by w shrinks distant things; element (3, 3) stays 0 for the
    // same reason.
    At(dst, 2, 3) = 1.0f;
    At(dst, 3, 2) = -zn * zf / (zf - zn);
  } else {
    At(dst, 2, 2) = 1.0f / (zf - zn);
    At(dst, 3, 2) = zn / (zn - zf);
    At(dst, 3, 3) = 1.0f;
  }
}

}  // namespace

// With row vectors a applies first, then b. dst must be neither a nor b, because its elements are
// written while both are still being read.
void Matrix_Multiply(Matrix44* dst, const Matrix44& a, const Matrix44& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * r + k] * b.m[4 * k + c];
      dst->m[4 * r + c] = sum;
    }
}

// Goes through a temporary, so dst may be one of the operands.
void Matrix_MultiplyTo(Matrix44* dst, const Matrix44& a, const Matrix44& b) {
  Matrix44 product;
  Matrix_Multiply(&product, a, b);
  *dst = product;
}

// 90 degrees takes +y to -z.
void Matrix_RotationX(Matrix44* dst, float degrees) {
  float c = cosf(degrees * kDegToRad), s = sinf(degrees * kDegToRad);
  Identity(dst);
  At(dst, 1, 1) = c;
  At(dst, 1, 2) = -s;
  At(dst, 2, 1) = s;
  At(dst, 2, 2) = c;
}

// 90 degrees takes +x to +z.
void Matrix_RotationY(Matrix44* dst, float degrees) {
  float c = cosf(degrees * kDegToRad), s = sinf(degrees * kDegToRad);
  Identity(dst);
  At(dst, 0, 0) = c;
  At(dst, 0, 2) = s;
  At(dst, 2, 0) = -s;
  At(dst, 2, 2) = c;
}

// 90 degrees takes +x to -y.
void Matrix_RotationZ(Matrix44* dst, float degrees) {
  float c = cosf(degrees * kDegToRad), s = sinf(degrees * kDegToRad);
  Identity(dst);
  At(dst, 0, 0) = c;
  At(dst, 0, 1) = -s;
  At(dst, 1, 0) = s;
  At(dst, 1, 1) = c;
}

// Normalises the caller's axis in place. A zero axis is left alone and gives the identity. The
// sines have the opposite signs to the single-axis builders: 90 degrees about +z takes +x to +y
// here, but to -y in Matrix_RotationZ.
void Matrix_RotationAxis(Matrix44* dst, Vector3* axis, float degrees) {
  Identity(dst);
  float lengthSquared = axis->x * axis->x + axis->y * axis->y + axis->z * axis->z;
  if (lengthSquared == 0.0f) return;
  float k = 1.0f / sqrtf(lengthSquared);
  axis->x *= k;
  axis->y *= k;
  axis->z *= k;
  float x = axis->x, y = axis->y, z = axis->z;
  float c = cosf(degrees * kDegToRad), s = sinf(degrees * kDegToRad), t = 1.0f - c;
  At(dst, 0, 0) = t * x * x + c;
  At(dst, 0, 1) = t * x * y + z * s;
  At(dst, 0, 2) = t * x * z - y * s;
  At(dst, 1, 0) = t * x * y - z * s;
  At(dst, 1, 1) = t * y * y + c;
  At(dst, 1, 2) = t * y * z + x * s;
  At(dst, 2, 0) = t * x * z + y * s;
  At(dst, 2, 1) = t * y * z - x * s;
  At(dst, 2, 2) = t * z * z + c;
}

// Rotates about y, then x, then z, scales along the fixed axes, and moves last. Since scale
// multiplies whole columns, it acts after the rotation: a z angle of 90 with scale.y = 2 takes (1,
// 0, 0) to (0, -2, 0) before the move.
void Matrix_Build(Matrix44* dst, const Vector3& at, const Vector3& degrees, const Vector3& scale) {
  // The angles turn the other way round from the rotation builders above.
  const float ax = -degrees.x * kDegToRad, ay = -degrees.y * kDegToRad, az = -degrees.z * kDegToRad;
  const float sX = sinf(ax), cX = cosf(ax), sY = sinf(ay), cY = cosf(ay), sZ = sinf(az), cZ = cosf(az);
  *dst = {{(cY * cZ - sY * sX * sZ) * scale.x, (sY * sX * cZ + cY * sZ) * scale.y, -sY * cX * scale.z, 0.0f,
           -cX * sZ * scale.x, cX * cZ * scale.y, sX * scale.z, 0.0f,
           (sY * cZ + cY * sX * sZ) * scale.x, (sY * sZ - cY * sX * cZ) * scale.y, cX * cY * scale.z, 0.0f,
           at.x, at.y, at.z, 1.0f}};
}

// The eye goes to the origin and the target onto +z. With the eye at (0, 0, -10), looking at the
// origin with up +y, the origin lands at z = 10. up must not be parallel to the line of sight: the
// cross product would vanish and leave zero x and y axes.
void Matrix_LookAt(Matrix44* dst, const Vector3& eye, const Vector3& at, const Vector3& up) {
  Vector3 zAxis = Normalised({at.x - eye.x, at.y - eye.y, at.z - eye.z});
  Vector3 xAxis = Normalised(Cross(Normalised(up), zAxis));
  Vector3 yAxis = Normalised(Cross(zAxis, xAxis));
  *dst = {{xAxis.x, yAxis.x, zAxis.x, 0.0f, xAxis.y, yAxis.y, zAxis.y, 0.0f, xAxis.z, yAxis.z, zAxis.z, 0.0f,
           -Dot(xAxis, eye), -Dot(yAxis, eye), -Dot(zAxis, eye), 1.0f}};
}

// The angle is the vertical one and in radians, unlike the degrees of the rotations. A right angle
// gives h = 1, and an aspect of 16 / 9 then makes the x scale 0.5625.
void Matrix_PerspectiveFov(Matrix44* dst, float fovRadians, float aspect, float zn, float zf) {
  if (fovRadians == 0.0f || aspect == 0.0f || zn == zf) return Identity(dst);
  float h = 1.0f / tanf(fovRadians / 2.0f);
  Projection(dst, h / aspect, h, zn, zf, true);
}

// w and h measure the view at the near plane: x = w / 2 at z = zn comes out at 1 after the divide
// by w.
void Matrix_Perspective(Matrix44* dst, float w, float h, float zn, float zf) {
  if (w == 0.0f || h == 0.0f || zn == zf) return Identity(dst);
  Projection(dst, 2.0f * zn / w, 2.0f * zn / h, zn, zf, true);
}

// Only zero sizes are refused; a negative height is valid and turns y over, as the GUI pass uses
// it.
void Matrix_Ortho(Matrix44* dst, float w, float h, float zn, float zf) {
  if (w == 0.0f || h == 0.0f || zn == zf) return Identity(dst);
  Projection(dst, 2.0f / w, 2.0f / h, zn, zf, false);
}

bool Matrix_Inverse(Matrix44* matrix) {
  // The adjugate by cofactors; the layout does not matter, as the inverse of the transpose
  // is the transpose of the inverse.
  const float* m = matrix->m;
  // Collected apart from the matrix, since each cofactor still reads the original elements.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands along the first row, reusing the cofactors already found.
  float determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // A singular matrix is left unchanged. The test is for exact zero, so a nearly singular one
  // still yields an inverse, with very large elements.
  if (determinant == 0.0f) return false;
  float k = 1.0f / determinant;
  for (int i = 0; i < 16; ++i) matrix->m[i] = inv[i] * k;
  return true;
}

// A slot out of range reads as the identity, while a valid slot never set reads as zeros.
void GetMatrix(int slot, Matrix44* out) {
  *out = slot >= 0 && slot < MATRICES_MAX ? s_Transform.slots[slot] : kIdentityMatrix;
}

// Without a device the matrix is dropped, not kept for later.
void SetMatrix(int slot, const Matrix44& matrix) {
  if (!g_GLDevice.deviceExists || slot < 0 || slot >= MATRICES_MAX) return;
  StoreSlot(slot, matrix);
}

// Null leaves a slot as it is. Each matrix given is a full store, with its own flush, upload and
// stamp step.
void SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection) {
  if (!g_GLDevice.deviceExists) return;
  if (world) StoreSlot(MATRIX_WORLD, *world);
  if (view) StoreSlot(MATRIX_VIEW, *view);
  if (projection) StoreSlot(MATRIX_PROJECTION, *projection);
}

// Points at the live slots, laid end to end from slot 0, so later stores show through it.
const float* Matrix_Slots() { return s_Transform.slots[0].m; }

uint32_t Matrix_GetStamp() { return s_Transform.stamp; }

// Neither flushes the batch nor uploads anything; the slots return to zeros.
void Matrix_Reset() {
  uint32_t stamp = s_Transform.stamp;
  TransformState fresh;
  s_Transform = fresh;
  // Programs remember the stamp of their last upload: it must never come back.
  s_Transform.stamp = stamp + 1;
}
