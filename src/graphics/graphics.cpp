// The renderer's device and frame. The vertex batch (vertex_batch.h) is drawn at the end of
// every frame. GL is only called while the device exists, that is after GR_Init found a
// current context and filled the GL table.
#include "graphics/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "input/input_state.h"
#include "linux/window.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/game_header.h"
#include "texture/texture.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

int s_PresentedFrames = 0;
char* s_Caption = nullptr;
int s_RequestedWidth = 0, s_RequestedHeight = 0;
int s_WindowWidth = 0, s_WindowHeight = 0;
bool s_Mode3D = false;
int s_ViewportRecord[4] = {};
float s_ViewRect[5] = {};  // x, y, w, h, angle
int s_VisibleRect[4] = {};  // left, top, right, bottom
float s_DrawDepth = 0.0f;  // the z of 2D vertices
int32_t s_WhiteSlot = -1;

}  // namespace

void GR_RegisterBuiltinTextures() {}
void GR_InitCirclePrecision() {}
void Window_InitViews() {}

bool GR_Init() {
  if (!Window_HasContext()) return false;
  GL_LoadFunctions(Window_GetGLProcAddress);
  GL_ResetStages();
  FBStack_Reset();
  Program_ResetInUse();
  if (g_DeviceWidth <= 0 || g_DeviceHeight <= 0) {
    g_DeviceWidth = s_WindowWidth;
    g_DeviceHeight = s_WindowHeight;
  }
  g_GLDevice.deviceExists = true;
  RecreateWhiteTexture();
  Matrix_Reset();
  SetMatrix(MATRIX_WORLD, kIdentityMatrix);
  TextureTable_Clear();
  Programs_Relink();
  CreateBuiltinPrograms();
  if (s_WhiteSlot == -1) {
    const uint32_t white = 0xFFFFFFFFu;
    const int32_t id = TextureTable_CreateFromPixels(1, 1, &white, sizeof white);
    if (TextureTable_IsValid(id)) s_WhiteSlot = id;
  }
  s_PresentedFrames = 0;
  return true;
}

bool GR_BeginFrame() {
  if (!g_GLDevice.deviceExists) return false;
  Batch_ResetDrawCalls();
  return true;
}

bool GR_EndFrame(bool present) {
  if (!g_GLDevice.deviceExists) return false;
  FlushBatch();
  ResetBatch();
  if (present) {
    ++s_PresentedFrames;
    Window_NotePresent();
  }
  return true;
}

int32_t GR_GetWhiteSlot() { return s_WhiteSlot; }

void GR_Shutdown() {
  TextureTable_Free(s_WhiteSlot);
  s_WhiteSlot = -1;
  FreeWhiteTexture();
  g_GLDevice.deviceExists = false;
  Programs_DeleteGL();
  ResetBuiltinProgramIds();
  Programs_FreeAll();
  GL_ResetFunctions();
  Batch_Free();
  MemoryManager::Free(s_Caption);
  s_Caption = nullptr;
}

int GR_GetPresentedFrames() { return s_PresentedFrames; }

