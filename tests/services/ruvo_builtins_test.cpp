// The platform-service built-ins called directly: other platforms' names, the Windows Phone
// tiles, advertising slots, analytics pairs, url_open, the GUI size, the device rows, pause
// and the format-dependent constants.
#include "services/ruvo_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/gui_map.h"
#include "graphics/matrix.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "input/virtual_buttons.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "services/console_platform.h"
#include "services/platform_frame.h"
#include "services/service_hooks.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"
#include "value/builtin_call_support.h"
#include "value/late_binding.h"

namespace ruvo_builtins_test {

using TestSupport::SaveAreaScope;
using TestSupport::WriteTextFile;

namespace {

// The URLs the openURL hook received, in order. It lives at namespace scope because the hook is a
// lambda without captures and can reach nothing local to a test.
std::vector<std::string> s_Opened;

// Installs a recording openURL hook and registers the built-ins for each test, then puts back the
// global state that the tests change: hooks, GUI settings, GUI transform and the pause flag.
class RuvoBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only openURL is replaced; the other hooks keep the defaults of ServiceHooks, which tests
    // without hooks of their own rely on.
    ServiceHooks hooks;
    hooks.openURL = [](const char* url) {
      s_Opened.push_back(url);
      return 0;
    };
    Services_InstallHooks(hooks);
    s_Opened.clear();
    Ruvo_RegisterBuiltins();
  }
  void TearDown() override {
    BuiltinTable_Free();
    FunctionId_SetLateBinder(nullptr);
    // The hooks, GUI settings and transform are process-wide, so a test that left its own behind
    // would change the answers the next one gets.
    Services_InstallHooks(ServiceHooks{});
    g_GUISettings = GUISettings{};
    GUI_SetTransform(kIdentityMatrix.m);
    Pause_Reset();
  }

  // The result as text ("undefined", a number, or the string) and the error raised.
  static std::string Call(const char* name, std::vector<RValue> args, std::string* raised = nullptr) {
    RValue result;
    RValue_SetUndefined(&result);
    // Without raised, an error fails the test at once; with it, the caller does the comparing and
    // gets "" for a call that went through.
    std::string error = CallBuiltinCatching(name, std::move(args), &result);
    if (raised) *raised = error;
    else EXPECT_EQ(error, "") << name;
    // The kinds are tried in this order, and a real is cut to a whole number, so 0.5 would read as
    // "0". A kind that fits none shows as "<other>" instead of passing for a number.
    std::string text = RValue_Kind(&result) == VALUE_UNDEFINED ? "undefined"
                       : RValue_Text(&result)                 ? RValue_Text(&result)
                       : RValue_Kind(&result) == VALUE_REAL   ? std::to_string((long long)result.real)
                                                              : "<other>";
    RValue_Release(&result);
    return text;
  }
  // For tests that care only about the error: the result is dropped, and "" means that nothing was
  // raised.
  static std::string Raised(const char* name, std::vector<RValue> args) {
    std::string raised;
    Call(name, std::move(args), &raised);
    return raised;
  }
};

TEST_F(RuvoBuiltins, EveryConsoleAndStoreNameAnswersMinusOne) {
  const char* const names[] = {"ps4_gamepad_reset_colour", "xboxone_get_user_count", "xboxlive_stats_setup",
                               "uwp_is_suspending",        "psn_unlock_trophy",      "matchmaking_session_create",
                               "video_open",               "switch_get_operation_mode"};
  // Called with no arguments and again with three of mixed kinds, to show that these names check
  // neither the count nor the types.
  for (const char* name : names) {
    EXPECT_EQ(Call(name, {}), "-1") << name;
    EXPECT_EQ(Call(name, {Real(1), Str("x"), Real(3)}), "-1") << name;
  }
}

