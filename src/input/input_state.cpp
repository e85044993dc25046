// Script-visible keyboard and mouse state and the key remapping table. Pressed and released
// marks live for one frame: IO_StartStep clears them before the live state is folded in.
#include "input/input_state.h"

#include <cstring>

#include "linux/x_input.h"
#include "platform/memory.h"
#include "platform/utf8.h"

KeyMouseState g_InputState;
DeviceMouseState g_DeviceMouse[kMouseDevices];
int32_t g_TypedTextLength = 0;
int32_t g_ClickOnTap = 0;

namespace {

int s_KeyMap[256];
bool s_KeyMapReady = false;

void EnsureKeyMap() {
  if (s_KeyMapReady) return;
  for (int i = 0; i < 256; ++i) s_KeyMap[i] = i;
  s_KeyMapReady = true;
}

bool ValidButton(int button, int device) {
  return button >= 1 && button <= 3 && device >= 0 && device < kMouseDevices;
}

}  // namespace

void IO_StartStep() {
  memset(g_InputState.keyPressed, 0, sizeof g_InputState.keyPressed);
  memset(g_InputState.keyReleased, 0, sizeof g_InputState.keyReleased);
  memset(g_InputState.mousePressed, 0, sizeof g_InputState.mousePressed);
  memset(g_InputState.mouseReleased, 0, sizeof g_InputState.mouseReleased);
  for (DeviceMouseState& device : g_DeviceMouse) {
    memset(device.pressed, 0, sizeof device.pressed);
    memset(device.released, 0, sizeof device.released);
  }
  UpdateInputSnapshot();
  DeviceMouseState& first = g_DeviceMouse[0];
  memcpy(first.down, g_InputState.mouseDown, 3);
  memcpy(first.pressed, g_InputState.mousePressed, 3);
  memcpy(first.released, g_InputState.mouseReleased, 3);
  first.x = g_InputState.mouseX;
  first.y = g_InputState.mouseY;
}

void IO_ResetState() {
  memset(&g_InputState, 0, sizeof g_InputState);
  memset(g_DeviceMouse, 0, sizeof g_DeviceMouse);
  g_TypedTextLength = 0;
  Input_ResetLive();
}

void IO_SetLastKey(int32_t key) {
  g_InputState.lastKey = key;
  Input_SetLiveLastKey(key);
}

void IO_SetLastChar(int32_t c) {
  g_InputState.lastChar = c;
  Input_SetLiveLastChar(c);
}

void IO_SetTypedText(const char* utf8) {
  int32_t length = 0;
  const char* cursor = utf8 ? utf8 : "";
  while (*cursor && length < kTypedTextEntries - 1) g_InputState.typedText[length++] = (int32_t)UTF8_DecodeNext(&cursor);
  g_InputState.typedText[length] = 0;
  g_TypedTextLength = length;
  Input_SetLiveTypedText(g_InputState.typedText);
}

namespace {
char* EncodeCodePoints(const int32_t* text, int32_t count) {
  char* out = (char*)MemoryManager::Alloc((uint64_t)count * 4 + 1, "Files/IO/IO_Main", __LINE__, true);
  char* cursor = out;
  for (int32_t i = 0; i < count && text[i] != 0; ++i) UTF8_EncodeNext(&cursor, (uint32_t)text[i]);
  *cursor = 0;
  return out;
}
}  // namespace

char* IO_GetTypedText() {
  int32_t length = g_TypedTextLength;
  if (length < 0 || length > kTypedTextEntries - 1) length = 0;
  return EncodeCodePoints(g_InputState.typedText, length);
}

char* IO_GetLastChar() { return EncodeCodePoints(&g_InputState.lastChar, 1); }

bool IO_KeyboardCheck(int key) {
  if (key < 0 || key > 255) return false;
  if (key >= 2) return g_InputState.keyDown[key] != 0;
  bool any = false;
  for (int i = 0; i < 256 && !any; ++i) any = g_InputState.keyDown[i] != 0;
  return key == 1 ? any : !any;
}

int IO_KeyboardGetMap(int key) {
  if (key < 0 || key > 255) return key;
  EnsureKeyMap();
  return s_KeyMap[key];
}

void IO_KeyboardSetMap(int key, int mapped) {
  if (key < 0 || key > 255) return;
  EnsureKeyMap();
  s_KeyMap[key] = mapped;
}

void IO_KeyboardClearMap() { s_KeyMapReady = false; }

bool IO_MouseButtonDown(int button, int device) {
  return ValidButton(button, device) && g_DeviceMouse[device].down[button - 1];
}

bool IO_MouseButtonPressed(int button, int device) {
  return ValidButton(button, device) && g_DeviceMouse[device].pressed[button - 1];
}

bool IO_MouseButtonReleased(int button, int device) {
  return ValidButton(button, device) && g_DeviceMouse[device].released[button - 1];
}
