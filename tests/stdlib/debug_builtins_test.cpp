// The miscellaneous registrar: where it enters the GIF export rows, and for which games.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "platform/run_options.h"
#include "stdlib/debug_builtins.h"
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

}  // namespace
