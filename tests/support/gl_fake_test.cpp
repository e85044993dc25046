// The recording GL table: what it logs, and that installing and removing it swaps tables.
#include "support/gl_fake.h"

#include <gtest/gtest.h>

#include "graphics/gl/gl_device.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "graphics/window_map.h"

namespace {

using GLLog = std::vector<std::string>;

TEST(GLFake, CallsAreLoggedWithTheirArgumentsAndTheTableIsPutBack) {
  auto noop = g_GL.Enable;
  {
    GLFakeScope fake;
    EXPECT_NE(g_GL.Enable, noop);
    GLuint names[2] = {};
    g_GL.GenTextures(2, names);
    g_GL.DeleteTextures(2, names);
    g_GL.Enable(0x1234);
    g_GL.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    g_GL.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_GL.Uniform4fv(3, 0, nullptr);
    const GLLog expected = {
        "glGenTextures(2, {1, 2})",
        "glDeleteTextures(2, {1, 2})",
        "glEnable(0x1234)",
        "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)",
        "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, null)",
        "glUniform4fv(3, 0, {})",
    };
    EXPECT_EQ(GLFake_Log(), expected);
    EXPECT_EQ(GLFake_CallText(2), "glEnable(0x1234)");
    EXPECT_EQ(GLFake_CallText(6), "");
    EXPECT_EQ(GLFake_Calls("glEnable"), GLLog{"glEnable(0x1234)"});
  }
  EXPECT_EQ(g_GL.Enable, noop);
  g_GL.Enable(GL_BLEND);  // the no-op table: nothing happens without a context
  EXPECT_EQ(GLFake_CallCount(), 0);
}

// The least renderer reaches GL only through the table; its view goes into the matrices.
TEST(GLFake, TheLeastRendererCallsGLThroughTheTable) {
  GLFakeScope fake;
  g_GLDevice.deviceExists = true;
  g_RenderStateManager.Flush();  // nothing pending: the batch flushes below send nothing
  GLFake_Clear();
  const int clientHeight = g_ClientHeight;
  g_ClientHeight = 32;
  GR_SetViewport(0, 0, 64, 32);
  GL_Clear(0xFF00FF00u, 0, CLEAR_COLOUR, 1.0f);
  GR_SetViewMatrices(0, 0, 64, 32, 0);
  g_ClientHeight = clientHeight;
  const GLLog expected = {
      "glEnable(GL_SCISSOR_TEST)",
      "glViewport(0, 0, 64, 32)",
      "glScissor(0, 0, 64, 32)",
      "glClearColor(0, 1, 0, 1)",
      "glDisable(GL_BLEND)",  // the clear's own states, put back after it
      "glEnable(GL_STENCIL_TEST)",
      "glClear(0x4000)",
      "glEnable(GL_BLEND)",
      "glDisable(GL_STENCIL_TEST)",
      "glDisable(GL_CULL_FACE)",  // the projection sends the cull mode again
  };
  EXPECT_EQ(GLFake_Log(), expected);
  // The view's corners land on the corners of clip space, y down.
  Matrix44 wvp;
  SetMatrix(MATRIX_WORLD, kIdentityMatrix);
  GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, &wvp);
  auto clip = [&](float x, float y, int axis) { return x * wvp.m[axis] + y * wvp.m[4 + axis] + wvp.m[12 + axis]; };
  EXPECT_FLOAT_EQ(clip(0, 0, 0), -1.0f);
  EXPECT_FLOAT_EQ(clip(0, 0, 1), 1.0f);
  EXPECT_FLOAT_EQ(clip(64, 32, 0), 1.0f);
  EXPECT_FLOAT_EQ(clip(64, 32, 1), -1.0f);
  GR_SetViewMatrices(0, 0, 64, 32, 90);  // a quarter turn about the centre (32, 16)
  GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, &wvp);
  EXPECT_NEAR(clip(32, 0, 0), -0.5f, 1e-6);  // the top middle turns to the left of the centre
  EXPECT_NEAR(clip(32, 0, 1), 0.0f, 1e-6);
  Matrix_Reset();
  g_GLDevice.deviceExists = false;
}

}  // namespace
