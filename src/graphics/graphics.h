// Renderer entry points the start-up sequence and the main loop call. The renderer step
// fills them; until then there is no device and every frame call answers false.
#pragma once

void GR_RegisterBuiltinTextures();
void GR_InitCirclePrecision();
void Window_InitViews();
void Camera_RegisterBuiltins();
bool GR_BeginFrame();
bool GR_EndFrame(bool present);
void GR_Shutdown();
