// The OpenGL device's state. The device exists from GL_CreateDevice, which runs on a current
// context with the GL table filled, to GR_Shutdown; drawing entry points do nothing without
// it. The operations over it are in graphics/gl_backend.h.
#pragma once

#include <cstdint>

struct GLDevice {
  bool deviceExists = false;
  bool frameOpen = false;  // between GL_BeginFrame and GL_EndFrame
  // The last GL_SetViewport, in target coordinates with y down.
  int viewport[4] = {};
  // 1 while drawing to the back buffer, -1 while a render target is bound: targets are drawn
  // with a flipped projection, so the viewport's y and the cull front face flip with it.
  int yFlip = 1;
  // The size of the current render target: the window's for the back buffer.
  int targetWidth = 0, targetHeight = 0;
  int maxTextureSize = 0;  // probed; 0 before the probe
  bool anisotropySupported = false;
  int maxAnisotropy = 1;
  // Bits 3 and 4 of the initialisation flags.
  bool interpolateFlag = false;
  bool keepAspectFlag = false;
  bool quadClear = false;  // clears are drawn as a quad ("-intel")
};

extern GLDevice g_GLDevice;

// The fog the device offers: 1 table fog, 2 vertex fog, 0 none. OpenGL draws fog in the
// built-in programs, which is the table kind.
int GL_SupportsFog();
