// The event copy of the keyboard and mouse state. Handlers only write here; UpdateInputSnapshot
// is the one reader. Key codes outside 0..255 (after remapping) never touch the arrays.
//
// Every press reaches one frame: a key or button let go before a frame has shown its press
// (a quick tap) still reads pressed and down in that frame, and released in the next. The
// changes held back for later frames are counted per key; they alternate, so the count alone
// tells what each one is.
#include "input/event_copy.h"

#include <cctype>
#include <cstring>

#include "input/input_state.h"
#include "platform/ini_file.h"

namespace {

// More held-back changes than this (a burst while one frame stalls) drop whole taps.
constexpr uint8_t kMaxHeldBack = 64;

// One key or button. down is what the device holds now; pressed and released are what the
// next frame shows; heldBack counts the changes after those, shown one frame at a time.
struct Switch {
  uint8_t down, pressed, released, heldBack;
};

// The frame copy's shape for device 0 only, with the key held before the current one.
struct EventCopy {
  int32_t lastChar;
  int32_t typedText[kTypedTextEntries];
  int32_t lastKey, currentKey, previousKey;
  // The key of the latest quick tap (let go before a frame showed its press), 0 when none:
  // the frames that still show it down name it as the current key. Likewise for the buttons.
  int32_t tappedKey;
  Switch keys[kKeyCodes];
  int32_t mouseLastButton, mouseCurrentButton, tappedButton;
  Switch buttons[kMouseButtons];
  bool wheelUp, wheelDown;
  int32_t mouseX, mouseY;
};

EventCopy s_Live;
bool s_SnapshotTaken = false;

struct KeysymCode {
  uint32_t keysym;
  int code;
};

const KeysymCode kKeysymCodes[] = {
    {0x20, 32},     {0x23, 222},    {0x27, 192},    {0x2c, 188},    {0x2d, 189},    {0x2e, 190},
    {0x2f, 191},    {0x3b, 186},    {0x3d, 187},    {0x5b, 219},    {0x5c, 220},    {0x5d, 221},
    {0x60, 223},    {0xff67, 93},   {0xfe03, 165},  {0xffea, 165},  {0xff08, 8},    {0xff09, 9},
    {0xff0d, 13},   {0xff13, 19},   {0xff1b, 27},   {0xff50, 36},   {0xff51, 37},   {0xff52, 38},
    {0xff53, 39},   {0xff54, 40},   {0xff55, 33},   {0xff56, 34},   {0xff57, 35},   {0xff63, 45},
    {0xff9e, 96},   {0xff9c, 97},   {0xff99, 98},   {0xff9b, 99},   {0xff96, 100},  {0xff9d, 101},
    {0xff98, 102},  {0xff95, 103},  {0xff97, 104},  {0xff9a, 105},  {0xffaa, 106},  {0xffab, 107},
    {0xffad, 109},  {0xffaf, 111},  {0xffae, 110},  {0xff9f, 110},  {0xffc8, 128},  {0xffc9, 129},
    {0xffe1, 160},  {0xffe2, 161},  {0xffe3, 162},  {0xffe4, 163},  {0xffe5, 20},   {0xffe9, 164},
    {0xffeb, 91},   {0xffec, 92},   {0xffff, 46},
};

// Returns the remapped key, or -1 when it falls outside the key arrays.
int MappedKey(int key) {
  int mapped = IO_KeyboardGetMap(key);
  return mapped >= 0 && mapped <= 255 ? mapped : -1;
}

// Down as the frames see it: each held-back change flips what the device holds now.
bool ShownDown(const Switch& s) { return (s.down ^ (s.heldBack & 1)) != 0; }

// A release whose press no frame has shown yet.
bool QuickTap(const Switch& s) { return s.down && (s.heldBack || s.pressed); }

// The current key or button a frame shows: a quick tap it still shows down, else the live one.
int32_t ShownCurrent(int32_t current, int32_t tapped, const Switch& tappedSwitch) {
  return tapped != 0 && ShownDown(tappedSwitch) ? tapped : current;
}

// At the limit the newest change and the one before it cancel out, which keeps the order.
void HoldBack(Switch& s) {
  s.heldBack = (uint8_t)(s.heldBack < kMaxHeldBack ? s.heldBack + 1 : s.heldBack - 1);
}

void SwitchDown(Switch& s) {
  if (s.heldBack) {
    if (!s.down) HoldBack(s);
  } else if (!s.down) {
    s.pressed = 1;
  }
  s.down = 1;
}

void SwitchUp(Switch& s) {
  if (s.heldBack || s.pressed) {  // the press is not shown yet: the release waits a frame
    if (s.down) HoldBack(s);
  } else {
    s.released = 1;
  }
  s.down = 0;
}

// The next frame's share of the held-back changes: a release, and the press after it.
void ShowHeldBack(Switch& s) {
  if (!s.heldBack) return;
  if (ShownDown(s)) {
    s.released = 1;
    if (--s.heldBack == 0) return;
  }
  s.pressed = 1;
  --s.heldBack;
}

void ClearSwitch(Switch& s) { s = Switch{}; }

void MergeModifier(int left, int right, int generic) {
  int l = MappedKey(left), r = MappedKey(right), g = MappedKey(generic);
  if (l < 0 || r < 0 || g < 0) return;
  const Switch &L = s_Live.keys[l], &R = s_Live.keys[r];
  Switch& G = s_Live.keys[g];
  G.pressed = L.pressed ? 1 : R.pressed;
  G.released = L.released ? 1 : R.released;
  G.down = ShownDown(L) || ShownDown(R);
  G.heldBack = 0;
}

// Copies one frame's view of the switches: down as shown, pressed and released OR-ed in.
void ShowSwitches(const Switch* from, int count, uint8_t* down, uint8_t* pressed, uint8_t* released) {
  for (int i = 0; i < count; ++i) {
    down[i] = ShownDown(from[i]);
    if (from[i].pressed) pressed[i] = 1;
    if (from[i].released) released[i] = 1;
  }
}

// After a frame has taken its view: the flags start again with what was held back.
void NextFrameSwitches(Switch* switches, int count) {
  for (int i = 0; i < count; ++i) {
    switches[i].pressed = switches[i].released = 0;
    ShowHeldBack(switches[i]);
  }
}

void TakeSwitches(Switch* into, int count, const uint8_t* down, const uint8_t* pressed, const uint8_t* released) {
  for (int i = 0; i < count; ++i) into[i] = Switch{down[i], pressed[i], released[i], 0};
}

// k is a key of the arrays (already remapped).
void ReleaseKey(int k) {
  if (s_Live.currentKey == k) {
    int previous = s_Live.previousKey;
    bool stillHeld = previous != k && previous >= 0 && previous <= 255 && s_Live.keys[previous].down;
    s_Live.currentKey = stillHeld ? previous : 0;
  }
  if (QuickTap(s_Live.keys[k])) s_Live.tappedKey = k;
  SwitchUp(s_Live.keys[k]);
}

}  // namespace

