/*
 * Keeps one matrix for the whole program and maps window points through it, taking z as 0 and w as
 * 1.
 */
#include "services/gui_map.h"

#include <cstring>

namespace {
float s_Transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

void GUI_SetTransform(const float matrix[16]) { memcpy(s_Transform, matrix, sizeof s_Transform); }
const float* GUI_GetTransform() { return s_Transform; }

void MapWindowToGUI(float x, float y, float* outX, float* outY) {
  const float* m = s_Transform;
  *outX = m[0] * x + m[4] * y + m[12];
  *outY = m[1] * x + m[5] * y + m[13];
}
