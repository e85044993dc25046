// The frame copy of the keyboard and mouse state, its remap table, queries and setters, and
// the input stage of the frame.
#include "input/input_state.h"

#include <cstring>

#include "input/event_copy.h"
#include "input/gamepad.h"
#include "input/input_recording.h"
#include "input/virtual_buttons.h"
#include "platform/utf8.h"

IOFrameState g_InputState;
int32_t g_ClickOnTap = 0;

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

int32_t s_KeyMap[kKeyCodes];
bool s_KeyMapReady = false;
// Up to four UTF-8 bytes per character and the closing 0.
char s_KeyboardString[kTypedTextChars * 4 + 1];

void EnsureKeyMap() {
  if (s_KeyMapReady) return;
  IO_KeyboardUnsetMap();
}

bool ValidKey(int key) { return key >= 0 && key < kKeyCodes; }
bool ValidDevice(int device) { return device >= 0 && device < kMouseDevices; }
bool ValidButton(int button, int device) { return button >= 1 && button <= kMouseButtons && ValidDevice(device); }

bool AnySet(const uint8_t* flags) {
  for (int i = 0; i < kKeyCodes; ++i)
    if (flags[i]) return true;
  return false;
}

}  // namespace

void IO_StartFrame() {
  IOFrameState& s = g_InputState;
  memset(s.keyReleased, 0, sizeof s.keyReleased);
  memset(s.keyPressed, 0, sizeof s.keyPressed);
  memset(s.mouseReleased, 0, sizeof s.mouseReleased);
  memset(s.mousePressed, 0, sizeof s.mousePressed);
  memset(s.wheelUp, 0, sizeof s.wheelUp);
  memset(s.wheelDown, 0, sizeof s.wheelDown);
  if (IO_PlaybackOn()) {
    IO_PlaybackReadFrame();
    return;
  }
  UpdateInputSnapshot();
  Gamepad_PollPlatform();
  IO_UpdateVirtualButtons();
  IO_RecordWriteFrame();
}

void IO_Clear() {
  IOFrameState& s = g_InputState;
  memset(s.typedText, 0, sizeof s.typedText);
  s.typedTextLength = 0;
  s.lastChar = s.lastKey = s.currentKey = 0;
  memset(s.keyDown, 0, sizeof s.keyDown);
  memset(s.keyReleased, 0, sizeof s.keyReleased);
  memset(s.keyPressed, 0, sizeof s.keyPressed);
  s.mouseLastButton[0] = s.mouseCurrentButton[0] = 0;
  memset(s.mouseDown[0], 0, sizeof s.mouseDown[0]);
  memset(s.mouseReleased[0], 0, sizeof s.mouseReleased[0]);
  memset(s.mousePressed[0], 0, sizeof s.mousePressed[0]);
  s.wheelUp[0] = s.wheelDown[0] = 0;
  Input_ClearLive();
}

void IO_KeyboardUnsetMap() {
  for (int k = 0; k < kKeyCodes; ++k) s_KeyMap[k] = k;
  s_KeyMapReady = true;
}

bool IO_KeyDown(int key) { return ValidKey(key) && g_InputState.keyDown[key]; }
bool IO_KeyPressed(int key) { return ValidKey(key) && g_InputState.keyPressed[key]; }
bool IO_KeyReleased(int key) { return ValidKey(key) && g_InputState.keyReleased[key]; }

bool IO_KeyboardCheck(int key) {
  if (key == kKeyNone) return !AnySet(g_InputState.keyDown);
  if (key == kKeyAny) return AnySet(g_InputState.keyDown);
  return IO_KeyDown(key);
}

void IO_KeyClear(int key) {
  if (!ValidKey(key)) return;
  g_InputState.keyDown[key] = g_InputState.keyPressed[key] = g_InputState.keyReleased[key] = 0;
  Input_ClearLiveKey(key);
}

int IO_KeyboardGetMap(int key) {
  if (!ValidKey(key)) return key;
  EnsureKeyMap();
  return s_KeyMap[key];
}

void IO_KeyboardSetMap(int key, int code) {
  if (!ValidKey(key)) return;
  EnsureKeyMap();
  s_KeyMap[key] = code;
}

int32_t IO_GetLastChar() { return g_InputState.lastChar; }

void IO_SetLastChar(int32_t c) {
  g_InputState.lastChar = c;
  Input_SetLiveLastChar(c);
}

const char* IO_GetKeyboardString() {
  char* out = s_KeyboardString;
  const int32_t* text = g_InputState.typedText;
  for (int i = 0; i < kTypedTextChars && text[i] != 0; ++i)
    if (text[i] > 0 && (uint32_t)text[i] <= kMaxCodePoint) UTF8_EncodeNext(&out, (uint32_t)text[i]);
  *out = 0;
  return s_KeyboardString;
}

void IO_SetKeyboardString(const char* utf8) {
  IOFrameState& s = g_InputState;
  int32_t length = 0;
  const char* cursor = utf8 ? utf8 : "";
  while (*cursor && length < kTypedTextChars) s.typedText[length++] = (int32_t)UTF8_DecodeNext(&cursor);
  memset(s.typedText + length, 0, sizeof(int32_t) * (size_t)(kTypedTextEntries - length));
  s.typedTextLength = length;
  Input_SetLiveTypedText(s.typedText);
}

int32_t IO_GetLastKey() { return g_InputState.lastKey; }

void IO_SetLastKey(int32_t key) {
  g_InputState.lastKey = key;
  Input_SetLiveLastKey(key);
}

int32_t IO_GetCurrentKey() { return g_InputState.currentKey; }

void IO_SetCurrentKey(int32_t key) {
  if (ValidKey(key)) g_InputState.currentKey = key;
}

int32_t IO_GetMouseLastButton(int device) { return ValidDevice(device) ? g_InputState.mouseLastButton[device] : 0; }
int32_t IO_GetMouseButton(int device) { return ValidDevice(device) ? g_InputState.mouseCurrentButton[device] : 0; }

void IO_SetMouseLastButton(int button, int device) {
  if (ValidButton(button, device)) g_InputState.mouseLastButton[device] = button;
}

void IO_SetMouseButton(int button, int device) {
  if (ValidButton(button, device)) g_InputState.mouseCurrentButton[device] = button;
}

bool IO_MouseButtonDown(int button, int device) {
  return ValidButton(button, device) && g_InputState.mouseDown[device][button - 1];
}

bool IO_MouseButtonPressed(int button, int device) {
  return ValidButton(button, device) && g_InputState.mousePressed[device][button - 1];
}

bool IO_MouseButtonReleased(int button, int device) {
  return ValidButton(button, device) && g_InputState.mouseReleased[device][button - 1];
}

bool IO_MouseWheelUp(int device) { return ValidDevice(device) && g_InputState.wheelUp[device]; }
bool IO_MouseWheelDown(int device) { return ValidDevice(device) && g_InputState.wheelDown[device]; }

void IO_MouseButtonClear(int button, int device) {
  if (!ValidButton(button, device)) return;
  IOFrameState& s = g_InputState;
  s.mouseDown[device][button - 1] = s.mouseReleased[device][button - 1] = s.mousePressed[device][button - 1] = 0;
  if (device == 0) Input_ClearLiveButton(button);
}

int32_t IO_GetDeviceX(int device) { return ValidDevice(device) ? g_InputState.deviceX[device] : 0; }
int32_t IO_GetDeviceY(int device) { return ValidDevice(device) ? g_InputState.deviceY[device] : 0; }
