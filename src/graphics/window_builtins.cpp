// The display and window built-ins. Most forward to the window layer's services; the device
// reports one fixed mode (32-bit colour at 60 Hz) and accepts every mode asked for. A routine
// with no result leaves the result as the caller prepared it.
#include "graphics/window_builtins.h"

#include <algorithm>
#include <cstdint>

#include "graphics/graphics.h"
#include "graphics/window_map.h"
#include "platform/console.h"
#include "platform/run_options.h"
#include "runner/run.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"

namespace {

using Args = RValue*;

// Doubles because SetReal takes a double. The two getters hand these out unchanged, whatever depth
// or frequency a script asked for earlier.
constexpr double kColourDepth = 32;
constexpr double kFrequency = 60;
// Exclusive upper bound for F_DisplaySetTimingMethod, so raising it by one admits one more method
// number.
constexpr int32_t kTimingMethods = 2;  // 0 and 1

// Setting a field here has no immediate effect on the window or the device. The value is kept for
// the matching getter, and the two anti-aliasing fields are also read from outside through
// Window_GetSwfAA and Window_GetSwfAALevel.
struct DisplaySettings {
  int32_t timingMethod = 1;
  bool swfAA = false;      // vector sprites drawn anti-aliased
  float swfAALevel = 1.0f;  // 0..1
};

DisplaySettings s_Display;

// Releases what the result held before overwriting it, so an earlier string or array reference is
// not lost. Flags passed in become 1 or 0, and 32-bit integers fit a double exactly.
void SetReal(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

// Asked for at each call instead of keeping the function pointers, so a table installed later
// takes effect at once. Until then the default entries answer 0 or do nothing.
const WindowServices& Services() { return Window_Services(); }

// The device accepts every mode; the display is then reset.
void ResetForMode(RValue& result) {
  // The answer is stored before the reset and does not depend on how the reset goes.
  SetReal(result, 1);
  GR_ResetDisplay();
}

void F_DisplayGetWidth(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Services().displayWidth());
}

void F_DisplayGetHeight(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Services().displayHeight());
}

void F_DisplayGetColourDepth(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, kColourDepth); }
void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, kFrequency); }
void F_DisplayGetOrientation(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Services().orientation());
}

// Width and height are converted and then dropped: no size reaches the device. What remains is a
// display reset that answers 1.
void F_DisplaySetSize(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  KXGI32(args, 0);
  KXGI32(args, 1);
  ResetForMode(result);
}

// Serves both display_set_colordepth and display_set_frequency. They can share one body because
// the value is dropped and the reset is the same.
void F_DisplaySetOne(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  KXGI32(args, 0);
  ResetForMode(result);
}

void F_DisplaySetAll(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  for (int32_t i = 0; i < 4; ++i) KXGI32(args, i);
  ResetForMode(result);
}

// Makes the same four conversions and gives the same answer as F_DisplaySetAll but skips the
// reset, so testing a mode leaves the running display undisturbed.
void F_DisplayTestAll(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  for (int32_t i = 0; i < 4; ++i) KXGI32(args, i);
  SetReal(result, 1);
}

// Argument 0, the anti-aliasing level, changes nothing on this device.
void F_DisplayReset(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  KXGI32(args, 0);
  // The second argument is optional and is read only when argc says it was passed. With one
  // argument the swap interval stays as it was.
  if (argc > 1) Services().setSwapInterval(KXGB(args, 1));
  // Only raises a request: the routine returns without resetting anything itself, unlike
  // ResetForMode, which calls GR_ResetDisplay on the spot.
  g_DisplayResetRequest = 1;
}

void F_DisplayMouseGetX(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Services().displayMouseX());
}

void F_DisplayMouseGetY(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Services().displayMouseY());
}

// Moves the pointer in screen coordinates; F_WindowMouseSet is the counterpart for positions
// inside the window.
void F_DisplayMouseSet(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  Services().setDisplayMouse(KXGI32(args, 0), KXGI32(args, 1));
}

// A global switch that keeps its value after the call, so a script that turns drawing events off
// must turn them on again itself.
void F_DrawEnableDrawEvent(RValue&, CInstance*, CInstance*, int32_t, Args args) { g_DrawEventsEnabled = KXGB(args, 0); }

void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t method = KXGI32(args, 0);
  // A number outside the range is ignored without an error and the earlier method stays. From the
  // initial 1, a call with 2 or -1 still reads back 1, while 0 is taken.
  if (method >= 0 && method < kTimingMethods) s_Display.timingMethod = method;
}

void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, s_Display.timingMethod);
}

// Stored as given, with no range check. The field belongs to the run options, so a script
// overwrites whatever was there, and the getter reports the option's value even when no script has
// set one.
void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  g_CmdOptions.sleepMargin = KXGI32(args, 0);
}

void F_DisplayGetSleepMargin(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, g_CmdOptions.sleepMargin);
}

