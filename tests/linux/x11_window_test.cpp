// The game window on a real X server: properties as a window manager reads them, the
// close message, full screen through a real window manager, and the splash frames.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <GL/glx.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/window_map.h"
#include "input/event_copy.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "linux/process.h"
#include "platform/ini_file.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "value/game_header.h"
#include "runner/run.h"
#include "support/display.h"
#include "support/golden.h"

namespace x11_window_test {

using namespace X11Test;
using TestSupport::WritePng;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Checks a new window from three sides: its properties as xprop reads them, its size and map state
// as xwininfo reads them, and the log lines printed while it was created. The shell tools are
// separate X clients, so they see what the server holds and not what the program remembers.
TEST(X11Window, TitleIconSizeHintsAndContext) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  const unsigned char pixels[] = {0x11, 0x22, 0x33, 0xff, 0xaa, 0xbb, 0xcc, 0x80};  // 2 x 1 RGBA
  ASSERT_TRUE(WritePng(bundle.Asset("icon.png"), 2, 1, pixels));

  // The capture starts before the constructor because the lines about the icon, the visual and the
  // swap interval are printed while the window is being created.
  testing::internal::CaptureStdout();
  GameWindow window(320, 200, 0, "Ruvo Test Game");
  std::string log = EndCapture();
  ASSERT_NE(window.Id(), 0u);

  std::string props = Shell("xprop -id " + window.IdText() + " WM_NAME _NET_WM_ICON WM_NORMAL_HINTS WM_PROTOCOLS");
  EXPECT_TRUE(Contains(props, "WM_NAME(STRING) = \"Ruvo Test Game\"")) << props;
  // xprop prints an icon either as a picture with a size line or as plain numbers, so both forms
  // pass here. The pixel values are checked below in a form that does not vary.
  EXPECT_TRUE(Contains(props, "_NET_WM_ICON(CARDINAL) = \tIcon (2 x 1)") ||
              Contains(props, "_NET_WM_ICON(CARDINAL) = 2, 1, 4279312947, 2158672844"))
      << props;
  // The format 32c with $0+ makes xprop list each 32-bit value as a number. Width and height come
  // first, then one ARGB value for each pixel: the RGBA bytes 11 22 33 ff have to arrive as
  // 0xff112233, with alpha moved to the top.
  std::string raw = Shell("xprop -notype -id " + window.IdText() + " -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON");
  EXPECT_TRUE(Contains(raw, "2, 1, 4279312947, 2158672844")) << raw;  // 0xff112233, 0x80aabbcc
  // Equal minimum and maximum sizes are how a window tells the window manager that it can't be
  // resized.
  EXPECT_TRUE(Contains(props, "program specified minimum size: 320 by 200")) << props;
  EXPECT_TRUE(Contains(props, "program specified maximum size: 320 by 200")) << props;
  EXPECT_TRUE(Contains(props, "WM_DELETE_WINDOW")) << props;

  std::string info = Shell("xwininfo -id " + window.IdText());
  EXPECT_TRUE(Contains(info, "Width: 320")) << info;
  EXPECT_TRUE(Contains(info, "Height: 200")) << info;
  EXPECT_TRUE(Contains(info, "Map State: IsViewable")) << info;

  EXPECT_TRUE(Window_HasContext());
  EXPECT_NE(glXGetCurrentContext(), nullptr);
  EXPECT_EQ(glXGetCurrentDrawable(), (GLXDrawable)window.Id());
  EXPECT_TRUE(Contains(log, "Icon: w=2 h=1\n")) << log;
  EXPECT_TRUE(Contains(log, "Creating window of width 320, height 200\n"));
  EXPECT_TRUE(Contains(log, "Checking for GLX_EXT_swap_control\n"));
  EXPECT_TRUE(Contains(log, "Vsync: GLX_") || Contains(log, "Sync to vblank: Unable to switch on\n")) << log;
  EXPECT_TRUE(Contains(log, "Got Doublebuffered Visual!\n"));
}

// With 0x40 in the flags the maximum size hint is left out, while flags of 0 pin both sizes. This
// bundle holds no icon.png, so the icon property must be absent and not empty.
TEST(X11Window, ResizableGameHasNoFixedSizeAndNoIconWithoutFile) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  testing::internal::CaptureStdout();
  GameWindow window(200, 100, 0x40);
  EndCapture();
  std::string props = Shell("xprop -id " + window.IdText() + " WM_NORMAL_HINTS _NET_WM_ICON");
  EXPECT_FALSE(Contains(props, "maximum size")) << props;
  // The wording depends on the server: "no such atom" if no client has ever named the property
  // there, "not found" if the name exists but this window lacks it.
  EXPECT_TRUE(Contains(props, "_NET_WM_ICON:  not found") || Contains(props, "_NET_WM_ICON:  no such atom")) << props;
}

