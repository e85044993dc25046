// Script-visible keyboard and mouse state and the key remapping table. Pressed and released
// marks live for one frame: IO_StartStep clears them before the live state is folded in.
#include "input/input_state.h"

#include <cstring>

#include "linux/x_input.h"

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
