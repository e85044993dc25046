// The setters of the frame copy (runner/input_frame.h), its remap table and typed text, and the
// input stage of the frame.
#include "input/input_state.h"

#include <cstring>

#include "input/event_copy.h"
#include "input/gamepad.h"
#include "input/input_recording.h"
#include "input/virtual_buttons.h"
#include "platform/utf8.h"

int32_t g_ClickOnTap = 0;

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

int32_t s_KeyMap[kKeyCodes];
// The table starts as zeros, which would map each key to 0, so it must be filled before its first
// use.
bool s_KeyMapReady = false;
// Up to four UTF-8 bytes per character and the closing 0.
char s_KeyboardString[kTypedTextChars * 4 + 1];

void EnsureKeyMap() {
  if (s_KeyMapReady) return;
  IO_KeyboardUnsetMap();
}

}  // namespace

// The per-frame flags go first, while keyDown and mouseDown stay, since a held key spans frames.
void IO_StartFrame() {
  IOFrameState& s = g_InputState;
  memset(s.keyReleased, 0, sizeof s.keyReleased);
  memset(s.keyPressed, 0, sizeof s.keyPressed);
  memset(s.mouseReleased, 0, sizeof s.mouseReleased);
  memset(s.mousePressed, 0, sizeof s.mousePressed);
  memset(s.wheelUp, 0, sizeof s.wheelUp);
  memset(s.wheelDown, 0, sizeof s.wheelDown);
  // Playback returns before the live sources are read, so real input and gamepads cannot mix with
  // the recorded frame. Once the recording has ended, keys held in its last record stay down.
  if (IO_PlaybackOn()) {
    IO_PlaybackReadFrame();
    return;
  }
  UpdateInputSnapshot();
  Gamepad_PollPlatform();
  IO_UpdateVirtualButtons();
  // Last, so the record includes what the snapshot and the virtual buttons put into the frame
  // copy.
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
  // Without this the next IO_StartFrame would bring the forgotten input back from the event copy.
  Input_ClearLive();
}

void IO_KeyboardUnsetMap() {
  for (int k = 0; k < kKeyCodes; ++k) s_KeyMap[k] = k;
  s_KeyMapReady = true;
}

void IO_KeyClear(int key) {
  if (!IO_IsKey(key)) return;
  g_InputState.keyDown[key] = g_InputState.keyPressed[key] = g_InputState.keyReleased[key] = 0;
  Input_ClearLiveKey(key);
}

// The answer may lie outside 0..255, because IO_KeyboardSetMap does not check the code it stores.
int IO_KeyboardGetMap(int key) {
  if (!IO_IsKey(key)) return key;
  EnsureKeyMap();
  return s_KeyMap[key];
}

void IO_KeyboardSetMap(int key, int code) {
  if (!IO_IsKey(key)) return;
  // Needed before the store: a later first fill would overwrite the new mapping with the identity.
  EnsureKeyMap();
  s_KeyMap[key] = code;
}

void IO_SetLastChar(int32_t c) {
  g_InputState.lastChar = c;
  Input_SetLiveLastChar(c);
}

const char* IO_GetKeyboardString() {
  // The buffer holds 1,024 * 4 + 1 = 4,097 bytes, so even a full text of four-byte characters fits
  // with its closing 0.
  char* out = s_KeyboardString;
  const int32_t* text = g_InputState.typedText;
  for (int i = 0; i < kTypedTextChars && text[i] != 0; ++i)
    if (text[i] > 0 && (uint32_t)text[i] <= kMaxCodePoint) UTF8_EncodeNext(&out, (uint32_t)text[i]);
  *out = 0;
  return s_KeyboardString;
}

// Decodes straight into the frame copy, which is separate from the buffer of IO_GetKeyboardString,
// so that function's result may be passed in.
void IO_SetKeyboardString(const char* utf8) {
  IOFrameState& s = g_InputState;
  int32_t length = 0;
  const char* cursor = utf8 ? utf8 : "";
  while (*cursor && length < kTypedTextChars) s.typedText[length++] = (int32_t)UTF8_DecodeNext(&cursor);
  // The array has one entry more than the longest text, so a full text of 1,024 still ends in 0.
  // Clearing the whole tail also removes the rest of a longer earlier text.
  memset(s.typedText + length, 0, sizeof(int32_t) * (size_t)(kTypedTextEntries - length));
  s.typedTextLength = length;
  Input_SetLiveTypedText(s.typedText);
}

// Unlike IO_SetCurrentKey this takes codes outside 0..255, as the value is stored and never used
// as an index here.
void IO_SetLastKey(int32_t key) {
  g_InputState.lastKey = key;
  Input_SetLiveLastKey(key);
}

void IO_SetCurrentKey(int32_t key) {
  if (IO_IsKey(key)) g_InputState.currentKey = key;
}

void IO_SetMouseLastButton(int button, int device) {
  if (IO_IsButton(button, device)) g_InputState.mouseLastButton[device] = button;
}

void IO_SetMouseButton(int button, int device) {
  if (IO_IsButton(button, device)) g_InputState.mouseCurrentButton[device] = button;
}

void IO_MouseButtonClear(int button, int device) {
  if (!IO_IsButton(button, device)) return;
  IOFrameState& s = g_InputState;
  // Buttons count from 1 and the arrays from 0, so button 2 clears slot 1. The check above keeps
  // both indexes in range.
  s.mouseDown[device][button - 1] = s.mouseReleased[device][button - 1] = s.mousePressed[device][button - 1] = 0;
  if (device == 0) Input_ClearLiveButton(button);
}
