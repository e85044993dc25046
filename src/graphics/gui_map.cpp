// The GUI transform and the window-to-GUI map.
#include "graphics/gui_map.h"

#include <cmath>
#include <cstring>

#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/window_map.h"

GUISettings g_GUISettings;

namespace {

float s_Transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The GUI sits this far along z, inside the pass's near and far planes.
constexpr float kGUIDepth = 16000.0f;
constexpr float kGUINear = 1.0f;
constexpr float kGUIFar = 32000.0f;

// The exact comparison is sound because 2147483648 is a power of two, which a float holds exactly.
float Offset(float value) { return value == kGUIOffsetUnset ? 0.0f : value; }
// A zero scale has no inverse; 0 sends every window point to one GUI point instead of to infinity.
float Reciprocal(float value) { return value != 0.0f ? 1.0f / value : 0.0f; }

}  // namespace

GUITransform GUI_ComputeTransform(Matrix44* view, Matrix44* inverse) {
  const float W = (float)GR_GetWindowWidth(), H = (float)GR_GetWindowHeight();
  const bool hasSurface = g_ApplicationSurface != kApplicationSurfaceNone;
  float gw = (float)g_GUISettings.width, gh = (float)g_GUISettings.height;
  // Only a negative size means automatic; a size of 0 stays 0 and takes the scale of 1 below.
  if (gw < 0) gw = hasSurface ? (float)g_AppSurfaceWidth : W;
  if (gh < 0) gh = hasSurface ? (float)g_AppSurfaceHeight : H;
  int32_t left, top, right, bottom;
  Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  GUITransform t;
  if (g_GUISettings.maximise) {
    // Subtracting half the window puts GUI 0 at the window's left edge when the offset is unset.
    // The floor keeps the shift whole: a width of 1025 gives -512.
    t.offsetX = Offset(g_GUISettings.xoffset) - floorf(W * 0.5f);
    t.offsetY = Offset(g_GUISettings.yoffset) - floorf(H * 0.5f);
    t.scaleX = g_GUISettings.xscale;
    t.scaleY = g_GUISettings.yscale;
  } else {
    // Only the rectangle's size counts, so the GUI area is centred in the window. A GUI width of
    // 320 over 1280 pixels gives scale 4 and offset -640.
    const float rw = (float)(right - left), rh = (float)(bottom - top);
    t.scaleX = gw > 0 ? rw / gw : 1.0f;
    t.scaleY = gh > 0 ? rh / gh : 1.0f;
    t.offsetX = rw * -0.5f;
    t.offsetY = rh * -0.5f;
  }
  *view = kIdentityMatrix;
  view->m[0] = t.scaleX;
  view->m[5] = t.scaleY;
  view->m[12] = t.offsetX;
  view->m[13] = t.offsetY;
  view->m[14] = kGUIDepth;
  *inverse = kIdentityMatrix;
  inverse->m[0] = Reciprocal(t.scaleX);
  inverse->m[5] = Reciprocal(t.scaleY);
  // Solves window x = W / 2 + offsetX + scaleX * GUI x for GUI x. With W = 1280, scale 4 and
  // offset -640 this is 0, so window x 640 maps to 160.
  inverse->m[12] = -(W * 0.5f + t.offsetX) * Reciprocal(t.scaleX);
  inverse->m[13] = -(H * 0.5f + t.offsetY) * Reciprocal(t.scaleY);
  inverse->m[14] = -1.0f;
  return t;
}

void GUI_UpdateBounds() {
  Matrix44 view, inverse;
  const GUITransform t = GUI_ComputeTransform(&view, &inverse);
  // Stored even without a device, when SetMatrix ignores the view.
  GUI_SetTransform(inverse.m);
  SetMatrix(MATRIX_VIEW, view);
  const float W = (float)GR_GetWindowWidth(), H = (float)GR_GetWindowHeight();
  const float sx = t.scaleX != 0.0f ? t.scaleX : 1.0f, sy = t.scaleY != 0.0f ? t.scaleY : 1.0f;
  // Rounds outwards so that partly visible units stay inside: W = 1366, scale 4 and offset -683
  // give left 0 and right 342, from 341.5.
  const float left = (float)(int32_t)floorf((-W / 2 - t.offsetX) / sx);
  const float top = (float)(int32_t)floorf((-H / 2 - t.offsetY) / sy);
  const float right = (float)(int32_t)ceilf((W / 2 - t.offsetX) / sx);
  const float bottom = (float)(int32_t)ceilf((H / 2 - t.offsetY) / sy);
  GR_SetViewRect(left, top, right - left, bottom - top, 0.0f);
  GR_SetCullRectFromView(left, top, right - left, bottom - top, 0.0f);
  GR_InvalidateCullRect();
}

void GUI_BeginPass() {
  const int W = GR_GetWindowWidth(), H = GR_GetWindowHeight();
  GR_SetViewport(0, 0, W, H);
  Matrix44 projection;
  // The sign of the height carries the y direction, which follows the device's flip.
  Matrix_Ortho(&projection, (float)W, -((float)H * (float)g_GLDevice.yFlip), kGUINear, kGUIFar);
  SetMatrix(MATRIX_PROJECTION, projection);
  GUI_UpdateBounds();
}

void GUI_SetTransform(const float matrix[16]) { memcpy(s_Transform, matrix, sizeof s_Transform); }

void MapWindowToGUI(float x, float y, float* outX, float* outY) {
  const float* m = s_Transform;
  *outX = m[0] * x + m[4] * y + m[12];
  *outY = m[1] * x + m[5] * y + m[13];
}
