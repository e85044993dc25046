// The front end's views on the fake GL: the visible rectangle, the 2D depth range, the draw
// depth and window-size changes.
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include "fake_gl_fixture.h"
#include "graphics/matrix.h"
#include "runner/game_header.h"

namespace {

class FrontEnd : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    Matrix_Reset();
    g_GLDevice.deviceExists = true;
    SetMatrix(MATRIX_WORLD, kIdentityMatrix);
    Settle();
  }
  void TearDown() override {
    g_GameHeader.newFormat = false;
    Matrix_Reset();
    FakeGLTest::TearDown();
  }
  static std::vector<int> Visible() {
    int r[4];
    GR_GetVisibleRect(r);
    return {r[0], r[1], r[2], r[3]};
  }
};

TEST_F(FrontEnd, TheVisibleRectangleIsTheViewOrTheBoxOfItsTurn) {
  GR_SetViewMatrices(0, 0, 640, 480, 0);
  EXPECT_EQ(Visible(), (std::vector<int>{0, 0, 640, 480}));  // -0.999 and 640.999 truncate
  GR_SetViewMatrices(0, 0, 640, 480, 90);
  // (80, -80, 560, 560) but for float rounding, truncated toward zero.
  std::vector<int> turned = Visible();
  EXPECT_NEAR(turned[0], 80, 1);
  EXPECT_NEAR(turned[1], -80, 1);
  EXPECT_NEAR(turned[2], 560, 1);
  EXPECT_NEAR(turned[3], 560, 1);
  GR_SetCullRectFromView(10.5f, -20.5f, 100, 50, 0.0005f);
  EXPECT_EQ(Visible(), (std::vector<int>{9, -21, 111, 30}));
}

TEST_F(FrontEnd, In2DTheEyePlaneIsClippedAndOneUnitAboveItIsTheNearPlane) {
  GR_SetViewMatrices(0, 0, 640, 480, 0);
  Matrix44 wvp;
  GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, &wvp);
  auto depth = [&](float z) { return z * wvp.m[10] + wvp.m[14]; };  // w stays 1
  EXPECT_LT(depth(-16000), 0.0f);
  EXPECT_NEAR(depth(-15999), 0.0f, 1e-6);
  EXPECT_GT(depth(0), 0.0f);
  EXPECT_LT(depth(0), 1.0f);
}

TEST_F(FrontEnd, DrawDepthIsClampedIn3DOrWithNewFormatDataAndElseZero) {
  EXPECT_FALSE(GR_SetDrawDepth(20000));
  EXPECT_EQ(GR_GetDrawDepth(), 0.0f);
  GR_Set3DMode(true);
  EXPECT_TRUE(GR_SetDrawDepth(20000));
  EXPECT_EQ(GR_GetDrawDepth(), 16000.0f);
  GR_Set3DMode(false);
  g_GameHeader.newFormat = true;
  EXPECT_TRUE(GR_SetDrawDepth(-20000));
  EXPECT_EQ(GR_GetDrawDepth(), -16000.0f);
  EXPECT_TRUE(GR_SetDrawDepth(12.5f));
  EXPECT_EQ(GR_GetDrawDepth(), 12.5f);
}

TEST_F(FrontEnd, AWindowSizeChangeSetsTheViewportAndViewAndTheSameSizeDoesNothing) {
  int oldW = GR_GetWindowWidth(), oldH = GR_GetWindowHeight();
  GR_SetWindowSize(640, 480);
  uint32_t stamp = Matrix_GetStamp();
  GR_UpdateWindowSize(640, 480);
  EXPECT_TRUE(GLFake_Log().empty());
  EXPECT_EQ(Matrix_GetStamp(), stamp);

  GR_UpdateWindowSize(320, 200);
  EXPECT_EQ(GLFake_Calls("glViewport"), GLLog{"glViewport(0, 0, 320, 200)"});
  EXPECT_EQ(GR_GetWindowWidth(), 320);
  EXPECT_EQ(Visible(), (std::vector<int>{0, 0, 320, 200}));
  GR_SetWindowSize(oldW, oldH);
}

}  // namespace
