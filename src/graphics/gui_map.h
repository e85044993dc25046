// The GUI space: its settings (written by the GUI-size built-ins), the transform of the GUI
// pass and its inverse, the window-to-GUI map. The inverse is a 4 x 4 matrix in the
// row-vector convention (translation in the last row), the identity until the first GUI pass
// or a GUI setting computes it. Main thread only.
#pragma once

#include <cstdint>

struct Matrix44;

// An offset of maximise mode at this value is unset and counts as 0.
constexpr float kGUIOffsetUnset = 2147483648.0f;

struct GUISettings {
  int32_t width = -1, height = -1;  // -1: as large as the application surface (or the window)
  bool maximise = false;            // GUI units map 1:1 (times the scales) around the window's centre
  float xscale = 1.0f, yscale = 1.0f;
  float xoffset = kGUIOffsetUnset, yoffset = kGUIOffsetUnset;
};
extern GUISettings g_GUISettings;

// The GUI pass's view matrix (GUI units to window pixels about the window's centre) and its
// inverse (window pixels, origin top left, to GUI units), with the scales and offsets. A GUI
// size of 0 maps at scale 1: nothing divides by zero.
struct GUITransform {
  float scaleX = 1.0f, scaleY = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
};
GUITransform GUI_ComputeTransform(Matrix44* view, Matrix44* inverse);
// The view matrix becomes the GUI transform, the view rectangle the GUI area, and the
// window-to-GUI map its inverse.
void GUI_UpdateBounds();
// The whole GUI set-up: the viewport over the window, the GUI projection, then
// GUI_UpdateBounds. Also what resetting the last surface target during the GUI pass restores.
void GUI_BeginPass();

void GUI_SetTransform(const float matrix[16]);
// out x = m0 x + m4 y + m12, out y = m1 x + m5 y + m13.
void MapWindowToGUI(float x, float y, float* outX, float* outY);