void F_DrawEnableSwfAA(RValue&, CInstance*, CInstance*, int32_t, Args args) { s_Display.swfAA = KXGB(args, 0); }

void F_DrawSetSwfAALevel(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // Out-of-range levels are pulled to the nearest end instead of being refused: 1.5 is kept as 1
  // and -0.2 as 0.
  s_Display.swfAALevel = std::clamp(KXGF(args, 0), 0.0f, 1.0f);
}

// The level is held as a float and widened here, so a script that set 0.1 reads back about
// 0.1000000015; compare with a tolerance.
void F_DrawGetSwfAALevel(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, s_Display.swfAALevel);
}

void F_WindowGetVisible(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Services().visible());
}

void F_WindowSetFullscreen(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  Services().setFullscreen(KXGB(args, 0));
}

void F_WindowGetFullscreen(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Services().fullscreen());
}

// Goes through the window map and not straight to the setTitle service, because F_WindowGetCaption
// reads the map's copy. Calling the service directly would let the title and the reported caption
// drift apart.
void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int32_t, Args args) { Window_SetCaption(KXGS(args, 0)); }

void F_WindowGetCaption(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // The pointer is null until a caption is first set and again after Window_FreeCaption; a script
  // then sees an empty string.
  const char* caption = Window_GetCaption();
  RValue_Release(&result);
  RValue_SetString(&result, caption ? caption : "");
}

// The service returns an int, which is dropped here; F_WindowGetCursor asks the window layer for
// the current cursor separately.
void F_WindowSetCursor(RValue&, CInstance*, CInstance*, int32_t, Args args) { Services().setCursor(KXGI32(args, 0)); }

void F_WindowGetCursor(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Services().cursor()); }

// Read as unsigned so that the top byte passes through the conversion as plain bits; the window
// map then replaces that byte with full alpha. F_WindowGetColour gets the colour without it.
void F_WindowSetColour(RValue&, CInstance*, CInstance*, int32_t, Args args) { Window_SetColour(KXGU32(args, 0)); }

void F_WindowGetColour(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Window_GetColour()); }

// The setter is a template argument, so one body yields a separate plain function for each limit,
// as a table row needs. A new limit takes only a setter with this signature and one more row.
template <void (*Store)(int32_t)>
void F_WindowSetLimit(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  Store(KXGI32(args, 0));
}

// Position and size are forwarded separately, each leaving the other to the window layer.
// F_WindowSetRectangle is the call that changes both.
void F_WindowSetPosition(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  Services().setPosition(KXGI32(args, 0), KXGI32(args, 1));
}

void F_WindowSetSize(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  Services().setSize(KXGI32(args, 0), KXGI32(args, 1));
}

void F_WindowSetRectangle(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  Window_SetRectangle(KXGI32(args, 0), KXGI32(args, 1), KXGI32(args, 2), KXGI32(args, 3));
}

void F_WindowCentre(RValue&, CInstance*, CInstance*, int32_t, Args) { Services().centre(); }

void F_WindowGetX(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Services().windowX()); }
void F_WindowGetY(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Services().windowY()); }

// Width and height here are the client area's, as the window layer reports it at the moment of the
// call. They are not the game size held by the window map, which Window_GetWidth and
// Window_GetHeight return.
void F_WindowGetWidth(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Services().clientWidth());
}

void F_WindowGetHeight(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Services().clientHeight());
}

// This platform reports no visible rectangles: an empty array.
void F_WindowGetVisibleRects(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // The rectangle is converted and dropped; the answer is the same empty array for any input.
  for (int32_t i = 0; i < 4; ++i) KXGF(args, i);
  RValue_Release(&result);
  // A new array is made at each call, so a script that appends to one answer does not alter the
  // next.
  RValue_SetArray(&result, RefArray_New());
}

// Raw window pixels of device 0, with no letterbox or view mapping applied; the view variants
// below start from the same two values.
void F_WindowMouseGetX(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Window_GetMouseX()); }
void F_WindowMouseGetY(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, Window_GetMouseY()); }

void F_WindowMouseSet(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  Services().setMouse(KXGI32(args, 0), KXGI32(args, 1));
}

// A slot the mapping cannot use answers the raw window position.
void ViewMouse(int32_t slot, int32_t* x, int32_t* y) {
  *x = Window_GetMouseX();
  *y = Window_GetMouseY();
  // The raw position goes in by value and the same variables are the outputs, so a mapping that
  // returns early leaves the raw position in place. The two assignments above must therefore come
  // first.
  Window_ToRoomCoords(slot, *x, *y, x, y);
}

// The mapping yields both coordinates together, since a turned view mixes x and y; this routine
// keeps one and its sibling the other.
void F_WindowViewMouseGetX(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  int32_t x, y;
  ViewMouse(KXGI32(args, 0), &x, &y);
  SetReal(result, x);
}

