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

// dst := a x b (a applied first); dst must not be a or b.
void Matrix_Multiply(Matrix44* dst, const Matrix44& a, const Matrix44& b);

// A slot outside 0..4 reads as the identity and is not stored.
void GetMatrix(int slot, Matrix44* out);
// Nothing while the device does not exist; else the batch is drawn first, the slot stored,
// the products recomputed and the stamp moved.
void SetMatrix(int slot, const Matrix44& matrix);
// The five slots in order, as vl_Matrices takes them.
const float* Matrix_Slots();
uint32_t Matrix_GetStamp();
// Back to five zero matrices (a new device).
void Matrix_Reset();