int KeysymToUpperChar(uint32_t keysym, char character) {
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return 96 + (int)(keysym - 0xffb0);
  if (keysym >= 0xffbe && keysym <= 0xffc7) return 112 + (int)(keysym - 0xffbe);
  for (const KeysymCode& entry : kKeysymCodes)
    if (entry.keysym == keysym) return entry.code;
  return toupper((signed char)character);
}

void Input_KeyDown(int key) {
  int k = MappedKey(key);
  if (k < 0) return;
  if (s_Live.previousKey != s_Live.currentKey) s_Live.previousKey = s_Live.currentKey;
  s_Live.lastKey = s_Live.currentKey = k;
  s_Live.tappedKey = 0;
  SwitchDown(s_Live.keys[k]);
}

void Input_KeyUp(int key) {
  int k = MappedKey(key);
  if (k >= 0) ReleaseKey(k);
}

void Input_ReleaseAllKeys() {
  for (int k = 0; k < kKeyCodes; ++k)
    if (s_Live.keys[k].down) ReleaseKey(k);
}

void Input_KeyDownChar(uint32_t keysym, int, char character) { Input_KeyDown(KeysymToUpperChar(keysym, character)); }
void Input_KeyUpChar(uint32_t keysym, int, char character) { Input_KeyUp(KeysymToUpperChar(keysym, character)); }

int Input_AddChar(uint32_t, int32_t c) {
  if (c != 0) s_Live.lastChar = c;
  int32_t& length = g_InputState.typedTextLength;
  if (length < 0 || length >= kTypedTextEntries - 2) length = 0;  // full: start again, empty
  if (c == 8) {
    if (length > 0) --length;
  } else if (c >= 0x20) {
    s_Live.typedText[length++] = c;
  }
  s_Live.typedText[length] = 0;
  return length;
}

void Input_MouseDown(int button) {
  if (button == 4) s_Live.wheelUp = true;
  if (button == 5) s_Live.wheelDown = true;
  if (button < 1 || button > 3) return;
  s_Live.mouseLastButton = s_Live.mouseCurrentButton = button;
  s_Live.tappedButton = 0;
  SwitchDown(s_Live.buttons[button - 1]);
}