void F_WindowViewMouseGetY(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  int32_t x, y;
  ViewMouse(KXGI32(args, 0), &x, &y);
  SetReal(result, y);
}

// Takes no view number: device 0 is mapped through whichever view lies under the pointer, or
// scaled to the whole room when no view qualifies.
void F_WindowViewsMouseGetX(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Window_GetDeviceMouseX(0));
}

void F_WindowViewsMouseGetY(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, Window_GetDeviceMouseY(0));
}

// A pointer value holding the window's id, the same for the whole pass.
void F_WindowHandle(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // Kept as unsigned long to match both the service's return type and the %lu below. Each call
  // also writes a console line, so calling it every frame fills the log.
  unsigned long id = Services().handle();
  g_pReleaseConsole->Output("Window is %lu\n", id);
  RValue_Release(&result);
  // Widened to uintptr_t first so the integer has a pointer's size before the cast. The result is
  // an id carried in pointer form, not an address to read through.
  RValue_SetPtr(&result, (void*)(uintptr_t)id);
}

// Each row ties a script name to a routine and a number of arguments. Both spellings of colour
// share one routine. Names with no counterpart here still have rows: setters such as
// window_set_showborder do nothing, and their getters answer 0.
const BuiltinRow kDisplayAndWindowRows[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_colordepth", F_DisplayGetColourDepth, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_set_size", F_DisplaySetSize, 2},
    {"display_set_colordepth", F_DisplaySetOne, 1},
    {"display_set_frequency", F_DisplaySetOne, 1},
    {"display_set_all", F_DisplaySetAll, 4},
    {"display_test_all", F_DisplayTestAll, 4},
    {"display_reset", F_DisplayReset, 1},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
    {"display_set_windows_alternate_sync", Builtin_AnswerZero, 1},
    {"display_set_ui_visibility", Builtin_AnswerZero, 1},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
    {"window_set_visible", Builtin_DoNothing, 1},
    {"window_get_visible", F_WindowGetVisible, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_showborder", Builtin_DoNothing, 1},
    {"window_set_showicons", Builtin_DoNothing, 1},
    {"window_set_stayontop", Builtin_DoNothing, 1},
    {"window_set_sizeable", Builtin_DoNothing, 1},
    {"window_get_showborder", Builtin_AnswerZero, 0},
    {"window_get_showicons", Builtin_AnswerZero, 0},
    {"window_get_stayontop", Builtin_AnswerZero, 0},
    {"window_get_sizeable", Builtin_AnswerZero, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_WindowGetCursor, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_min_width", F_WindowSetLimit<Window_SetMinWidth>, 1},
    {"window_set_max_width", F_WindowSetLimit<Window_SetMaxWidth>, 1},
    {"window_set_min_height", F_WindowSetLimit<Window_SetMinHeight>, 1},
    {"window_set_max_height", F_WindowSetLimit<Window_SetMaxHeight>, 1},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCentre, 0},
    {"window_default", Builtin_DoNothing, 0},
    {"window_get_x", F_WindowGetX, 0},
    {"window_get_y", F_WindowGetY, 0},
    {"window_get_width", F_WindowGetWidth, 0},
    {"window_get_height", F_WindowGetHeight, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
    {"window_mouse_get_x", F_WindowMouseGetX, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
    {"window_view_mouse_set", Builtin_DoNothing, 3},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
    {"window_views_mouse_set", Builtin_DoNothing, 2},
};

// Kept apart from the main table because it is registered by its own call, at another place in the
// graphics list.
const BuiltinRow kSwfAARows[] = {
    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
};

const BuiltinRow kHandleRows[] = {
    {"window_handle", F_WindowHandle, 0},
    {"window_device", Builtin_DoNothing, 0},
};

// These use Builtin_DoNothing even for the query clipboard_has_text, so a script gets an undefined
// result and not the 0 that window_get_showborder gives.
const BuiltinRow kClipboardRows[] = {
    {"clipboard_has_text", Builtin_DoNothing, 0},
    {"clipboard_set_text", Builtin_DoNothing, 1},
    {"clipboard_get_text", Builtin_DoNothing, 0},
};

}  // namespace

// The only way into s_Display from other source files, which cannot name it. The level is returned
// even while anti-aliasing is off, so a caller has to check both.
bool Window_GetSwfAA() { return s_Display.swfAA; }
float Window_GetSwfAALevel() { return s_Display.swfAALevel; }

// Hands over a table with static storage, so its rows and names last as long as the program.
void Window_RegisterBuiltins() { BuiltinTable_AddRows(kDisplayAndWindowRows); }
void Window_RegisterSwfAABuiltins() { BuiltinTable_AddRows(kSwfAARows); }

void Window_RegisterHandleBuiltins() { BuiltinTable_AddRows(kHandleRows); }
void Window_RegisterClipboardBuiltins() { BuiltinTable_AddRows(kClipboardRows); }