TEST_F(RuvoBuiltins, AnUnknownFamilyNameIsBoundOnceByTheLoaderAndAnOtherNameIsNot) {
  // The ids start at -1 and the row count is taken first, so the test can tell a new row from one
  // that was there already.
  int32_t id = -1, again = -1, before = BuiltinTable_Count();
  CaptureLog log;
  // Looking a name up does not create it. Only the late binder adds the row, after which the plain
  // lookup finds it under the same id.
  EXPECT_FALSE(FunctionId_FromName("switch_some_future_call", &id));
  ASSERT_TRUE(FunctionId_BindLate("switch_some_future_call", &id));
  EXPECT_EQ(BuiltinTable_Count(), before + 1);
  EXPECT_TRUE(FunctionId_FromName("switch_some_future_call", &again));
  EXPECT_EQ(again, id);
  // An argument count of -1 goes with a call that takes what it is given: the two arguments below
  // raise nothing.
  EXPECT_EQ(FunctionId_ArgCount(id), -1);
  EXPECT_EQ(Call("switch_some_future_call", {Real(1), Real(2)}), "-1");
  // One line for the whole test: binding, looking up again and calling do not each log.
  EXPECT_EQ(log.lines.size(), 1u);
  // Neither a foreign prefix nor a bare family word is bound, although names that start with ps4_
  // are known.
  EXPECT_FALSE(FunctionId_BindLate("steam_not_a_family", &id));
  EXPECT_FALSE(FunctionId_BindLate("ps4", &id));
}

TEST_F(RuvoBuiltins, WindowsPhoneTilesLogAndCycleImagesChecksItsCount) {
  CaptureLog log;
  EXPECT_EQ(Call("winphone_tile_title", {Str("t")}), "0");
  // A number where a file name belongs is logged as a usage line, yet the call still answers 0 and
  // raises nothing.
  EXPECT_EQ(Call("winphone_tile_back_image", {Real(1)}), "0");
  Call("winphone_tile_count", {Real(2)});
  EXPECT_EQ(Call("winphone_tile_cycle_images", {Str("a"), Str("b")}), "0");
  // Ten names are one over the limit of nine. This is the case that both logs the usage line and
  // raises an error.
  std::vector<RValue> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Str("f"));
  EXPECT_EQ(Raised("winphone_tile_cycle_images", ten), "Illegal argument count");
  // One line per call in call order: title, back image, count, the good cycle call and the one
  // with ten names.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Windows Phone functionality not supported on this platform\n",
                           "incorrect arguments to winphone_tile_back_image( filename )\n",
                           "Windows Phone functionality not supported on this platform\n",
                           "Windows Phone functionality not supported on this platform\n",
                           "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n",
                       }));
}

TEST_F(RuvoBuiltins, AdvertisingSlotsAndAnalyticsPairs) {
  // Slots 5, -1 and 7 are refused and slot 4 is accepted, so 4 is the last valid slot. ads_move
  // takes its slot as the third argument, after the position.
  EXPECT_EQ(Raised("ads_disable", {Real(5)}), "Illegal advertising slot number");
  EXPECT_EQ(Raised("ads_disable", {Real(-1)}), "Illegal advertising slot number");
  EXPECT_EQ(Raised("ads_move", {Real(0), Real(0), Real(7)}), "Illegal advertising slot number");
  EXPECT_EQ(Call("ads_disable", {Real(4)}), "undefined");
  EXPECT_EQ(Call("Ruvo_DisableAds", {}), "undefined");
  EXPECT_EQ(Call("ads_get_display_width", {Real(0)}), "0");

  const char* const malformed = "malformed analytics parameter must be string, number pair";
  // After the event name the arguments are read two at a time as string and real. Only whole pairs
  // are checked: with "key", 1, "extra" the first pair passes and the last argument is left over,
  // whereas "a", "b" is a whole pair with the wrong second kind.
  const struct {
    std::vector<RValue> args;
    const char* raised;
  } cases[] = {
      {{Str("level")}, ""},
      {{Str("level"), Str("key")}, ""},                               // no whole pair: the plain form
      {{Str("level"), Str("key"), Real(1), Str("extra")}, ""},        // a trailing argument is ignored
      {{Str("level"), Str("a"), Real(1), Str("b"), Real(2)}, ""},
      {{Str("level"), Real(1), Real(2)}, malformed},
      {{Str("level"), Str("a"), Str("b")}, malformed},
      {{Str("level"), Str("a"), Kind(VALUE_INT32, 3)}, malformed},     // an integer is no real here
  };
  // The argument count is printed on failure to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(Raised("analytics_event_ext", c.args), c.raised) << c.args.size();
}

