// The interaction registrars' tables and the dialog caption.
#include "linux/interaction_builtins.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/window_map.h"
#include "input/event_copy.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "linux/command_line.h"
#include "platform/value_restore.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"

namespace {

// With no caption set, the dialog falls back to a default title, and a caption set later replaces
// it. The caption outlives a test, so it is freed before the first check and again at the end.
TEST(InteractionBuiltins, DialogCaptionFollowsTheWindowCaption) {
  Window_FreeCaption();
  EXPECT_STREQ(Interaction_DialogCaption(), "Made with Velbrin: Kovrin");
  Window_SetCaption("Castle Quest");
  EXPECT_STREQ(Interaction_DialogCaption(), "Castle Quest");
  Window_FreeCaption();
}

TEST(InteractionBuiltins, OtherPlatformsStubsAreRegisteredWithTheirCounts) {
  int32_t before = BuiltinTable_Count();
  Win8_RegisterBuiltins();
  int32_t win8 = 0, uwp = 0;
  // Ids are handed out in order, so starting at the count taken before registration visits just
  // the new entries.
  for (int32_t id = before; id < BuiltinTable_Count(); ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    BuiltinTable_Get(id, &record, &routine, &argc);
    ASSERT_NE(record, nullptr);
    // Each comparison yields 0 or 1, so the sums count names by prefix:
    // "win8_livetile_tile_notification" adds 1 to win8 and 0 to uwp.
    win8 += strncmp(record->name, "win8_", 5) == 0;
    uwp += strncmp(record->name, "uwp_", 4) == 0;
  }
  EXPECT_EQ(win8, 33);
  EXPECT_EQ(uwp, 21);
  struct Row {
    const char* name;
    int32_t args;
  } rows[] = {{"win8_livetile_tile_notification", 4}, {"win8_appbar_add_element", 6}, {"win8_secondarytile_pin", 8},
              {"win8_search_disable", 0},           {"uwp_appbar_add_element", 7},  {"uwp_secondarytile_pin", 8},
              {"uwp_device_touchscreen_available", 0}};
  for (const Row& r : rows) {
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName(r.name, &id)) << r.name;
    EXPECT_EQ(FunctionId_ArgCount(id), r.args) << r.name;
  }
}

// The key is down and seen as held before each dialog opens. Afterwards it must read as up both at
// once and after another frame starts, although no key-up was sent; a check in the same frame
// alone would miss a held state that comes back with the next one.
TEST(InteractionBuiltins, AKeyHeldWhileAModalDialogIsOpenDoesNotReachTheGameAfterwards) {
  ValueRestore<bool> headless(g_CmdOptions.headless, true);  // the boxes answer at once
  testing::internal::CaptureStdout();
  Interaction_RegisterBuiltins();
  g_InputState = IOFrameState();
  Input_ResetLive();
  IO_Init();
  IO_StartFrame();
  constexpr int kA = 65;
  for (const char* dialog : {"show_message", "show_question"}) {
    Input_KeyDown(kA);
    IO_StartFrame();
    ASSERT_EQ(CallRealBuiltin("keyboard_check", {kA}), 1) << dialog;
    CallRealBuiltin(dialog, {1});
    EXPECT_EQ(CallRealBuiltin("keyboard_check", {kA}), 0) << dialog;
    IO_StartFrame();
    EXPECT_EQ(CallRealBuiltin("keyboard_check", {kA}), 0) << dialog << ", the next frame";
    // Releasing the key lets the second dialog's round begin with a fresh press.
    Input_KeyUp(kA);
  }
  testing::internal::GetCapturedStdout();
  BuiltinTable_Free();
  g_InputState = IOFrameState();
  Input_ResetLive();
  IO_Shutdown();
  g_CmdOptions.headless = false;
}

}  // namespace
