// The OpenGL device: its set-up on the window's current context and the capability probe,
// frames, the viewport and scissor, clears, and reads of the window's pixels. The window, the
// GLX context, the screen buffer and the buffer swap belong to the window layer. State is
// g_GLDevice (gl/gl_device.h):
// - nothing draws, clears or reads while the device does not exist;
// - the scissor box always equals the viewport; on the back buffer both are flipped to GL's
//   bottom-up rows, on a render target (drawn with a flipped projection) they are not;
// - frames do not nest: a begin inside a frame and an end outside one do nothing.
// Main thread only.
#pragma once

#include <cstdint>

// GL_Clear's flags; other bits are ignored.
enum DeviceClearFlags : int {
  CLEAR_COLOUR = 1,
  CLEAR_DEPTH_STENCIL = 2,
};

// The initialisation flags the device reads.
constexpr uint32_t kDeviceFlagInterpolate = 0x8;
constexpr uint32_t kDeviceFlagKeepAspect = 0x10;

// Sets up GL's fixed state on the current context, probes it, makes the window's screen
// buffer of that size and the built-in programs. The GL table must be filled.
bool GL_CreateDevice(int width, int height, uint32_t flags);
// Logs the driver's version, vendor, GLSL version and extensions; reads the largest texture
// size and whether anisotropic filtering works. A null extension string reads as none.
void GL_ProbeCapabilities();
// Frees the screen buffer, the programs and the white texture.
void GL_Shutdown();
// Applies a pending window size and makes the screen buffer again.
bool GL_ResetDevice();
// A frame starts the timing bars; its end hands over to the debug overlay, then draws what
// is pending.
void GL_BeginFrame();
void GL_EndFrame();
bool GL_Present();  // the swap itself is the main loop's
void GL_SetViewport(int x, int y, int w, int h);
// colour is a<<24 | b<<16 | g<<8 | r. Clears the viewport, or the whole target with the
// scissor off when the viewport covers it (its sides may be swapped). depth is used only by
// the quad clear, stencil only by the normal one.
void GL_Clear(uint32_t colour, uint32_t stencil, int flags, float depth);
// Sets up the debug overlay; the back buffer's size becomes the window's client size.
void GL_InitTargetSize();
// The back buffer's size: the window's client area as it is now (a resize may come at any
// time). The only source of that size for the viewport flip, reads and the framebuffer stack.
int GL_GetBackBufferWidth();
int GL_GetBackBufferHeight();
// The display-mode answers: the colour depth is always 32.
int GL_GetColourDepth();

struct CGLTexture;

// Draws the w x h rectangle of the source at (sx, sy) into the render target at (x, y), white
// and opaque under the render states in force; the matrices, the viewport and the bound
// framebuffer are put back. Nothing without a target framebuffer or a sized source.
void CopyTextureToTarget(CGLTexture* target, int x, int y, CGLTexture* source, int sx, int sy, int w, int h);

// A new RGBA copy (memory manager; the caller frees it) of the w x h window pixels at (x, y),
// y down, top row first; read from whatever framebuffer is bound (a render target as it is
// drawn, top row first). Null for an empty rectangle or without a device.
uint8_t* ReadScreenPixels(int x, int y, int w, int h);
