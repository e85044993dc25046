// Device positions over the frame copy of the keyboard and mouse state.
#include "input/device_mouse.h"

#include "input/input_state.h"

int32_t Device_GetMouseRawX(int32_t device) { return IO_GetDeviceX(device); }
int32_t Device_GetMouseRawY(int32_t device) { return IO_GetDeviceY(device); }
