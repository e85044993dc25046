// The display and window built-ins, entered by the graphics registrar in two places, and the
// window handle and clipboard built-ins, which the miscellaneous group's registrar enters.
#pragma once

// display_*, draw_enable_drawevent and window_*: the head of the graphics list.
void Window_RegisterBuiltins();
// draw_enable_swf_aa, draw_set_swf_aa_level, draw_get_swf_aa_level: its tail.
void Window_RegisterSwfAABuiltins();
// window_handle, window_device.
void Window_RegisterHandleBuiltins();
// clipboard_has_text, clipboard_set_text, clipboard_get_text: this platform has no clipboard,
// so they answer undefined and change nothing.
void Window_RegisterClipboardBuiltins();
// What draw_enable_swf_aa and draw_set_swf_aa_level set, for vector sprite drawing: off and
// 1.0 at start.
bool Window_GetSwfAA();
float Window_GetSwfAALevel();
