// The keyboard and mouse built-ins: those whose work is platform-specific and those over the
// input layer's frame copy (the device rows and the virtual keys are the platform services').
// Results marked "undefined" leave the result cell as the interpreter set it.
#include <cstdint>

#include "input/device_mouse.h"
#include "input/event_copy.h"
#include "input/input_state.h"
#include "linux/dialog.h"
#include "linux/x_input_builtins.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

// Connects script-callable keyboard and mouse functions to the input layer.
// XInput_RegisterBuiltins adds the rows of kInputBuiltins, and a row ties a script name to its
// handler. Handlers take their arguments from args, call an Input_ or IO_ function and, where
// there is an answer, write it to the result as a real, with SetFlag turning a bool into 1.0 or
// 0.0. The pressed, released and button checks are templates over the test function, so one body
// serves several rows.
void SetFlag(RValue& result, bool flag) { RValue_SetReal(&result, flag ? 1.0 : 0.0); }

// The key code doubles as the typed character: 65 is sent as key down, then as character 65 with
// the byte 'A'. Only the low byte fits the second argument, so 0x141 would pass 0x41 there.
void KeyboardKeyPress(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  int key = KXGI32(args, 0);
  Input_KeyDown(key);
  Input_AddChar((uint32_t)key, (char)(key & 0xff));
}

void KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Input_KeyUp(KXGI32(args, 0)); }

// Serves both keyboard_check and keyboard_check_direct, so the two give scripts the same answer.
void KeyboardCheck(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  SetFlag(result, IO_KeyboardCheck(KXGI32(args, 0)));
}

// 1: any key has the flag; 0: no key has it; 2..255: that key.
template <bool (*Test)(int key)>
void KeyboardCheckFlag(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  int key = KXGI32(args, 0);
  if (key != kKeyNone && key != kKeyAny) {
    // A code below 2 that is neither special value, such as -1, answers 0 without reaching Test.
    SetFlag(result, key >= 2 && Test(key));
    return;
  }
  // One scan answers both special codes and stops at the first hit. If one key has the flag, any
  // is true: kKeyAny gives 1 and kKeyNone gives 0.
  bool any = false;
  for (int k = 0; k < kKeyCodes && !any; ++k) any = Test(k);
  SetFlag(result, key == kKeyAny ? any : !any);
}

void KeyboardSetMap(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  IO_KeyboardSetMap(KXGI32(args, 0), KXGI32(args, 1));
}

void KeyboardGetMap(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, IO_KeyboardGetMap(KXGI32(args, 0)));
}

void KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int32_t, RValue*) { IO_KeyboardUnsetMap(); }

void KeyboardClear(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  // Runs before the clear, so key state changed while messages are handled is wiped too; in the
  // reverse order it would survive the call.
  ProcessMessages();
  IO_KeyClear(KXGI32(args, 0));
}

void MouseClear(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  ProcessMessages();
  int button = KXGI32(args, 0);
  if (button != kButtonAny) {
    IO_MouseButtonClear(button, 0);
    return;
  }
  // Buttons count from 1, so the last one is kMouseButtons itself.
  for (int b = 1; b <= kMouseButtons; ++b) IO_MouseButtonClear(b, 0);
}

void IoClear(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  ProcessMessages();
  IO_Clear();
}

void MouseWheelUp(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetFlag(result, IO_MouseWheelUp(0)); }
void MouseWheelDown(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetFlag(result, IO_MouseWheelDown(0)); }

// Kept for the game to set; nothing on this platform tells double clicks apart.
bool s_DoubleClickEnabled = false;

void DeviceMouseDoubleClickEnable(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  s_DoubleClickEnabled = KXGB(args, 0);
}

template <MouseButtonTest Test>
void MouseCheck(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  SetFlag(result, IO_MouseButtonState(Test, KXGI32(args, 0), 0));
}

// Handlers ignore the count they are passed and index args directly, so a row's number must cover
// the highest index its handler reads: KeyboardSetMap reads args 0 and 1, hence 2.
const BuiltinRow kInputBuiltins[] = {
    {"keyboard_get_numlock", Builtin_DoNothing, 0},
    {"keyboard_set_numlock", Builtin_DoNothing, 1},
    {"keyboard_key_press", KeyboardKeyPress, 1},
    {"keyboard_key_release", KeyboardKeyRelease, 1},
    {"keyboard_check_direct", KeyboardCheck, 1},
    {"keyboard_virtual_show", Builtin_DoNothing, 4},
    {"keyboard_virtual_hide", Builtin_DoNothing, 0},
    {"keyboard_virtual_status", Builtin_DoNothing, 0},
    {"keyboard_virtual_height", Builtin_DoNothing, 0},
    {"mouse_check_button", MouseCheck<IO_MouseButtonDown>, 1},
    {"mouse_check_button_pressed", MouseCheck<IO_MouseButtonPressed>, 1},
    {"mouse_check_button_released", MouseCheck<IO_MouseButtonReleased>, 1},
    {"keyboard_check", KeyboardCheck, 1},
    {"keyboard_check_pressed", KeyboardCheckFlag<IO_KeyPressed>, 1},
    {"keyboard_check_released", KeyboardCheckFlag<IO_KeyReleased>, 1},
    {"keyboard_set_map", KeyboardSetMap, 2},
    {"keyboard_get_map", KeyboardGetMap, 1},
    {"keyboard_unset_map", KeyboardUnsetMap, 0},
    {"keyboard_clear", KeyboardClear, 1},
    {"mouse_clear", MouseClear, 1},
    {"io_clear", IoClear, 0},
    {"mouse_wheel_up", MouseWheelUp, 0},
    {"mouse_wheel_down", MouseWheelDown, 0},
    {"device_mouse_dbclick_enable", DeviceMouseDoubleClickEnable, 1},
    {"browser_input_capture", Builtin_DoNothing, 1},
};

}  // namespace

void XInput_RegisterBuiltins() {
  BuiltinTable_AddRows(kInputBuiltins);
}
