// The keyboard and mouse state that scripts and the event stages see during one frame (the
// frame copy), the key remap table, and the queries and setters over them.
//
// Invariants: the frame copy changes only in IO_StartFrame (the per-frame flags cleared, then
// the platform's event copy or a played-back record folded in), in IO_Clear, and through
// the setters below; between two IO_StartFrame calls every pressed, released and wheel flag
// describes what happened since the previous frame. Key codes outside 0..255, devices
// outside 0..9 and buttons outside 1..3 have no state: queries answer 0, setters do nothing.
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
extern int32_t g_ClickOnTap;  // options.ini [IPAD_OPTIONS] CLICK_ON_TAP

// The input stage of the frame: clears the per-frame flags, then takes the platform's event
// copy (with the gamepad poll and the virtual buttons) or, during playback, the next recorded
// frame; then records the frame when recording.
void IO_StartFrame();
// Forgets the text, last character, keys and device 0's buttons and wheel, in the frame copy
// and the event copy. Positions, devices 1..9 and the remap table stay.
void IO_Clear();
void IO_KeyboardUnsetMap();

bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
bool IO_KeyboardCheck(int key);  // 0: no key down, 1: any key down, 2..255: that key
void IO_KeyClear(int key);       // both copies
int IO_KeyboardGetMap(int key);  // keys outside 0..255 map to themselves
void IO_KeyboardSetMap(int key, int code);

int32_t IO_GetLastChar();
void IO_SetLastChar(int32_t c);  // both copies
// The typed text as UTF-8 in one static buffer, overwritten by the next call; entries that
// are no code point are left out.
const char* IO_GetKeyboardString();
// Null empties the text; else the first 1,024 code points are kept, in both copies.
void IO_SetKeyboardString(const char* utf8);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);  // any value; the event copy's current key becomes 0
int32_t IO_GetCurrentKey();
void IO_SetCurrentKey(int32_t key);  // frame copy only, 0..255

int32_t IO_GetMouseLastButton(int device);
int32_t IO_GetMouseButton(int device);
void IO_SetMouseLastButton(int button, int device);
void IO_SetMouseButton(int button, int device);
bool IO_MouseButtonDown(int button, int device);
bool IO_MouseButtonPressed(int button, int device);
bool IO_MouseButtonReleased(int button, int device);
bool IO_MouseWheelUp(int device);
bool IO_MouseWheelDown(int device);
void IO_MouseButtonClear(int button, int device);  // device 0 also in the event copy
int32_t IO_GetDeviceX(int device);                 // raw window position, 0 outside 0..9
int32_t IO_GetDeviceY(int device);
