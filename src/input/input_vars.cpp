// Getters and setters of the input built-in variables. A button outside 1..3 or a key outside
// 0..255 is not stored. Self is ignored.
#include "input/input_vars.h"

#include "graphics/window_map.h"
#include "input/input_state.h"
#include "platform/utf8.h"
#include "value/builtin_var_support.h"

namespace {

// The position is asked for at each read and not kept here, unlike the mouse events, which use one
// position for their whole stage.
bool GV_mouse_x(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, Window_GetDeviceMouseX(0)); }
bool GV_mouse_y(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, Window_GetDeviceMouseY(0)); }

bool GV_mouse_button(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, IO_GetMouseButton(0)); }
// The value is rounded first. Since 0 is no button, assigning 0 leaves the old one in place, and
// the setter still answers true.
bool SV_mouse_button(CInstance*, int32_t, RValue* value) {
  IO_SetMouseButton(BV_RoundValue(value), 0);
  return true;
}
bool GV_mouse_lastbutton(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, IO_GetMouseLastButton(0)); }
bool SV_mouse_lastbutton(CInstance*, int32_t, RValue* value) {
  IO_SetMouseLastButton(BV_RoundValue(value), 0);
  return true;
}

bool GV_keyboard_key(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, IO_GetCurrentKey()); }
// Here 0 is a valid code, so assigning 0 does reset the current key, while 256 changes nothing.
bool SV_keyboard_key(CInstance*, int32_t, RValue* value) {
  IO_SetCurrentKey(BV_RoundValue(value));
  return true;
}
bool GV_keyboard_lastkey(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, IO_GetLastKey()); }
bool SV_keyboard_lastkey(CInstance*, int32_t, RValue* value) {
  IO_SetLastKey(BV_RoundValue(value));
  return true;
}

// One character, or "" when the last character is no code point.
bool GV_keyboard_lastchar(CInstance*, int32_t, RValue* result) {
  // Zero-filled, so the text is closed whatever the encoder writes: a character takes at most four
  // bytes of the eight.
  char text[8] = {};
  int32_t c = IO_GetLastChar();
  char* cursor = text;
  if (c > 0 && c <= 0x10FFFF) UTF8_EncodeNext(&cursor, (uint32_t)c);
  return BV_SetString(result, text);
}
// Takes the first character and ignores the rest, so "abc" stores 97. An empty or missing text
// leaves the last character as it was.
bool SV_keyboard_lastchar(CInstance*, int32_t, RValue* value) {
  const char* text = RValue_Text(value);
  if (text && *text) IO_SetLastChar((int32_t)UTF8_DecodeNext(&text));
  return true;
}

bool GV_keyboard_string(CInstance*, int32_t, RValue* result) { return BV_SetString(result, IO_GetKeyboardString()); }
// In contrast to the last character, a missing text is passed on and empties the typed text.
bool SV_keyboard_string(CInstance*, int32_t, RValue* value) {
  IO_SetKeyboardString(RValue_Text(value));
  return true;
}

}  // namespace

// The two mouse positions are bound read-only, as they have no setter here. The other six pair a
// getter with a setter.
void InputVars_Register() {
  const BuiltinVarRow rows[] = {
      BUILTIN_ROW_RO(mouse_x),         BUILTIN_ROW_RO(mouse_y),           BUILTIN_ROW_RW(mouse_button),
      BUILTIN_ROW_RW(mouse_lastbutton), BUILTIN_ROW_RW(keyboard_key),      BUILTIN_ROW_RW(keyboard_lastkey),
      BUILTIN_ROW_RW(keyboard_lastchar), BUILTIN_ROW_RW(keyboard_string)};
  BuiltinVar_BindRows(rows);
}