TEST_F(RuvoBuiltins, UrlOpen) {
  SaveAreaScope area;
  // One file is in the save area and one in the bundle, so both places a bare file name can
  // resolve to are covered.
  WriteTextFile(std::string(GetSavePrePend()) + "page.html", "<p>");
  WriteTextFile(area.Bundle() + "/help.html", "<p>");
  // A bare name that resolves to a file is opened as "file:" plus its full path, even though a
  // script that passes a file: URL itself is refused in any letter case tried below.
  const std::string saved = std::string("file:") + GetSavePrePend() + "page.html";
  const char* const protocol =
      "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.";
  // An empty opened means that the hook must not be reached at all.
  const struct {
    const char* name;
    std::vector<RValue> args;
    const char* raised;
    std::string opened;
  } cases[] = {
      {"url_open", {Str("https://example.com/?a=1")}, "", "https://example.com/?a=1"},
      {"url_open", {Str("mailto:someone@example.com")}, "", "mailto:someone@example.com"},
      {"url_open", {Str("page.html")}, "", saved},
      {"url_open", {Str("missing.html")}, protocol, ""},
      {"url_open", {Str("C:missing.html")}, protocol, ""},  // a drive letter: a file name
      {"url_open", {Str("FILE:/x")}, "file URI protocol not support.", ""},
      {"url_open", {Str("file:/etc/passwd")}, "file URI protocol not support.", ""},
      {"url_open", {Real(1)}, "Illegal argument type", ""},
      {"url_open", {Str("a"), Str("b")}, "Illegal argument count", ""},
      {"url_open", {}, "Illegal argument count", ""},
      {"url_open_ext", {Str("https://a.example"), Str("_blank")}, "", "https://a.example"},
      {"url_open_full", {Str("https://b.example"), Str("_blank"), Str("")}, "", "https://b.example"},
      {"url_open_ext", {}, "Illegal argument count", ""},
  };
  for (const auto& c : cases) {
    // Cleared for each case, since the comparison below is against the whole list.
    s_Opened.clear();
    std::string raised;
    std::string result = Call(c.name, c.args, &raised);
    EXPECT_EQ(raised, c.raised) << c.name << " " << (c.args.empty() ? "" : c.opened);
    // Comparing whole vectors also catches a URL that is opened twice, or one opened before the
    // error was raised.
    EXPECT_EQ(s_Opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
    // The result is checked only for calls that raised nothing.
    if (raised.empty()) EXPECT_EQ(result, "0");
  }
  s_Opened.clear();
  Call("url_open", {Str("help.html")});
  // This has to stop the test on failure, because the next lines index the first entry.
  ASSERT_EQ(s_Opened.size(), 1u);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // root between the prefix and the assets folder is left open.
  EXPECT_EQ(s_Opened[0].rfind("file:/", 0), 0u);
  EXPECT_NE(s_Opened[0].find("/assets/help.html"), std::string::npos) << s_Opened[0];
  EXPECT_EQ(Call("url_get_domain", {Str("x")}), "localhost");
}

// Each service another platform offers is asked of the platform's hooks: answers come back as
// the built-in's result, and the hooks without an answer are reached once per call.
TEST_F(RuvoBuiltins, ServiceBuiltinsAskThePlatformHooks) {
  // Static so that the lambdas can use it without capturing, and therefore cleared at the start in
  // case the test runs more than once in a process.
  static std::vector<std::string> reached;
  reached.clear();
  ServiceHooks hooks;
  hooks.deviceType = [] { return 4; };
  hooks.cpuDetails = [] { return 3; };
  hooks.region = [] { return String_Duplicate("fr"); };
  hooks.networkConnected = [] { return false; };
  hooks.loginStatus = [] { return 2; };
  hooks.adsDisplayWidth = [] { return 320; };
  hooks.adsDisplayHeight = [] { return 50; };
  // This hook hands its text back through a pointer, unlike region above, which returns it; both
  // end up as a string result.
  hooks.acceptChallenge = [](char** text) { *text = String_Duplicate("duel"); };
  hooks.lockOrientation = [](int orientation) { reached.push_back("lock " + std::to_string(orientation)); };
  // push_back returns nothing, so the comma expression supplies the 0 the hook has to return.
  hooks.enableAds = [] { return reached.push_back("enable"), 0; };
  hooks.disableAds = [] { return reached.push_back("disable"), 0; };
  hooks.leaveRating = [] { return reached.push_back("rating"), 0; };
  hooks.cloudSave = [] { reached.push_back("cloud save"); };
  hooks.cloudSynchronise = [] { reached.push_back("cloud sync"); };
  hooks.analyticsEvent = [] { reached.push_back("analytics"); };
  // This replaces the whole set from SetUp, openURL included; TearDown puts the defaults back.
  Services_InstallHooks(hooks);
  struct Case {
    const char* name;
    std::vector<RValue> args;
    const char* result;
  };
  // Each hook answers a different number, so a built-in wired to the wrong one would show.
  // achievement_login_status and Ruvo_OF_IsOnline share loginStatus and both give 2. The
  // orientation case also records "lock 2" in reached.
  const Case answers[] = {
      {"Ruvo_GetDevice", {}, "4"},
      {"Ruvo_GetCPUDetails", {}, "3"},
      {"os_get_region", {}, "fr"},
      {"os_is_network_connected", {}, "0"},
      {"achievement_login_status", {}, "2"},
      {"Ruvo_OF_IsOnline", {}, "2"},
      {"ads_get_display_width", {Real(0)}, "320"},
      {"ads_get_display_height", {Real(0)}, "50"},
      {"openfeint_accept_challenge", {}, "duel"},
      {"os_lock_orientation", {Real(2)}, "0"},
  };
  for (const Case& c : answers) EXPECT_EQ(Call(c.name, c.args), c.result) << c.name;
  // 1e30 does not fit an int and becomes the largest one, 2147483647, as the list below expects.
  Call("os_lock_orientation", {Real(1e30)});  // saturated, never an undefined conversion
  Call("ads_enable", {Real(1), Real(2), Real(0)});
  Call("Ruvo_EnableAds", {Real(1), Real(2), Real(0), Real(0), Real(0)});
  Call("ads_disable", {Real(0)});
  Call("shop_leave_rating", {Str("a"), Str("b"), Str("c"), Str("d")});
  Call("cloud_string_save", {Str("text"), Str("d")});
  Call("cloud_synchronise", {Real(0)});
  Call("analytics_event", {Str("e")});
  Call("analytics_event_ext", {Str("e"), Str("k"), Real(1)});
  // The pairs are checked before the hook is called: of the three analytics calls that could reach
  // it, only the two good ones appear as "analytics" in the list.
  EXPECT_EQ(Raised("analytics_event_ext", {Str("e"), Real(1), Real(1)}),
            "malformed analytics parameter must be string, number pair");
  // The order is that of the calls. "enable" stands twice because ads_enable and Ruvo_EnableAds
  // lead to the same hook.
  EXPECT_EQ(reached, (std::vector<std::string>{"lock 2", "lock 2147483647", "enable", "enable", "disable", "rating", "cloud save",
                                                "cloud sync", "analytics", "analytics"}));
}

TEST_F(RuvoBuiltins, GuiSizeAndMaximise) {
  // With no GUI size set, the getters answer the application surface's size, so it gets known
  // numbers first.
  g_AppSurfaceWidth = 800;
  g_AppSurfaceHeight = 600;
  EXPECT_EQ(Call("display_get_gui_width", {}), "800");
  EXPECT_EQ(Call("display_set_gui_size", {Real(320), Real(240)}), "0");
  EXPECT_EQ(Call("display_get_gui_width", {}), "320");
  EXPECT_EQ(Call("display_get_gui_height", {}), "240");
  EXPECT_FALSE(g_GUISettings.maximise);
  // Maximising without arguments drops the explicit 320 x 240: the scales become 1, the offsets
  // unset and the width -1, after which the getters give the surface size again.
  Call("display_set_gui_maximise", {});
  EXPECT_TRUE(g_GUISettings.maximise);
  EXPECT_EQ(g_GUISettings.xscale, 1.0f);
  EXPECT_EQ(g_GUISettings.yscale, 1.0f);
  EXPECT_EQ(g_GUISettings.xoffset, kGUIOffsetUnset);
  EXPECT_EQ(g_GUISettings.width, -1);
  EXPECT_EQ(Call("display_get_gui_width", {}), "800");
  EXPECT_EQ(Call("display_get_gui_height", {}), "600");
  // The other spelling, with three of the four values: scale x, scale y and offset x are taken in
  // that order, and the missing offset y stays unset.
  Call("display_set_gui_maximize", {Real(2), Real(3), Real(4)});
  EXPECT_EQ(g_GUISettings.xscale, 2.0f);
  EXPECT_EQ(g_GUISettings.yscale, 3.0f);
  EXPECT_EQ(g_GUISettings.xoffset, 4.0f);
  EXPECT_EQ(g_GUISettings.yoffset, kGUIOffsetUnset);
}

TEST_F(RuvoBuiltins, DevicesZeroToNineAndTheGuiMap) {
  IO_Init();
  // Device 9 is the last valid row, so the numbers below also check the upper end of the range.
  g_InputState.deviceX[9] = 100;
  g_InputState.deviceY[9] = 50;
  // Scales x and y by a half with no offset, so the raw position 100, 50 becomes 50, 25 in GUI
  // space.
  float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GUI_SetTransform(half);
  EXPECT_EQ(Call("device_mouse_raw_x", {Real(9)}), "100");
  EXPECT_EQ(Call("Ruvo_MouseYRaw", {Real(9)}), "50");
  // Outside 0 to 9 the raw readers answer 0, whereas the GUI readers below leave the result
  // undefined. Neither raises an error.
  EXPECT_EQ(Call("device_mouse_raw_x", {Real(10)}), "0");
  EXPECT_EQ(Call("device_mouse_raw_y", {Real(-1)}), "0");
  EXPECT_EQ(Call("device_mouse_x_to_gui", {Real(9)}), "50");
  EXPECT_EQ(Call("device_mouse_y_to_gui", {Real(9)}), "25");
  EXPECT_EQ(Call("device_mouse_x_to_gui", {Real(10)}), "undefined");
  EXPECT_EQ(Call("device_mouse_y_to_gui", {Real(-1)}), "undefined");
  IO_Init();
}

TEST_F(RuvoBuiltins, OsIsPausedForExactlyOneFrameAfterARegistration) {
  CaptureLog log;
  EXPECT_EQ(Call("os_is_paused", {}), "0");
  // Registering does not change the answer at once; the flag shows only after the next
  // Platform_Update.
  Pause_RegisterForFrame();
  EXPECT_EQ(Call("os_is_paused", {}), "0");
  Platform_Update();
  EXPECT_EQ(Call("os_is_paused", {}), "1");
  // The second update ends the pause frame and logs that it was unregistered.
  Platform_Update();
  EXPECT_EQ(Call("os_is_paused", {}), "0");
  // A further update with nothing registered logs nothing, so the list keeps its two lines.
  Platform_Update();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Pause event has been registered for this frame\n",
                                                 "Pause event has been unregistered\n"}));
}

