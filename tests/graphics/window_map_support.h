// Puts back what the mapping tests change: the slots, the device's keep-aspect flag, the back
// buffer and application-surface sizes, and the current room.
#pragma once

#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "graphics/window_map.h"
#include "runner/room.h"

inline void ResetWindowMapState() {
  Window_ClearAllViewSlots();
  GLDevice fresh;
  g_GLDevice = fresh;
  GR_SetWindowSize(0, 0);
  g_AppSurfaceWidth = 640;
  g_AppSurfaceHeight = 480;
  g_RunRoom = nullptr;
}
