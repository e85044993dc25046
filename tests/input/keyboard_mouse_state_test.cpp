// The keyboard and mouse frame copy through its built-ins and variable back ends, fed by the
// platform's event handlers one frame at a time.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "input/event_copy.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "linux/x_input_builtins.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"

namespace {

// Events go in through the Input_ handlers and show up in the queries only after Frame() has taken
// the next snapshot, so each case must call Frame() between an event and its check.
class KeyboardMouseState : public ::testing::Test {
 protected:
  void SetUp() override {
    XInput_RegisterBuiltins();
    Reset();
  }
  void TearDown() override {
    BuiltinTable_Free();
    Reset();
    IO_Shutdown();
  }
  // Both copies of the state are global, so they are emptied together. The extra IO_StartFrame
  // uses up the first snapshot, which copies the frame copy into the event copy and would
  // otherwise overwrite the first events of a case.
  static void Reset() {
    g_InputState = IOFrameState();
    Input_ResetLive();
    IO_Init();
    IO_StartFrame();
  }
  // The helpers are static so that the captureless lambdas in the case table can call them.
  static double Call(const char* name, std::initializer_list<double> values) { return CallRealBuiltin(name, values); }
  static double Check(double key) { return Call("keyboard_check", {key}); }
  static double Pressed(double key) { return Call("keyboard_check_pressed", {key}); }
  static double Released(double key) { return Call("keyboard_check_released", {key}); }
  static void Frame() { IO_StartFrame(); }
};

// Codes 160 and 161 are the two physical shift keys; 16 stands for either of them.
constexpr int kA = 65, kB = 66, kLeft = 37, kShift = 16, kLShift = 160, kRShift = 161;

TEST_F(KeyboardMouseState, TableOfCases) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"no key and any key",
       [] {
         // Code 0 asks for "no key" and code 1 for "any key", and the pressed and released queries
         // take them too. In the frame where A is let go, Check(0) is already 1 while Released(0)
         // is 0, because a release did happen.
         EXPECT_EQ(Check(0), 1);
         EXPECT_EQ(Check(1), 0);
         EXPECT_EQ(Pressed(0), 1);
         EXPECT_EQ(Released(0), 1);
         Input_KeyDown(kA);
         Frame();
         EXPECT_EQ(Check(1), 1);
         EXPECT_EQ(Check(0), 0);
         EXPECT_EQ(Pressed(1), 1);
         EXPECT_EQ(Pressed(0), 0);
         EXPECT_EQ(Released(1), 0);
         Input_KeyUp(kA);
         Frame();
         EXPECT_EQ(Check(0), 1);
         EXPECT_EQ(Released(1), 1);
         EXPECT_EQ(Released(0), 0);
       }},
      {"codes outside the table",
       [] {
         Input_KeyDown(kA);
         Frame();
         // A is held here, so a code outside 0..255 must give 0 by itself and not fall back to
         // "any key". 256 is the first code past the table.
         EXPECT_EQ(Check(300), 0);
         EXPECT_EQ(Check(-5), 0);
         EXPECT_EQ(Pressed(256), 0);
         EXPECT_EQ(Call("keyboard_get_map", {300}), 300);
         // A mapping for a code outside the table is dropped, and reading such a code gives the
         // code itself, just as an unmapped key does.
         Call("keyboard_set_map", {300, 5});
         EXPECT_EQ(Call("keyboard_get_map", {300}), 300);
         EXPECT_EQ(Call("keyboard_get_map", {44}), 44);
       }},
      {"pressed and released between two frames shows pressed, then released",
       [] {
         Input_KeyDown(kB);
         // Both events arrive before one snapshot. The release is held back for a frame, so a
         // quick tap still counts as down once and cannot be missed by a game that looks only once
         // per frame.
         Input_KeyUp(kB);
         Frame();
         EXPECT_EQ(Pressed(kB), 1);
         EXPECT_EQ(Check(kB), 1);
         EXPECT_EQ(Released(kB), 0);
         Frame();
         EXPECT_EQ(Pressed(kB), 0);
         EXPECT_EQ(Check(kB), 0);
         EXPECT_EQ(Released(kB), 1);
       }},
      {"left and right shift",
       [] {
         Input_KeyDown(kLShift);
         Input_KeyDown(kA);
         Frame();
         EXPECT_EQ(Check(kShift), 1);
         EXPECT_EQ(Check(kLShift), 1);
         Input_KeyDown(kRShift);
         // The left key was already down in an earlier frame, so its release shows at once. Code
         // 16 stays down because the right key took over within the same frame.
         Input_KeyUp(kLShift);
         Frame();
         EXPECT_EQ(Check(kShift), 1);
         EXPECT_EQ(Check(kLShift), 0);
       }},
      {"a remapped key drives its new code",
       [] {
         Call("keyboard_set_map", {kA, kLeft});
         Input_KeyDown(kA);
         Frame();
         EXPECT_EQ(Check(kLeft), 1);
         EXPECT_EQ(Pressed(kLeft), 1);
         EXPECT_EQ(Check(kA), 0);
         EXPECT_EQ(IO_GetLastKey(), kLeft);
         // The release is mapped as well, so it arrives as the left arrow. The map is unset only
         // after that, so the press and the release of one key agree on their code.
         Input_KeyUp(kA);
         Frame();
         EXPECT_EQ(Released(kLeft), 1);
         Call("keyboard_unset_map", {});
         Input_KeyDown(kA);
         Frame();
         EXPECT_EQ(Check(kA), 1);
         EXPECT_EQ(Check(kLeft), 0);
       }},
      {"the current key falls back to the one still held",
       [] {
         Input_KeyDown(kA);
         Input_KeyDown(kB);
         Frame();
         EXPECT_EQ(IO_GetCurrentKey(), kB);
         // B was the newer key. Once it is up, the current key goes back to A, which has been down
         // all along, and does not become 0.
         Input_KeyUp(kB);
         Frame();
         EXPECT_EQ(IO_GetCurrentKey(), kA);
       }},
      {"keyboard_string keeps 1,024 characters of any width",
       [] {
         std::string ascii(2000, 'k');
         IO_SetKeyboardString(ascii.c_str());
         EXPECT_EQ(std::string(IO_GetKeyboardString()), ascii.substr(0, 1024));
         std::string wide;
         for (int i = 0; i < 2000; ++i) wide += "\xF0\x9F\x98\x80";  // four bytes each
         IO_SetKeyboardString(wide.c_str());
         // The limit counts characters, not bytes: 1,024 characters of four bytes each make 4,096
         // bytes, and no character is cut in half.
         EXPECT_EQ(std::string(IO_GetKeyboardString()), wide.substr(0, 4096));
         Frame();  // the event copy holds the same text
         EXPECT_EQ(std::string(IO_GetKeyboardString()), wide.substr(0, 4096));
         IO_SetKeyboardString(nullptr);
         EXPECT_EQ(std::string(IO_GetKeyboardString()), "");
       }},
      {"setting the last key ends the current key from the next frame",
       [] {
         Input_KeyDown(kA);
         Frame();
         // B was never pressed. Writing the last key drops the current key to 0 at the next
         // snapshot, though A is still held and keeps answering as down.
         IO_SetLastKey(kB);
         Frame();
         EXPECT_EQ(IO_GetCurrentKey(), 0);
         EXPECT_EQ(IO_GetLastKey(), kB);
         EXPECT_EQ(Check(kA), 1);
       }},
      {"mouse_clear",
       [] {
         for (int b = 1; b <= 3; ++b) Input_MouseDown(b);
         Frame();
         // 0 and 4 name no button, so all three must still be down afterwards; -1 stands for every
         // button.
         Call("mouse_clear", {0});
         Call("mouse_clear", {4});
         for (int b = 1; b <= 3; ++b) EXPECT_TRUE(IO_MouseButtonDown(b, 0)) << b;
         Call("mouse_clear", {-1});
         for (int b = 1; b <= 3; ++b) EXPECT_FALSE(IO_MouseButtonDown(b, 0) || IO_MouseButtonPressed(b, 0)) << b;
         Frame();  // the event copy forgot them too
         for (int b = 1; b <= 3; ++b) EXPECT_FALSE(IO_MouseButtonDown(b, 0)) << b;
       }},
      {"mouse_button outside 1..3 is ignored",
       [] {
         // Only the first call counts, so the value stays 2. Device 10 is one past the last of the
         // ten devices: the write is dropped and the read gives 0.
         IO_SetMouseButton(2, 0);
         IO_SetMouseButton(5, 0);
         IO_SetMouseButton(0, 0);
         EXPECT_EQ(IO_GetMouseButton(0), 2);
         IO_SetMouseButton(1, 10);
         EXPECT_EQ(IO_GetMouseButton(10), 0);
       }},
      {"io_clear empties every keyboard and device-0 query",
       [] {
         // This leaves something behind for each query below: A held, B tapped within the frame, a
         // typed character, the left button down and, through button 4, a wheel step up.
         Input_KeyDown(kA);
         Input_KeyDown(kB);
         Input_KeyUp(kB);
         Input_AddChar('a', 'a');
         Input_MouseDown(1);
         Input_MouseDown(4);
         Frame();
         Call("io_clear", {});
         EXPECT_EQ(Check(1), 0);
         EXPECT_EQ(Pressed(1), 0);
         EXPECT_EQ(Released(1), 0);
         EXPECT_EQ(IO_GetLastKey(), 0);
         EXPECT_EQ(IO_GetCurrentKey(), 0);
         EXPECT_EQ(IO_GetLastChar(), 0);
         EXPECT_EQ(std::string(IO_GetKeyboardString()), "");
         EXPECT_EQ(IO_GetMouseButton(0), 0);
         EXPECT_EQ(IO_GetMouseLastButton(0), 0);
         EXPECT_EQ(Call("mouse_wheel_up", {}), 0);
         EXPECT_FALSE(IO_MouseButtonDown(1, 0) || IO_MouseButtonPressed(1, 0));
         // IO_Clear must empty the event copy too, otherwise this snapshot would bring A and the
         // left button back although no new event came.
         Frame();  // until new events arrive
         EXPECT_EQ(Check(kA), 0);
         EXPECT_FALSE(IO_MouseButtonDown(1, 0));
       }},
  };
  // The rows share the global state, so each starts from a reset, and the trace puts the row's
  // name into any failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    c.run();
  }
}

TEST_F(KeyboardMouseState, WheelAndOtherDevices) {
  // Button 5 is a wheel step down. It lasts for one frame only and needs no matching release, so
  // the second snapshot has already dropped it.
  Input_MouseDown(5);
  Frame();
  EXPECT_EQ(Call("mouse_wheel_down", {}), 1);
  EXPECT_EQ(Call("mouse_wheel_up", {}), 0);
  Frame();
  EXPECT_EQ(Call("mouse_wheel_down", {}), 0);
  // Devices 1..9 keep what is written into them; IO_Clear leaves them alone.
  g_InputState.mouseDown[3][1] = 1;
  IO_SetMouseLastButton(2, 3);
  Call("io_clear", {});
  // Buttons count from 1 in the queries but from 0 in the table, so mouseDown[3][1] is button 2 of
  // device 3.
  EXPECT_TRUE(IO_MouseButtonDown(2, 3));
  EXPECT_EQ(IO_GetMouseLastButton(3), 2);
  EXPECT_FALSE(IO_MouseWheelUp(10));
  EXPECT_EQ(Call("browser_input_capture", {1}), -99);
  EXPECT_EQ(Call("device_mouse_dbclick_enable", {1}), -99);
}

}  // namespace