void Input_MouseUp(int button) {
  if (button < 1 || button > 3) return;
  s_Live.mouseCurrentButton = 0;
  if (QuickTap(s_Live.buttons[button - 1])) s_Live.tappedButton = button;
  SwitchUp(s_Live.buttons[button - 1]);
}

void Input_SetMousePosition(int x, int y) {
  s_Live.mouseX = x;
  s_Live.mouseY = y;
}

void UpdateInputSnapshot() {
  IOFrameState& frame = g_InputState;
  if (!s_SnapshotTaken) {  // what scripts set before the first frame survives
    s_Live.lastChar = frame.lastChar;
    memcpy(s_Live.typedText, frame.typedText, sizeof s_Live.typedText);
    s_Live.lastKey = frame.lastKey;
    s_Live.currentKey = frame.currentKey;
    TakeSwitches(s_Live.keys, kKeyCodes, frame.keyDown, frame.keyPressed, frame.keyReleased);
    s_Live.mouseLastButton = frame.mouseLastButton[0];
    s_Live.mouseCurrentButton = frame.mouseCurrentButton[0];
    TakeSwitches(s_Live.buttons, kMouseButtons, frame.mouseDown[0], frame.mousePressed[0], frame.mouseReleased[0]);
    s_Live.wheelUp = frame.wheelUp[0] != 0;
    s_Live.wheelDown = frame.wheelDown[0] != 0;
    s_SnapshotTaken = true;
  }
  frame.deviceX[0] = frame.recordedX = s_Live.mouseX;
  frame.deviceY[0] = frame.recordedY = s_Live.mouseY;

  MergeModifier(160, 161, 16);
  MergeModifier(162, 163, 17);
  MergeModifier(164, 165, 18);

  frame.lastChar = s_Live.lastChar;
  memcpy(frame.typedText, s_Live.typedText, sizeof frame.typedText);
  frame.lastKey = s_Live.lastKey;
  frame.currentKey = ShownCurrent(s_Live.currentKey, s_Live.tappedKey, s_Live.keys[s_Live.tappedKey]);
  ShowSwitches(s_Live.keys, kKeyCodes, frame.keyDown, frame.keyPressed, frame.keyReleased);

  frame.mouseLastButton[0] = s_Live.mouseLastButton;
  const Switch& tappedButton = s_Live.buttons[s_Live.tappedButton > 0 ? s_Live.tappedButton - 1 : 0];
  frame.mouseCurrentButton[0] = ShownCurrent(s_Live.mouseCurrentButton, s_Live.tappedButton, tappedButton);
  ShowSwitches(s_Live.buttons, kMouseButtons, frame.mouseDown[0], frame.mousePressed[0], frame.mouseReleased[0]);
  frame.wheelUp[0] = s_Live.wheelUp;
  frame.wheelDown[0] = s_Live.wheelDown;

  NextFrameSwitches(s_Live.keys, kKeyCodes);
  NextFrameSwitches(s_Live.buttons, kMouseButtons);
  s_Live.wheelUp = s_Live.wheelDown = false;
}

void Input_SetLiveLastKey(int32_t key) {
  s_Live.lastKey = key;
  s_Live.currentKey = s_Live.tappedKey = 0;
}

void Input_SetLiveLastChar(int32_t c) { s_Live.lastChar = c; }

void Input_SetLiveTypedText(const int32_t* text) { memcpy(s_Live.typedText, text, sizeof s_Live.typedText); }

void Input_ClearLiveKey(int key) {
  if (key < 0 || key >= kKeyCodes) return;
  ClearSwitch(s_Live.keys[key]);
}

void Input_ClearLiveButton(int button) {
  if (button < 1 || button > kMouseButtons) return;
  ClearSwitch(s_Live.buttons[button - 1]);
}

void Input_ClearLive() {
  s_Live.lastChar = s_Live.lastKey = s_Live.currentKey = s_Live.previousKey = s_Live.tappedKey = 0;
  memset(s_Live.typedText, 0, sizeof s_Live.typedText);
  for (Switch& s : s_Live.keys) ClearSwitch(s);
  s_Live.mouseLastButton = s_Live.mouseCurrentButton = s_Live.tappedButton = 0;
  for (Switch& s : s_Live.buttons) ClearSwitch(s);
  s_Live.wheelUp = s_Live.wheelDown = false;
}

void Input_ResetLive() {
  memset(&s_Live, 0, sizeof s_Live);
  s_SnapshotTaken = false;
}

void Input_ReadIniOptions(IniFile* ini) { g_ClickOnTap = ini ? ini->ReadInt("IPAD_OPTIONS", "CLICK_ON_TAP", 0) : 0; }
