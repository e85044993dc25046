// The keyboard and mouse stages of the frame step: the frame copy of the input state turned
// into keyboard (5), key-press (9), key-release (10) and mouse (6) events.
//
// Every event runs as one pass: a new pass stamp, the objects listed for the event in list
// order and their own instances, skipping the destroyed, the deactivated and those created
// after the stamp. Tests "under the mouse" use device 0's position taken at the start of
// the mouse stage and the instance's precise point test.
#pragma once

#include <cstdint>

// Mouse event subtypes.
constexpr int32_t EVENT_MOUSE_LEFT_BUTTON = 0;  // + button - 1, while held
constexpr int32_t EVENT_MOUSE_NO_BUTTON = 3;
constexpr int32_t EVENT_MOUSE_LEFT_PRESS = 4;    // + button - 1
constexpr int32_t EVENT_MOUSE_LEFT_RELEASE = 7;  // + button - 1
constexpr int32_t EVENT_MOUSE_ENTER = 10;
constexpr int32_t EVENT_MOUSE_LEAVE = 11;
constexpr int32_t EVENT_MOUSE_GLOBAL_PRESS = 12;
constexpr int32_t EVENT_MOUSE_GLOBAL_RELEASE = 13;
constexpr int32_t EVENT_MOUSE_GLOBAL_LEFT_BUTTON = 50;   // + button - 1
constexpr int32_t EVENT_MOUSE_GLOBAL_LEFT_PRESS = 53;    // + button - 1
constexpr int32_t EVENT_MOUSE_GLOBAL_LEFT_RELEASE = 56;  // + button - 1
constexpr int32_t EVENT_MOUSE_WHEEL_UP = 60;
constexpr int32_t EVENT_MOUSE_WHEEL_DOWN = 61;

// The low two bits of an instance's mouse-over state say inside (1) or outside (2); the next
// two say which of them changed in the last mouse stage.
constexpr uint16_t MOUSE_OVER_INSIDE = 1;
constexpr uint16_t MOUSE_OVER_OUTSIDE = 2;
constexpr uint16_t MOUSE_OVER_ENTERED = MOUSE_OVER_INSIDE | (MOUSE_OVER_INSIDE << 2);
constexpr uint16_t MOUSE_OVER_LEFT = MOUSE_OVER_OUTSIDE | (MOUSE_OVER_OUTSIDE << 2);

// Codes 8..255 in order (keyboard, then key press, then key release of each), then one event
// each for any key (1) or no key (0).
void IO_DispatchKeyboardEvents();
// Gestures, held buttons, presses (held buttons after them in new-format games), releases,
// enter and leave, the wheel.
void IO_DispatchMouseEvents();
