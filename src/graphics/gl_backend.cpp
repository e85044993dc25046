/*
 * Runs the GL device from set-up to shutdown and carries out its clears, viewport changes and
 * pixel reads. GL_CreateDevice comes first: it raises deviceExists in g_GLDevice, which frames,
 * clears, reads and copies test before they touch GL. Draws are batched, so the routines that
 * clear, read back or switch framebuffer flush the batch first to keep the drawing order.
 * GL_SetViewport stores the rectangle as the caller gave it and flips it for GL according to
 * yFlip; the clear compares that stored rectangle with the target's size, and CopyTextureToTarget
 * uses it to put the viewport back.
 */
#include "graphics/gl_backend.h"

#include <algorithm>
#include <cstring>

#include "graphics/debug_overlay.h"
#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "graphics/texture_quad.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_map.h"
#include "platform/console.h"
#include "platform/debug_timing.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "texture/image.h"

namespace {

constexpr int kColourDepth = 32;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// glGetError keeps one flag per kind of error; more reads than kinds means a broken driver.
constexpr int kMaxPendingErrors = 16;
constexpr uint32_t kClearBarColour = 0xFF808080u;

// A null answer becomes an empty string, so the result can go straight to strstr or a %s.
const char* Text(GLenum name) {
  const char* text = (const char*)g_GL.GetString(name);
  return text ? text : "";
}

// A plain substring search: a name that begins a longer extension name is found in that one too.
bool Has(const char* list, const char* name) { return strstr(list, name) != nullptr; }

// Empties the error flags so that the next GetError speaks only of the call made after this one.
void ClearErrors() {
  for (int k = 0; k < kMaxPendingErrors && g_GL.GetError() != GL_NO_ERROR; ++k) {
  }
}

// Both target sides must appear among the viewport's sides. For a 1280 x 720 target, 1280 x 720
// and 720 x 1280 at the origin pass, while 1280 x 1280 fails because no side is 720.
bool CoversTarget(const GLDevice& d) {
  const int* v = d.viewport;
  // A viewport with its sides swapped (a portrait view of a landscape target) counts too.
  return v[0] == 0 && v[1] == 0 && (v[2] == d.targetWidth || v[3] == d.targetWidth) &&
         (v[3] == d.targetHeight || v[2] == d.targetHeight);
}

// glClear obeys the colour, depth and stencil write masks, so these are opened under a state push
// and the caller's values come back with the pop.
void NormalClear(uint32_t colour, uint32_t stencil, int flags) {
  RenderStateManager& m = g_RenderStateManager;
  m.PushStates();
  m.SetRenderState(RS_COLOUR_WRITE_ENABLE, 15);
  m.SetRenderState(RS_BLEND_ENABLE, 0);
  m.SetRenderState(RS_STENCIL_WRITE_MASK, 0xFFFFFFFFu);
  m.SetRenderState(RS_ZWRITE_ENABLE, 1);
  m.SetRenderState(RS_STENCIL_ENABLE, 1);
  GLbitfield mask = 0;
  if (flags & CLEAR_COLOUR) {
    // Red sits in the low byte: 0xFF0000FF gives red 1, green 0, blue 0, alpha 1.
    g_GL.ClearColor((colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f,
                    (colour >> 24) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & CLEAR_DEPTH_STENCIL) {
    g_GL.ClearDepth(1.0);
    g_GL.ClearStencil((GLint)stencil);
    mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  }
  // The manager holds the masks set above until a flush, so this must come before Clear, or the
  // clear would run under the caller's masks.
  m.Flush();
  if (mask) {
    DebugTimingScope bar(kClearBarColour, "Clear");
    // With a swapped viewport the scissor box would cut the clear short: 720 x 1280 on a 1280 x
    // 720 target would leave columns 720 to 1279 untouched. The test goes back on because the
    // viewport's clipping depends on it.
    if (CoversTarget(g_GLDevice)) {
      g_GL.Disable(GL_SCISSOR_TEST);
      g_GL.Clear(mask);
      g_GL.Enable(GL_SCISSOR_TEST);
    } else {
      g_GL.Clear(mask);
    }
  }
  m.PopStates();
}

// A strip over the whole of clip space, for drivers whose glClear misbehaves.
void QuadClear(uint32_t colour, int flags, float depth) {
  Matrix44 world, view, projection;
  GetMatrix(MATRIX_WORLD, &world);
  GetMatrix(MATRIX_VIEW, &view);
  GetMatrix(MATRIX_PROJECTION, &projection);
  RenderStateManager& m = g_RenderStateManager;
  m.PushStates();
  m.SetRenderState(RS_ZTEST_ENABLE, 0);
  m.SetRenderState(RS_BLEND_ENABLE, 0);
  m.SetRenderState(RS_ALPHATEST_ENABLE, 0);
  m.SetRenderState(RS_LIGHTING, 0);
  m.SetRenderState(RS_CULL_MODE, 0);
  // A zero mask lets a clear without CLEAR_COLOUR draw the strip and leave the colours as they
  // are.
  m.SetRenderState(RS_COLOUR_WRITE_ENABLE, (flags & CLEAR_COLOUR) ? 15 : 0);
  m.SetRenderState(RS_ZWRITE_ENABLE, (flags & CLEAR_DEPTH_STENCIL) ? 1 : 0);
  // With identity matrices the corner values -1 and 1 are clip-space positions already, whatever
  // view the caller has set.
  SetMatrices(&kIdentityMatrix, &kIdentityMatrix, &kIdentityMatrix);
  auto* v = (VertexPosColour*)AllocBatchVerts(PRIM_TRIANGLE_STRIP, nullptr, kKeyPosColour, 4);
  const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (int k = 0; k < 4; ++k) v[k] = {corners[k][0], corners[k][1], depth, colour};
  // The strip has to be drawn before the pop and the matrix restore, or it would use the caller's
  // states and view.
  FlushBatch();
  m.PopStates();
  SetMatrices(&world, &view, &projection);
}

}  // namespace

bool GL_CreateDevice(int width, int height, uint32_t flags) {
  GLDevice& d = g_GLDevice;
  d.deviceExists = true;
  g_GL.DepthRange(0.0, 1.0);
  g_GL.Enable(GL_SCISSOR_TEST);
  g_GL.Disable(GL_BLEND);
  g_GL.Disable(GL_CULL_FACE);
  g_GL.Disable(GL_STENCIL_TEST);
  g_GL.Disable(GL_DITHER);
  g_GL.DepthFunc(GL_LEQUAL);
  // Comes before the screen buffer and the textures are made, since the largest texture size reads
  // as 0 until the probe.
  GL_ProbeCapabilities();
  if (!Window_Services().createScreen(width, height)) return false;
  d.interpolateFlag = (flags & kDeviceFlagInterpolate) != 0;
  d.keepAspectFlag = (flags & kDeviceFlagKeepAspect) != 0;
  d.quadClear = g_CmdOptions.intel;
  RecreateWhiteTexture();
  Programs_Relink();
  CreateBuiltinPrograms();
  return true;
}

// Three device fields come out of this: maxTextureSize, anisotropySupported and maxAnisotropy. The
// version, GLSL and other extension checks choose log lines and nothing else.
void GL_ProbeCapabilities() {
  GLDevice& d = g_GLDevice;
  tagIConsole& log = *g_pReleaseConsole;
  log.Output("OpenGL: version string %s\n", Text(GL_VERSION));
  log.Output("OpenGL: vendor string %s\n", Text(GL_VENDOR));
  GLint maxSize = 0;
  g_GL.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  d.maxTextureSize = maxSize;
  if (const char* glsl = (const char*)g_GL.GetString(GL_SHADING_LANGUAGE_VERSION)) {
    log.Output("OpenGL GLSL: version string %s\n", glsl);
  } else {
    log.Output("Error finding GLSL version, using 0\n");
  }
  const char* version = Text(GL_VERSION);
  if (Has(version, "OpenGL ES-CM 1.1") || Has(version, "OpenGL ES 2.0")) log.Output("OpenGL: VBOs supported\n");
  if (Has(version, "OpenGL ES 2.0")) log.Output("OpenGL: Non-power-of-two textures supported\n");

  // A core-profile driver answers null here: no extensions.
  const char* extensions = Text(GL_EXTENSIONS);
  log.Output("Extensions:\n%s\n", extensions);
  if (Has(extensions, "GL_OES_depth24")) log.Output("OpenGL: 24bit depth supported\n");
  if (Has(extensions, "GL_OES_packed_depth_stencil"))
    log.Output("OpenGL: packed 24bit depth/8bit stencil supported\n");
  if (Has(extensions, "GL_OES_stencil8")) log.Output("OpenGL: seperate 8bit stencil supported\n");
  if (Has(extensions, "GL_EXT_texture_filter_anisotropic")) {
    // Listed is not the same as working: the driver must take the parameter.
    ClearErrors();
    // 1.0 is GL's default for this parameter, so trying it does not change how the bound texture
    // is filtered.
    g_GL.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    if (g_GL.GetError() == GL_NO_ERROR) {
      d.anisotropySupported = true;
      GLint maxAniso = 1;
      g_GL.GetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
      d.maxAnisotropy = std::max(maxAniso, 1);
      log.Output("Anisotropic filtering supported, max aniso %d\n", d.maxAnisotropy);
    }
  }
  if (Has(extensions, "GL_OES_texture_npot"))
    log.Output("OpenGL: Non-power-of-two textures supported (through extension)\n");
}

void GL_Shutdown() {
  Window_Services().freeScreen();
  Programs_DeleteGL();
  FreeWhiteTexture();
  ResetBuiltinProgramIds();
  Programs_FreeAll();
}

// The answer is true whatever resetScreen does.
bool GL_ResetDevice() {
  Window_Services().resetScreen();
  return true;
}

// The early return keeps a second begin from zeroing the draw-call and bind counts in the middle
// of a frame.
void GL_BeginFrame() {
  GLDevice& d = g_GLDevice;
  if (d.frameOpen || !d.deviceExists) return;
  d.frameOpen = true;
  DebugTiming_StartFrame();
  Batch_ResetDrawCalls();
  GL_ResetTextureBinds();
  BindWhiteTexture();
}

void GL_EndFrame() {
  GLDevice& d = g_GLDevice;
  if (!d.frameOpen) return;
  if (d.deviceExists) {
    // The overlay runs before the flush so that what it adds to the batch is still drawn in this
    // frame.
    DebugOverlay_EndFrame();
    FlushBatch();
    ResetBatch();
    GL_ActivateUnit(0);
    Window_Services().framePresented();
  }
  // Cleared even when the device is gone, so a later begin is not refused as nested.
  d.frameOpen = false;
}

bool GL_Present() { return true; }

void GL_SetViewport(int x, int y, int w, int h) {
  GLDevice& d = g_GLDevice;
  const int viewport[4] = {x, y, w, h};
  memcpy(d.viewport, viewport, sizeof viewport);
  // GL counts rows from the bottom of the window.
  const int glY = d.yFlip == 1 ? GL_GetBackBufferHeight() - y - h : y;
  g_GL.Enable(GL_SCISSOR_TEST);
  g_GL.Viewport(x, glY, w, h);
  g_GL.Scissor(x, glY, w, h);
}

void GL_Clear(uint32_t colour, uint32_t stencil, int flags, float depth) {
  if (flags == 0 || !g_GLDevice.deviceExists) return;
  // Draws made before the clear must reach GL before it; left in the batch they would appear on
  // top of the cleared picture.
  FlushBatch();
  if (g_GLDevice.quadClear) {
    QuadClear(colour, flags, depth);
  } else {
    NormalClear(colour, stencil, flags);
  }
}

void GL_InitTargetSize() {
  DebugOverlay_Init();
  g_GLDevice.targetWidth = GL_GetBackBufferWidth();
  g_GLDevice.targetHeight = GL_GetBackBufferHeight();
}

int GL_GetBackBufferWidth() { return g_ClientWidth; }
int GL_GetBackBufferHeight() { return g_ClientHeight; }

int GL_GetColourDepth() { return kColourDepth; }

// Clips the rectangle, reads the part inside and pads the rest. On an 800 x 600 back buffer, (-10,
// 590) with 20 x 20 clips to 10 x 10 at (0, 590), read from GL row 600 - 590 - 10 = 0 and placed
// 10 pixels into the first row of the result.
uint8_t* ReadScreenPixels(int x, int y, int w, int h) {
  if (!g_GLDevice.deviceExists || w <= 0 || h <= 0 || !Image_SizeAllowed((uint64_t)w, (uint64_t)h)) return nullptr;
  // A render target is drawn flipped, its top row stored first; the back buffer's rows run
  // bottom up.
  const bool backBuffer = g_GLDevice.yFlip == 1;
  const int64_t width = backBuffer ? GL_GetBackBufferWidth() : g_GLDevice.targetWidth;
  const int64_t height = backBuffer ? GL_GetBackBufferHeight() : g_GLDevice.targetHeight;
  // Only the target holds pixels: what lies past its edges reads as 0, not as whatever the
  // driver leaves there, and a rectangle wholly outside reads nothing. (64-bit sums: one far
  // outside must not wrap into it.)
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>((int64_t)x + w, width), y1 = std::min<int64_t>((int64_t)y + h, height);
  if (x1 <= x0 || y1 <= y0) return nullptr;
  const bool whole = x0 == x && y0 == y && x1 == (int64_t)x + w && y1 == (int64_t)y + h;
  const int cw = (int)(x1 - x0), ch = (int)(y1 - y0);
  FlushBatch();
  const size_t rowBytes = (size_t)w * 4, partBytes = (size_t)cw * 4;
  const char* tag = "Files/Graphics_API/CommonOpenGL/Graphics_FunctionsM";
  // The block is cleared when part of the rectangle lies outside the target, which is where the
  // zeros come from. A rectangle wholly inside is read straight into the result without a second
  // buffer.
  auto* pixels = (uint8_t*)MemoryManager::Alloc(rowBytes * h, tag, __LINE__, !whole);
  uint8_t* part = whole ? pixels : (uint8_t*)MemoryManager::Alloc(partBytes * ch, tag, __LINE__, false);
  g_GL.ReadPixels((int)x0, (int)(backBuffer ? height - y0 - ch : y0), cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, part);
  // Turns GL's bottom-up rows top first by swapping from both ends; with an odd count the middle
  // row stays where it is. A render target skips the loop.
  for (int top = 0, bottom = ch - 1; backBuffer && top < bottom; ++top, --bottom)
    std::swap_ranges(part + top * partBytes, part + (top + 1) * partBytes, part + bottom * partBytes);
  if (whole) return pixels;
  for (int row = 0; row < ch; ++row)
    memcpy(pixels + (size_t)(y0 - y + row) * rowBytes + (size_t)(x0 - x) * 4, part + (size_t)row * partBytes,
           partBytes);
  MemoryManager::Free(part);
  return pixels;
}

void CopyTextureToTarget(CGLTexture* target, int x, int y, CGLTexture* source, int sx, int sy, int w, int h) {
  GLDevice& d = g_GLDevice;
  // A negative framebuffer means the target cannot be drawn to, and the size test keeps the
  // texture coordinates below from dividing by zero.
  if (!d.deviceExists || !target || !source || target->framebuffer < 0 || source->width <= 0 ||
      source->height <= 0)
    return;
  // Pending draws belong to the caller's framebuffer and matrices, so they go out before either
  // changes.
  FlushBatch();
  Matrix44 view, projection, world;
  GetMatrix(MATRIX_VIEW, &view);
  GetMatrix(MATRIX_PROJECTION, &projection);
  GetMatrix(MATRIX_WORLD, &world);
  BindFramebuffer(target->framebuffer);
  // The target is drawn as every render target is: flipped, so that its top row is stored first.
  const int yFlip = d.yFlip;
  // Needed just while the projection is built. The old value is back before GL_SetViewport runs
  // below, which chooses its flip by it.
  d.yFlip = -1;
  GR_SetOrthoView(0, 0, (float)target->width, (float)target->height, 0);
  // Set in GL directly, so d.viewport still holds the caller's rectangle for the restore.
  g_GL.Viewport(0, 0, target->width, target->height);
  g_GL.Scissor(0, 0, target->width, target->height);
  d.yFlip = yFlip;
  const float sw = (float)source->width, sh = (float)source->height;
  const float x0 = (float)x, y0 = (float)y, x1 = (float)(x + w), y1 = (float)(y + h);
  // Texture coordinates are fractions of the source: sx = 64 and w = 128 on a 256-wide source run
  // from 0.25 to 0.75.
  TexQuad_EmitCopy(source, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, x0, y0, x1, y0, x1, y1, x0, y1,
                   sx / sw, sy / sh, (sx + w) / sw, (sy + h) / sh);
  // The quad must be drawn while the target is bound and its view is set; the restores below would
  // send it elsewhere.
  FlushBatch();
  SetMatrix(MATRIX_WORLD, world);
  SetMatrix(MATRIX_VIEW, view);
  SetMatrix(MATRIX_PROJECTION, projection);
  GL_SetViewport(d.viewport[0], d.viewport[1], d.viewport[2], d.viewport[3]);
  BindFramebuffer(FB_GetCurrent());
}
