// The raw window position of each mouse or touch device, for the modules that follow a
// device rather than the cursor (touch trackers, single-finger gestures).
#pragma once

#include <cstdint>

// Window pixels of device 0..9 in the frame copy; 0 for any other device number.
int32_t Device_GetMouseRawX(int32_t device);
int32_t Device_GetMouseRawY(int32_t device);
