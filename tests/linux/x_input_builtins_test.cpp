/*
 * Calls the keyboard, mouse and device built-ins by name through the built-in table and compares
 * their answers with the input state. Simulated presses and moves become visible only when
 * IO_StartFrame runs, so the tests start a frame after each input and before they look. The
 * fixture registers both groups of built-ins and resets the input state, and the teardown empties
 * the table again.
 */
#include <gtest/gtest.h>

#include "input/event_copy.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "linux/x_input_builtins.h"
#include "services/ruvo_builtins.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"

namespace {

class InputBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    XInput_RegisterBuiltins();
    Ruvo_RegisterBuiltins();  // the device rows
    IO_Init();
    IO_StartFrame();
  }
  void TearDown() override {
    BuiltinTable_Free();
    IO_Init();
  }
  static double Call(const char* name, std::initializer_list<double> values) { return CallRealBuiltin(name, values); }
};

TEST_F(InputBuiltins, KeyPressMarksTheKeyAndTypesIt) {
  EXPECT_EQ(Call("keyboard_key_press", {65}), -99);
  // Takes the press into the frame: key 65 then counts as held, and its character 'A' as typed.
  IO_StartFrame();
  EXPECT_TRUE(g_InputState.keyDown[65]);
  EXPECT_EQ(g_InputState.typedText[0], 'A');
  EXPECT_EQ(Call("keyboard_check_direct", {65}), 1);
  // Code 1 stands for any key and 0 for no key, so their answers swap once 65 is released.
  EXPECT_EQ(Call("keyboard_check_direct", {1}), 1);
  EXPECT_EQ(Call("keyboard_check_direct", {0}), 0);
  Call("keyboard_key_release", {65});
  IO_StartFrame();
  EXPECT_TRUE(g_InputState.keyReleased[65]);
  EXPECT_EQ(Call("keyboard_check_direct", {0}), 1);
  EXPECT_EQ(Call("keyboard_get_numlock", {}), -99);
  EXPECT_EQ(Call("keyboard_virtual_show", {0, 0, 0, 0}), -99);
}

TEST_F(InputBuiltins, MouseButtonTests) {
  EXPECT_EQ(Call("mouse_check_button", {0}), 1);  // mb_none while nothing is held
  // Button -1 means any button, the opposite of 0; both answers turn round when button 2 goes
  // down.
  EXPECT_EQ(Call("mouse_check_button", {-1}), 0);
  Input_MouseDown(2);
  Input_SetMousePosition(7, 9);
  IO_StartFrame();
  // Button 7 does not exist and must answer 0, as must a button that is not held.
  const struct {
    const char* name;
    double button, expected;
  } cases[] = {
      {"mouse_check_button", 2, 1},          {"mouse_check_button", -1, 1},
      {"mouse_check_button", 0, 0},          {"mouse_check_button", 1, 0},
      {"mouse_check_button", 7, 0},          {"mouse_check_button_pressed", 2, 1},
      {"mouse_check_button_released", 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(c.name, {c.button}), c.expected) << c.name << " " << c.button;
  EXPECT_EQ(Call("device_mouse_check_button", {0, 2}), 1);
  EXPECT_EQ(Call("Ruvo_MouseCheckButtonPressed", {0, 2}), 1);
  // Devices 3, 12 and 42 have no input here; asking for them gives 0 and not an error.
  EXPECT_EQ(Call("device_mouse_check_button", {3, 2}), 0);
  EXPECT_EQ(Call("device_mouse_check_button", {12, 2}), 0);
  EXPECT_EQ(Call("device_mouse_x", {0}), 7);
  EXPECT_EQ(Call("Ruvo_MouseY", {0}), 9);
  EXPECT_EQ(Call("device_mouse_x", {42}), 0);
  Input_MouseUp(2);
  IO_StartFrame();
  EXPECT_EQ(Call("device_mouse_check_button_released", {0, 2}), 1);
}

}  // namespace