TEST_F(RuvoBuiltins, VirtualKeysFillTheTableAndCheckTheirHandles) {
  IO_Init();
  // The table size is asked for rather than written down, so the test still fills it if the size
  // changes.
  int32_t slots = IO_VirtualButtonCount();
  // Handles start at 1, so slot 0 answers "1". The loop stops at the first mismatch because the
  // steps below need a full table.
  for (int32_t i = 0; i < slots; ++i) ASSERT_EQ(Call("virtual_key_add", {Real(0), Real(0), Real(8), Real(8), Real(65)}), std::to_string(i + 1));
  EXPECT_EQ(Call("virtual_key_add", {Real(0), Real(0), Real(8), Real(8), Real(65)}), "-1");
  // 7 is freed before 3, yet 3 is handed out first: a new key takes the lowest free slot, not the
  // one freed last.
  Call("virtual_key_delete", {Real(7)});
  Call("Ruvo_DeleteVirtualKey", {Real(3)});
  EXPECT_EQ(Call("Ruvo_AddVirtualKey", {Real(0), Real(0), Real(8), Real(8), Real(66)}), "3");
  EXPECT_EQ(Call("virtual_key_add", {Real(0), Real(0), Real(8), Real(8), Real(66)}), "7");
  // 0 and one past the slot count are the nearest handles outside the valid range 1 to slots.
  for (double bad : {0.0, (double)slots + 1})
    for (const char* name : {"virtual_key_delete", "virtual_key_show", "virtual_key_hide"})
      EXPECT_EQ(Raised(name, {Real(bad)}), "Illegal virtual key handle") << name << " " << bad;
  // The highest handle is still valid; Call fails the test if this raises.
  Call("virtual_key_show", {Real(slots)});
  IO_Shutdown();
}

}  // namespace

}  // namespace ruvo_builtins_test
