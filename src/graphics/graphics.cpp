// The graphics front end over the OpenGL device (gl_backend.h): start-up and shutdown of the
// device, frames, the viewport and the 2D or 3D view of a rectangle, 3D mode, the draw depth,
// and the visible and cull rectangles. GL is only called while the device exists.
#include "graphics/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/debug_overlay.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/gl_backend.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_buffer.h"
#include "graphics/window_map.h"
#include "platform/clock.h"
#include "platform/debug_timing.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "texture/texture.h"
#include "value/game_header.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kEyeDistance2D = 16000.0f;  // the 2D eye's distance from z = 0
constexpr float kNearPlane = 1.0f;
constexpr float kFarPlane = 32000.0f;
constexpr float kMaxDrawDepth = 16000.0f;
// A clear of colour, depth and stencil, with a bit the device ignores.
constexpr int kInitialClearFlags = 7;

struct FrontEnd {
  int windowWidth = 0, windowHeight = 0;  // clamped to the display
  int viewportRecord[4] = {};
  float viewRect[5] = {};    // x, y, w, h, angle
  int visibleRect[4] = {};   // left, top, right, bottom
  int cullRect[4] = {};      // visibleRect in the world matrix's object space
  bool cullRectStale = true;
  bool mode3D = false;
  bool ortho2D = false;      // the projection is the plain 2D orthographic one
  float drawDepth = 0.0f;    // the z of 2D vertices
  int presentedFrames = 0;
  int32_t whiteSlot = -1;  // the 1 x 1 white texture-table entry
};

FrontEnd s_FE;

int ClampToDisplay(int size, int displaySize) {
  // An unknown display size (no display yet) clamps nothing.
  return displaySize > 0 ? std::min(size, displaySize) : size;
}

// The perspective view of a rectangle in which, at z = 0, the rectangle exactly fills the
// viewport.
void PerspectiveView(Matrix44* view, Matrix44* projection, float x, float y, float w, float h, float angle) {
  const float cx = x + w / 2, cy = y + h / 2, a = -angle * kDegToRad;
  Matrix_LookAt(view, {cx, cy, -w}, {cx, cy, 0.0f}, {sinf(a), cosf(a), 0.0f});
  Matrix_Perspective(projection, 1.0f, (h / w) * (float)g_GLDevice.yFlip, kNearPlane, kFarPlane);
}

// The 2D view of a rectangle centred on (cx, cy), turned by angle degrees.
void View2D(Matrix44* view, float cx, float cy, float angle) {
  const float a = -angle * kDegToRad;
  Matrix_LookAt(view, {cx, cy, -kEyeDistance2D}, {cx, cy, 0.0f}, {sinf(a), cosf(a), 0.0f});
}

}  // namespace

bool g_NoCull = false;

bool GR_D3D_Init(int width, int height, uint32_t flags) {
  const WindowServices& window = Window_Services();
  if (!window.hasContext()) return false;
  s_FE.windowWidth = ClampToDisplay(width, window.displayWidth());
  s_FE.windowHeight = ClampToDisplay(height, window.displayHeight());
  g_AppSurfaceWidth = width;
  g_AppSurfaceHeight = height;
  const int depth = GL_GetColourDepth();
  if (depth != 16 && depth != 32) {
    ShowMessage(
        "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in your display "
        "properties and run again.");
    return false;
  }
  // A new context: nothing of an earlier one is known to be bound.
  GL_LoadFunctions(window.glProcAddress);
  GL_ResetStages();
  FBStack_Reset();
  Program_ResetInUse();
  Matrix_Reset();
  s_FE.presentedFrames = 0;
  const bool result = GL_CreateDevice(s_FE.windowWidth, s_FE.windowHeight, flags);
  SetMatrix(MATRIX_WORLD, kIdentityMatrix);
  TextureTable_Clear();
  g_RenderStateManager.SetDefaults();
  GR_ReapplyStates();
  GL_Clear(0, 0, kInitialClearFlags, 1.0f);
  GR_SetViewport(0, 0, g_ClientWidth, g_ClientHeight);
  GR_SetViewMatrices(0, 0, (float)g_ClientWidth, (float)g_ClientHeight, 0);
  GL_InitTargetSize();
  if (s_FE.whiteSlot == -1) {
    const uint32_t white = 0xFFFFFFFFu;
    const int32_t id = TextureTable_CreateFromPixels(1, 1, &white, sizeof white);
    if (TextureTable_IsValid(id)) s_FE.whiteSlot = id;
  }
  return result;
}

void GR_ReapplyStates() {
  if (!g_GLDevice.deviceExists) return;
  RenderStateManager& m = g_RenderStateManager;
  Batch_SetStage(0);
  m.SetRenderState(RS_BLEND_ENABLE, 1);
  GR_SetZTest(GR_GetZTestWish());
  const GRFogSettings fog = GR_GetFogSettings();
  GR_SetFog(fog.enabled, fog.colour, (int)fog.start, (int)fog.end);
  BindTexture(0, nullptr);
  GR_SetTextureFilter(g_GLDevice.interpolateFlag);
  FlushBatch();
  GR_SetTextureRepeat(GR_GetTextureRepeat());
  m.ForceApplyAll();
}

