// The five transform slots that every draw is made with, and their change stamp. Matrices
// are 16 floats, row-major for row vectors (a point transforms as v' = v x M, translation in
// elements 12..14); GL receives the same memory unchanged and reads it column-major.
// - Slots 3 (world x view) and 4 (world x view x projection) are always the products of the
//   first three; storing into them is overwritten at once.
// - The stamp moves with every change, so a program re-uploads only when it is stale.
// All five start as zero matrices; the device sets them before the first draw. Main thread only.
#pragma once

#include <cstdint>

struct Matrix44 {
  float m[16];
};

enum MatrixSlot : int {
  MATRIX_VIEW = 0,
  MATRIX_PROJECTION = 1,
  MATRIX_WORLD = 2,
  MATRIX_WORLD_VIEW = 3,
  MATRIX_WORLD_VIEW_PROJECTION = 4,
  MATRICES_MAX = 5,
};

constexpr Matrix44 kIdentityMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

struct Vector3 {
  float x, y, z;
};

// dst := a x b (a applied first); dst must not be a or b.
void Matrix_Multiply(Matrix44* dst, const Matrix44& a, const Matrix44& b);
// The same, but dst may be a or b.
void Matrix_MultiplyTo(Matrix44* dst, const Matrix44& a, const Matrix44& b);

// Rotations in degrees, left-handed.
void Matrix_RotationX(Matrix44* dst, float degrees);
void Matrix_RotationY(Matrix44* dst, float degrees);
void Matrix_RotationZ(Matrix44* dst, float degrees);
// Normalises the caller's axis in place first. A zero axis stays as it is and gives the
// identity: there is no direction to turn about.
void Matrix_RotationAxis(Matrix44* dst, Vector3* axis, float degrees);

// Scales, then turns about x, y and z by the angles in degrees, then moves to at: what a
// script builds with matrix_build.
void Matrix_Build(Matrix44* dst, const Vector3& at, const Vector3& degrees, const Vector3& scale);
// Left-handed, +z into the screen; a zero-length direction stays zero rather than NaN.
void Matrix_LookAt(Matrix44* dst, const Vector3& eye, const Vector3& at, const Vector3& up);
// The projections map view z from near to far onto 0..1. A zero size, field of view or
// aspect, or near = far, gives the identity. A negative height flips y.
void Matrix_PerspectiveFov(Matrix44* dst, float fovRadians, float aspect, float zn, float zf);
void Matrix_Perspective(Matrix44* dst, float w, float h, float zn, float zf);
void Matrix_Ortho(Matrix44* dst, float w, float h, float zn, float zf);
// Replaces the matrix by its inverse; a determinant of exactly 0 keeps it and gives false.
bool Matrix_Inverse(Matrix44* matrix);

// A slot outside 0..4 reads as the identity and is not stored.
void GetMatrix(int slot, Matrix44* out);
// Nothing while the device does not exist; else the batch is drawn first, the slot stored,
// the products recomputed and the stamp moved.
void SetMatrix(int slot, const Matrix44& matrix);
// Each non-null one in the order world, view, projection, as SetMatrix stores it.
void SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection);
// The five slots in order, as vl_Matrices takes them.
const float* Matrix_Slots();
uint32_t Matrix_GetStamp();
// Back to five zero matrices (a new device).
void Matrix_Reset();
