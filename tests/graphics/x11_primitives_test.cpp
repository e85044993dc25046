// Shapes on Mesa's software GL under the OpenGL 2.1 / GLSL 1.20 limits, against goldens
// drawn on a 64 x 64 window: the pixels a filled rectangle lights, rectangles, circles and
// ellipses, round rectangles and arrows, buttons and health bars, and lines and points.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/draw_colour.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/primitives.h"
#include "graphics/x11_device_fixture.h"

namespace x11_primitives_test {

namespace {

constexpr int kSide = 64;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF, kWhite = 0xFFFFFF;

class X11Primitives : public X11DeviceTest {
 protected:
  X11Primitives() : X11DeviceTest(kSide) {}
  void SetUp() override {
    X11DeviceTest::SetUp();
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(kWhite);
    GR_InitCirclePrecision();
    if (m_Ready) {
      EXPECT_TRUE(GR_BeginFrame());
      GR_Clear(kBlack);
    }
  }
  void TearDown() override {
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x000000);
    GR_InitCirclePrecision();
    X11DeviceTest::TearDown();
  }

  // Coverage is exact: no tolerance.
  testing::AssertionResult Golden(const char* name) const {
    return X11DeviceTest::Golden(name, TestSupport::kGoldenExact);
  }
};

TEST_F(X11Primitives, AFilledRectangleLightsItsCornersPixelsAndNoMore) {
  REQUIRE_GL();
  GR_DrawRectangleSimple(false, 0, 0, 9, 9);
  FlushBatch();
  uint8_t* pixels = ReadScreenPixels(0, 0, 12, 12);
  ASSERT_NE(pixels, nullptr);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool lit = pixels[(y * 12 + x) * 4] == 255;
      EXPECT_EQ(lit, x <= 9 && y <= 9) << "pixel " << x << "," << y;
    }
  MemoryManager::Free(pixels);
}

TEST_F(X11Primitives, Rectangles) {
  REQUIRE_GL();
  GR_DrawRectangle(kRed, kGreen, kBlue, kWhite, false, 2, 2, 29, 29);
  GR_DrawRectangle(kRed, kGreen, kBlue, kWhite, true, 34, 2, 61, 29);
  GR_DrawRectangleSimple(false, 20, 40, 4, 60);  // given right to left
  GR_DrawRectangleSimple(true, 40, 40, 40, 40);  // a single pixel
  GR_SetDrawAlpha(0.5f);
  GR_DrawRectangle(kYellow, kYellow, kYellow, kYellow, false, 10, 50, 50, 56);  // over the others
  EXPECT_TRUE(Golden("primitive_rectangles"));
}

TEST_F(X11Primitives, CirclesAndEllipses) {
  REQUIRE_GL();
  GR_DrawCircleColour(kWhite, kBlue, false, 16, 16, 13);
  GR_SetCirclePrecision(8);
  GR_DrawCircle(true, 47, 16, 13);
  GR_InitCirclePrecision();
  GR_DrawEllipseColour(kRed, kGreen, false, 3, 36, 30, 60);
  GR_SetDrawColour(kYellow);
  GR_DrawEllipse(true, 34, 40, 61, 56);
  GR_DrawCircle(false, 47, 48, 0);  // degenerate: nothing to see
  EXPECT_TRUE(Golden("primitive_circles"));
}

TEST_F(X11Primitives, RoundRectanglesAndArrows) {
  REQUIRE_GL();
  GR_DrawRoundRectColour(kWhite, kRed, false, 2, 2, 29, 22, 12, 8);
  GR_SetDrawColour(kGreen);
  GR_DrawRoundRect(true, 34, 2, 61, 22, 10, 10);
  GR_SetDrawColour(kYellow);
  GR_DrawArrow(4, 60, 28, 32, 10);
  GR_DrawArrow(36, 48, 60, 48, 30);  // the head is cut to the line's length
  GR_DrawArrow(50, 30, 50, 30, 8);   // no length: nothing
  EXPECT_TRUE(Golden("primitive_round_rects_arrows"));
}

TEST_F(X11Primitives, ButtonsAndHealthBars) {
  REQUIRE_GL();
  GR_Clear(0xFF800000u);  // dark blue, for the black borders
  GR_SetDrawColour(0x808000);
  GR_DrawButton(true, 2, 2, 29, 17);
  GR_DrawButton(false, 34, 2, 61, 17);
  const uint32_t back = 0x404040;
  GR_DrawHealthbar(back, kRed, kYellow, kGreen, 0, true, 2, 22, 61, 29, 30, true);
  GR_DrawHealthbar(back, kRed, kYellow, kGreen, 1, true, 2, 33, 61, 40, 75, false);
  GR_DrawHealthbar(back, kRed, kYellow, kGreen, 2, true, 2, 44, 12, 61, 50, true);
  GR_DrawHealthbar(back, kRed, kYellow, kGreen, 3, false, 16, 44, 26, 61, 100, true);
  GR_DrawHealthbar(back, kRed, kYellow, kGreen, 0, true, 30, 44, 61, 50, 0, true);
  EXPECT_TRUE(Golden("primitive_buttons_healthbars"));
}

// Mesa's llvmpipe does not rasterise lines by the diamond-exit rule, so this golden holds
// only for it.
TEST_F(X11Primitives, LinesAndPointsOnLlvmpipe) {
  REQUIRE_GL();
  const char* renderer = (const char*)g_GL.GetString(GL_RENDERER);
  if (!renderer || !strstr(renderer, "llvmpipe")) GTEST_SKIP() << "renderer " << (renderer ? renderer : "none");
  GR_DrawLine(2, 2, 61, 2);
  GR_DrawLine(2, 5, 2, 30);
  GR_DrawLineColour(kRed, kBlue, 6, 6, 30, 30);
  GR_DrawLineWidthColour(kGreen, kYellow, 34, 8, 60, 20, 5);
  GR_DrawLineWidth(40, 30, 40, 30, 4);  // no length: nothing
  GR_SetDrawColour(kYellow);
  for (int k = 0; k < 8; ++k) GR_DrawPoint((float)(4 + 3 * k), 40);
  GR_DrawPointColour(kRed, 60, 60);
  GR_DrawTriangleColour(kRed, kGreen, kBlue, false, 4, 46, 30, 46, 17, 61);
  GR_DrawTriangle(true, 34, 46, 60, 46, 47, 61);
  EXPECT_TRUE(Golden("primitive_lines_points_llvmpipe"));
}

}  // namespace

}  // namespace x11_primitives_test
