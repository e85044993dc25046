/*
 * Answers keyboard and mouse queries from one shared snapshot, g_InputState, which the functions
 * here read and never change. Each query that takes a key, device or button checks its range
 * before it indexes an array, so a bad argument gives false or 0.
 */
#include "runner/input_frame.h"

IOFrameState g_InputState;

namespace {

// Stops at the first flag that is set; all 256 slots are scanned only when none is.
bool AnySet(const uint8_t* flags) {
  for (int i = 0; i < kKeyCodes; ++i)
    if (flags[i]) return true;
  return false;
}

}  // namespace

bool IO_KeyDown(int key) { return IO_IsKey(key) && g_InputState.keyDown[key]; }
bool IO_KeyPressed(int key) { return IO_IsKey(key) && g_InputState.keyPressed[key]; }
bool IO_KeyReleased(int key) { return IO_IsKey(key) && g_InputState.keyReleased[key]; }

bool IO_KeyboardCheck(int key) {
  // Codes 0 and 1 ask about the whole keyboard, so they are handled before any indexing.
  // IO_KeyDown(1), in contrast, reads slot 1 itself.
  if (key == kKeyNone) return !AnySet(g_InputState.keyDown);
  if (key == kKeyAny) return AnySet(g_InputState.keyDown);
  return IO_KeyDown(key);
}

int32_t IO_GetLastChar() { return g_InputState.lastChar; }
int32_t IO_GetLastKey() { return g_InputState.lastKey; }
int32_t IO_GetCurrentKey() { return g_InputState.currentKey; }

int32_t IO_GetMouseLastButton(int device) { return IO_IsDevice(device) ? g_InputState.mouseLastButton[device] : 0; }
int32_t IO_GetMouseButton(int device) { return IO_IsDevice(device) ? g_InputState.mouseCurrentButton[device] : 0; }

bool IO_MouseButtonDown(int button, int device) {
  // Buttons count from 1 and slots from 0: button 3 reads slot 2. kButtonAny is -1 and fails the
  // range check, so it answers false here.
  return IO_IsButton(button, device) && g_InputState.mouseDown[device][button - 1];
}

bool IO_MouseButtonPressed(int button, int device) {
  return IO_IsButton(button, device) && g_InputState.mousePressed[device][button - 1];
}

bool IO_MouseButtonReleased(int button, int device) {
  return IO_IsButton(button, device) && g_InputState.mouseReleased[device][button - 1];
}

bool IO_MouseWheelUp(int device) { return IO_IsDevice(device) && g_InputState.wheelUp[device]; }
bool IO_MouseWheelDown(int device) { return IO_IsDevice(device) && g_InputState.wheelDown[device]; }

int32_t IO_GetDeviceX(int device) { return IO_IsDevice(device) ? g_InputState.deviceX[device] : 0; }
int32_t IO_GetDeviceY(int device) { return IO_IsDevice(device) ? g_InputState.deviceY[device] : 0; }
