// Textures and render targets on Mesa's software GL under the OpenGL 2.1 / GLSL 1.20 limits:
// an image drawn 1:1, a render target with depth and stencil, drawing into a target and
// reading it back, and the framebuffer stack's refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "graphics/x11_device_fixture.h"
#include "texture/image_test_data.h"
#include "texture/png.h"

namespace {

// Exercises textures, render targets and the framebuffer stack on a real GL context in a 64 x 64
// window, and checks the outcome by reading pixels or GL state back. Drawing goes through one
// helper that batches a rectangle and flushes it, so the pixels can be read as soon as it returns.
// The viewport and view matrices have to be set before a clear or a draw, and again after a target
// of another size is attached. Textures belong to the test that created them and are freed at its
// end.
constexpr int kWindowSide = 64;

class X11GLTexture : public X11DeviceTest {
 protected:
  X11GLTexture() : X11DeviceTest(kWindowSide) {}

  // Draws an axis-aligned rectangle through the batch with point sampling.
  static void DrawRect(CGLTexture* texture, float x0, float y0, float x1, float y1, uint32_t colour) {
    // The ASSERT below leaves only this helper, not the calling test, so a failed allocation shows
    // up as a failure here and then as wrong pixels.
    auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, texture, kKeyTexColourPos, 6);
    ASSERT_NE(v, nullptr);
    // Each row is x, y, u, v. The two triangles share the diagonal from (x0, y0) to (x1, y1), and
    // u and v run from 0 to 1, so a rectangle of the texture's own size puts one texel on each
    // pixel.
    const float c[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1},
                           {x1, y1, 1, 1}, {x0, y1, 0, 1}, {x0, y0, 0, 0}};
    // The vertex stores u, v before the position, hence the swapped columns: the row {32, 0, 1, 0}
    // becomes u 1, v 0, colour, x 32, y 0, z 0.
    for (int i = 0; i < 6; ++i) v[i] = {c[i][2], c[i][3], colour, c[i][0], c[i][1], 0.0f};
    // Flushed at once, because callers read the pixels or pop the target right afterwards.
    FlushBatch();
  }

  static void PointSampling() {
    // Value 0 selects point sampling; both filters are set so that no neighbouring texel is
    // blended in, whichever of them GL applies.
    g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
    g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
    g_RenderStateManager.Flush();
  }
};

