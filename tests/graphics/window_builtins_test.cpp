// The display and window built-ins as scripts call them: their place in the graphics list,
// the fixed device answers, the stored settings, the rows that do nothing, and the raw mouse
// position that window_view_mouse_get_* answer for a slot they cannot use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/graphic_builtins.h"
#include "graphics/window_builtins.h"
#include "graphics/window_map.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "lang/js_test_support.h"
#include "platform/run_options.h"
#include "runner/run.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"

namespace {

// Calls the display, window and swf anti-aliasing built-ins by name and checks their answers, the
// globals they set and the requests they pass to the window layer. The fixture installs services
// whose swap interval and position functions append a line to this list, so a test can see what
// would have reached a real window. Services, view slots, input state and the reset request are
// global, and TearDown puts them back for the next test. The order test stands outside the
// fixture, because it needs the complete graphics list and not just the window rows.
std::vector<std::string> s_Calls;

// Registers the window rows and the swf rows directly, without the other graphics built-ins, so
// ids here differ from those in the complete list.
class WindowBuiltins : public JSTest {
 protected:
  void SetUp() override {
    JSTest::SetUp();
    BuiltinTable_Free();
    Window_RegisterBuiltins();
    Window_RegisterSwfAABuiltins();
    // Just two services are filled in. The others keep their defaults, which is why
    // window_get_visible answers 0 in these tests.
    WindowServices services;
    services.setSwapInterval = [](bool on) { s_Calls.push_back(on ? "vsync 1" : "vsync 0"); };
    services.setPosition = [](int x, int y) { s_Calls.push_back("position " + std::to_string(x) + "," + std::to_string(y)); };
    Window_InstallServices(services);
    // Emptied after the services are installed, so a test starts from an empty list.
    s_Calls.clear();
  }
  void TearDown() override {
    Window_InstallServices(WindowServices());
    Window_ClearAllViewSlots();
    BuiltinTable_Free();
    IO_Init();
    g_DisplayResetRequest = 0;
    JSTest::TearDown();
  }
  static double Call(const char* name, std::initializer_list<double> values) { return CallRealBuiltin(name, values); }
  // Takes the arguments; the caller releases the result.
  static RValue CallWith(const char* name, std::vector<RValue> args) {
    // The arguments stay alive until the built-in has returned and are released here, so a caller
    // must not release them again.
    RValue result = CallBuiltin(name, args.data(), (int32_t)args.size());
    for (RValue& a : args) RValue_Release(&a);
    return result;
  }
  static RValue Text(const char* text) {
    RValue v;
    RValue_SetString(&v, text);
    return v;
  }
};

TEST(WindowBuiltinOrder, DisplayAndWindowHeadTheGraphicsListAndSwfAntiAliasingEndsIt) {
  BuiltinTable_Free();
  Graphic_RegisterBuiltins();
  const int32_t count = BuiltinTable_Count();
  int32_t id = -1;
  ASSERT_TRUE(FunctionId_FromName("display_get_width", &id));
  // Ids follow the order of registration, so 0 means the first row of the whole list.
  EXPECT_EQ(id, 0);
  const char* tail[] = {"draw_enable_swf_aa", "draw_set_swf_aa_level", "draw_get_swf_aa_level"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(FunctionId_FromName(tail[i], &id));
    // The last three ids in order: with 100 rows they would be 97, 98 and 99.
    EXPECT_EQ(id, count - 3 + i) << tail[i];
  }
  int32_t sync = -1, ui = -1, setColor = -1, setColour = -1;
  FunctionId_FromName("display_set_windows_alternate_sync", &sync);
  FunctionId_FromName("display_set_ui_visibility", &ui);
  // If neither name were found, both ids would still be -1 and this would fail, so it checks their
  // presence as well.
  EXPECT_EQ(ui, sync + 1);
  FunctionId_FromName("window_set_color", &setColor);
  FunctionId_FromName("window_set_colour", &setColour);
  BuiltinRecord* a = nullptr;
  BuiltinRecord* b = nullptr;
  BuiltinRoutine ra = nullptr, rb = nullptr;
  int32_t argc = 0;
  BuiltinTable_Get(setColor, &a, &ra, &argc);
  BuiltinTable_Get(setColour, &b, &rb, &argc);
  EXPECT_EQ(ra, rb);  // one routine for both spellings
  BuiltinTable_Free();
}

TEST_F(WindowBuiltins, FixedAnswersAndRowsThatDoNothing) {
  const struct {
    const char* name;
    std::initializer_list<double> args;
    double expected;  // -99: the result is left as the caller prepared it
  } rows[] = {
      {"display_get_colordepth", {}, 32},
      {"display_get_frequency", {}, 60},
      {"display_get_orientation", {}, 0},
      {"display_test_all", {320, 200, 75, 16}, 1},
      {"display_set_windows_alternate_sync", {1}, 0},
      {"display_set_ui_visibility", {1}, 0},
      {"window_get_showborder", {}, 0},
      {"window_get_showicons", {}, 0},
      {"window_get_stayontop", {}, 0},
      {"window_get_sizeable", {}, 0},
      {"window_get_visible", {}, 0},  // no window layer installed
      {"window_set_visible", {0}, -99},
      {"window_set_showborder", {0}, -99},
      {"window_set_showicons", {0}, -99},
      {"window_set_stayontop", {1}, -99},
      {"window_set_sizeable", {1}, -99},
      {"window_default", {}, -99},
      {"window_view_mouse_set", {0, 1, 2}, -99},
      {"window_views_mouse_set", {1, 2}, -99},
      {"window_set_min_width", {100}, -99},
      {"window_set_max_height", {100}, -99},
  };
  for (const auto& r : rows) EXPECT_EQ(Call(r.name, r.args), r.expected) << r.name;
  // Setters such as window_set_visible and window_default must not reach the recorded services
  // either.
  EXPECT_TRUE(s_Calls.empty());
}

TEST_F(WindowBuiltins, StoredSettingsReadBack) {
  // The sleep margin lives in the run options, which TearDown does not restore, so the test does
  // it itself.
  const int saved = g_CmdOptions.sleepMargin;
  // The order of the rows matters: the two ignored timing methods must read back the 0 stored by
  // the first row. The anti-aliasing level is clamped to 0..1, so 5 reads as 1 and -3 as 0.
  // Colours lose their top byte, and are set under one spelling and read under the other.
  const struct {
    const char* set;
    double value;
    const char* get;
    double expected;
  } rows[] = {
      {"display_set_timing_method", 0, "display_get_timing_method", 0},
      {"display_set_timing_method", 2, "display_get_timing_method", 0},   // ignored
      {"display_set_timing_method", -1, "display_get_timing_method", 0},  // ignored
      {"display_set_timing_method", 1, "display_get_timing_method", 1},
      {"display_set_sleep_margin", 25, "display_get_sleep_margin", 25},
      {"draw_set_swf_aa_level", 5, "draw_get_swf_aa_level", 1},
      {"draw_set_swf_aa_level", -3, "draw_get_swf_aa_level", 0},
      {"draw_set_swf_aa_level", 0.25, "draw_get_swf_aa_level", 0.25},
      {"window_set_colour", 0x00ABCDEF, "window_get_color", 0xABCDEF},
      {"window_set_color", 0xFF123456, "window_get_colour", 0x123456},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Call(r.set, {r.value}), -99) << r.set;
    EXPECT_EQ(Call(r.get, {}), r.expected) << r.set << " " << r.value;
  }
  g_CmdOptions.sleepMargin = saved;
}

