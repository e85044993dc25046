// Device positions and buttons over the frame copy of the keyboard and mouse state.
#include "input/device_mouse.h"

#include "graphics/window_map.h"
#include "input/input_state.h"
#include "value/args.h"

namespace {

// The test is a template argument, so the three button built-ins share one body. Scripts pass the
// device first and the button second, the reverse of the order the test takes.
template <MouseButtonTest Test>
void DeviceMouseCheck(RValue& result, RValue* args) {
  int device = KXGI32(args, 0);
  RValue_SetReal(&result, IO_MouseButtonState(Test, KXGI32(args, 1), device) ? 1.0 : 0.0);
}

}  // namespace

int32_t Device_GetMouseRawX(int32_t device) { return IO_GetDeviceX(device); }
int32_t Device_GetMouseRawY(int32_t device) { return IO_GetDeviceY(device); }

bool IO_MouseButtonState(MouseButtonTest test, int button, int device) {
  // With only button 2 down, -1 gives true and 0 gives false. For the pressed and released tests,
  // 0 means no such change this frame, even while a button is held.
  if (button == -1 || button == 0) {
    bool any = test(1, device) || test(2, device) || test(3, device);
    return button == -1 ? any : !any;
  }
  // Other numbers, such as 4, give false without reaching the test.
  return button >= 1 && button <= 3 && test(button, device);
}

void F_DeviceMouseCheckButton(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  DeviceMouseCheck<IO_MouseButtonDown>(result, args);
}
void F_DeviceMouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  DeviceMouseCheck<IO_MouseButtonPressed>(result, args);
}
void F_DeviceMouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  DeviceMouseCheck<IO_MouseButtonReleased>(result, args);
}

void F_DeviceMouseX(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  // Goes through the window mapping, unlike the raw position above.
  RValue_SetReal(&result, Window_GetDeviceMouseX(KXGI32(args, 0)));
}

void F_DeviceMouseY(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, Window_GetDeviceMouseY(KXGI32(args, 0)));
}
