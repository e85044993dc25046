// The renderer's device, frame and batch. One batch of vertices is kept; it is drawn when
// its kind or texture changes, when it is full and at the end of every frame. GL is only
// called while the device exists, that is after GR_Init found a current context and filled
// the GL table.
#include "graphics/graphics.h"

#include <cmath>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/render_state.h"
#include "input/input_state.h"
#include "linux/window.h"
#include "platform/memory.h"
#include "texture/png.h"
#include "vm/strings.h"

namespace {

constexpr int kBatchVertices = 6144;

int s_PresentedFrames = 0;
GRVertex* s_Batch = nullptr;
int s_BatchCount = 0;
int s_BatchPrimitive = kPrimTriangleList;
GRTexture* s_BatchTexture = nullptr;
char* s_Caption = nullptr;
int s_RequestedWidth = 0, s_RequestedHeight = 0;
int s_WindowWidth = 0, s_WindowHeight = 0;
bool s_Mode3D = false;

void FlushBatch() {
  if (!g_GLDevice.deviceExists || s_BatchCount == 0) return;
  if (s_BatchTexture) {
    SetActiveStage(0);
    g_GL.Enable(GL_TEXTURE_2D);
    g_GL.BindTexture(GL_TEXTURE_2D, s_BatchTexture->glId);
  } else {
    g_GL.Disable(GL_TEXTURE_2D);
  }
  g_GL.EnableClientState(GL_VERTEX_ARRAY);
  g_GL.EnableClientState(GL_COLOR_ARRAY);
  g_GL.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  g_GL.VertexPointer(3, GL_FLOAT, sizeof(GRVertex), &s_Batch[0].x);
  g_GL.ColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GRVertex), &s_Batch[0].colour);
  g_GL.TexCoordPointer(2, GL_FLOAT, sizeof(GRVertex), &s_Batch[0].u);
  g_GL.DrawArrays(GL_TRIANGLES, 0, s_BatchCount);
  g_GL.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  g_GL.DisableClientState(GL_COLOR_ARRAY);
  g_GL.DisableClientState(GL_VERTEX_ARRAY);
  s_BatchCount = 0;
}

GRTexture* NewTexture(int width, int height, const void* rgba) {
  GRTexture* texture = (GRTexture*)MemoryManager::Alloc(sizeof(GRTexture), "Files/Graphics/Graphics", __LINE__, true);
  texture->width = width;
  texture->height = height;
  g_GL.GenTextures(1, &texture->glId);
  g_GL.BindTexture(GL_TEXTURE_2D, texture->glId);
  g_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  g_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  g_GL.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return texture;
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
  if (!s_Batch)
    s_Batch = (GRVertex*)MemoryManager::Alloc(sizeof(GRVertex) * kBatchVertices, "Files/Graphics/Graphics", __LINE__, true);
  if (g_DeviceWidth <= 0 || g_DeviceHeight <= 0) {
    g_DeviceWidth = s_WindowWidth;
    g_DeviceHeight = s_WindowHeight;
  }
  g_GLDevice.deviceExists = true;
  s_PresentedFrames = 0;
  return true;
}

bool GR_BeginFrame() {
  if (!g_GLDevice.deviceExists) return false;
  s_BatchCount = 0;
  return true;
}

bool GR_EndFrame(bool present) {
  if (!g_GLDevice.deviceExists) return false;
  FlushBatch();
  if (present) {
    ++s_PresentedFrames;
    Window_NotePresent();
  }
  return true;
}

void GR_Shutdown() {
  g_GLDevice.deviceExists = false;
  GL_ResetFunctions();
  MemoryManager::Free(s_Batch);
  s_Batch = nullptr;
  s_BatchCount = 0;
  s_BatchTexture = nullptr;
  MemoryManager::Free(s_Caption);
  s_Caption = nullptr;
}

int GR_GetPresentedFrames() { return s_PresentedFrames; }

void GR_Clear(uint32_t argb) {
  if (!g_GLDevice.deviceExists) return;
  g_GL.ClearColor(((argb >> 16) & 0xff) / 255.0f, ((argb >> 8) & 0xff) / 255.0f, (argb & 0xff) / 255.0f,
                  ((argb >> 24) & 0xff) / 255.0f);
  g_GL.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GR_SetViewport(int x, int y, int w, int h) {
  if (g_GLDevice.deviceExists) g_GL.Viewport(x, y, w, h);
}

void GR_SetViewMatrices(float x, float y, float w, float h, float angle) {
  if (!g_GLDevice.deviceExists) return;
  FlushBatch();
  g_GL.MatrixMode(GL_PROJECTION);
  g_GL.LoadIdentity();
  g_GL.Ortho(x, x + w, y + h, y, -1.0, 1.0);
  g_GL.MatrixMode(GL_MODELVIEW);
  g_GL.LoadIdentity();
  if (angle != 0.0f) {
    g_GL.Translatef(x + w / 2, y + h / 2, 0);
    g_GL.Rotatef(angle, 0, 0, 1);
    g_GL.Translatef(-(x + w / 2), -(y + h / 2), 0);
  }
}

GRVertex* AllocBatchVerts(int primitive, GRTexture* texture, int vertexSize, int count) {
  if (!g_GLDevice.deviceExists || vertexSize != (int)sizeof(GRVertex) || count <= 0 || count > kBatchVertices)
    return nullptr;
  if (primitive != s_BatchPrimitive || texture != s_BatchTexture || s_BatchCount + count > kBatchVertices) {
    FlushBatch();
    s_BatchPrimitive = primitive;
    s_BatchTexture = texture;
  }
  GRVertex* vertices = s_Batch + s_BatchCount;
  s_BatchCount += count;
  return vertices;
}

void GR_FlushBatch() { FlushBatch(); }

bool GR_Set3DMode(bool on) {
  if (on == s_Mode3D) return true;
  FlushBatch();
  s_Mode3D = on;
  GR_SetPerspectiveFlag(on);
  GR_SetZTest(on);
  return true;
}

bool GR_Get3DMode() { return s_Mode3D; }

GRTexture* CreateBlankTexture(int width, int height, int, int, int) {
  if (!g_GLDevice.deviceExists || width <= 0 || height <= 0) return nullptr;
  return NewTexture(width, height, nullptr);
}

GRTexture* CreateTextureFromData(const void* data, int size, GRTextureInfo* info, int, int) {
  int width = 0, height = 0;
  uint8_t* pixels = PNG_DecodeRGBA(data, size, &width, &height, 0);
  if (!pixels) return nullptr;
  GRTexture* texture = g_GLDevice.deviceExists ? NewTexture(width, height, pixels) : nullptr;
  PNG_FreeDecoded(pixels);
  if (texture && info) *info = {width, height};
  return texture;
}

void FreeTexture(GRTexture* texture) {
  if (!texture) return;
  if (texture == s_BatchTexture) {
    FlushBatch();
    s_BatchTexture = nullptr;
  }
  if (g_GLDevice.deviceExists) g_GL.DeleteTextures(1, &texture->glId);
  MemoryManager::Free(texture);
}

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
