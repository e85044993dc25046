// Pads through the gamepad built-ins: queries over values written by UpdateState, thresholds
// and dead zones, their errors and fixed texts, and the connection events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input/gamepad.h"
#include "input/gamepad_test_support.h"
#include "input/gamepad_builtins.h"
#include "input/gamepad_mapping.h"
#include "support/temp_dir.h"
#include "texture/image_test_data.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"
#include "value/value_test_support.h"

namespace {

// Sets pad state directly on the pad object and reads it back through the named built-ins, so both
// the stored values and the answers a game would get are checked. Set-up registers the built-ins
// and empties the event queue; tear-down frees the table, shuts the pad platform down and drops
// the mappings, because all of this is global and would carry over into the next test. Pressed and
// released queries compare two updates, which Connected supplies. The remaining tests cover error
// texts, clamping, connection events and the registration order.
class Gamepads : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads extra controller mappings from this variable, so a value set on the machine
    // running the tests could change the mapping texts compared below.
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    Gamepad_RegisterBuiltins();
    // The queue is shared, so events posted before this test would otherwise turn up in its first
    // comparison.
    TakeGamepadEvents();
  }
  void TearDown() override {
    BuiltinTable_Free();
    Gamepad_ShutdownPlatform();
    Gamepad_FreeMappings();
    TakeGamepadEvents();
  }
  static double Call(const char* name, std::initializer_list<double> values) { return CallRealBuiltin(name, values); }
  // A null text becomes "<no text>", so it can't pass for the empty string expected from
  // gamepad_get_description. The text is copied into a std::string before the result that holds it
  // is released.
  static std::string Text(const char* name, std::initializer_list<double> values) {
    std::vector<RValue> args;
    for (double v : values) args.push_back(Real(v));
    RValue r = CallBuiltin(name, args.data(), (int32_t)args.size());
    std::string text = RValue_Text(&r) ? RValue_Text(&r) : "<no text>";
    RValue_Release(&r);
    return text;
  }
  // Pad 0 connected with one update of previous values and one of current values.
  static CGamepad* Connected(const float (&before)[4], const float (&now)[4], const float (&axesBefore)[4],
                             const float (&axesNow)[4]) {
    CGamepad* pad = Gamepad_Get(0);
    // The counts match the arrays passed in: four buttons, four axes and one hat.
    pad->SetInputCounts(4, 4, 1);
    pad->SetConnected(true);
    int32_t hat = 0;
    pad->UpdateState(before, axesBefore, &hat);
    // The second update moves the first one's values into the previous arrays. In
    // ButtonAndAxisQueries, button 0 going from 0 to 0.5 then counts as pressed, and button 1
    // going from 0.6 to 0.4 as released.
    hat = 9;
    pad->UpdateState(now, axesNow, &hat);
    return pad;
  }
  TestSupport::SaveAreaScope save_;
};

TEST_F(Gamepads, ADisconnectedPadHasArraysButAnswersNothing) {
  EXPECT_EQ(Call("gamepad_is_supported", {}), 1);
  EXPECT_EQ(Call("gamepad_get_device_count", {}), 32);
  // The pad object has 16 buttons before anything connects, yet the built-in reports 0 until it
  // does.
  EXPECT_EQ(Gamepad_Get(0)->buttonCount, 16);
  EXPECT_EQ(Call("gamepad_button_count", {0}), 0);
  EXPECT_EQ(Call("gamepad_axis_count", {0}), 0);
  EXPECT_EQ(Call("gamepad_button_check", {0, 32769}), 0);
  EXPECT_EQ(Call("gamepad_is_connected", {0}), 0);
  // With 32 devices the indices run from 0 to 31, so 32 is one past the end; it answers 0 and
  // raises nothing.
  EXPECT_EQ(Call("gamepad_is_connected", {32}), 0);
}