TEST_F(X11GLTexture, AnImageDrawnOneToOneWithPointSamplingShowsItsPixels) {
  REQUIRE_GL();
  const std::string folder = ImageTest::PngSuiteFolder();
  REQUIRE_OR_SKIP(!folder.empty(), "PngSuite");
  const std::vector<uint8_t> file = ImageTest::ReadFile(folder + "/basn2c08.png");
  ASSERT_FALSE(file.empty());
  int w = 0, h = 0;
  // The expected pixels come from decoding the same bytes directly, so the comparison covers
  // upload, drawing and read-back rather than a stored image.
  uint8_t* want = PNG_DecodeRGBA(file.data(), (int)file.size(), &w, &h, false);
  ASSERT_NE(want, nullptr);
  ASSERT_EQ(w, 32);

  GRTextureInfo info;
  CGLTexture* image = CreateTextureFromData(file.data(), (int)file.size(), &info, 0, false);
  EXPECT_EQ(info.width, 32);
  // An id of -1 means that no GL texture exists yet; the check after DrawRect sees a real id,
  // which the bind during the flush has created.
  EXPECT_EQ(image->glTexture, -1);  // uploaded at its first bind
  PointSampling();
  GR_SetViewport(0, 0, kWindowSide, kWindowSide);
  GR_SetViewMatrices(0, 0, kWindowSide, kWindowSide, 0);
  GL_Clear(0xFF000000u, 0, CLEAR_COLOUR, 1.0f);
  DrawRect(image, 0, 0, (float)w, (float)h, 0xFFFFFFFFu);
  EXPECT_GE(image->glTexture, 0);

  std::vector<uint8_t> got((size_t)w * h * 4);
  // GL counts rows from the window's bottom, so the image drawn at the top starts at row 64 - 32 =
  // 32.
  g_GL.ReadPixels(0, kWindowSide - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
  for (int row = 0; row < h; ++row)  // GL's rows run bottom up
    for (int x = 0; x < w; ++x) {
      // Image row 0 is therefore the last row of the buffer, 32 - 1 - 0 = 31.
      const uint8_t* g = got.data() + ((size_t)(h - 1 - row) * w + x) * 4;
      const uint8_t* e = want + ((size_t)row * w + x) * 4;
      EXPECT_EQ(memcmp(g, e, 4), 0) << "pixel " << x << "," << row << " is " << (int)g[0] << " " << (int)g[1] << " "
                                    << (int)g[2] << " " << (int)g[3] << ", want " << (int)e[0] << " " << (int)e[1]
                                    << " " << (int)e[2] << " " << (int)e[3];
    }
  PNG_FreeDecoded(want);
  FreeTexture(image);
}

TEST_F(X11GLTexture, ARenderTargetWithDepthAndStencilIsComplete) {
  REQUIRE_GL();
  ImageTest::CaptureRelease console;
  CGLTexture* target = CreateBlankTexture(32, 16, 1, kBlankRenderTarget | kBlankDepthStencil, 6);
  ASSERT_GE(target->framebuffer, 0);
  ASSERT_GE(target->depthBuffer, 0);
  // Bound directly instead of through the stack, since the status and bit-count queries below
  // answer for whichever framebuffer is bound.
  BindFramebuffer(target->framebuffer);
  EXPECT_EQ(g_GL.CheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
  GLint depthBits = 0, stencilBits = 0;
  g_GL.GetIntegerv(GL_DEPTH_BITS, &depthBits);
  g_GL.GetIntegerv(GL_STENCIL_BITS, &stencilBits);
  EXPECT_EQ(depthBits, 24);
  EXPECT_EQ(stencilBits, 8);
  // Returns GL to the framebuffer the stack regards as current, which the direct bind went round.
  BindFramebuffer(FB_GetCurrent());
  EXPECT_EQ(console.text.find("Kaput"), std::string::npos) << console.text;
  FreeTexture(target);
}

TEST_F(X11GLTexture, DrawingIntoATargetReadsBackTopRowFirst) {
  REQUIRE_GL();
  CGLTexture* target = CreateBlankTexture(8, 4, 1, kBlankRenderTarget, 6);
  // The push comes before the attach: with the back buffer on top, AttachTarget attaches nothing.
  ASSERT_TRUE(FBStack_Push());
  ASSERT_EQ(AttachTarget(0, target), 1);
  EXPECT_EQ(g_GLDevice.targetWidth, 8);
  // Targets are drawn with the projection flipped, so that row 0 is stored first: the view
  // follows the device's y flip.
  GR_SetViewport(0, 0, 8, 4);
  GR_SetViewMatrices(0, 0, 8, 4, 0);
  GL_Clear(0xFFFF0000u, 0, CLEAR_COLOUR, 1.0f);        // blue
  DrawRect(nullptr, 0, 0, 4, 2, 0xFF0000FFu);         // red, vertex colours are bytes r, g, b, a
  // A single pixel in one corner makes a flip on either axis visible, which a symmetric picture
  // would hide.
  DrawRect(nullptr, 7, 3, 8, 4, 0xFF00FF00u);         // green, the bottom right pixel
  ASSERT_TRUE(FBStack_Pop());

  const char* golden[4] = {"RRRRBBBB", "RRRRBBBB", "BBBBBBBB", "BBBBBBBG"};
  // The buffer is the caller's to release with MemoryManager::Free.
  uint8_t* got = ReadTexturePixels(target, 0, 0, 8, 4);
  ASSERT_NE(got, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = got + (y * 8 + x) * 4;
      const char want = golden[y][x];
      // Each letter stands for one full channel and two empty ones, so 'G' expects 0, 255, 0.
      const uint8_t rgb[3] = {(uint8_t)(want == 'R' ? 255 : 0), (uint8_t)(want == 'G' ? 255 : 0),
                              (uint8_t)(want == 'B' ? 255 : 0)};
      EXPECT_TRUE(p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2] && p[3] == 255)
          << "pixel " << x << "," << y << " is " << (int)p[0] << " " << (int)p[1] << " " << (int)p[2] << " "
          << (int)p[3] << ", want " << want;
    }
  MemoryManager::Free(got);
  FreeTexture(target);
}

TEST_F(X11GLTexture, TheCurrentTargetIsNotBoundAsATextureAndTheStackRefusesWhatItCannotDo) {
  REQUIRE_GL();
  const uint8_t grey[4 * 4] = {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255};
  CGLTexture* image = CreateTextureFromPixels(grey, 2, 2, nullptr);
  CGLTexture* target = CreateBlankTexture(8, 8, 1, kBlankRenderTarget, 6);
  CGLTexture* extra = CreateBlankTexture(8, 8, 1, kBlankRenderTarget, 6);

  // The call reports 1 even though nothing was attached, so the next line asks the stack itself.
  EXPECT_EQ(AttachTarget(2, extra), 1);  // the back buffer is on top: nothing
  EXPECT_FALSE(FBStack_IsTopTarget(extra));
  EXPECT_FALSE(FBStack_Pop());
  EXPECT_EQ(FBStack_GetDepth(), 0);

  // Bound before the target is attached, so the refused bind further down has an earlier texture
  // to leave in place.
  BindTexture(0, image);
  ASSERT_TRUE(FBStack_Push());
  AttachTarget(0, target);
  {
    // The capture lives in its own block so that it ends with the one bind whose message is
    // compared.
    ImageTest::CaptureRelease console;
    BindTexture(0, target);
    EXPECT_EQ(console.text, "Trying to set texture that is also bound as surface - bailing...\n");
  }
  EXPECT_EQ(GL_GetStageTexture(0), image);
  // Asks GL as well as the stage table: the refusal has to leave both on the earlier image.
  GLint bound = -1;
  g_GL.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, image->glTexture);
  EXPECT_EQ(g_GL.CheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);

  // One push is already in place, so counting from 1 fills the stack exactly to its limit.
  for (int k = 1; k < kFBStackMaxDepth; ++k) ASSERT_TRUE(FBStack_Push());
  EXPECT_FALSE(FBStack_Push());  // the 101st
  while (FBStack_GetDepth() > 0) ASSERT_TRUE(FBStack_Pop());
  EXPECT_FALSE(FBStack_Pop());
  // A flip of 1 belongs to the back buffer; it shows that unwinding the stack also restored the
  // row direction.
  EXPECT_EQ(g_GLDevice.yFlip, 1);
  BindTexture(0, target);  // no longer the target: bound
  EXPECT_EQ(GL_GetStageTexture(0), target);
  FreeTexture(extra);
  FreeTexture(target);
  FreeTexture(image);
}

}  // namespace
