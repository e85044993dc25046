// The graphics front end: what the start-up sequence, the main loop, the splash and the
// window layer call to start and stop the device, open and close frames, set the viewport and
// the view of a rectangle, switch 3D mode and the draw depth, and keep the visible and cull
// rectangles. Vertices go through the batch of vertex_batch.h; the device is gl_backend.h.
// Before GR_D3D_Init has found a current GL context every frame call answers false and
// draws nothing. Main thread only.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_texture.h"

// Read by built-in variables: the application surface's id (kApplicationSurfaceNone until the
// room drawing makes it), the anti-aliasing level (nothing sets it here), and the real frame
// rate the debug overlay measures at the end of every frame.
constexpr int32_t kApplicationSurfaceNone = (int32_t)0xFEEEDEAD;  // the freed-memory pattern: no surface yet
extern int32_t g_ApplicationSurface;
// The application surface as room drawing keeps it: enabled by application_surface_enable,
// in use as latched at the start of the frame's drawing, and the size it is made at (first
// the size the game asked for, set when the device starts).
extern bool g_AppSurfaceEnabled;
extern bool g_AppSurfaceInUse;
extern int32_t g_AppSurfaceWidth, g_AppSurfaceHeight;
// The size remembered while the surface is switched off (-1 before), and whether room
// drawing copies the surface to the window at the end of each frame.
extern int32_t g_AppSurfaceSavedWidth, g_AppSurfaceSavedHeight;
extern bool g_AppSurfaceDraw;
// Switches the application surface on or off from the next frame; switching it off
// remembers its size, which switching it on again restores.
void AppSurface_SetEnabled(bool on);
extern int32_t g_AntiAliasLevel;
extern float g_FpsReal;
// The current and the default draw colour (0xAABBGGRR; draw_colour.h keeps the current one's
// top byte with the draw alpha); the options chunk sets the default, and the current one
// through GR_SetDrawColour, under the draw alpha.
extern uint32_t g_DrawColour;
extern uint32_t g_DefaultDrawColour;
// The cull rectangle is the visible rectangle mapped back through the world matrix (what
// sprite culling tests in object space). Every world or view change marks it stale;
// GR_UpdateCullRect recomputes a stale one.
void GR_InvalidateCullRect();
// While set, sprite drawing skips its view culling.
extern bool g_NoCull;
bool GR_IsCullRectStale();
void GR_UpdateCullRect();
void GR_GetCullRect(int out[4]);

// The circle precision at 24 and its tables (primitives.cpp).
void GR_InitCirclePrecision();

// Takes the current GL context as the device at the window size (clamped to the display),
// sets the default render states, clears, and views the whole client area. False when there
// is no context or the device cannot be made; flags are the header's flags word.
bool GR_D3D_Init(int width, int height, uint32_t flags);
// Sends every render and sampler state to GL again, after the device's own defaults.
void GR_ReapplyStates();
void GR_ResetHook();
// Applies a pending window size to the device, clears and sends the states again; false
// when the device cannot be reset.
bool GR_ResetDisplay();
// The texture-table id of the 1 x 1 white texture that untextured drawing uses; -1 without
// a device.
int32_t GR_GetWhiteSlot();
// A frame; false without a device, where the frame is still timed and counted by the debug
// overlay. Presenting measures the present time for the overlay's statistics.
bool GR_BeginFrame();
bool GR_EndFrame(bool present);
void GR_Shutdown();
int GR_GetPresentedFrames();  // frames presented since the device started

void GR_SetViewport(int x, int y, int w, int h);
// The view of the rectangle, turned by angle degrees about its centre: 2D with y down, or in
// 3D mode a perspective one when the perspective flag is on. Sets the visible rectangle too.
void GR_SetViewMatrices(float x, float y, float w, float h, float angle);
// The view rectangle (x, y, w, h, angle) last set: by GR_SetViewMatrices or a camera.
void GR_SetViewRect(float x, float y, float w, float h, float angle);
void GR_GetViewRect(float out[5]);
// The plain 2D view of a rectangle (of a render target, or of a copy), flipped with the
// device; sets the ortho2D flag.
void GR_SetOrthoView(float x, float y, float w, float h, float angle);
// The perspective view of the rectangle that GR_SetViewMatrices gives in 3D mode, whatever
// the mode; the projection is then not the 2D one. Sets no visible rectangle.
void GR_SetPerspectiveRegion(float x, float y, float w, float h, float angle);
// Whether the projection is the plain 2D one; the surface stack saves and restores it.
bool GR_GetOrtho2D();
void GR_SetOrtho2D(bool on);
// The visible world rectangle (left, top, right, bottom) of such a view, truncated to ints.
void GR_SetCullRectFromView(float x, float y, float w, float h, float angle);
void GR_GetVisibleRect(int out[4]);
// A new window size, clamped to the display: the viewport and a 2D view of the whole window
// follow. The current size changes nothing.
void GR_UpdateWindowSize(int w, int h);
// The z of 2D vertices, clamped to -16000..16000; false, and 0, unless in 3D mode or with
// new-format game data.
bool GR_SetDrawDepth(float z);
float GR_GetDrawDepth();
// 3D mode: the depth test follows the z-test wish and views use a perspective projection.
bool GR_Set3DMode(bool on);
bool GR_Get3DMode();
// The 3D-mode flag alone, without the flush and the depth-test state that GR_Set3DMode
// changes: room drawing clears it around the events that must not draw in 3D.
void GR_Set3DModeFlag(bool on);
// The window pixel at (x, y) (red in the low byte); 0 when it cannot be read.
uint32_t GR_GetPixel(int x, int y);

// The size the device was made for: the back buffer.
void GR_SetWindowSize(int width, int height);
int GR_GetWindowWidth();
int GR_GetWindowHeight();
