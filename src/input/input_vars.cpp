// Getters and setters of the input built-in variables. A button outside 1..3 or a key outside
// 0..255 is not stored. Self is ignored.
#include "input/input_vars.h"

#include "graphics/graphics.h"
#include "input/input_state.h"
#include "platform/utf8.h"
#include "value/builtin_var_support.h"

namespace {

bool GV_mouse_x(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, Window_GetDeviceMouseX(0)); }
bool GV_mouse_y(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, Window_GetDeviceMouseY(0)); }

bool GV_mouse_button(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_InputState.mouseCurrentButton);
}
bool SV_mouse_button(CInstance*, int32_t, RValue* value) {
  int32_t button = BV_RoundValue(value);
  if (button >= 1 && button <= 3) g_InputState.mouseCurrentButton = button;
  return true;
}
bool GV_mouse_lastbutton(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_InputState.mouseLastButton);
}
bool SV_mouse_lastbutton(CInstance*, int32_t, RValue* value) {
  int32_t button = BV_RoundValue(value);
  if (button >= 1 && button <= 3) g_InputState.mouseLastButton = button;
  return true;
}

bool GV_keyboard_key(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_InputState.currentKey); }
bool SV_keyboard_key(CInstance*, int32_t, RValue* value) {
  int32_t key = BV_RoundValue(value);
  if (key >= 0 && key <= 255) g_InputState.currentKey = key;
  return true;
}
bool GV_keyboard_lastkey(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_InputState.lastKey); }
bool SV_keyboard_lastkey(CInstance*, int32_t, RValue* value) {
  IO_SetLastKey(BV_RoundValue(value));
  return true;
}

bool GV_keyboard_lastchar(CInstance*, int32_t, RValue* result) { return BV_SetOwnedString(result, IO_GetLastChar()); }
bool SV_keyboard_lastchar(CInstance*, int32_t, RValue* value) {
  const char* text = RValue_Text(value);
  if (text && *text) IO_SetLastChar((int32_t)UTF8_DecodeNext(&text));
  return true;
}

bool GV_keyboard_string(CInstance*, int32_t, RValue* result) { return BV_SetOwnedString(result, IO_GetTypedText()); }
bool SV_keyboard_string(CInstance*, int32_t, RValue* value) {
  IO_SetTypedText(RValue_Text(value));
  return true;
}

}  // namespace

void InputVars_Register() {
  const BuiltinVarRow rows[] = {
      BUILTIN_ROW_RO(mouse_x),         BUILTIN_ROW_RO(mouse_y),           BUILTIN_ROW_RW(mouse_button),
      BUILTIN_ROW_RW(mouse_lastbutton), BUILTIN_ROW_RW(keyboard_key),      BUILTIN_ROW_RW(keyboard_lastkey),
      BUILTIN_ROW_RW(keyboard_lastchar), BUILTIN_ROW_RW(keyboard_string)};
  BuiltinVar_BindRows(rows);
}
