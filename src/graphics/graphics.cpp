#include "graphics/graphics.h"

void GR_RegisterBuiltinTextures() {}
void GR_InitCirclePrecision() {}
void Window_InitViews() {}
void Camera_RegisterBuiltins() {}
bool GR_BeginFrame() { return false; }
bool GR_EndFrame(bool) { return false; }
void GR_Shutdown() {}