TEST_F(Gamepads, ButtonAndAxisQueries) {
  CGamepad* pad = Connected({0, 0.6f, 0.5f, 0}, {0.5f, 0.4f, 0.7f, 0}, {0, 0, 0, 0}, {0.2f, 0.625f, -1.0f, 0});
  EXPECT_EQ(Call("gamepad_button_count", {0}), 4);
  EXPECT_EQ(Call("gamepad_hat_count", {0}), 1);
  // In a button query 0x1000 redirects the code to an axis, and adding 0x2000 picks its negative
  // half. Axis 2 is at -1.0, so kNeg | 2 reads 1 and kPos | 2 reads 0. In an axis query 0x1000
  // redirects to a button instead.
  const int kNeg = 0x1000 | 0x2000, kPos = 0x1000;
  // Small codes are direct indices, while 32769 is button 0 and 32785 is axis 0, so 2 and 32771
  // both reach button 2. Indices outside the pad's four buttons or axes, such as -1 or 4, give 0.
  const struct {
    const char* name;
    double code, expected;
  } cases[] = {
      {"gamepad_button_check", 32769, 1},  // exactly at the threshold
      {"gamepad_button_check_pressed", 32769, 1},
      {"gamepad_button_check_released", 32769, 0},
      {"gamepad_button_check", 32770, 0},
      {"gamepad_button_check_released", 32770, 1},
      {"gamepad_button_check_pressed", 32770, 0},
      {"gamepad_button_check", 2, 1},
      {"gamepad_button_check_pressed", 2, 0},  // was already down
      {"gamepad_button_check", -1, 0},
      {"gamepad_button_check", 4, 0},
      {"gamepad_button_value", 32771, 0.7f},
      {"gamepad_button_value", 99, 0},
      {"gamepad_button_check", kNeg | 2, 1},  // the negative half of axis 2
      {"gamepad_button_check_pressed", kNeg | 2, 1},
      {"gamepad_button_value", kNeg | 2, 1},
      {"gamepad_button_value", kPos | 2, 0},
      {"gamepad_button_check", kPos | 0x4000 | 1, 1},
      {"gamepad_button_check", kPos | 4, 0},
      {"gamepad_axis_value", 32785, 0.2f},
      {"gamepad_axis_value", 32786, 0.625f},
      {"gamepad_axis_value", 0x8000 | 2, 1},
      {"gamepad_axis_value", 0x1000 | 2, 0.7f},  // a button read as an axis
      {"gamepad_axis_value", 0x1000 | 9, 0},
      {"gamepad_axis_value", 4, 0},
      {"gamepad_axis_value", -1, 0},
      {"gamepad_axis_value", 32788, 0},
      {"gamepad_hat_value", 0, 9},
      {"gamepad_hat_value", 1, 0},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(Call(c.name, {0, c.code}), c.expected) << c.name << " " << c.code;
  // Axis 3 rests at 0, so the 32788 row above would also pass for an unknown code; this shows that
  // the code does reach axis 3.
  EXPECT_EQ(Gamepad_MapAxis(32788), 3);
  // What lies beyond the dead zone is stretched back to the full range: 0.2 is inside it and gives
  // 0, 0.625 gives (0.625 - 0.25) / (1 - 0.25) = 0.5, and -1.0 stays -1.0.
  Call("gamepad_set_axis_deadzone", {0, 0.25});
  EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {0, 0}), 0);
  EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {0, 1}), 0.5);
  EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {0, 2}), -1.0);
  // A dead zone of 1 leaves no range to stretch, so the same formula would divide by zero. A full
  // deflection still gets through and anything less reads 0.
  Call("gamepad_set_axis_deadzone", {0, 1.0});
  EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {0, 2}), -1.0);
  EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {0, 1}), 0);
  // Written straight into the array to get a value beyond full deflection, which must be clamped
  // to 1.
  pad->currentAxes[1] = 1.5f;
  EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {0, 1}), 1.0);
}

