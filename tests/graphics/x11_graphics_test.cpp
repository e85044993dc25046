// The device and the front end on Mesa's software GL under the OpenGL 2.1 / GLSL 1.20
// limits: clears and read-back rows, the first pixels of an untextured quad against a golden,
// the draw calls of a frame full of quads, and copies into render targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "graphics/gl/gl_device.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "platform/memory.h"
#include "support/display.h"
#include "support/golden.h"

namespace x11_graphics_test {

namespace {

constexpr int kSide = 32;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kOrange = 0xFF20A0FFu;  // a<<24 | b<<16 | g<<8 | r

class X11Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestSupport::EnsureDisplay()) return;
    TestSupport::PinSoftwareRenderer();
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
    m_Bundle = std::make_unique<X11Test::TempBundle>();
    m_Capture = std::make_unique<X11Test::StdoutCapture>();
    m_Window = std::make_unique<X11Test::GameWindow>(kSide, kSide, 0);
    m_Ready = GR_D3D_Init(kSide, kSide, 0);
  }
  void TearDown() override {
    if (m_Ready) {
      GL_Shutdown();
      GR_Shutdown();
    }
    m_Window.reset();
    m_Capture.reset();
    m_Bundle.reset();
  }

  // An untextured quad of the 16-byte layout over [x0, x1) x [y0, y1).
  static void Quad(float x0, float y0, float x1, float y1, uint32_t colour) {
    auto* v = (VertexPosColour*)AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosColour, 6);
    const float c[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 6; ++i) v[i] = {c[i][0], c[i][1], 0.0f, colour};
  }

  static bool Is(const uint8_t* pixel, uint32_t colour) {
    return pixel[0] == (colour & 0xFF) && pixel[1] == ((colour >> 8) & 0xFF) && pixel[2] == ((colour >> 16) & 0xFF);
  }

  std::unique_ptr<X11Test::TempBundle> m_Bundle;
  std::unique_ptr<X11Test::StdoutCapture> m_Capture;
  std::unique_ptr<X11Test::GameWindow> m_Window;
  bool m_Ready = false;
};

#define REQUIRE_GL()      \
  do {                    \
    REQUIRE_DISPLAY();    \
    ASSERT_TRUE(m_Ready); \
  } while (0)

TEST_F(X11Graphics, TheProbeLogsTheDriversVersions) {
  REQUIRE_GL();
  const std::string log = m_Capture->End();
  EXPECT_NE(log.find("OpenGL: version string 2.1"), std::string::npos) << log;
  EXPECT_NE(log.find("OpenGL GLSL: version string 1.20"), std::string::npos) << log;
  EXPECT_GE(GetMaxTextureSize(), 2048);
}

TEST_F(X11Graphics, AClearReadsBackAsItsColourInsideTheViewportOnly) {
  REQUIRE_GL();
  GL_Clear(kBlack, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
  GR_SetViewport(0, 0, 16, 8);  // the top left corner: y counts down from the top
  GL_Clear(kOrange, 0, CLEAR_COLOUR, 1.0f);
  uint8_t* pixels = ReadScreenPixels(0, 0, kSide, kSide);
  ASSERT_NE(pixels, nullptr);
  int orange = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const uint8_t* p = pixels + (y * kSide + x) * 4;
      const bool inside = x < 16 && y < 8;
      EXPECT_TRUE(Is(p, inside ? kOrange : kBlack)) << x << "," << y;
      orange += Is(p, kOrange);
    }
  EXPECT_EQ(orange, 16 * 8);
  MemoryManager::Free(pixels);
  // Two rows across the viewport's bottom edge come back top first.
  uint8_t* rows = ReadScreenPixels(0, 7, 1, 2);
  ASSERT_NE(rows, nullptr);
  EXPECT_TRUE(Is(rows, kOrange));
  EXPECT_TRUE(Is(rows + 4, kBlack));
  MemoryManager::Free(rows);
  EXPECT_EQ(GR_GetPixel(15, 7) & 0xFFFFFFu, kOrange & 0xFFFFFFu);
}

TEST_F(X11Graphics, AnUntexturedQuadLightsExactlyItsSquare) {
  REQUIRE_GL();
  ASSERT_TRUE(GR_BeginFrame());
  GL_Clear(kBlack, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
  Quad(12, 20, 20, 28, kOrange);
  uint8_t* pixels = ReadScreenPixels(0, 0, kSide, kSide);  // the back buffer, before the swap
  ASSERT_NE(pixels, nullptr);
  int lit = 0;
  for (int k = 0; k < kSide * kSide; ++k) {
    const int x = k % kSide, y = k / kSide;
    const bool inside = x >= 12 && x < 20 && y >= 20 && y < 28;
    lit += !Is(pixels + k * 4, kBlack);
    EXPECT_TRUE(Is(pixels + k * 4, inside ? kOrange : kBlack)) << x << "," << y;
  }
  EXPECT_EQ(lit, 64);
  EXPECT_TRUE(TestSupport::MatchesGolden("first_pixels", kSide, kSide, pixels, TestSupport::kGoldenExact));
  MemoryManager::Free(pixels);
  EXPECT_TRUE(GR_EndFrame(true));
}

// Once the batch has grown in the first frame, a frame of N quads is drawn in at most
// 6N / 16,384 + 2 calls. The frames are swapped, so that a GL trace of this test can count
// the calls between swaps too (tests/graphics/x11_draw_calls_e2e.sh).
TEST_F(X11Graphics, FromTheSecondFrameOnAFrameOfQuadsTakesFewDrawCalls) {
  REQUIRE_GL();
  constexpr int kQuads = 5000;
  int calls[2] = {};
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(GR_BeginFrame());
    GL_Clear(kBlack, 0, CLEAR_COLOUR, 1.0f);
    for (int k = 0; k < kQuads; ++k) {
      const float x = (float)(k % kSide), y = (float)(k / kSide % kSide);
      Quad(x, y, x + 1, y + 1, kOrange);
    }
    ASSERT_TRUE(GR_EndFrame(true));
    calls[frame] = Batch_State().drawCalls;
    Window_SwapIfPresented();
  }
  EXPECT_LE(calls[1], 6 * kQuads / kMaxBatchVerts + 2) << "first frame: " << calls[0];
}

TEST_F(X11Graphics, ACopyLandsTheSourceRectangleAtItsPlaceInTheTarget) {
  REQUIRE_GL();
  // An 8 x 8 source, its left half red and its right half green, sampled nearest.
  uint8_t source[8 * 8 * 4];
  for (int k = 0; k < 64; ++k) {
    const uint32_t colour = k % 8 < 4 ? 0xFF0000FFu : 0xFF00FF00u;
    memcpy(source + k * 4, &colour, 4);
  }
  CGLTexture* image = CreateTextureFromPixels(source, 8, 8, nullptr);
  CGLTexture* target = CreateBlankTexture(16, 16, 1, kBlankRenderTarget, 6);
  g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
  g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
  CopyTextureToTarget(target, 2, 3, image, 4, 0, 4, 8);  // the green half
  uint8_t* got = ReadSurfacePixels(target, 0, 0, 16, 16);
  ASSERT_NE(got, nullptr);
  int green = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t* p = got + (y * 16 + x) * 4;
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 11;
      EXPECT_EQ(p[1], inside ? 255 : 0) << x << "," << y;
      EXPECT_EQ(p[0], 0) << x << "," << y;
      green += p[1] == 255;
    }
  EXPECT_EQ(green, 32);
  MemoryManager::Free(got);
  FreeTexture(target);
  FreeTexture(image);
}

}  // namespace

}  // namespace x11_graphics_test