void GR_ResetHook() {}

bool GR_ResetDisplay() {
  Surface_FreeAll();  // scripts' surfaces do not outlive a display reset
  if (!GL_ResetDevice()) return false;
  GL_Clear(0, 0, kInitialClearFlags, 1.0f);
  if (g_GameHeader.newFormat) {
    g_RenderStateManager.ForceApplyAll();
  } else {
    GR_ReapplyStates();
  }
  return true;
}

// Without a device the frame is still timed and counted: the frame counter and fps_real
// advance once per frame whether or not anything can be drawn.
bool GR_BeginFrame() {
  if (!g_GLDevice.deviceExists) {
    DebugTiming_StartFrame();
    return false;
  }
  GL_BeginFrame();
  return true;
}

bool GR_EndFrame(bool present) {
  if (!g_GLDevice.deviceExists) {
    DebugOverlay_EndFrame();
    return false;
  }
  GL_EndFrame();
  if (present) {
    const int64_t start = GetTimeMicros();
    GL_Present();
    DebugOverlay_SetPresentTime(GetTimeMicros() - start);
    ++s_FE.presentedFrames;
  }
  return true;
}

int32_t GR_GetWhiteSlot() { return s_FE.whiteSlot; }

void GR_Shutdown() {
  VertexBuffer_ReleaseAllGL();
  DebugOverlay_FreeImage();
  TextureTable_Free(s_FE.whiteSlot);
  s_FE.whiteSlot = -1;
  GLDevice fresh;
  g_GLDevice = fresh;
  GL_ResetFunctions();
  Batch_Free();
  Window_FreeCaption();
}

int GR_GetPresentedFrames() { return s_FE.presentedFrames; }

void GR_SetViewport(int x, int y, int w, int h) {
  if (!g_GLDevice.deviceExists) return;
  FlushBatch();
  const int record[4] = {x, y, w, h};
  memcpy(s_FE.viewportRecord, record, sizeof record);
  GL_SetViewport(x, y, w, h);
}

void GR_SetCullRectFromView(float x, float y, float w, float h, float angle) {
  float left, top, right, bottom;
  if (fabsf(angle) < 0.001f) {
    left = x - 0.999f;
    top = y - 0.999f;
    right = x + w + 0.999f;
    bottom = y + h + 0.999f;
  } else {
    // The bounding box of the turned rectangle about the same centre.
    float s = fabsf(sinf(angle * kDegToRad)), c = fabsf(cosf(angle * kDegToRad));
    float turnedW = s * h + c * w, turnedH = c * h + s * w;
    left = x + (w - turnedW) / 2;
    right = x + (w + turnedW) / 2;
    top = y + (h - turnedH) / 2;
    bottom = y + (h + turnedH) / 2;
  }
  int* v = s_FE.visibleRect;
  v[0] = (int)left;
  v[1] = (int)top;
  v[2] = (int)right;
  v[3] = (int)bottom;
}

void GR_GetVisibleRect(int out[4]) { memcpy(out, s_FE.visibleRect, sizeof s_FE.visibleRect); }

void GR_SetViewRect(float x, float y, float w, float h, float angle) {
  const float rect[5] = {x, y, w, h, angle};
  memcpy(s_FE.viewRect, rect, sizeof rect);
}

void GR_GetViewRect(float out[5]) { memcpy(out, s_FE.viewRect, sizeof s_FE.viewRect); }

void GR_SetViewMatrices(float x, float y, float w, float h, float angle) {
  GR_SetViewRect(x, y, w, h, angle);
  GR_SetCullRectFromView(x, y, w, h, angle);
  float cx = x + w / 2, cy = y + h / 2;
  float yFlip = (float)g_GLDevice.yFlip;
  Matrix44 view, projection;
  if (s_FE.mode3D && GR_GetPerspectiveFlag()) {
    PerspectiveView(&view, &projection, x, y, w, h, angle);
  } else {
    // In 2D y grows downwards on the back buffer.
    View2D(&view, cx, cy, angle);
    Matrix_Ortho(&projection, w, s_FE.mode3D ? yFlip * h : -(yFlip * h), kNearPlane, kFarPlane);
  }
  SetMatrix(MATRIX_VIEW, view);
  SetMatrix(MATRIX_PROJECTION, projection);
}

void GR_SetOrthoView(float x, float y, float w, float h, float angle) {
  Matrix44 view, projection;
  View2D(&view, x + w / 2, y + h / 2, angle);
  SetMatrix(MATRIX_VIEW, view);
  GR_InvalidateCullRect();
  Matrix_Ortho(&projection, w, -((float)g_GLDevice.yFlip * h), kNearPlane, kFarPlane);
  SetMatrix(MATRIX_PROJECTION, projection);
  GR_InvalidateCullRect();
  s_FE.ortho2D = true;
}

