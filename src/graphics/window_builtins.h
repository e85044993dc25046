// The display and window built-ins, entered by the graphics registrar in two places.
#pragma once

// display_*, draw_enable_drawevent and window_*: the head of the graphics list.
void Window_RegisterBuiltins();
// draw_enable_swf_aa, draw_set_swf_aa_level, draw_get_swf_aa_level: its tail.
void Window_RegisterSwfAABuiltins();