TEST_F(WindowBuiltins, AnEmptyCaptionReadsBackEmpty) {
  RValue none = CallWith("window_set_caption", {Text("")});
  RValue_Release(&none);
  RValue caption = CallWith("window_get_caption", {});
  // The answer has to be a string value, not undefined, before its text is compared.
  ASSERT_EQ(RValue_Kind(&caption), VALUE_STRING);
  EXPECT_STREQ(RValue_Text(&caption), "");
  RValue_Release(&caption);
}

TEST_F(WindowBuiltins, VisibleRectsAreAnEmptyArray) {
  std::vector<RValue> args(4);
  for (int i = 0; i < 4; ++i) RValue_SetReal(&args[i], i * 10);
  // The vector is copied into the call. Reals own nothing, so the originals need no release here.
  RValue rects = CallWith("window_get_visible_rects", args);
  ASSERT_EQ(RValue_Kind(&rects), VALUE_ARRAY);
  EXPECT_EQ(rects.arr->m_length, 0);
  RValue_Release(&rects);
}

TEST_F(WindowBuiltins, ResetTakesTheVsyncFlagAndMarksTheDisplay) {
  EXPECT_EQ(Call("display_reset", {0}), -99);
  EXPECT_TRUE(s_Calls.empty());  // no flag given: the swap interval stays
  EXPECT_EQ(g_DisplayResetRequest, 1);
  // Cleared so that the mark checked further down can only come from the second reset.
  g_DisplayResetRequest = 0;
  std::vector<RValue> args(2);
  RValue_SetReal(&args[0], 4);
  // The second argument is the vsync flag; when present it goes to the swap interval service.
  RValue_SetReal(&args[1], 1);
  RValue result = CallWith("display_reset", args);
  RValue_Release(&result);
  EXPECT_EQ(s_Calls, std::vector<std::string>{"vsync 1"});
  EXPECT_EQ(g_DisplayResetRequest, 1);
  Call("window_set_rectangle", {-5, 7, 0, 0});  // a size the window layer refuses
  // The position is passed on even though the 0 by 0 size is not accepted.
  EXPECT_EQ(s_Calls.back(), "position -5,7");
}

TEST_F(WindowBuiltins, ViewMouseOnASlotItCannotUseIsTheRawPosition) {
  // Planted directly in the input state, with different values so that a mix-up of x and y would
  // show.
  g_InputState.deviceX[0] = 33;
  g_InputState.deviceY[0] = 44;
  Window_SetViewSlot(4, -1, -1, 0, 0, 0, 0, 0, 0, 640, 480, 0);  // zero port
  // Slot 4 is set but has a port without size, and the test sets none of the others. -1 must not
  // be used as an index.
  for (double slot : {0.0, 4.0, 31.0, 32.0, -1.0}) {
    EXPECT_EQ(Call("window_view_mouse_get_x", {slot}), 33) << slot;
    EXPECT_EQ(Call("window_view_mouse_get_y", {slot}), 44) << slot;
  }
  EXPECT_EQ(Call("window_mouse_get_x", {}), 33);
  EXPECT_EQ(Call("window_mouse_get_y", {}), 44);
  EXPECT_EQ(Call("window_views_mouse_get_x", {}), 33);  // no room: raw
}

}  // namespace
