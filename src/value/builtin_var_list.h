// The built-in variables in registration order, which fixes their ids: the one table the
// registry reserves its rows from. RW(name) has a getter and a setter, RO(name) only a getter,
// ALIAS(name, other) is name with other's routines. The module that owns a variable's state
// binds its routines (GV_name, SV_name) to the row. The six platform variables come last.
#pragma once

// Lists the built-in variables as macros that take other macros: the caller passes its own RW, RO
// and ALIAS, and each entry expands through one of them. Entries have no separators, so the passed
// macro must supply its own comma. The registry expands the lists into static rows and registers
// them from id 0, so x becomes 0, y 1 and direction 8; inserting or moving an entry shifts the ids
// after it. The RW or RO choice must agree with the routines bound later, because binding asserts
// that a setter is present exactly for writable rows.
#define BUILTIN_INSTANCE_VARS(RW, RO, ALIAS)                                                            \
  RW(x) RW(y) RW(xprevious) RW(yprevious) RW(xstart) RW(ystart) RW(hspeed) RW(vspeed) RW(direction)       \
  RW(speed) RW(friction) RW(gravity) RW(gravity_direction) RO(in_collision_tree) RO(object_index) RO(id)  \
  RW(alarm) RW(solid) RW(visible) RW(persistent) RW(depth) RO(bbox_left) RO(bbox_right) RO(bbox_top)      \
  RO(bbox_bottom) RW(sprite_index) RW(image_index) RW(image_single) RO(image_number) RO(sprite_width)     \
  RO(sprite_height) RO(sprite_xoffset) RO(sprite_yoffset) RW(image_xscale) RW(image_yscale)              \
  RW(image_angle) RW(image_alpha) RW(image_blend) RW(image_speed) RW(mask_index) RO(path_index)          \
  RW(path_position) RW(path_positionprevious) RW(path_speed) RW(path_scale) RW(path_orientation)         \
  RW(path_endaction) RW(timeline_index) RW(timeline_position) RW(timeline_speed) RW(timeline_running)    \
  RW(timeline_loop) RO(async_load) RO(event_data) RO(iap_data) RW(phy_rotation) RW(phy_position_x)       \
  RW(phy_position_y) RW(phy_angular_velocity) RW(phy_linear_velocity_x) RW(phy_linear_velocity_y)        \
  RW(phy_speed_x) RW(phy_speed_y) RW(phy_angular_damping) RW(phy_linear_damping) RW(phy_bullet)          \
  RW(phy_fixed_rotation) RW(phy_active) RO(phy_mass) RO(phy_inertia) RO(phy_com_x) RO(phy_com_y)         \
  RO(phy_speed) RO(phy_dynamic) RO(phy_kinematic) RO(phy_sleeping) RO(phy_position_xprevious)            \
  RO(phy_position_yprevious) RO(phy_collision_points) RO(phy_collision_x) RO(phy_collision_y)            \
  RO(phy_col_normal_x) RO(phy_col_normal_y) RO(display_aa) RO(delta_time) RO(webgl_enabled) RW(layer)    \
  RO(in_sequence) RO(sequence_instance)

// Ids here start where the instance list ends, so argument_relative is the first global id and the
// value BuiltinVar_FirstGlobalIndex gives. An ALIAS entry belongs in this list, since binding
// looks for aliases among the global rows and not the instance ones. An alias is reserved as
// writable, so the variable it names must be RW: background_colour receives the getter and setter
// of background_color when that row is bound.
#define BUILTIN_GLOBAL_VARS(RW, RO, ALIAS)                                                              \
  RO(argument_relative) RW(argument) RW(argument0) RW(argument1) RW(argument2) RW(argument3)             \
  RW(argument4) RW(argument5) RW(argument6) RW(argument7) RW(argument8) RW(argument9) RW(argument10)     \
  RW(argument11) RW(argument12) RW(argument13) RW(argument14) RW(argument15) RO(argument_count)          \
  RO(debug_mode) RO(pointer_invalid) RO(pointer_null) RO(undefined) RO(NaN) RO(infinity) RW(room)        \
  RO(room_first) RO(room_last) RW(transition_kind) RW(transition_steps) RW(score) RW(lives) RW(health)   \
  RO(game_id) RO(game_display_name) RO(game_project_name) RO(game_save_id) RO(working_directory)         \
  RO(temp_directory) RO(program_directory) RO(instance_count) RO(instance_id) RW(room_width)             \
  RW(room_height) RW(room_caption) RW(room_speed) RW(room_persistent) RW(background_color)               \
  RW(background_showcolor) ALIAS(background_colour, background_color)                                   \
  ALIAS(background_showcolour, background_showcolor) RW(background_visible) RW(background_foreground)    \
  RW(background_index) RW(background_x) RW(background_y) RO(background_width) RO(background_height)      \
  RW(background_htiled) RW(background_vtiled) RW(background_xscale) RW(background_yscale)                \
  RW(background_hspeed) RW(background_vspeed) RW(background_blend) RW(background_alpha) RW(view_enabled) \
  RO(view_current) RW(view_visible) RW(view_xview) RW(view_yview) RW(view_wview) RW(view_hview)          \
  RW(view_xport) RW(view_yport) RW(view_wport) RW(view_hport) RW(view_angle) RW(view_hborder)            \
  RW(view_vborder) RW(view_hspeed) RW(view_vspeed) RW(view_object) RW(view_surface_id) RW(view_camera)   \
  RO(mouse_x) RO(mouse_y) RW(mouse_button) RW(mouse_lastbutton) RW(keyboard_key) RW(keyboard_lastkey)    \
  RW(keyboard_lastchar) RW(keyboard_string) RW(cursor_sprite) RW(show_score) RW(show_lives)              \
  RW(show_health) RW(caption_score) RW(caption_lives) RW(caption_health) RO(fps) RO(fps_real)            \
  RO(current_time) RO(current_year) RO(current_month) RO(current_day) RO(current_weekday)                \
  RO(current_hour) RO(current_minute) RO(current_second) RO(event_type) RO(event_number)                 \
  RO(event_object) RO(event_action) RW(error_occurred) RW(error_last) RO(application_surface)            \
  RW(font_texture_page_size)

// Expanded directly after the global list into the same array, so these rows count as global
// variables and os_type gets the id after font_texture_page_size. All are read-only, so their
// bound rows must carry a null setter. ALIAS is accepted but unused, which lets the registry pass
// the same three macros to each list.
#define BUILTIN_PLATFORM_VARS(RW, RO, ALIAS) \
  RO(os_type) RO(os_device) RO(os_version) RO(os_browser) RO(browser_width) RO(browser_height)
