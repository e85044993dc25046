// The raw window position of each mouse or touch device, for the modules that follow a
// device rather than the cursor (touch trackers, single-finger gestures), and the device
// mouse built-ins over the frame copy.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"

// Window pixels of device 0..9 in the frame copy; 0 for any other device number.
int32_t Device_GetMouseRawX(int32_t device);
int32_t Device_GetMouseRawY(int32_t device);

using MouseButtonTest = bool (*)(int button, int device);
// -1 (mb_any): any of the three buttons; 0 (mb_none): none of them; 1..3: that button.
bool IO_MouseButtonState(MouseButtonTest test, int button, int device);

// (device, button): the button's state this frame; (device): the position in the room.
void F_DeviceMouseCheckButton(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DeviceMouseCheckButtonPressed(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DeviceMouseCheckButtonReleased(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DeviceMouseX(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DeviceMouseY(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