TEST_F(Gamepads, ErrorsAndFixedTexts) {
  // A rejected value raises an error and leaves the threshold at 0.5, as the next check shows; 1.0
  // itself is accepted.
  EXPECT_EQ(RaisedMessage([] { Call("gamepad_set_button_threshold", {0, 1.5}); }),
            "Button threshold is outside the accepted range");
  EXPECT_FLOAT_EQ(Call("gamepad_get_button_threshold", {0}), 0.5);
  Call("gamepad_set_button_threshold", {0, 1.0});
  EXPECT_FLOAT_EQ(Call("gamepad_get_button_threshold", {0}), 1.0);
  EXPECT_EQ(RaisedMessage([] { Call("gamepad_set_axis_deadzone", {0, -0.1}); }),
            "Axis dead zone is outside the accepted range");
  EXPECT_EQ(Call("gamepad_get_axis_deadzone", {0}), 0);
  EXPECT_EQ(Call("gamepad_get_button_threshold", {99}), 0);
  EXPECT_EQ(Text("gamepad_get_guid", {99}), "device index out of range");
  EXPECT_EQ(Text("gamepad_get_mapping", {99}), "device index out of range");
  EXPECT_EQ(Text("gamepad_get_guid", {0}), "none");
  EXPECT_EQ(Text("gamepad_get_mapping", {0}), "no mapping");
  EXPECT_EQ(Text("gamepad_get_description", {99}), "");
  // Motor strengths are clamped to 0..1 and stored, although this test doesn't connect pad 0.
  Call("gamepad_set_vibration", {0, 2, -1});
  EXPECT_EQ(Gamepad_Get(0)->vibrationLeft, 1.0f);
  EXPECT_EQ(Gamepad_Get(0)->vibrationRight, 0.0f);
  ImageTest::CaptureRelease log;
  RValue args[3] = {Real(3), Str("Rumble"), Real(1)};
  RValue r = CallBuiltin("gamepad_set_option", args, 3);
  EXPECT_EQ(r.real, 0);
  // The same arguments serve again with the count cut to two. The first result was a plain number,
  // so overwriting it loses nothing that needs a release.
  r = CallBuiltin("gamepad_get_option", args, 2);
  EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_UNDEFINED);
  EXPECT_EQ(log.text, "Failed to set option 'Rumble' for gamepad 3.\nCould not get option 'Rumble' for gamepad 3.\n");
  RValue_Release(&args[1]);
}

TEST_F(Gamepads, EachConnectionChangePostsOneEventAndALostPadIsZeroed) {
  CGamepad* pad = Connected({1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1});
  Gamepad_Get(3)->SetConnected(true);
  EXPECT_EQ(TakeGamepadEvents(), (std::vector<std::string>{"gamepad discovered 0", "gamepad discovered 3"}));
  // Setting the state a pad already has posts nothing; an event marks a change.
  pad->SetConnected(true);
  EXPECT_TRUE(TakeGamepadEvents().empty());
  pad->SetConnected(false);
  EXPECT_EQ(TakeGamepadEvents(), (std::vector<std::string>{"gamepad lost 0"}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pad->currentButtons[i], 0.0f);
    EXPECT_EQ(pad->previousAxes[i], 0.0f);
  }
  EXPECT_EQ(pad->currentHats[0], 0);
  // Pad 0 was lost above, so pad 3 is the one still connected and the one announced again.
  Gamepad_PostDiscoveredForAll();  // a game restart
  EXPECT_EQ(TakeGamepadEvents(), (std::vector<std::string>{"gamepad discovered 3"}));
  // A pad outside the global table has no index, and its event carries -1.
  CGamepad loose;
  loose.Init(1, 1);
  loose.SetConnected(true);
  EXPECT_EQ(TakeGamepadEvents(), (std::vector<std::string>{"gamepad discovered -1"}));
  loose.Free();
}

TEST_F(Gamepads, TheFamilyRegistersInOrderWithOneColourRoutine) {
  int32_t first = -1, last = -1, colour = -1, color = -1;
  ASSERT_TRUE(FunctionId_FromName("gamepad_is_supported", &first));
  ASSERT_TRUE(FunctionId_FromName("gamepad_get_hardware_mappings", &last));
  // Ids follow registration order, so adding or removing a built-in between these two names
  // changes the difference.
  EXPECT_EQ(last - first, 28);
  ASSERT_TRUE(FunctionId_FromName("gamepad_set_color", &color));
  ASSERT_TRUE(FunctionId_FromName("gamepad_set_colour", &colour));
  EXPECT_EQ(colour, color + 1);
  int32_t argc;
  EXPECT_EQ(FindBuiltin("gamepad_set_color", &argc), FindBuiltin("gamepad_set_colour", &argc));
}

}  // namespace
