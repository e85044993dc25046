// The display and window built-ins on a real window: the mouse through a letterboxed view
// from real pointer motion, the window moved and resized as the server sees it, and the vsync
// flag of display_reset reaching the swap-interval setting.
#include <gtest/gtest.h>

#include <string>

#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "graphics/window_builtins.h"
#include "graphics/window_map.h"
#include "graphics/window_map_support.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "runner/room.h"
#include "runner/run.h"
#include "support/display.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"

namespace x11_window_map_test {

using namespace X11Test;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class X11WindowMap : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    m_Bundle = new TempBundle;
    testing::internal::CaptureStdout();
    m_Window = new GameWindow(400, 200, 0);
    EndCapture();
    ReleaseHeldInput();
    BuiltinTable_Free();
    Window_RegisterBuiltins();
    IO_Init();
  }
  void TearDown() override {
    if (!m_Window) return;  // skipped: no display
    delete m_Window;
    delete m_Bundle;
    BuiltinTable_Free();
    IO_Init();
    ResetWindowMapState();
    g_NewWindowWidth = g_NewWindowHeight = -1;
    g_DisplayResetRequest = 0;
  }
  std::string Id() const { return m_Window->IdText(); }
  static double Call(const char* name, std::initializer_list<double> values) { return CallRealBuiltin(name, values); }
  TempBundle* m_Bundle = nullptr;
  GameWindow* m_Window = nullptr;
};

TEST_F(X11WindowMap, MouseThroughALetterboxedView) {
  // A square surface in a 400 x 200 back buffer: bars of 100 left and right.
  GR_SetWindowSize(400, 200);
  g_GLDevice.keepAspectFlag = true;
  g_AppSurfaceWidth = g_AppSurfaceHeight = 200;
  Window_SetViewSlot(0, -1, -1, 0, 0, 200, 200, 0, 0, 100, 100, 0);
  ASSERT_TRUE(FocusGameWindow(Id()));
  PointAt(Id(), 150, 50);
  ASSERT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.deviceX[0] == 150; }));
  EXPECT_EQ(Call("window_mouse_get_x", {}), 150);
  EXPECT_EQ(Call("window_mouse_get_y", {}), 50);
  EXPECT_EQ(Call("window_view_mouse_get_x", {0}), 25);
  EXPECT_EQ(Call("window_view_mouse_get_y", {0}), 25);
  EXPECT_EQ(Call("display_mouse_get_x", {}) - Call("window_get_x", {}), 150);

  CRoom room;
  room.views[0].visible = 1;
  room.views[0].surfaceId = -1;
  g_RunRoom = &room;
  EXPECT_EQ(Call("window_views_mouse_get_x", {}), 25);
  PointAt(Id(), 50, 50);  // in the left bar
  ASSERT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.deviceX[0] == 50; }));
  EXPECT_EQ(Call("window_view_mouse_get_x", {0}), -25);
  EXPECT_EQ(Call("window_views_mouse_get_x", {}), -25);  // no view holds it: the last one tried

  Call("window_mouse_set", {300, 120});
  ASSERT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.deviceX[0] == 300; }));
  EXPECT_EQ(g_InputState.deviceY[0], 120);
  EXPECT_EQ(Call("window_view_mouse_get_x", {0}), 100);
}

TEST_F(X11WindowMap, PositionAndSizeAsTheServerSeesThem) {
  Call("window_set_position", {30, 40});
  Window_Sync();
  std::string info = Shell("xwininfo -id " + Id());
  EXPECT_TRUE(Contains(info, "Absolute upper-left X:  30\n")) << info;
  EXPECT_TRUE(Contains(info, "Absolute upper-left Y:  40\n")) << info;
  EXPECT_EQ(Call("window_get_x", {}), 30);
  EXPECT_EQ(Call("window_get_y", {}), 40);

  // A new size waits for the next frame's display reset, which takes it as the game's size
  // and centres the window again (the draining below runs that frame on the Expose).
  Call("window_set_size", {300, 150});
  EXPECT_EQ(g_DisplayResetRequest, 1);
  EXPECT_TRUE(WaitUntil([] { return Call("window_get_width", {}) == 300 && Call("window_get_height", {}) == 150; }));
  info = Shell("xwininfo -id " + Id());
  EXPECT_TRUE(Contains(info, "Width: 300\n")) << info;
  EXPECT_TRUE(Contains(info, "Height: 150\n")) << info;
  EXPECT_TRUE(WaitUntil([] { return Window_GetWidth() == 300; }));

  Call("window_set_rectangle", {50, 60, 320, 160});
  Window_Sync();
  info = Shell("xwininfo -id " + Id());
  EXPECT_TRUE(Contains(info, "Absolute upper-left X:  50\n")) << info;
  EXPECT_TRUE(Contains(info, "Absolute upper-left Y:  60\n")) << info;
  EXPECT_TRUE(Contains(info, "Height: 160\n")) << info;
  const int centreX = (GetDisplayWidth() - 320) / 2;
  EXPECT_TRUE(WaitUntil([&] { return Call("window_get_x", {}) == centreX; }));
  EXPECT_EQ(Call("display_get_width", {}), GetDisplayWidth());
  EXPECT_GT(Call("display_get_width", {}), 0);
}

TEST_F(X11WindowMap, ResetSendsTheVsyncFlagToTheSwapInterval) {
  for (int vsync : {1, 0}) {
    RValue args[2];
    RValue_SetReal(&args[0], 0);
    RValue_SetReal(&args[1], vsync);
    testing::internal::CaptureStdout();
    RValue result = CallBuiltin("display_reset", args, 2);
    std::string log = EndCapture();
    RValue_Release(&result);
    EXPECT_TRUE(Contains(log, "sync = " + std::to_string(vsync) + "\n")) << log;
    // Xvfb's GLX lists no swap control: that is normal, not a failure.
    EXPECT_TRUE(Contains(log, "Vsync: GLX_") || Contains(log, "Sync to vblank: Unable to switch on\n")) << log;
    EXPECT_EQ(g_DisplayResetRequest, 1);
  }
}

}  // namespace

}  // namespace x11_window_map_test
