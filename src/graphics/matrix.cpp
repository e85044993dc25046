#include "graphics/matrix.h"

#include "graphics/gl/gl_device.h"
#include "graphics/vertex_batch.h"

namespace {

struct TransformState {
  Matrix44 slots[MATRICES_MAX] = {};
  uint32_t stamp = 0;
};

TransformState s_Transform;

}  // namespace

void Matrix_Multiply(Matrix44* dst, const Matrix44& a, const Matrix44& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * r + k] * b.m[4 * k + c];
      dst->m[4 * r + c] = sum;
    }
}

void GetMatrix(int slot, Matrix44* out) {
  *out = slot >= 0 && slot < MATRICES_MAX ? s_Transform.slots[slot] : kIdentityMatrix;
}

void SetMatrix(int slot, const Matrix44& matrix) {
  if (!g_GLDevice.deviceExists || slot < 0 || slot >= MATRICES_MAX) return;
  FlushBatch();
  Matrix44* s = s_Transform.slots;
  s[slot] = matrix;
  if (slot != MATRIX_PROJECTION) Matrix_Multiply(&s[MATRIX_WORLD_VIEW], s[MATRIX_WORLD], s[MATRIX_VIEW]);
  Matrix_Multiply(&s[MATRIX_WORLD_VIEW_PROJECTION], s[MATRIX_WORLD_VIEW], s[MATRIX_PROJECTION]);
  ++s_Transform.stamp;
}

const float* Matrix_Slots() { return s_Transform.slots[0].m; }

uint32_t Matrix_GetStamp() { return s_Transform.stamp; }

void Matrix_Reset() {
  uint32_t stamp = s_Transform.stamp;
  TransformState fresh;
  s_Transform = fresh;
  // Programs remember the stamp of their last upload: it must never come back.
  s_Transform.stamp = stamp + 1;
}
