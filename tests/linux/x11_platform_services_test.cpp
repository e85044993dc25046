// The platform hooks that need the real window: the handle scripts get, and the GL strings of
// the real context.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/gl/gl_functions.h"
#include "graphics/window_builtins.h"
#include "linux/platform_services.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "support/console_capture.h"
#include "support/display.h"
#include "../ds/ds_test_support.h"

using namespace X11Test;

namespace {

TEST(X11PlatformServices, TheWindowHandleAndTheGLStrings) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  testing::internal::CaptureStdout();
  GameWindow window(64, 48, 0);
  EndCapture();
  ASSERT_NE(window.Id(), 0u);
  int32_t id;
  if (!FunctionId_FromName("window_handle", &id)) Window_RegisterHandleBuiltins();
  {
    CaptureLog log;
    for (int call = 0; call < 2; ++call) {
      RValue handle = CallBuiltin("window_handle", nullptr, 0);
      EXPECT_EQ(RValue_Kind(&handle), VALUE_PTR);
      EXPECT_EQ((uintptr_t)handle.ptr, window.Id());
    }
    std::string line = "Window is " + window.IdText() + "\n";
    EXPECT_EQ(log.lines, (std::vector<std::string>{line, line}));
  }

  GL_LoadFunctions(Window_GetGLProcAddress);
  int32_t map = Platform_GetGLInfo();
  EXPECT_EQ(DsTest_MapText(map, "gl_vendor_string"), (const char*)glGetString(GL_VENDOR));
  EXPECT_EQ(DsTest_MapText(map, "gl_renderer_string"), (const char*)glGetString(GL_RENDERER));
  EXPECT_EQ(DsTest_MapText(map, "gl_version_string"), (const char*)glGetString(GL_VERSION));
  EXPECT_NE(DsTest_MapText(map, "gl_version_string"), "");
  DsMap_Destroy(map);
  GL_ResetFunctions();
}

}  // namespace
