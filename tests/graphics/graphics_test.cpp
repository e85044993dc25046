// The front end's views on the fake GL: the visible and cull rectangles, the 2D and ortho
// views, the draw depth, window-size changes, re-sending the states and reading a pixel.
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include "fake_gl_fixture.h"
#include "graphics/matrix.h"
#include "graphics/window_map.h"
#include "texture/image_test_data.h"
#include "value/game_header.h"

namespace {

class FrontEnd : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    Matrix_Reset();
    g_GameHeader.newFormat = false;  // the draw depth follows both, which earlier tests may leave set
    GR_Set3DMode(false);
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
  static std::vector<int> Cull() {
    int r[4];
    GR_GetCullRect(r);
    return {r[0], r[1], r[2], r[3]};
  }
  // Where the point (x, y, 0) lands in clip space: x, y.
  static std::pair<float, float> Clip(float x, float y) {
    Matrix44 m;
    GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, &m);
    return {x * m.m[0] + y * m.m[4] + m.m[12], x * m.m[1] + y * m.m[5] + m.m[13]};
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

  const int clientW = g_ClientWidth, clientH = g_ClientHeight;
  g_ClientWidth = 320;
  g_ClientHeight = 200;
  GR_UpdateWindowSize(320, 200);
  EXPECT_EQ(GLFake_Calls("glViewport"), GLLog{"glViewport(0, 0, 320, 200)"});
  g_ClientWidth = clientW;
  g_ClientHeight = clientH;
  EXPECT_EQ(GR_GetWindowWidth(), 320);
  EXPECT_EQ(Visible(), (std::vector<int>{0, 0, 320, 200}));
  GR_SetWindowSize(oldW, oldH);
}

TEST_F(FrontEnd, TheOrthoViewIsThePlain2DViewFlippedWithTheDevice) {
  GR_SetOrtho2D(false);
  GR_UpdateCullRect();
  GR_SetOrthoView(0, 0, 64, 32, 0);
  EXPECT_TRUE(GR_GetOrtho2D());
  EXPECT_TRUE(GR_IsCullRectStale());
  EXPECT_EQ(Clip(0, 0), std::make_pair(-1.0f, 1.0f));  // y down on the back buffer
  EXPECT_EQ(Clip(64, 32), std::make_pair(1.0f, -1.0f));
  g_GLDevice.yFlip = -1;  // a render target: stored top row first
  GR_SetOrthoView(0, 0, 64, 32, 0);
  EXPECT_EQ(Clip(0, 0), std::make_pair(-1.0f, -1.0f));
  GR_SetOrtho2D(false);
}

TEST_F(FrontEnd, TheCullRectIsTheVisibleRectInTheWorldMatrixsObjectSpace) {
  GR_SetViewMatrices(0, 0, 640, 480, 0);
  Matrix44 world = kIdentityMatrix;
  world.m[0] = world.m[5] = 2;
  world.m[12] = 100;
  SetMatrix(MATRIX_WORLD, world);
  GR_InvalidateCullRect();
  GR_UpdateCullRect();
  EXPECT_FALSE(GR_IsCullRectStale());
  EXPECT_EQ(Cull(), (std::vector<int>{-50, 0, 270, 240}));
  SetMatrix(MATRIX_WORLD, kIdentityMatrix);
  GR_UpdateCullRect();  // not marked stale: kept
  EXPECT_EQ(Cull(), (std::vector<int>{-50, 0, 270, 240}));
  // A zero scale has no inverse: the corners go through the world matrix itself.
  world = kIdentityMatrix;
  world.m[0] = 0;
  world.m[12] = 5;
  SetMatrix(MATRIX_WORLD, world);
  GR_InvalidateCullRect();
  GR_UpdateCullRect();
  EXPECT_EQ(Cull(), (std::vector<int>{5, 0, 5, 480}));
}

TEST_F(FrontEnd, ReapplyingSendsEveryStateWithBlendingOnAndTheStartFilter) {
  g_GLDevice.interpolateFlag = true;
  M().SetRenderState(RS_BLEND_ENABLE, 0);
  GR_ReapplyStates();
  EXPECT_EQ(M().anyDirty, 0u);
  EXPECT_EQ(M().applied[RS_BLEND_ENABLE], 1u);
  EXPECT_TRUE(GR_GetTextureFilter());
  EXPECT_FALSE(GLFake_Calls("glBlendFuncSeparate").empty());  // unchanged states go again too
  g_GLDevice.deviceExists = false;
  GLFake_Clear();
  GR_ReapplyStates();
  EXPECT_TRUE(GLFake_Log().empty());
}

TEST_F(FrontEnd, ADisplayResetClearsAndSendsTheStatesAgainAsTheDataFormatSays) {
  WindowScreenScope screen;
  ImageTest::CaptureRelease console;
  g_GLDevice.interpolateFlag = true;
  for (bool newFormat : {false, true}) {
    g_GameHeader.newFormat = newFormat;
    GR_SetTextureFilter(false);
    GLFake_Clear();
    EXPECT_TRUE(GR_ResetDisplay());
    EXPECT_EQ(GLFake_Calls("glClear"), GLLog{"glClear(0x4500)"});
    EXPECT_EQ(M().anyDirty, 0u);
    // New-format data keeps the game's filter; old data gets the start flag back.
    EXPECT_EQ(GR_GetTextureFilter(), !newFormat);
  }
  EXPECT_NE(console.text.find("GraphicsResetM called"), std::string::npos);
}

TEST_F(FrontEnd, APixelIsReadFromTheWindowsRowsWithRedLow) {
  const int clientWidth = g_ClientWidth, clientHeight = g_ClientHeight;
  g_ClientWidth = 640;
  g_ClientHeight = 480;
  // The fake reads each pixel as its framebuffer x and y: (5, 480 - 6 - 1).
  EXPECT_EQ(GR_GetPixel(5, 6), 0xFF000000u | ((480 - 7) & 255) << 8 | 5);
  EXPECT_EQ(GR_GetPixel(5, -1), 0u);  // past the window's top: nothing read
  g_GLDevice.deviceExists = false;
  EXPECT_EQ(GR_GetPixel(5, 6), 0u);
  g_ClientWidth = clientWidth;
  g_ClientHeight = clientHeight;
}

}  // namespace
