// The OpenGL device's state. The device exists from GR_Init, which found a current context
// and filled the GL table, to GR_Shutdown; drawing entry points do nothing without it.
#pragma once

struct GLDevice {
  bool deviceExists = false;
  // 1 while drawing to the back buffer, -1 while a render target is bound: targets are drawn
  // with a flipped projection, so the viewport's y and the cull front face flip with it.
  int yFlip = 1;
  // The size of the current render target: the window's for the back buffer.
  int targetWidth = 0, targetHeight = 0;
  bool anisotropySupported = false;
  int maxAnisotropy = 1;
};

extern GLDevice g_GLDevice;

// The fog the device offers: 1 table fog, 2 vertex fog, 0 none. OpenGL draws fog in the
// built-in programs, which is the table kind.
int GL_SupportsFog();
