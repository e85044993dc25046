// The named-constant table and the list of built-in constants.
//
// Invariant: s_Names[i] and s_Values[i] exist for every i below s_Count; both arrays grow
// together, doubling (the built-in list alone is hundreds of entries), and every entry from
// s_Count to s_Capacity is a null name and an undefined value. The values are held by the
// value-copy rules (string and array references counted, objects behind the write barrier).
#include "value/constants.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "platform/strings.h"
#include "platform/support.h"
#include "value/game_header.h"
#include "value/variables.h"

namespace {

// Keeps a growable table of named values and fills it from two built-in lists and from names a
// caller supplies. Additions go through Constant_Add, which appends without looking for
// duplicates; lookups by name scan from the newest entry back, so a later entry hides an earlier
// one. Which built-in rows apply depends on the header and the command options, so registration
// remembers the flags it used, and Constant_ApplyHeader rebuilds the table when they differ. A
// rebuild drops every entry, so names supplied by a caller have to be added after it.
constexpr const char* kTag = "Files/Code/Code_Constant";

// Holds the table's own copies, made by String_Duplicate, so each is freed here and callers keep
// ownership of the text they pass in.
char** s_Names = nullptr;
// Constant_Find and Constant_GetValue return pointers into this array. Growing may move it, so
// such a pointer must not be kept across a Constant_Add.
RValue* s_Values = nullptr;
int32_t s_Count = 0;
// Either 0 or 64 doubled some number of times. Slots from s_Count up to it are already
// initialised, which lets Constant_Add and Constant_FreeAll treat them like used ones.
int32_t s_Capacity = 0;

// The flags the built-in list was last registered with.
bool s_BuiltNewFormat = false;
// Both remembered flags start as false. Constant_ApplyHeader therefore does nothing when neither
// flag is set, even on an empty table, so it cannot stand in for the first
// Constant_RegisterBuiltins.
bool s_BuiltSteam = false;

// Says when a row of the built-in lists is registered. kNewFormat and kOldFormat exclude each
// other, so exactly one of them applies for a given header; kNotSteam does not depend on the
// format.
enum When : uint8_t { kAlways, kNewFormat, kOldFormat, kNotSteam };

// A row of the built-in lists. The value is a plain double, so these lists can hold numbers only;
// text constants go in through Constant_AddString.
struct BuiltinConstant {
  const char* name;
  double value;
  // The default lets a row with just a name and a value apply in each configuration.
  When when = kAlways;
};

// The 32-bit float pi widened, not the double pi.
constexpr double PI32 = (double)3.14159265358979323846f;

// Registration order matters only where a name repeats (the later entry wins).
const BuiltinConstant kBuiltinConstants[] = {
    {"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5}, {"local", -7}, {"true", 1},
    {"false", 0}, {"pi", PI32}, {"pr_pointlist", 1}, {"pr_linelist", 2}, {"pr_linestrip", 3},
    {"pr_trianglelist", 4}, {"pr_trianglestrip", 5}, {"pr_trianglefan", 6}, {"c_aqua", 16776960},
    {"c_black", 0}, {"c_blue", 16711680}, {"c_dkgray", 4210752}, {"c_fuchsia", 16711935}, {"c_gray", 8421504},
    {"c_green", 32768}, {"c_lime", 65280}, {"c_ltgray", 12632256}, {"c_maroon", 128}, {"c_navy", 8388608},
    {"c_olive", 32896}, {"c_purple", 8388736}, {"c_red", 255}, {"c_silver", 12632256}, {"c_teal", 8421376},
    {"c_white", 16777215}, {"c_yellow", 65535}, {"c_orange", 4235519}, {"bm_normal", 0}, {"bm_add", 1},
    {"bm_max", 2}, {"bm_subtract", 3}, {"bm_zero", 1}, {"bm_one", 2}, {"bm_src_color", 3},
    {"bm_src_colour", 3}, {"bm_inv_src_color", 4}, {"bm_inv_src_colour", 4}, {"bm_src_alpha", 5},
    {"bm_inv_src_alpha", 6}, {"bm_dest_alpha", 7}, {"bm_inv_dest_alpha", 8}, {"bm_dest_color", 9},
    {"bm_dest_colour", 9}, {"bm_inv_dest_colour", 10}, {"bm_src_alpha_sat", 11}, {"tf_point", 0, kNewFormat},
    {"tf_linear", 1, kNewFormat}, {"tf_anisotropic", 2, kNewFormat}, {"mip_off", 0, kNewFormat},
    {"mip_on", 1, kNewFormat}, {"mip_markedonly", 2, kNewFormat}, {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1}, {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3}, {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5}, {"audio_falloff_exponent_distance_clamped", 6},
    {"audio_old_system", 0}, {"audio_new_system", 1}, {"audio_mono", 0}, {"audio_stereo", 1}, {"audio_3d", 2},
    {"audio_falloff_none", 0}, {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2}, {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4}, {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6}, {"audio_old_system", 0}, {"audio_new_system", 1},
    {"audio_mono", 0}, {"audio_stereo", 1}, {"audio_3d", 2}, {"fa_left", 0}, {"fa_center", 1},
    {"fa_right", 2}, {"fa_top", 0}, {"fa_middle", 1}, {"fa_bottom", 2}, {"mb_any", -1}, {"mb_none", 0},
    {"mb_left", 1}, {"mb_right", 2}, {"mb_middle", 3}, {"vk_nokey", 0}, {"vk_anykey", 1}, {"vk_enter", 13},
    {"vk_return", 13}, {"vk_shift", 16}, {"vk_control", 17}, {"vk_alt", 18}, {"vk_escape", 27},
    {"vk_space", 32}, {"vk_backspace", 8}, {"vk_tab", 9}, {"vk_pause", 19}, {"vk_printscreen", 44},
    {"vk_left", 37}, {"vk_right", 39}, {"vk_up", 38}, {"vk_down", 40}, {"vk_home", 36}, {"vk_end", 35},
    {"vk_delete", 46}, {"vk_insert", 45}, {"vk_pageup", 33}, {"vk_pagedown", 34}, {"vk_f1", 112},
    {"vk_f2", 113}, {"vk_f3", 114}, {"vk_f4", 115}, {"vk_f5", 116}, {"vk_f6", 117}, {"vk_f7", 118},
    {"vk_f8", 119}, {"vk_f9", 120}, {"vk_f10", 121}, {"vk_f11", 128}, {"vk_f12", 129}, {"vk_numpad0", 96},
    {"vk_numpad1", 97}, {"vk_numpad2", 98}, {"vk_numpad3", 99}, {"vk_numpad4", 100}, {"vk_numpad5", 101},
    {"vk_numpad6", 102}, {"vk_numpad7", 103}, {"vk_numpad8", 104}, {"vk_numpad9", 105}, {"vk_divide", 111},
    {"vk_multiply", 106}, {"vk_subtract", 109}, {"vk_add", 107}, {"vk_decimal", 110}, {"vk_lshift", 160},
    {"vk_lcontrol", 162}, {"vk_lalt", 164}, {"vk_rshift", 161}, {"vk_rcontrol", 163}, {"vk_ralt", 165},
    {"gp_face1", 32769}, {"gp_face2", 32770}, {"gp_face3", 32771}, {"gp_face4", 32772},
    {"gp_shoulderl", 32773}, {"gp_shoulderr", 32774}, {"gp_shoulderlb", 32775}, {"gp_shoulderrb", 32776},
    {"gp_select", 32777}, {"gp_start", 32778}, {"gp_stickl", 32779}, {"gp_stickr", 32780}, {"gp_padu", 32781},
    {"gp_padd", 32782}, {"gp_padl", 32783}, {"gp_padr", 32784}, {"gp_axislh", 32785}, {"gp_axislv", 32786},
    {"gp_axisrh", 32787}, {"gp_axisrv", 32788}, {"ev_create", 0}, {"ev_destroy", 1}, {"ev_clean_up", 12},
    {"ev_step", 3}, {"ev_alarm", 2}, {"ev_keyboard", 5}, {"ev_mouse", 6}, {"ev_collision", 4},
    {"ev_other", 7}, {"ev_draw", 8}, {"ev_keypress", 9}, {"ev_keyrelease", 10}, {"ev_trigger", 11},
    {"ev_cleanup", 12, kNewFormat}, {"ev_gesture", 13}, {"ev_pre_create", 14}, {"ev_left_button", 0},
    {"ev_right_button", 1}, {"ev_middle_button", 2}, {"ev_no_button", 3}, {"ev_left_press", 4},
    {"ev_right_press", 5}, {"ev_middle_press", 6}, {"ev_left_release", 7}, {"ev_right_release", 8},
    {"ev_middle_release", 9}, {"ev_mouse_enter", 10}, {"ev_mouse_leave", 11}, {"ev_global_press", 12},
    {"ev_global_release", 13}, {"ev_joystick1_left", 16}, {"ev_joystick1_right", 17}, {"ev_joystick1_up", 18},
    {"ev_joystick1_down", 19}, {"ev_joystick1_button1", 21}, {"ev_joystick1_button2", 22},
    {"ev_joystick1_button3", 23}, {"ev_joystick1_button4", 24}, {"ev_joystick1_button5", 25},
    {"ev_joystick1_button6", 26}, {"ev_joystick1_button7", 27}, {"ev_joystick1_button8", 28},
    {"ev_joystick2_left", 31}, {"ev_joystick2_right", 32}, {"ev_joystick2_up", 33}, {"ev_joystick2_down", 34},
    {"ev_joystick2_button1", 36}, {"ev_joystick2_button2", 37}, {"ev_joystick2_button3", 38},
    {"ev_joystick2_button4", 39}, {"ev_joystick2_button5", 40}, {"ev_joystick2_button6", 41},
    {"ev_joystick2_button7", 42}, {"ev_joystick2_button8", 43}, {"ev_global_left_button", 50},
    {"ev_global_right_button", 51}, {"ev_global_middle_button", 52}, {"ev_global_left_press", 53},
    {"ev_global_right_press", 54}, {"ev_global_middle_press", 55}, {"ev_global_left_release", 56},
    {"ev_global_right_release", 57}, {"ev_global_middle_release", 58}, {"ev_mouse_wheel_up", 60},
    {"ev_mouse_wheel_down", 61}, {"ev_outside", 0}, {"ev_boundary", 1}, {"ev_game_start", 2},
    {"ev_game_end", 3}, {"ev_room_start", 4}, {"ev_room_end", 5}, {"ev_no_more_lives", 6},
    {"ev_animation_end", 7}, {"ev_end_of_path", 8}, {"ev_no_more_health", 9}, {"ev_user0", 10},
    {"ev_user1", 11}, {"ev_user2", 12}, {"ev_user3", 13}, {"ev_user4", 14}, {"ev_user5", 15},
    {"ev_user6", 16}, {"ev_user7", 17}, {"ev_user8", 18}, {"ev_user9", 19}, {"ev_user10", 20},
    {"ev_user11", 21}, {"ev_user12", 22}, {"ev_user13", 23}, {"ev_user14", 24}, {"ev_user15", 25},
    {"ev_close_button", 30}, {"ev_outside_view0", 40}, {"ev_outside_view1", 41}, {"ev_outside_view2", 42},
    {"ev_outside_view3", 43}, {"ev_outside_view4", 44}, {"ev_outside_view5", 45}, {"ev_outside_view6", 46},
    {"ev_outside_view7", 47}, {"ev_boundary_view0", 50}, {"ev_boundary_view1", 51}, {"ev_boundary_view2", 52},
    {"ev_boundary_view3", 53}, {"ev_boundary_view4", 54}, {"ev_boundary_view5", 55},
    {"ev_boundary_view6", 56}, {"ev_boundary_view7", 57}, {"ev_animation_update", 58},
    {"ev_animation_event", 59}, {"ev_web_image_load", 60}, {"ev_web_sound_load", 61}, {"ev_web_async", 62},
    {"ev_dialog_async", 63}, {"ev_web_iap", 66}, {"ev_web_cloud", 67}, {"ev_web_networking", 68},
    {"ev_web_steam", 69}, {"ev_social", 70}, {"ev_push_notification", 71}, {"ev_async_save_load", 72},
    {"ev_audio_recording", 73}, {"ev_audio_playback", 74}, {"ev_system_event", 75},
    {"ev_broadcast_message", 76}, {"ev_step_normal", 0}, {"ev_step_begin", 1}, {"ev_step_end", 2},
    {"ev_gesture_tap", 0, kNewFormat}, {"ev_gesture_double_tap", 1, kNewFormat},
    {"ev_gesture_drag_start", 2, kNewFormat}, {"ev_gesture_dragging", 3, kNewFormat},
    {"ev_gesture_drag_end", 4, kNewFormat}, {"ev_gesture_flick", 5, kNewFormat},
    {"ev_gesture_pinch_start", 6, kNewFormat}, {"ev_gesture_pinch_in", 7, kNewFormat},
    {"ev_gesture_pinch_out", 8, kNewFormat}, {"ev_gesture_pinch_end", 9, kNewFormat},
    {"ev_gesture_rotate_start", 10, kNewFormat}, {"ev_gesture_rotating", 11, kNewFormat},
    {"ev_gesture_rotate_end", 12, kNewFormat}, {"ev_global_gesture_tap", 64, kNewFormat},
    {"ev_global_gesture_double_tap", 65, kNewFormat}, {"ev_global_gesture_drag_start", 66, kNewFormat},
    {"ev_global_gesture_dragging", 67, kNewFormat}, {"ev_global_gesture_drag_end", 68, kNewFormat},
    {"ev_global_gesture_flick", 69, kNewFormat}, {"ev_global_gesture_pinch_start", 70, kNewFormat},
    {"ev_global_gesture_pinch_in", 71, kNewFormat}, {"ev_global_gesture_pinch_out", 72, kNewFormat},
    {"ev_global_gesture_pinch_end", 73, kNewFormat}, {"ev_global_gesture_rotate_start", 74, kNewFormat},
    {"ev_global_gesture_rotating", 75, kNewFormat}, {"ev_global_gesture_rotate_end", 76, kNewFormat},
    {"ev_async", 62}, {"ev_dialog", 63}, {"ev_gui", 64}, {"ev_iap", 66}, {"ev_cloud", 67},
    {"ev_networking", 68}, {"ev_steam", 69}, {"ev_social", 70}, {"ev_push_notification", 71},
    {"ev_save_load", 72}, {"ev_audio_recording", 73}, {"ev_audio_playback", 74}, {"ev_system_event", 75},
    {"ty_real", 0}, {"ty_string", 1}, {"dll_cdecl", 0, kNotSteam}, {"dll_stdcall", 1, kNotSteam},
    {"fa_readonly", 1}, {"fa_hidden", 2}, {"fa_sysfile", 4}, {"fa_volumeid", 8}, {"fa_directory", 16},
    {"fa_archive", 32}, {"cr_default", 0}, {"cr_none", -1}, {"cr_arrow", -2}, {"cr_cross", -3},
    {"cr_beam", -4}, {"cr_size_nesw", -6}, {"cr_size_ns", -7}, {"cr_size_nwse", -8}, {"cr_size_we", -9},
    {"cr_uparrow", -10}, {"cr_hourglass", -11}, {"cr_drag", -12}, {"cr_nodrop", -13}, {"cr_hsplit", -14},
    {"cr_vsplit", -15}, {"cr_multidrag", -16}, {"cr_sqlwait", -17}, {"cr_no", -18}, {"cr_appstart", -19},
    {"cr_help", -20}, {"cr_handpoint", -21}, {"cr_size_all", -22}, {"pt_shape_pixel", 0},
    {"pt_shape_disk", 1}, {"pt_shape_square", 2}, {"pt_shape_line", 3}, {"pt_shape_star", 4},
    {"pt_shape_circle", 5}, {"pt_shape_ring", 6}, {"pt_shape_sphere", 7}, {"pt_shape_flare", 8},
    {"pt_shape_spark", 9}, {"pt_shape_explosion", 10}, {"pt_shape_cloud", 11}, {"pt_shape_smoke", 12},
    {"pt_shape_snow", 13}, {"ps_distr_linear", 0}, {"ps_distr_gaussian", 1}, {"ps_distr_invgaussian", 2},
    {"ps_shape_rectangle", 0}, {"ps_shape_ellipse", 1}, {"ps_shape_diamond", 2}, {"ps_shape_line", 3},
    {"ps_force_constant", 0}, {"ps_force_linear", 1}, {"ps_force_quadratic", 2}, {"ps_deflect_vertical", 0},
    {"ps_deflect_horizontal", 1}, {"ps_change_all", 0}, {"ps_change_shape", 1}, {"ps_change_motion", 2},
    {"ef_explosion", 0}, {"ef_ring", 1}, {"ef_ellipse", 2}, {"ef_firework", 3}, {"ef_smoke", 4},
    {"ef_smokeup", 5}, {"ef_star", 6}, {"ef_spark", 7}, {"ef_flare", 8}, {"ef_cloud", 9}, {"ef_rain", 10},
    {"ef_snow", 11}, {"display_landscape", 0}, {"display_portrait", 1}, {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3}, {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1},
    {"os_psp", 2, kOldFormat}, {"os_ios", 3}, {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6},
    {"os_winphone", 7}, {"os_tizen", 8}, {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11},
    {"os_psvita", 12}, {"os_bb10", 13}, {"os_ps4", 14}, {"os_xboxone", 15}, {"os_ps3", 16},
    {"os_xbox360", 17}, {"os_uwp", 18}, {"os_tvos", 20}, {"phy_joint_anchor_1_x", 0},
    {"phy_joint_anchor_1_y", 1}, {"phy_joint_anchor_2_x", 2}, {"phy_joint_anchor_2_y", 3},
    {"phy_joint_reaction_force_x", 4}, {"phy_joint_reaction_force_y", 5}, {"phy_joint_reaction_torque", 6},
    {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7}, {"phy_joint_motor_torque", 9},
    {"phy_joint_max_motor_torque", 10}, {"phy_joint_translation", 11}, {"phy_joint_speed", 12},
    {"phy_joint_motor_force", 13}, {"phy_joint_max_motor_force", 14}, {"phy_joint_length_1", 15},
    {"phy_joint_length_2", 16}, {"phy_joint_damping_ratio", 17}, {"phy_joint_frequency", 18},
    {"phy_debug_render_shapes", 1}, {"phy_debug_render_joints", 2}, {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8}, {"phy_debug_render_obb", 16}, {"phy_debug_render_core_shapes", 32},
    {"phy_debug_render_collision_pairs", 64}, {"matrix_view", 0}, {"matrix_projection", 1},
    {"matrix_world", 2}, {"ov_friends", 0}, {"ov_community", 1}, {"ov_players", 2}, {"ov_settings", 3},
    {"ov_gamegroup", 4}, {"ov_achievements", 5}, {"lb_sort_none", 0}, {"lb_sort_ascending", 1},
    {"lb_sort_descending", 2}, {"lb_disp_none", 0}, {"lb_disp_numeric", 1}, {"lb_disp_time_sec", 2},
    {"lb_disp_time_ms", 3}, {"ugc_result_success", 1}, {"ugc_filetype_community", 0},
    {"ugc_filetype_microtrans", 1}, {"ugc_visibility_public", 0}, {"ugc_visibility_friends_only", 1},
    {"ugc_visibility_private", 2}, {"ugc_query_RankedByVote", 0}, {"ugc_query_RankedByPublicationDate", 1},
    {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2}, {"ugc_query_RankedByTrend", 3},
    {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4},
    {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5}, {"ugc_query_RankedByNumTimesReported", 6},
    {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7}, {"ugc_query_NotYetRated", 8},
    {"ugc_query_RankedByTotalVotesAsc", 9}, {"ugc_query_RankedByVotesUp", 10},
    {"ugc_query_RankedByTextSearch", 11}, {"ugc_sortorder_CreationOrderDesc", 0},
    {"ugc_sortorder_CreationOrderAsc", 1}, {"ugc_sortorder_TitleAsc", 2},
    {"ugc_sortorder_LastUpdatedDesc", 3}, {"ugc_sortorder_SubscriptionDateDesc", 4},
    {"ugc_sortorder_VoteScoreDesc", 5}, {"ugc_sortorder_ForModeration", 6}, {"ugc_list_Published", 0},
    {"ugc_list_VotedOn", 1}, {"ugc_list_VotedUp", 2}, {"ugc_list_VotedDown", 3},
    {"ugc_list_WillVoteLater", 4}, {"ugc_list_Favorited", 5}, {"ugc_list_Subscribed", 6},
    {"ugc_list_UsedOrPlayed", 7}, {"ugc_list_Followed", 8}, {"ugc_match_Items", 0},
    {"ugc_match_Items_Mtx", 1}, {"ugc_match_Items_ReadyToUse", 2}, {"ugc_match_Collections", 3},
    {"ugc_match_Artwork", 4}, {"ugc_match_Videos", 5}, {"ugc_match_Screenshots", 6},
    {"ugc_match_AllGuides", 7}, {"ugc_match_WebGuides", 8}, {"ugc_match_IntegratedGuides", 9},
    {"ugc_match_UsableInGame", 10}, {"ugc_match_ControllerBindings", 11}, {"timezone_local", 0},
    {"timezone_utc", 1}, {"buffer_fixed", 0}, {"buffer_grow", 1}, {"buffer_wrap", 2}, {"buffer_fast", 3},
    {"buffer_vbuffer", 4}, {"buffer_u8", 1}, {"buffer_s8", 2}, {"buffer_u16", 3}, {"buffer_s16", 4},
    {"buffer_u32", 5}, {"buffer_s32", 6}, {"buffer_f16", 7}, {"buffer_f32", 8}, {"buffer_f64", 9},
    {"buffer_bool", 10}, {"buffer_string", 11}, {"buffer_u64", 12}, {"buffer_text", 13},
    {"buffer_seek_start", 0}, {"buffer_seek_relative", 1}, {"buffer_seek_end", 2},
};

// The platform's named constants, registered after the built-in list.
const BuiltinConstant kPlatformConstants[] = {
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

// Takes the flags as parameters rather than reading the globals, so one registration run judges
// all its rows by the same flags.
bool Applies(When when, bool newFormat, bool steam) {
  switch (when) {
    // For example, tf_point is registered for the new format only, while os_psp is registered for
    // the old one only.
    case kNewFormat: return newFormat;
    case kOldFormat: return !newFormat;
    // With steam mode on, dll_cdecl and dll_stdcall are left out, and a lookup of them finds
    // nothing unless a caller has added the name.
    case kNotSteam: return !steam;
    default: return true;
  }
}

// Makes room for one more entry. Constant_Add calls it before taking a slot, so the slot at
// s_Count exists and is initialised by the time it is used.
void Grow() {
  if (s_Count < s_Capacity) return;
  // Starts at 64 and doubles, so the 65th entry takes the arrays from 64 to 128 slots. Doubling
  // keeps the number of moves small while hundreds of constants are registered one by one.
  int32_t capacity = s_Capacity ? 2 * s_Capacity : 64;
  // On first use both arrays are null, so Realloc has to treat null as a request for a new block.
  // Existing entries move as raw bytes: no name is copied again and no reference count changes.
  s_Names = (char**)MemoryManager::Realloc(s_Names, sizeof(char*) * (uint64_t)capacity, kTag, __LINE__);
  s_Values = (RValue*)MemoryManager::Realloc(s_Values, sizeof(RValue) * (uint64_t)capacity, kTag, __LINE__);
  // Starts at the old capacity, so live entries are untouched. New memory holds garbage, and
  // Constant_Add frees the name in a slot before replacing it, so each new slot needs a null name
  // first.
  for (int32_t i = s_Capacity; i < capacity; ++i) {
    s_Names[i] = nullptr;
    // Sets the value without releasing one, because this memory has never held a value.
    RValue_SetUndefined(&s_Values[i]);
  }
  // Updated last, since the loop above needs the old capacity as its starting point.
  s_Capacity = capacity;
}

// Compares against ASCII ranges rather than calling isalpha, so the answer does not change with
// the locale, and the bytes of accented UTF-8 letters are refused.
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Digits count here but not in IsNameStart, which is why the first character is checked separately
// from the rest.
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

// Either source is enough: the command option or the bit in the game header. The answer can change
// once a header is loaded, so Constant_ApplyHeader asks again and compares it with the remembered
// one.
bool Constant_SteamMode() { return g_CmdOptions.steam || (g_GameHeader.windowFlags & kHeaderFlagSteam) != 0; }

// Appends and never replaces. ev_social stands twice in the built-in list and so takes two slots,
// and the later one is what a lookup by name finds.
void Constant_Add(const char* name, const RValue* value) {
  // Has to run before s_Count goes up, because it compares the count with the capacity to decide
  // whether a free slot remains.
  Grow();
  int32_t i = s_Count++;
  // Slots past the count hold a null name, so there is normally nothing to free; the count falls
  // only in Constant_FreeAll, which drops the arrays as well.
  MemoryManager::Free(s_Names[i]);
  // A copy is needed because the caller's text may be short-lived: Constant_ParseEntry frees its
  // trimmed name right after adding it.
  s_Names[i] = String_Duplicate(name);
  // Puts a null owner in force for the assignment below and lifts it when the function returns. It
  // must be declared before the assignment and stay alive across it.
  OwnerStackScope owner(nullptr);
  // The table takes its own share of the value and the caller keeps its own, which is why
  // Constant_AddString still has to release what it made.
  RValue_Assign(&s_Values[i], value);
}

// A real holds no reference, so the local value needs no release, unlike the string in
// Constant_AddString.
void Constant_AddReal(const char* name, double number) {
  RValue v;
  RValue_SetReal(&v, number);
  Constant_Add(name, &v);
}

void Constant_AddString(const char* name, const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  Constant_Add(name, &v);
  // Gives up the local reference. The table holds its own by now, and without this line the string
  // would never be freed.
  RValue_Release(&v);
}

// Ignores letter case, so "PI" finds "pi". The result points at the stored value itself: a write
// through it changes the constant, and it is valid only until the table grows or is freed.
RValue* Constant_Find(const char* name) {
  if (!name) return nullptr;
  // Runs from the newest entry back, so if a caller adds its own "pi" after the built-ins, that
  // value is found and the built-in one stays hidden.
  for (int32_t i = s_Count - 1; i >= 0; --i)
    if (strcasecmp(s_Names[i], name) == 0) return &s_Values[i];
  return nullptr;
}

// Copies the value out instead of pointing into the table, and matches letter case exactly: "PI"
// fails here although Constant_Find accepts it.
bool Constant_Evaluate(const char* text, RValue* out) {
  // Overwrites out without releasing it, so out must not hold a reference on entry. On failure it
  // stays at -1, which is also the value of "self", so only the return value tells a miss from a
  // hit.
  RValue_SetReal(out, -1.0);
  if (!text) return false;
  for (int32_t i = s_Count - 1; i >= 0; --i) {
    // Also searches from the newest entry, so both lookups agree on which of two equally spelled
    // names wins.
    if (strcmp(s_Names[i], text) != 0) continue;
    RValue_Assign(out, &s_Values[i]);
    return true;
  }
  return false;
}

// Null and empty text both fail: the terminator of an empty text is not a name start. "a1" and
// "_x" pass, "1a" does not, and there is no limit on length.
bool Constant_IsValidName(const char* text) {
  if (!text || !IsNameStart(text[0])) return false;
  // Begins at the second character, since the first has passed the stricter test. That test also
  // proves the text is not empty, so text + 1 is at most the terminator.
  for (const char* p = text + 1; *p; ++p)
    if (!IsNameChar(*p)) return false;
  return true;
}

// Takes the whole trimmed text as the name and registers it with the value 0. Blanks inside are
// not trimmed, so "speed = 4" is refused for its space and equals sign.
bool Constant_ParseEntry(const char* text) {
  // Starts as null because StringTrim fills it through the pointer. The check and the message
  // below both cope with it still being null.
  char* name = nullptr;
  StringTrim(&name, text);
  bool valid = Constant_IsValidName(name);
  if (valid) {
    Constant_AddReal(name, 0.0);
  } else {
    // A fixed buffer is enough because snprintf cuts a long name to fit and still terminates the
    // text.
    char message[1024];
    snprintf(message, sizeof message, "Constant name %s  is not valid.", name ? name : "");
    ShowMessage(message);
  }
  // Runs for valid and invalid names alike. Constant_AddReal has made its own copy by now, and the
  // message has already been shown.
  MemoryManager::Free(name);
  return valid;
}

// Stops at the first name that is refused but keeps those already added. For a, 2b, c it registers
// a, reports 2b and never looks at c. A count of 0 succeeds.
bool Constant_ApplyAll(const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!Constant_ParseEntry(names[i])) return false;
  return true;
}

// Appends to whatever the table holds, so calling it twice doubles the built-in entries.
// Constant_ApplyHeader empties the table before calling it again.
void Constant_RegisterBuiltins() {
  // The flags are stored before the loop uses them, so what Constant_ApplyHeader later compares is
  // exactly what the rows were chosen by.
  s_BuiltNewFormat = g_GameHeader.newFormat;
  s_BuiltSteam = Constant_SteamMode();
  for (const BuiltinConstant& c : kBuiltinConstants)
    if (Applies(c.when, s_BuiltNewFormat, s_BuiltSteam)) Constant_AddReal(c.name, c.value);
  // Comes after the built-in list, so where both lists name a constant, as with os_windows, the
  // platform's entry is the one found by name.
  Constant_AddPlatform();
}

void Constant_AddPlatform() {
  // Reads the header itself rather than the remembered flag, so the result is right even when this
  // is called without Constant_RegisterBuiltins before it.
  bool newFormat = g_GameHeader.newFormat;
  // Steam is passed as false because no row in this list carries kNotSteam, so that flag cannot
  // affect the outcome.
  for (const BuiltinConstant& c : kPlatformConstants)
    if (Applies(c.when, newFormat, false)) Constant_AddReal(c.name, c.value);
}

void Constant_ApplyHeader() {
  // With the same flags the same rows would be chosen, so the table stays as it is, including
  // names added by callers. One changed flag is enough for a rebuild.
  if (s_BuiltNewFormat == g_GameHeader.newFormat && s_BuiltSteam == Constant_SteamMode()) return;
  // Must come first: registering only appends, so rows chosen under the old flags would otherwise
  // stay in the table and still be found.
  Constant_FreeAll();
  Constant_RegisterBuiltins();
}

void Constant_FreeAll() {
  // Walks the whole capacity, not just the count. This is sound because Grow gave the spare slots
  // a null name and an undefined value.
  for (int32_t i = 0; i < s_Capacity; ++i) {
    MemoryManager::Free(s_Names[i]);
    // Gives up string and array references while the array still exists; freeing the array alone
    // would leave them counted forever.
    RValue_Release(&s_Values[i]);
  }
  MemoryManager::Free(s_Names);
  MemoryManager::Free(s_Values);
  // Resets to the starting state, so the next Constant_Add allocates 64 slots again and a repeated
  // Constant_FreeAll finds no slots to walk.
  s_Names = nullptr;
  s_Values = nullptr;
  s_Count = 0;
  s_Capacity = 0;
}

// Counts entries, not distinct names: a name registered twice counts twice, and both are reachable
// by index although only the later is found by name.
int32_t Constant_Count() { return s_Count; }
// The returned name still belongs to the table and is freed by Constant_FreeAll, so a caller that
// needs it longer must copy it.
const char* Constant_GetName(int32_t i) { return i >= 0 && i < s_Count ? s_Names[i] : nullptr; }
// The index is checked against the count, not the capacity, so the undefined values in spare slots
// are never handed out.
const RValue* Constant_GetValue(int32_t i) { return i >= 0 && i < s_Count ? &s_Values[i] : nullptr; }
