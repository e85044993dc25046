// The frame copy of the keyboard and mouse state and the queries that read it: what scripts,
// the event stages and the drawing code (the window's mouse position, the debug overlay's
// taps) see during one frame. The input module fills it (input/input_state.h: the frame stage
// and the setters).
//
// Invariants: key codes outside 0..255, devices outside 0..9 and buttons outside 1..3 have no
// state: queries answer 0 (false). Main thread only.
#pragma once

#include <cstdint>

constexpr int kKeyCodes = 256;
constexpr int kTypedTextChars = 1024;
constexpr int kTypedTextEntries = kTypedTextChars + 1;  // and the closing 0
constexpr int kMouseDevices = 10;                        // 0 the system mouse, 1..9 touch points
constexpr int kMouseButtons = 3;                         // 1 left, 2 right, 3 middle (index button - 1)
constexpr int kKeyNone = 0;                              // vk_nokey
constexpr int kKeyAny = 1;                               // vk_anykey
constexpr int kButtonAny = -1;                           // mb_any

struct IOFrameState {
  int32_t lastChar = 0;
  int32_t typedText[kTypedTextEntries] = {};  // code points, 0-terminated
  int32_t typedTextLength = 0;                // the platform's append position in the event copy
  int32_t lastKey = 0;
  int32_t currentKey = 0;
  uint8_t keyDown[kKeyCodes] = {}, keyReleased[kKeyCodes] = {}, keyPressed[kKeyCodes] = {};
  int32_t mouseLastButton[kMouseDevices] = {};
  int32_t mouseCurrentButton[kMouseDevices] = {};
  uint8_t mouseDown[kMouseDevices][kMouseButtons] = {};
  uint8_t mouseReleased[kMouseDevices][kMouseButtons] = {};
  uint8_t mousePressed[kMouseDevices][kMouseButtons] = {};
  uint8_t wheelUp[kMouseDevices] = {}, wheelDown[kMouseDevices] = {};
  int32_t deviceX[kMouseDevices] = {}, deviceY[kMouseDevices] = {};  // raw window pixels
  int32_t recordedX = 0, recordedY = 0;  // device 0 as last taken or played back
};

extern IOFrameState g_InputState;

inline bool IO_IsKey(int key) { return key >= 0 && key < kKeyCodes; }
inline bool IO_IsDevice(int device) { return device >= 0 && device < kMouseDevices; }
inline bool IO_IsButton(int button, int device) { return button >= 1 && button <= kMouseButtons && IO_IsDevice(device); }

bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
bool IO_KeyboardCheck(int key);  // 0: no key down, 1: any key down, 2..255: that key
int32_t IO_GetLastChar();
int32_t IO_GetLastKey();
int32_t IO_GetCurrentKey();

int32_t IO_GetMouseLastButton(int device);
int32_t IO_GetMouseButton(int device);
bool IO_MouseButtonDown(int button, int device);
bool IO_MouseButtonPressed(int button, int device);
bool IO_MouseButtonReleased(int button, int device);
bool IO_MouseWheelUp(int device);
bool IO_MouseWheelDown(int device);
int32_t IO_GetDeviceX(int device);  // raw window position, 0 outside 0..9
int32_t IO_GetDeviceY(int device);
