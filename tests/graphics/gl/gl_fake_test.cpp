// The recording GL table: what it logs, and that installing and removing it swaps tables.
#include "graphics/gl/gl_fake.h"

#include <gtest/gtest.h>

#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"

namespace {

using GLLog = std::vector<std::string>;

TEST(GLFake, CallsAreLoggedWithTheirArgumentsAndTheTableIsPutBack) {
  // Kept from before the scope, so that the last checks can show the very same entry is back, not
  // merely some entry that does nothing.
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
    // A count of 0 is logged as an empty list, so the null pointer must not be read.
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
  // Zero covers two things: the six calls logged inside the scope are gone, and the call just made
  // through the no-op table was not recorded.
  EXPECT_EQ(GLFake_CallCount(), 0);
}

// The least renderer reaches GL only through the table.
TEST(GLFake, TheLeastRendererCallsGLThroughTheTable) {
  GLFakeScope fake;
  g_GLDevice.deviceExists = true;
  GR_SetViewport(0, 0, 64, 32);
  // The colour has alpha in its top byte and green in bits 8 to 15, giving (0, 1, 0, 1). The mask
  // 0x4100 is the colour bit 0x4000 with the depth bit 0x100.
  GR_Clear(0xFF00FF00u);
  // Bottom is 32 and top is 0 in the expected glOrtho, so y grows downwards.
  GR_SetViewMatrices(0, 0, 64, 32, 0);
  g_GLDevice.deviceExists = false;
  const GLLog expected = {
      "glViewport(0, 0, 64, 32)",
      "glClearColor(0, 1, 0, 1)",
      "glClear(0x4100)",
      "glMatrixMode(GL_PROJECTION)",
      "glLoadIdentity()",
      "glOrtho(0, 64, 32, 0, -1, 1)",
      "glMatrixMode(GL_MODELVIEW)",
      "glLoadIdentity()",
  };
  EXPECT_EQ(GLFake_Log(), expected);
}

}  // namespace
