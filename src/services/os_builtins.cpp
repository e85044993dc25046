// Platform constants and variables as this platform answers them. Entries that depend on
// the game data's format are read from the header as it stands when they are registered.
#include "services/os_builtins.h"

#include "platform/support.h"
#include "services/service_hooks.h"
#include "value/builtin_vars.h"
#include "value/constants.h"
#include "value/game_header.h"

namespace {

enum When : uint8_t { kAlways, kNewFormat, kOldFormat };

struct OsConstant {
  const char* name;
  double value;
  When when = kAlways;
};

const OsConstant kOsConstants[] = {
    {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1}, {"os_psp", 2, kOldFormat},
    {"os_ios", 3}, {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6}, {"os_winphone", 7}, {"os_tizen", 8},
    {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11}, {"os_psvita", 12}, {"os_bb10", 13}, {"os_ps4", 14},
    {"os_xboxone", 15}, {"os_ps3", 16}, {"os_xbox360", 17}, {"os_uwp", 18}, {"os_amazon", 19},
    {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539},
    {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542}, {"os_llvm_winphone", 65543},
    {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4}, {"device_emulator", 256}, {"device_tablet", 2},
    {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
    {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
    {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10},
    {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2}, {"leaderboard_type_number", 0},
    {"leaderboard_type_time_mins_secs", 1}, {"achievement_our_info", 1002}, {"achievement_friends_info", 1003},
    {"achievement_leaderboard_info", 1004}, {"achievement_achievement_info", 1005}, {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007}, {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009}, {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011}, {"achievement_stat_event", 1015},
    {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
    {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
    {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
    {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
    {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
    {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4}, {"ds_type_grid", 5},
    {"ds_type_priority", 6},
    {"kbv_type_default", 0, kNewFormat}, {"kbv_type_ascii", 1, kNewFormat}, {"kbv_type_url", 2, kNewFormat},
    {"kbv_type_email", 3, kNewFormat}, {"kbv_type_numbers", 4, kNewFormat}, {"kbv_type_phone", 5, kNewFormat},
    {"kbv_type_phone_name", 6, kNewFormat}, {"kbv_returnkey_default", 0, kNewFormat},
    {"kbv_returnkey_go", 1, kNewFormat}, {"kbv_returnkey_google", 2, kNewFormat},
    {"kbv_returnkey_join", 3, kNewFormat}, {"kbv_returnkey_next", 4, kNewFormat},
    {"kbv_returnkey_route", 5, kNewFormat}, {"kbv_returnkey_search", 6, kNewFormat},
    {"kbv_returnkey_send", 7, kNewFormat}, {"kbv_returnkey_yahoo", 8, kNewFormat},
    {"kbv_returnkey_done", 9, kNewFormat}, {"kbv_returnkey_continue", 10, kNewFormat},
    {"kbv_returnkey_emergency", 11, kNewFormat}, {"kbv_autocapitalize_none", 0, kNewFormat},
    {"kbv_autocapitalize_words", 1, kNewFormat}, {"kbv_autocapitalize_sentences", 2, kNewFormat},
    {"kbv_autocapitalize_characters", 3, kNewFormat},
};

bool SetReal(RValue* result, double value) {
  RValue_SetReal(result, value);
  return true;
}

bool GV_OsType(CInstance*, int32_t, RValue* result) { return SetReal(result, Platform_OsType()); }
bool GV_OsDevice(CInstance*, int32_t, RValue* result) { return SetReal(result, Services_Hooks().deviceType()); }
bool GV_OsBrowser(CInstance*, int32_t, RValue* result) { return SetReal(result, -1.0); }
bool GV_BrowserWidth(CInstance*, int32_t, RValue* result) {
  auto width = Services_Hooks().windowWidth;
  return SetReal(result, width ? width() : 0);
}
bool GV_BrowserHeight(CInstance*, int32_t, RValue* result) {
  auto height = Services_Hooks().windowHeight;
  return SetReal(result, height ? height() : 0);
}

// -1 where no release can be asked for.
bool GV_OsVersion(CInstance*, int32_t, RValue* result) {
  auto version = Services_Hooks().osVersion;
  return SetReal(result, version ? version() : -1);
}

}  // namespace

void OS_AddConstants() {
  bool newFormat = g_GameHeader.newFormat;
  for (const OsConstant& c : kOsConstants) {
    if (c.when == kNewFormat && !newFormat) continue;
    if (c.when == kOldFormat && newFormat) continue;
    Constant_AddReal(c.name, c.value);
  }
}

void OS_AddBuiltinVariables() {
  const BuiltinVarRow rows[] = {{"os_type", GV_OsType, nullptr},         {"os_device", GV_OsDevice, nullptr},
                                {"os_version", GV_OsVersion, nullptr},   {"os_browser", GV_OsBrowser, nullptr},
                                {"browser_width", GV_BrowserWidth, nullptr}, {"browser_height", GV_BrowserHeight, nullptr}};
  BuiltinVar_BindRows(rows);
}
