// The script-visible keyboard and mouse state. The X11 handlers write a live copy of the
// same shape (linux/x_input); once per frame the live copy is folded into this one, which
// then stays still for the whole frame.
#pragma once

#include <cstdint>

constexpr int kTypedTextEntries = 1025;  // 1,024 characters and the closing 0
constexpr int kMouseDevices = 10;

struct KeyMouseState {
  int32_t lastChar;
  int32_t typedText[kTypedTextEntries];
  int32_t lastKey, currentKey, previousKey;
  uint8_t keyDown[256], keyReleased[256], keyPressed[256];
  int32_t mouseLastButton, mouseCurrentButton;
  uint8_t mouseDown[3], mouseReleased[3], mousePressed[3];  // index = button - 1
  bool wheelUp, wheelDown;
  int32_t mouseX, mouseY;
};

// Device 0 lives in g_InputState; the other devices only have buttons and positions.
struct DeviceMouseState {
  uint8_t down[3], released[3], pressed[3];
  int32_t x, y;
};

extern KeyMouseState g_InputState;
extern DeviceMouseState g_DeviceMouse[kMouseDevices];  // slot 0 mirrors g_InputState
extern int32_t g_TypedTextLength;                     // shared by the live and visible text
extern int32_t g_ClickOnTap;                          // options.ini [IPAD_OPTIONS] CLICK_ON_TAP

// The frame start of the input layer: clears this frame's pressed and released marks, then
// takes the live state in (UpdateInputSnapshot).
void IO_StartStep();
// Clears every key, button and text (a new pass starts with nothing held).
void IO_ResetState();

// Script writes of the keyboard and mouse variables. Last key, last character and typed text
// go to the snapshot and the live state; the held key and buttons to the snapshot only.
void IO_SetLastKey(int32_t key);
void IO_SetLastChar(int32_t c);
// The typed text as UTF-8: at most 1,024 characters are kept, later ones dropped.
void IO_SetTypedText(const char* utf8);
// A new memory-manager block with the typed text as UTF-8; the caller frees it.
char* IO_GetTypedText();
char* IO_GetLastChar();  // the same for the last character (empty when none)

bool IO_KeyboardCheck(int key);  // 0: no key down, 1: any key down, 2..255: that key
int IO_KeyboardGetMap(int key);  // keys above 255 (and negative) unchanged
void IO_KeyboardSetMap(int key, int mapped);
void IO_KeyboardClearMap();

bool IO_MouseButtonDown(int button, int device);  // button 1 left, 2 right, 3 middle
bool IO_MouseButtonPressed(int button, int device);
bool IO_MouseButtonReleased(int button, int device);
