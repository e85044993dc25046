// The miscellaneous registrar: where it enters the GIF export rows, and for which games.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "debugger/debug_builtins.h"
#include "platform/run_options.h"
#include "value/builtin_rows_support.h"
#include "value/builtin_table.h"
#include "value/game_header.h"

namespace {

// The first row from id first on with that name; -1 when none.
int32_t RowOf(int32_t first, const char* name) {
  for (int32_t id = first; id < BuiltinTable_Count(); ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t count = 0;
    BuiltinTable_Get(id, &record, &routine, &count);
    if (record && strcmp(record->name, name) == 0) return id;
  }
  return -1;
}

TEST(MiscRegistrar, EntersTheGifRowsAfterTheCallstackOnlyForNewFormatGames) {
  const bool saved = g_GameHeader.newFormat;
  g_GameHeader.newFormat = false;
  int32_t first = BuiltinTable_Count();
  Misc_RegisterBuiltins();
  EXPECT_EQ(RowOf(first, "gif_open"), -1);
  EXPECT_EQ(RowOf(first, "gif_add_surface"), -1);

  g_GameHeader.newFormat = true;
  first = BuiltinTable_Count();
  Misc_RegisterBuiltins();
  const int32_t callstack = RowOf(first, "debug_get_callstack");
  ASSERT_GE(callstack, first);
  const std::pair<const char*, int32_t> gif[] = {
      {"gif_add_surface", 3}, {"gif_save", 2}, {"gif_save_buffer", 1}, {"gif_open", -1}};
  ExpectRowsFrom(callstack + 1, gif);
  g_GameHeader.newFormat = saved;
}

// The external-call rows follow the event family unless the platform flag is set;
// extension_get_string is always the last row.
TEST(MiscRegistrar, LeavesOutTheExternalCallsUnderThePlatformFlag) {
  for (bool steam : {false, true}) {
    g_CmdOptions.steam = steam;
    int32_t first = BuiltinTable_Count();
    Misc_RegisterBuiltins();
    const int32_t perform = RowOf(first, "event_perform_object");
    ASSERT_GE(perform, first);
    if (steam) {
      EXPECT_EQ(RowOf(first, "external_define"), -1);
      EXPECT_EQ(RowOf(first, "external_call"), -1);
      EXPECT_EQ(RowOf(first, "external_free"), -1);
    } else {
      const std::pair<const char*, int32_t> external[] = {{"external_define", -1}, {"external_call", -1}, {"external_free", 1}};
      const int32_t define = RowOf(first, "external_define");
      ASSERT_GT(define, perform);
      ExpectRowsFrom(define, external);
    }
    const std::pair<const char*, int32_t> last[] = {{"extension_get_string", 2}};
    ExpectRowsFrom(BuiltinTable_Count() - 1, last);
  }
  g_CmdOptions.steam = false;
}

// Around the GIF and name-lookup rows: the handle and debug rows, then for new-format games
// the collector rows right before the clipboard rows.
TEST(MiscRegistrar, EntersTheHandleDebugCollectorAndClipboardRowsInOrder) {
  const bool saved = g_GameHeader.newFormat;
  g_GameHeader.newFormat = true;
  BuiltinTable_Free();
  Misc_RegisterBuiltins();
  const std::pair<const char*, int32_t> handleAndDebug[] = {
      {"window_handle", 0}, {"window_device", 0}, {"show_debug_message", 1}, {"show_debug_overlay", 1},
      {"debug_event", 1},   {"debug_get_callstack", 0},
  };
  const std::pair<const char*, int32_t> collectorAndClipboard[] = {
      {"gc_collect", 0},         {"gc_enable", 1},          {"gc_is_enabled", 0},
      {"gc_get_stats", 0},       {"gc_target_frame_time", 1}, {"gc_get_target_frame_time", 1},
      {"clipboard_has_text", 0}, {"clipboard_set_text", 1},   {"clipboard_get_text", 0},
  };
  const int32_t handle = RowOf(0, "window_handle"), collect = RowOf(0, "gc_collect");
  ASSERT_GT(handle, RowOf(0, "event_perform_object"));
  ASSERT_GT(collect, handle);
  ExpectRowsFrom(handle, handleAndDebug);
  ExpectRowsFrom(collect, collectorAndClipboard);
  g_GameHeader.newFormat = saved;
  BuiltinTable_Free();
}

}  // namespace