void GR_Clear(uint32_t argb) {
  if (!g_GLDevice.deviceExists) return;
  FlushBatch();
  g_GL.ClearColor(((argb >> 16) & 0xff) / 255.0f, ((argb >> 8) & 0xff) / 255.0f, (argb & 0xff) / 255.0f,
                  ((argb >> 24) & 0xff) / 255.0f);
  g_GL.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GR_SetViewport(int x, int y, int w, int h) {
  if (!g_GLDevice.deviceExists) return;
  FlushBatch();
  const int record[4] = {x, y, w, h};
  memcpy(s_ViewportRecord, record, sizeof record);
  g_GL.Viewport(x, y, w, h);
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
  s_VisibleRect[0] = (int)left;
  s_VisibleRect[1] = (int)top;
  s_VisibleRect[2] = (int)right;
  s_VisibleRect[3] = (int)bottom;
}

void GR_GetVisibleRect(int out[4]) { memcpy(out, s_VisibleRect, sizeof s_VisibleRect); }

void GR_SetViewRect(float x, float y, float w, float h, float angle) {
  const float rect[5] = {x, y, w, h, angle};
  memcpy(s_ViewRect, rect, sizeof rect);
}

void GR_GetViewRect(float out[5]) { memcpy(out, s_ViewRect, sizeof s_ViewRect); }

void GR_SetViewMatrices(float x, float y, float w, float h, float angle) {
  GR_SetViewRect(x, y, w, h, angle);
  GR_SetCullRectFromView(x, y, w, h, angle);
  float cx = x + w / 2, cy = y + h / 2;
  float a = -angle * kDegToRad;
  Vector3 up = {sinf(a), cosf(a), 0.0f};
  float yFlip = (float)g_GLDevice.yFlip;
  Matrix44 view, projection;
  if (s_Mode3D && GR_GetPerspectiveFlag()) {
    // At z = 0 the rectangle exactly fills the viewport.
    Matrix_LookAt(&view, {cx, cy, -w}, {cx, cy, 0.0f}, up);
    Matrix_Perspective(&projection, 1.0f, (h / w) * yFlip, 1.0f, 32000.0f);
  } else {
    // In 2D y grows downwards on the back buffer.
    Matrix_LookAt(&view, {cx, cy, -16000.0f}, {cx, cy, 0.0f}, up);
    Matrix_Ortho(&projection, w, s_Mode3D ? yFlip * h : -(yFlip * h), 1.0f, 32000.0f);
  }
  SetMatrix(MATRIX_VIEW, view);
  SetMatrix(MATRIX_PROJECTION, projection);
}

void GR_UpdateWindowSize(int w, int h) {
  // An unknown display size (no display yet) clamps nothing.
  if (GetDisplayWidth() > 0) w = std::min(w, GetDisplayWidth());
  if (GetDisplayHeight() > 0) h = std::min(h, GetDisplayHeight());
  if (w == s_WindowWidth && h == s_WindowHeight) return;
  s_WindowWidth = w;
  s_WindowHeight = h;
  GR_SetViewport(0, 0, w, h);
  GR_SetViewMatrices(0, 0, (float)w, (float)h, 0);
}

bool GR_SetDrawDepth(float z) {
  if (s_Mode3D || g_GameHeader.newFormat) {
    s_DrawDepth = std::clamp(z, -16000.0f, 16000.0f);
    return true;
  }
  s_DrawDepth = 0.0f;
  return false;
}

float GR_GetDrawDepth() { return s_DrawDepth; }

bool GR_Set3DMode(bool on) {
  if (on == s_Mode3D) return true;
  FlushBatch();
  s_Mode3D = on;
  GR_SetPerspectiveFlag(on);
  GR_SetZTest(on);
  return true;
}

bool GR_Get3DMode() { return s_Mode3D; }

void Window_SetCaption(const char* text) {
  MemoryManager::Free(s_Caption);
  s_Caption = String_Duplicate(text ? text : "");
  Window_ApplyCaption();
}

const char* Window_GetCaption() { return s_Caption; }

int32_t g_ApplicationSurface = kApplicationSurfaceNone;
uint32_t g_DrawColour = 0;
uint32_t g_DefaultDrawColour = 0;

namespace {
uint32_t s_WindowColour = 0xFF000000u;
}  // namespace

void Window_SetColour(uint32_t colour) { s_WindowColour = colour | 0xFF000000u; }
uint32_t Window_GetColour() { return s_WindowColour; }
int32_t g_AntiAliasLevel = 0;
bool g_SurfaceDepthDisable = false;
float g_FpsReal = 0.0f;

namespace {
bool s_CullRectStale = true;
}  // namespace

void GR_InvalidateCullRect() { s_CullRectStale = true; }
bool GR_IsCullRectStale() { return s_CullRectStale; }

int Window_GetDeviceMouseX(int device) { return device >= 0 && device < kMouseDevices ? g_DeviceMouse[device].x : 0; }
int Window_GetDeviceMouseY(int device) { return device >= 0 && device < kMouseDevices ? g_DeviceMouse[device].y : 0; }

void Window_SetRectangle(int x, int y, int w, int h) {
  Window_SetPosition(x, y);
  Window_SetSize(w, h);
}

void GR_SetRequestedSize(int width, int height) {
  s_RequestedWidth = width;
  s_RequestedHeight = height;
}

void GR_SetWindowSize(int width, int height) {
  s_WindowWidth = width;
  s_WindowHeight = height;
}

int GR_GetRequestedWidth() { return s_RequestedWidth; }
int GR_GetRequestedHeight() { return s_RequestedHeight; }
int GR_GetWindowWidth() { return s_WindowWidth; }
int GR_GetWindowHeight() { return s_WindowHeight; }
