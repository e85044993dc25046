// Real X input from xdotool through the event drain into the input layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "input/input_start.h"
#include "input/input_state.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "support/display.h"

namespace x11_input_test {

using namespace X11Test;

namespace {

class X11Input : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    m_Bundle = new TempBundle;
    testing::internal::CaptureStdout();
    m_Window = new GameWindow(200, 150, 0);
    EndCapture();
    ReleaseHeldInput();
    PointAt(m_Window->IdText(), 50, 40);
    ASSERT_TRUE(FocusGameWindow(Id()));
    IO_Init();
    Frame();
  }
  void TearDown() override {
    if (!m_Window) return;  // skipped: no display
    if (HasFailure()) ReleaseHeldInput();
    delete m_Window;
    delete m_Bundle;
    IO_Init();
  }
  std::string Id() const { return m_Window->IdText(); }
  TempBundle* m_Bundle = nullptr;
  GameWindow* m_Window = nullptr;
};

TEST_F(X11Input, HeldKeyGivesOnePressAndOneRelease) {
  Shell("xdotool keydown a");
  ASSERT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.keyDown[65] != 0; }));
  // Held past the auto-repeat delay: the repeats (release/press pairs, or presses alone where
  // the server says which presses repeat) are dropped, and type nothing more.
  for (int i = 0; i < 12; ++i) {
    usleep(100000);
    Frame();
    EXPECT_TRUE(g_InputState.keyDown[65]) << i;
    EXPECT_FALSE(g_InputState.keyPressed[65]) << i;
    EXPECT_FALSE(g_InputState.keyReleased[65]) << i;
  }
  EXPECT_EQ(g_InputState.typedTextLength, 1);
  Shell("xdotool keyup a");
  ASSERT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.keyReleased[65] != 0; }));
  EXPECT_FALSE(g_InputState.keyDown[65]);
  Frame();
  EXPECT_FALSE(g_InputState.keyReleased[65]);
}

TEST_F(X11Input, MiddleAndRightButtonsSwapAndPositionFollows) {
  const int pairs[][2] = {{1, 1}, {2, 3}, {3, 2}};
  for (const auto& p : pairs) {
    Shell("xdotool mousedown " + std::to_string(p[0]));
    EXPECT_TRUE(WaitUntil([&] { return IO_StartFrame(), IO_MouseButtonDown(p[1], 0); })) << p[0];
    EXPECT_EQ(g_InputState.mouseCurrentButton[0], p[1]);
    Shell("xdotool mouseup " + std::to_string(p[0]));
    EXPECT_TRUE(WaitUntil([&] { return IO_StartFrame(), IO_MouseButtonReleased(p[1], 0); })) << p[0];
    EXPECT_FALSE(IO_MouseButtonDown(p[1], 0));
  }
  EXPECT_EQ(g_InputState.deviceX[0], 50);
  EXPECT_EQ(g_InputState.deviceY[0], 40);
  PointAt(Id(), 120, 90);
  EXPECT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.deviceX[0] == 120 && g_InputState.deviceY[0] == 90; }));
}

TEST_F(X11Input, WheelFlagsLastOneFrame) {
  Shell("xdotool click 4");
  EXPECT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.wheelUp[0]; }));
  Frame();
  EXPECT_FALSE(g_InputState.wheelUp[0]);
  Shell("xdotool click 5");
  EXPECT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.wheelDown[0]; }));
  Frame();
  EXPECT_FALSE(g_InputState.wheelDown[0]);
  EXPECT_FALSE(IO_MouseButtonDown(1, 0));
}

TEST_F(X11Input, KeypadWithAndWithoutNumLock) {
  bool numLockOn = Shell("xset q").find("Num Lock:   on") != std::string::npos;
  for (int pass = 0; pass < 2; ++pass) {
    IO_Init();
    Frame();
    Shell("xdotool keydown KP_End");
    EXPECT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.keyDown[97] != 0; })) << pass;
    Shell("xdotool keyup KP_End");
    EXPECT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.keyReleased[97] != 0; })) << pass;
    // With NumLock the key types a digit; without it, nothing.
    EXPECT_EQ(g_InputState.lastChar, numLockOn ? '1' : 0) << pass;
    Shell("xdotool key Num_Lock");
    numLockOn = !numLockOn;
  }
}

TEST_F(X11Input, LettersAndShiftFromRealKeys) {
  Shell("xdotool key --delay 0 h i shift+x");
  EXPECT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.typedTextLength == 3; }));
  EXPECT_EQ(g_InputState.typedText[0], 'h');
  EXPECT_EQ(g_InputState.typedText[1], 'i');
  EXPECT_EQ(g_InputState.typedText[2], 'X');
  EXPECT_EQ(g_InputState.lastKey, 88);  // released within the drain: last, not current
  // Shift shows its release in this frame or, when its press came in the same drain, the next.
  EXPECT_TRUE(g_InputState.keyReleased[16] || (Frame(), g_InputState.keyReleased[16]));
}