void GR_SetPerspectiveRegion(float x, float y, float w, float h, float angle) {
  Matrix44 view, projection;
  PerspectiveView(&view, &projection, x, y, w, h, angle);
  SetMatrix(MATRIX_VIEW, view);
  SetMatrix(MATRIX_PROJECTION, projection);
  s_FE.ortho2D = false;
}

bool GR_GetOrtho2D() { return s_FE.ortho2D; }
void GR_SetOrtho2D(bool on) { s_FE.ortho2D = on; }

void GR_InvalidateCullRect() { s_FE.cullRectStale = true; }
bool GR_IsCullRectStale() { return s_FE.cullRectStale; }

void GR_UpdateCullRect() {
  if (!s_FE.cullRectStale) return;
  Matrix44 m;
  GetMatrix(MATRIX_WORLD, &m);
  Matrix_Inverse(&m);  // a world matrix without an inverse maps through itself
  const int* v = s_FE.visibleRect;
  const int corners[4][2] = {{v[0], v[1]}, {v[2], v[1]}, {v[2], v[3]}, {v[0], v[3]}};
  int* c = s_FE.cullRect;
  for (int k = 0; k < 4; ++k) {
    const float x = (float)corners[k][0], y = (float)corners[k][1];
    const int mx = (int)(m.m[0] * x + m.m[4] * y + m.m[12]);
    const int my = (int)(m.m[1] * x + m.m[5] * y + m.m[13]);
    c[0] = k == 0 ? mx : std::min(c[0], mx);
    c[1] = k == 0 ? my : std::min(c[1], my);
    c[2] = k == 0 ? mx : std::max(c[2], mx);
    c[3] = k == 0 ? my : std::max(c[3], my);
  }
  s_FE.cullRectStale = false;
}

void GR_GetCullRect(int out[4]) { memcpy(out, s_FE.cullRect, sizeof s_FE.cullRect); }

void GR_UpdateWindowSize(int w, int h) {
  w = ClampToDisplay(w, Window_Services().displayWidth());
  h = ClampToDisplay(h, Window_Services().displayHeight());
  if (w == s_FE.windowWidth && h == s_FE.windowHeight) return;
  s_FE.windowWidth = w;
  s_FE.windowHeight = h;
  // The window follows at the next frame's display reset, which also resizes the game's record.
  Window_Services().setSize(w, h);
  GR_SetViewport(0, 0, w, h);
  GR_SetViewMatrices(0, 0, (float)w, (float)h, 0);
}

bool GR_SetDrawDepth(float z) {
  if (s_FE.mode3D || g_GameHeader.newFormat) {
    s_FE.drawDepth = std::clamp(z, -kMaxDrawDepth, kMaxDrawDepth);
    return true;
  }
  s_FE.drawDepth = 0.0f;
  return false;
}

float GR_GetDrawDepth() { return s_FE.drawDepth; }

bool GR_Set3DMode(bool on) {
  if (on == s_FE.mode3D) return true;
  FlushBatch();
  s_FE.mode3D = on;
  GR_SetPerspectiveFlag(on);
  GR_SetZTest(on);
  return true;
}

bool GR_Get3DMode() { return s_FE.mode3D; }
void GR_Set3DModeFlag(bool on) { s_FE.mode3D = on; }

uint32_t GR_GetPixel(int x, int y) {
  uint8_t* pixel = ReadScreenPixels(x, y, 1, 1);
  if (!pixel) return 0;
  uint32_t value;
  memcpy(&value, pixel, sizeof value);
  MemoryManager::Free(pixel);
  return value;
}

int32_t g_ApplicationSurface = kApplicationSurfaceNone;
bool g_AppSurfaceEnabled = true;
bool g_AppSurfaceInUse = true;
int32_t g_AppSurfaceWidth = 640, g_AppSurfaceHeight = 480;
int32_t g_AppSurfaceSavedWidth = -1, g_AppSurfaceSavedHeight = -1;
bool g_AppSurfaceDraw = true;
uint32_t g_DrawColour = 0xFF000000u;  // black, opaque
uint32_t g_DefaultDrawColour = 0;
int32_t g_AntiAliasLevel = 0;
float g_FpsReal = 0.0f;

void AppSurface_SetEnabled(bool on) {
  if (g_AppSurfaceEnabled) g_AppSurfaceSavedWidth = g_AppSurfaceWidth, g_AppSurfaceSavedHeight = g_AppSurfaceHeight;
  g_AppSurfaceEnabled = on;
}

void GR_SetWindowSize(int width, int height) {
  s_FE.windowWidth = width;
  s_FE.windowHeight = height;
}

int GR_GetWindowWidth() { return s_FE.windowWidth; }
int GR_GetWindowHeight() { return s_FE.windowHeight; }
