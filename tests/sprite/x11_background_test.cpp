// Background drawing on Mesa's software GL under the OpenGL 2.1 / GLSL 1.20 limits: goldens
// of a background tiled across an offset view, stretched, drawn turned by 90 degrees, and a
// part of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics/gl/gl_device.h"
#include "graphics/x11_device_fixture.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "linux/x11_support.h"
#include "platform/memory.h"
#include "sprite/background.h"
#include "support/display.h"
#include "support/golden.h"
#include "texture/texture.h"

namespace x11_background_test {

namespace {

constexpr int kSide = 64;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kImageSide = 32;

class X11Background : public X11DeviceTest {
 protected:
  X11Background() : X11DeviceTest(kSide) {}
  void TearDown() override {
    m_Background.Clear();
    X11DeviceTest::TearDown();
  }

  // A 32 x 32 opaque image, red growing to the right, green downwards, blue in the top-left
  // and bottom-right quarters, as a run-time background, point-sampled, drawn into a cleared
  // frame.
  void Begin() {
    std::vector<uint8_t> rgba((size_t)kImageSide * kImageSide * 4);
    for (int y = 0; y < kImageSide; ++y)
      for (int x = 0; x < kImageSide; ++x) {
        uint8_t* p = &rgba[((size_t)y * kImageSide + x) * 4];
        p[0] = (uint8_t)(x * 8), p[1] = (uint8_t)(y * 8), p[2] = (x < 16) == (y < 16) ? 255 : 0, p[3] = 255;
      }
    ASSERT_TRUE(m_Background.CreateFromPixels(rgba.data(), kImageSide, kImageSide, BackgroundImageFlags()));
    g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
    g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
    ASSERT_TRUE(GR_BeginFrame());
    GL_Clear(kBlack, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
    GR_SetViewMatrices(0, 0, kSide, kSide, 0);
  }

  CBackgroundResource m_Background;
};

TEST_F(X11Background, TiledAcrossAnOffsetView) {
  REQUIRE_GL();
  Begin();
  // Half-size tiles from (3, 5) in a view whose top-left is (10, 6): on screen every 16
  // pixels from (-7, -1).
  GR_SetViewMatrices(10, 6, kSide, kSide, 0);
  m_Background.DrawTiled(true, true, kWhite, 3, 5, 0.5f, 0.5f, 10, 6, kSide, kSide, 1);
  EXPECT_TRUE(Golden("background_tiled", TestSupport::kGoldenBlended));
}

TEST_F(X11Background, StretchedAndAZeroWidthThatDrawsNothing) {
  REQUIRE_GL();
  Begin();
  m_Background.DrawStretched(kWhite, 4, 4, 40, 20, 1);
  m_Background.DrawStretched(kWhite, 20, 36, 0, 20, 1);
  EXPECT_TRUE(Golden("background_stretched", TestSupport::kGoldenBlended));
}

// Turned counter-clockwise about the drawing point: the part's top edge runs upwards from
// (16, 56) and its left edge to the right.
TEST_F(X11Background, GeneralAtNinetyDegrees) {
  REQUIRE_GL();
  Begin();
  m_Background.DrawGeneral(0x0000FF, 0x00FF00, 0xFF0000, kWhite, 0, 0, 32, 16, 16, 56, 1, 1, 90, 1);
  EXPECT_TRUE(Golden("background_general_90", TestSupport::kGoldenBlended));
}

TEST_F(X11Background, APartScaledUp) {
  REQUIRE_GL();
  Begin();
  m_Background.DrawPart(kWhite, 8, 8, 16, 16, 20, 20, 2, 2, 1);
  EXPECT_TRUE(Golden("background_part", TestSupport::kGoldenExact));
}

}  // namespace

}  // namespace x11_background_test