TEST(X11Window, SizeIsClampedToTheScreen) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  // sed reduces the dimensions line to two numbers, so "dimensions: 1280x1024 pixels" becomes
  // "1280 1024". If the line is missing the text is empty and the sscanf below stops the test.
  std::string screen = Shell("xdpyinfo | sed -n 's/.*dimensions: *\\([0-9]*\\)x\\([0-9]*\\) pixels.*/\\1 \\2/p'");
  int screenW = 0, screenH = 0;
  ASSERT_EQ(sscanf(screen.c_str(), "%d %d", &screenW, &screenH), 2) << screen;
  testing::internal::CaptureStdout();
  // The two excesses differ so that swapped axes would show. On a 1280 x 1024 screen this asks for
  // 1780 x 1324: the window and device sizes must come out as 1280 x 1024, while Window_GetWidth
  // still answers 1780.
  GameWindow window(screenW + 500, screenH + 300, 0);
  std::string log = EndCapture();
  EXPECT_EQ(g_WindowWidth, screenW);
  EXPECT_EQ(g_WindowHeight, screenH);
  EXPECT_EQ(g_RealDeviceWidth, screenW);
  EXPECT_EQ(Window_GetWidth(), screenW + 500);  // the renderer keeps the header's size
  EXPECT_EQ(GR_GetWindowWidth(), screenW);
  std::string info = Shell("xwininfo -id " + window.IdText());
  EXPECT_TRUE(Contains(info, "Width: " + std::to_string(screenW))) << info;
  // A window as wide and high as the screen leaves no margin to share out, so its centred position
  // is 0,0.
  EXPECT_TRUE(Contains(log, "WindowCentre: 0,0\n")) << log;
}

// Follows the title through its sources: the DisplayName of options.ini beats the header's name, a
// caption set while running beats both, and without an ini the header's name counts again.
TEST(X11Window, OptionsIniTitleWinsOverTheDisplayName) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  IniFile ini;
  ini.SetText("[Linux]\nDisplayName=From The Ini\n[IPAD_OPTIONS]\nCLICK_ON_TAP=3\n");
  testing::internal::CaptureStdout();
  // Both readers run before the window exists, because the title is looked at while it is being
  // created.
  Platform_ReadIniOptions(&ini);
  Input_ReadIniOptions(&ini);
  std::string first, later;
  {
    GameWindow window(100, 100, 0, "From The Header");
    first = Shell("xprop -id " + window.IdText() + " WM_NAME");
    Window_SetCaption("Later Caption");
    // xprop is another client, so the caption change has to reach the server before it is read
    // back.
    Window_Sync();
    later = Shell("xprop -id " + window.IdText() + " WM_NAME");
  }
  std::string log = EndCapture();
  EXPECT_TRUE(Contains(first, "\"From The Ini\"")) << first;
  EXPECT_TRUE(Contains(later, "\"Later Caption\"")) << later;
  EXPECT_TRUE(Contains(log, "INI DisplayName=From The Ini\n"));
  EXPECT_EQ(g_ClickOnTap, 3);
  Platform_ReadIniOptions(nullptr);  // the next game has no options.ini: its own title again
  {
    GameWindow window(100, 100, 0, "From The Header");
    first = Shell("xprop -id " + window.IdText() + " WM_NAME");
  }
  EXPECT_TRUE(Contains(first, "\"From The Header\"")) << first;
  // This global outlives the test, so it goes back to 0 for the tests that follow.
  g_ClickOnTap = 0;
}

TEST(X11Window, CursorConstants) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  testing::internal::CaptureStdout();
  GameWindow window(100, 100, 0);
  EndCapture();
  // Each accepted value is read back, and the later calls must leave it alone when they are
  // refused. That is why -3 is expected twice.
  Window_SetCursor(-3);
  EXPECT_EQ(Window_GetCursor(), -3);
  Window_SetCursor(-30);  // outside the table: nothing changes
  EXPECT_EQ(Window_GetCursor(), -3);
  Window_SetCursor(-1);
  EXPECT_EQ(Window_GetCursor(), -1);
  // While this option is off a cursor change is ignored: -4 is within reach of the call, yet -1
  // stays current. The option is global and is turned on again below.
  Window_SetShowCursorOption(false);
  Window_SetCursor(-4);
  EXPECT_EQ(Window_GetCursor(), -1);
  Window_SetShowCursorOption(true);
  Window_FreeCursors();
}

