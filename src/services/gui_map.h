// The window-to-GUI transform: a 4 x 4 matrix in the row-vector convention (translation in
// the last row), the identity until the GUI size or GUI maximisation sets it.
#pragma once

void GUI_SetTransform(const float matrix[16]);
const float* GUI_GetTransform();
// out x = m0 x + m4 y + m12, out y = m1 x + m5 y + m13.
void MapWindowToGUI(float x, float y, float* outX, float* outY);
