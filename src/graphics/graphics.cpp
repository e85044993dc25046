// The renderer's device and frame. The vertex batch (vertex_batch.h) is drawn at the end of
// every frame. GL is only called while the device exists, that is after GR_Init found a
// current context and filled the GL table.
#include "graphics/graphics.h"

#include <cmath>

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

namespace {

constexpr float kDegToRad = 0.017453292f;

int s_PresentedFrames = 0;
char* s_Caption = nullptr;
int s_RequestedWidth = 0, s_RequestedHeight = 0;
int s_WindowWidth = 0, s_WindowHeight = 0;
bool s_Mode3D = false;

Matrix44 Translation(float x, float y) {
  Matrix44 m = kIdentityMatrix;
  m.m[12] = x;
  m.m[13] = y;
  return m;
}

}  // namespace

void GR_RegisterBuiltinTextures() {}
void GR_InitCirclePrecision() {}
void Window_InitViews() {}
void Camera_RegisterBuiltins() {}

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
  Programs_Relink();
  CreateBuiltinPrograms();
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

void GR_Shutdown() {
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
  g_GL.Viewport(x, y, w, h);
}

// What glOrtho (x, x + w, y + h, y, -1, 1) gives, turned by angle degrees about the centre,
// for row vectors.
void GR_SetViewMatrices(float x, float y, float w, float h, float angle) {
  if (!g_GLDevice.deviceExists || w == 0.0f || h == 0.0f) return;
  float cx = x + w / 2, cy = y + h / 2;
  float c = cosf(angle * kDegToRad), s = sinf(angle * kDegToRad);
  Matrix44 turn = kIdentityMatrix;
  turn.m[0] = c;
  turn.m[1] = s;
  turn.m[4] = -s;
  turn.m[5] = c;
  Matrix44 shifted, view;
  Matrix_Multiply(&shifted, Translation(-cx, -cy), turn);
  Matrix_Multiply(&view, shifted, Translation(cx, cy));
  Matrix44 projection = kIdentityMatrix;
  projection.m[0] = 2.0f / w;
  projection.m[5] = -2.0f / h;
  projection.m[10] = -1.0f;
  projection.m[12] = -(2.0f * x + w) / w;
  projection.m[13] = (2.0f * y + h) / h;
  SetMatrix(MATRIX_VIEW, view);
  SetMatrix(MATRIX_PROJECTION, projection);
}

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