TEST(X11Window, CloseMessageLogsAndEndsTheGame) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  testing::internal::CaptureStdout();
  GameWindow window(100, 100, 0);
  // The flag has to be true before the message is sent; otherwise the wait below would succeed at
  // once without a close having been handled.
  g_GameRunning = true;
  SendDelete(window.IdText());
  bool ended = WaitUntil([] { return !g_GameRunning; });
  std::string log = EndCapture();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(Contains(log, "Window closed\n")) << log;
  // Clears the flag even when the wait failed, so that no later test starts with a game that seems
  // to be running.
  g_GameRunning = false;
}

// The whole loop in a child process: the window manager's close ends it with status 0.
TEST(X11Window, ClosingTheWindowEndsTheMainLoopWithStatusZero) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child owns the window and runs the loop, while the parent plays the window manager. They
  // share only the pipe, which carries the child's output, and the window id printed on it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], 1);
    GameWindow window(100, 100, 0);
    printf("window=%lu\n", window.Id());
    // Output to a pipe is fully buffered. Without this flush the id would stay in the child while
    // the parent waits for it and the child waits for the close.
    fflush(stdout);
    g_GameRunning = true;
    Process_RunMainLoop();
    fflush(stdout);
    // _exit leaves without running destructors or the exit handlers inherited from the test
    // program. It doesn't flush stdio either, hence the fflush before it.
    _exit(0);
  }
  // The parent must give up its copy of the write end, or the reads below would never see the end
  // of the output after the child has gone.
  close(fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  std::string id;
  // One read may end in the middle of the line, so the id is taken only once its newline has
  // arrived too.
  while (id.empty() && (n = read(fds[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, (size_t)n);
    size_t at = output.find("window=");
    // "window=" is 7 characters long, so the id starts at at + 7 and runs up to the newline:
    // "window=41\n" gives "41".
    if (at != std::string::npos && output.find('\n', at) != std::string::npos)
      id = output.substr(at + 7, output.find('\n', at) - at - 7);
  }
  ASSERT_FALSE(id.empty()) << output;
  SendDelete(id);
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, (size_t)n);
  close(fds[0]);
  int status = 0;
  // Reaps the child. WIFEXITED separates a normal exit from a death by signal, which would have no
  // exit status to compare.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Contains(output, "Window closed\n")) << output;
}

TEST(X11Window, SplashGivesOneHundredEightyFrames) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  // An opaque image of one colour, ff 80 00, so that any pixel of the stretched picture can stand
  // for all of it.
  unsigned char pixels[16 * 16 * 4];
  for (int i = 0; i < 16 * 16; ++i) {
    pixels[4 * i] = 0xff;
    pixels[4 * i + 1] = 0x80;
    pixels[4 * i + 2] = 0;
    pixels[4 * i + 3] = 0xff;
  }
  StdoutCapture capture;
  GameWindow window(160, 120, 0);
  ASSERT_TRUE(GR_D3D_Init(160, 120, 0));
  Splash_Run();  // no splash.png: no frames
  EXPECT_EQ(GR_GetPresentedFrames(), 0);

  ASSERT_TRUE(WritePng(bundle.Asset("splash.png"), 16, 16, pixels));
  // The splash is expected to give its whole run of frames even though the game is not marked as
  // running.
  g_GameRunning = false;
  Splash_Run();
  EXPECT_EQ(GR_GetPresentedFrames(), 180);
  EXPECT_FALSE(Splash_IsActive());

  // The last frame is on screen: the image stretched over the window. The server has the
  // swapped image before another client reads it back.
  glXSwapBuffers(glXGetCurrentDisplay(), (GLXDrawable)window.Id());
  // glFinish waits for the drawing and Window_Sync for the server, in that order, before xwd reads
  // the window from outside.
  glFinish();
  Window_Sync();
  // The last four bytes of the dump are the pixel in the bottom right corner, which only a
  // stretched 16 x 16 image can reach in a 160 x 120 window.
  std::string shot = Shell("xwd -silent -id " + window.IdText() + " | tail -c 4 | od -An -tx1");
  // Both shutdowns come before the end of the test, where the window and its context are
  // destroyed.
  GL_Shutdown();
  GR_Shutdown();
  capture.End();
  // The server's byte order decides how the pixel is stored: little-endian gives 00 80 ff 00,
  // big-endian 00 ff 80 00. The padding byte is left out of the comparison.
  EXPECT_TRUE(Contains(shot, "00 80 ff") || Contains(shot, "ff 80 00")) << shot;
}

