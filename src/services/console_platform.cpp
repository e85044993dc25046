/*
 * Puts one shared stub behind the function names of other platforms.
 * ConsolePlatform_RegisterBuiltins enters the listed names with their argument counts, while
 * ConsolePlatform_BindUnknown takes a single name, tests its prefix, adds it and looks up its id.
 * Both paths end in the same builtin table, and this code keeps no changing state of its own.
 */
#include "services/console_platform.h"

#include <cstring>

#include "platform/console.h"

namespace {

constexpr int32_t kAnyCount = -1;

// The underscore is part of the match, so "ps4_x" belongs to a family and "ps4x" does not. A short
// prefix covers a lot: a name starting with "video_" that is not otherwise known gets the stub
// instead of being refused.
const char* const kFamilyPrefixes[] = {"ps4_", "xboxone_", "xboxlive_", "uwp_", "psn_", "matchmaking_", "video_", "switch_"};

struct ConsoleName {
  const char* name;
  int32_t argCount;
};

// Listing a name fixes its argument count; a name left to ConsolePlatform_BindUnknown accepts any
// number. kAnyCount gives a listed name the same freedom.
const ConsoleName kConsoleNames[] = {
    {"ps4_share_screenshot_enable", 1}, {"ps4_share_video_enable", 1}, {"ps4_gamepad_set_colour", 4},
    {"ps4_gamepad_reset_colour", 1}, {"ps4_gamepad_get_touchpad", 1}, {"ps4_gamepad_set_light_bar", 4},
    {"ps4_gamepad_get_orientation", 1}, {"ps4_gamepad_get_acceleration", 1},
    {"xboxone_get_user_count", 0}, {"xboxone_get_user", 1}, {"xboxone_get_activating_user", 0},
    {"xboxone_user_is_active", 1}, {"xboxone_user_is_guest", 1}, {"xboxone_user_is_signed_in", 1},
    {"xboxone_user_is_remote", 1}, {"xboxone_user_id_for_user", 1}, {"xboxone_gamedisplayname_for_user", 1},
    {"xboxone_pad_count_for_user", 1}, {"xboxone_pad_for_user", 2}, {"xboxone_user_for_pad", 1},
    {"xboxone_show_account_picker", 2}, {"xboxone_show_profile_card_for_user", 2}, {"xboxone_stats_setup", 3},
    {"xboxone_stats_set_stat_int", 3}, {"xboxone_stats_set_stat_real", 3}, {"xboxone_stats_set_stat_string", 3},
    {"xboxone_stats_get_stat", 2}, {"xboxone_stats_delete_stat", 2}, {"xboxone_stats_flush_user", 2},
    {"xboxone_achievements_set_progress", 3}, {"xboxone_matchmaking_create", 4}, {"xboxone_matchmaking_find", 3},
    {"xboxone_matchmaking_stop", 1}, {"xboxone_chat_add_user_to_channel", 2}, {"xboxone_chat_set_muted", 2},
    {"xboxlive_get_user_count", 0}, {"xboxlive_get_user", 1}, {"xboxlive_user_is_signed_in", 1},
    {"xboxlive_stats_setup", 3}, {"xboxlive_achievements_set_progress", 3}, {"xboxlive_show_account_picker", 2},
    {"uwp_is_suspending", 0}, {"uwp_suspend", 0}, {"uwp_show_help", 0}, {"uwp_check_privilege", 3},
    {"psn_get_leaderboard_score", 3}, {"psn_post_leaderboard_score", 3}, {"psn_unlock_trophy", 2},
    {"psn_get_trophy_unlock_state", 1}, {"psn_init_trophy", 1}, {"psn_default_user", 0}, {"psn_user_for_pad", 1},
    {"psn_get_user_name", 1}, {"psn_check_np_availability", 1}, {"psn_tick", 0}, {"psn_show_error_dialog", 1},
    {"psn_save_data", kAnyCount}, {"psn_load_data", kAnyCount},
    {"matchmaking_session_create", kAnyCount}, {"matchmaking_session_join", kAnyCount},
    {"matchmaking_session_leave", kAnyCount}, {"matchmaking_start", kAnyCount}, {"matchmaking_stop", kAnyCount},
    {"video_open", 1}, {"video_close", 0}, {"video_draw", 0}, {"video_set_volume", 1},
    {"switch_get_operation_mode", 0}, {"switch_get_performance_mode", 0}, {"switch_controller_vibrate_hd", 5},
    {"switch_controller_support_show", kAnyCount}, {"switch_controller_get_sensor_state", 2},
    {"switch_accounts_get_accounts", 0}, {"switch_accounts_open_user", 1}, {"switch_accounts_close_user", 1},
    {"switch_save_data_mount", 1}, {"switch_save_data_unmount", 0}, {"switch_save_data_commit", 0},
    {"switch_screenshot_disable", 0}, {"switch_screenshot_enable", 0}, {"switch_error_show", kAnyCount},
    {"switch_matchmaking_start", kAnyCount},
};

// Compares only as many characters as the prefix has, case included. A name shorter than the
// prefix differs at its NUL, so "video" fails against "video_" without reading past its end.
bool HasFamilyPrefix(const char* name) {
  for (const char* prefix : kFamilyPrefixes)
    if (strncmp(name, prefix, strlen(prefix)) == 0) return true;
  return false;
}

}  // namespace

// Reads none of its parameters except the result, which is what lets it serve every count in the
// table.
void ConsolePlatform_Stub(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&result, -1.0); }

void ConsolePlatform_RegisterBuiltins() {
  for (const ConsoleName& c : kConsoleNames) BuiltinTable_Add(c.name, ConsolePlatform_Stub, c.argCount);
}

bool ConsolePlatform_BindUnknown(const char* name, int32_t* id) {
  // Tested before anything is added, so a null or foreign name leaves both the table and *id
  // untouched.
  if (!name || !HasFamilyPrefix(name)) return false;
  // Adds without looking the name up first, so it is meant for names that are not bound yet.
  BuiltinTable_Add(name, ConsolePlatform_Stub, kAnyCount);
  // The lookup both fetches the id and shows whether the add worked, so it has to follow it.
  if (!FunctionId_FromName(name, id)) return false;  // refused by the table: too long
  // Reached only when the binding holds, so a refused name is not logged as answered.
  g_pReleaseConsole->Output("%s: another platform's function, answers -1 here\n", name);
  return true;
}