// A typing tool binds a spare key to a letter for a moment: the key is looked up while the
// frame waits, under the binding it was pressed under, even when the binding is taken back
// before the next frame reads the input. The server has sent the press before the binding
// goes, so the order is made here rather than left to how soon the runner is scheduled.
TEST_F(X11Input, AKeyReadWhileTheFrameWaitsKeepsItsLetterWhenItsBindingGoesBeforeTheFrame) {
  const char* remap = R"(/usr/bin/python3 -c '
import sys
from Xlib import X, display
from Xlib.ext import xtest
d = display.Display()
first, last = d.display.info.min_keycode, d.display.info.max_keycode
rows = d.get_keyboard_mapping(first, last - first + 1)
if sys.argv[1] == "bind":
    spare = next(first + i for i, row in enumerate(rows) if not any(row))
    d.change_keyboard_mapping(spare, [[0xF1] * len(rows[0])])
    xtest.fake_input(d, X.KeyPress, spare)
    xtest.fake_input(d, X.KeyRelease, spare)
else:
    spare = next(first + i for i, row in enumerate(rows) if row[0] == 0xF1)
    d.change_keyboard_mapping(spare, [[0] * len(rows[0])])
d.sync()
print(spare)
' )";
  const std::string bound = Shell(std::string(remap) + "bind");
  ASSERT_FALSE(bound.empty()) << "no spare key to bind";
  Window_Sync();  // the mapping change and the key are in this process's queue
  Window_WaitForEvents(0);
  EXPECT_EQ(Shell(std::string(remap) + "unbind"), bound);
  Frame();
  ASSERT_EQ(g_InputState.typedTextLength, 1);
  EXPECT_EQ(g_InputState.typedText[0], 0xF1);  // n with tilde
  EXPECT_EQ(g_InputState.lastChar, 0xF1);
}

// Keys the frame shows pressed, and shows down.
int PressedKeys() {
  int n = 0;
  for (int k = 0; k < kKeyCodes; ++k) n += g_InputState.keyPressed[k] != 0;
  return n;
}
int DownKeys() {
  int n = 0;
  for (int k = 0; k < kKeyCodes; ++k) n += g_InputState.keyDown[k] != 0;
  return n;
}

// A key held when another window takes the focus is let go there, and the game never hears
// of it: the focus loss lets it go for the game, released for one frame as at a key-up. The
// focus coming back presses nothing, and the key's next press in the window is a press.
TEST_F(X11Input, KeysHeldWhenTheFocusGoesAreLetGoForTheGame) {
  Shell("xdotool keydown a keydown shift");
  ASSERT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.keyDown[65] && g_InputState.keyDown[16]; }));
  Frame();
  OtherWindow other;
  ASSERT_TRUE(other.TakeFocus());
  IO_StartFrame();
  EXPECT_FALSE(g_InputState.keyDown[65]);
  EXPECT_TRUE(g_InputState.keyReleased[65]);
  EXPECT_FALSE(g_InputState.keyDown[16]);
  EXPECT_TRUE(g_InputState.keyReleased[16]);
  EXPECT_EQ(DownKeys(), 0);
  Frame();
  EXPECT_FALSE(g_InputState.keyReleased[65]);
  Shell("xdotool keyup a keyup shift");  // to the other window
  ASSERT_TRUE(FocusGameWindow(Id()));
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(PressedKeys(), 0) << i;
    EXPECT_EQ(DownKeys(), 0) << i;
  }
  Shell("xdotool keydown a");
  ASSERT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.keyDown[65] != 0; }));
  EXPECT_TRUE(g_InputState.keyPressed[65]);
  Shell("xdotool keyup a");
  EXPECT_TRUE(WaitUntil([] { return IO_StartFrame(), g_InputState.keyReleased[65] != 0; }));
}

// An Expose of the window reads the pointer again: in window coordinates, as every other
// pointer event gives them (the window is not at the screen's origin).
TEST_F(X11Input, AnExposeKeepsThePointerInWindowCoordinates) {
  ExposeGameWindow();
  int rootX = std::stoi(Shell("xwininfo -id " + Id() + " | awk '/Absolute upper-left X/ {print $4}'"));
  ASSERT_GT(rootX, 0);
  for (int i = 0; i < 5; ++i) {
    usleep(50000);
    Frame();
    EXPECT_EQ(g_InputState.deviceX[0], 50) << i;
    EXPECT_EQ(g_InputState.deviceY[0], 40) << i;
  }
}

}  // namespace

}  // namespace x11_input_test