// Full screen through a real EWMH window manager: F11 only when the header allows it.
class X11Fullscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    Shell("xprop -root -remove _NET_SUPPORTING_WM_CHECK");  // left by a manager that died
    m_Manager = fork();
    if (m_Manager == 0) {
      execlp("openbox", "openbox", "--sm-disable", (char*)nullptr);
      // Reached only if openbox could not be started. The root window then never gets its
      // announcement, and the loop below gives up after 500 pauses of 20 ms, ten seconds or a
      // little more.
      _exit(127);
    }
    // The manager is ready once it announces itself on the root window.
    bool ready = false;
    for (int i = 0; i < 500 && !ready; ++i) {
      ready = Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
      if (!ready) usleep(20000);
    }
    ASSERT_TRUE(ready) << "openbox did not start";
  }
  void TearDown() override {
    // Held keys belong to the X server and not to this process, so a test that failed between key
    // down and key up would leave F11 pressed for the next one.
    if (HasFailure()) ReleaseHeldInput();
    // TearDown also runs after a skipped SetUp, when no manager was started. The check matters
    // because kill with 0 or -1 addresses whole groups of processes, this one included.
    if (m_Manager > 0) {
      kill(m_Manager, SIGTERM);
      waitpid(m_Manager, nullptr, 0);
      Shell("xprop -root -remove _NET_SUPPORTING_WM_CHECK");
    }
  }
  pid_t m_Manager = 0;
};

// Asks the server for the state the window manager has set. A window without the property gives a
// text without the word, which counts as not full screen.
bool WindowIsFullscreen(const std::string& id) {
  return Shell("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
}

TEST_F(X11Fullscreen, F11TogglesOnlyWhenAllowed) {
  TempBundle bundle;
  StdoutCapture capture;
  {
    // With 0x80 in the flags F11 switches full screen. The pointer and the focus are put on the
    // window first, since xdotool's key goes to whichever window has the focus.
    GameWindow window(200, 150, 0x80);
    PointAt(window.IdText(), 10, 10);
    ASSERT_TRUE(FocusGameWindow(window.IdText()));
    Shell("xdotool key F11");
    // The program's own flag and the manager's state change at different moments, so the wait ends
    // only when both agree.
    EXPECT_TRUE(WaitUntil([&] { return Window_GetFullscreen() && WindowIsFullscreen(window.IdText()); }));
    std::string hints = Shell("xprop -id " + window.IdText() + " WM_NORMAL_HINTS");
    // The fixed-size hint has to go while the window is full screen, as it would hold the window
    // at 200 x 150; it must be back after the second F11.
    EXPECT_FALSE(Contains(hints, "maximum size: 200 by 150")) << hints;
    Shell("xdotool key F11");
    EXPECT_TRUE(WaitUntil([&] { return !Window_GetFullscreen() && !WindowIsFullscreen(window.IdText()); }));
    hints = Shell("xprop -id " + window.IdText() + " WM_NORMAL_HINTS");
    EXPECT_TRUE(Contains(hints, "maximum size: 200 by 150")) << hints;
  }
  {
    GameWindow window(200, 150, 0);
    PointAt(window.IdText(), 10, 10);
    ASSERT_TRUE(FocusGameWindow(window.IdText()));
    IO_Init();
    IO_StartFrame();
    // Key down and key up are sent apart so that the key is still held when a frame looks at it.
    Shell("xdotool keydown F11");
    // Without the permission F11 is an ordinary key and shows up as keyDown[128]. The frame is
    // started inside the condition because the key state changes only there.
    EXPECT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.keyDown[128] != 0; }));
    Shell("xdotool keyup F11");
    // The two checks below expect nothing to have happened, and would also pass if a switch were
    // merely still on its way.
    Settle();
    EXPECT_FALSE(Window_GetFullscreen());
    EXPECT_FALSE(WindowIsFullscreen(window.IdText()));
  }
  {
    GameWindow window(200, 150, 0x01);  // full screen from the header
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_TRUE(WaitUntil([&] { return WindowIsFullscreen(window.IdText()); }));
  }
  std::string log = capture.End();
  EXPECT_TRUE(Contains(log, "Set Fullscreen 1\n")) << log;
  EXPECT_TRUE(Contains(log, "Setting dimensions to ")) << log;
}

}  // namespace

}  // namespace x11_window_test
