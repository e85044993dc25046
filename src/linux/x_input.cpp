// The event copy of the keyboard and mouse state. Handlers only write here; UpdateInputSnapshot
// is the one reader. Key codes outside 0..255 (after remapping) never touch the arrays.
#include "linux/x_input.h"

#include <cctype>
#include <cstring>

#include "input/input_state.h"
#include "platform/ini_file.h"

namespace {

// The frame copy's shape for device 0 only, with the key held before the current one.
struct EventCopy {
  int32_t lastChar;
  int32_t typedText[kTypedTextEntries];
  // The key that was current before the latest press. Input_KeyUp falls back to it when the
  // current key is released while this one is still held.
  int32_t lastKey, currentKey, previousKey;
  // keyDown is a level that lasts until the release; keyReleased and keyPressed are edges,
  // gathered between snapshots and zeroed once delivered.
  uint8_t keyDown[kKeyCodes], keyReleased[kKeyCodes], keyPressed[kKeyCodes];
  int32_t mouseLastButton, mouseCurrentButton;
  uint8_t mouseDown[kMouseButtons], mouseReleased[kMouseButtons], mousePressed[kMouseButtons];
  bool wheelUp, wheelDown;
  int32_t mouseX, mouseY;
};

EventCopy s_Live;
// False until the first UpdateInputSnapshot, and again after Input_ResetLive; while false, the
// next snapshot seeds s_Live from the frame copy.
bool s_SnapshotTaken = false;

struct KeysymCode {
  uint32_t keysym;
  int code;
};

// Searched linearly, first match wins. Two keysyms may share a code, as 0xfe03 and 0xffea both
// give 165.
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

// Derives the generic modifier from its two sides: down while either is down, so releasing one of
// two held sides keeps it down. The generic key's own live state is overwritten, not merged.
void MergeModifier(int left, int right, int generic) {
  int l = MappedKey(left), r = MappedKey(right), g = MappedKey(generic);
  if (l < 0 || r < 0 || g < 0) return;
  s_Live.keyPressed[g] = s_Live.keyPressed[l] ? 1 : s_Live.keyPressed[r];
  s_Live.keyReleased[g] = s_Live.keyReleased[l] ? 1 : s_Live.keyReleased[r];
  s_Live.keyDown[g] = s_Live.keyDown[l] ? 1 : s_Live.keyDown[r];
}

// Sets flags without clearing any, so an edge still set in the frame copy survives a snapshot that
// brings no new one.
void Accumulate(uint8_t* into, const uint8_t* from, int count) {
  for (int i = 0; i < count; ++i)
    if (from[i]) into[i] = 1;
}

}  // namespace

// The two contiguous ranges are computed (0xffb3 gives 96 + 3 = 99), then the table is tried, and
// only then the character: 'a' gives 65.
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
  // With 65 held and 66 pressed, previousKey becomes 65 and currentKey 66; releasing 66 makes 65
  // current again.
  if (s_Live.previousKey != s_Live.currentKey) s_Live.previousKey = s_Live.currentKey;
  s_Live.lastKey = s_Live.currentKey = k;
  // Only an up-to-down change counts as a press, so auto-repeat does not set the flag again.
  if (!s_Live.keyDown[k]) s_Live.keyPressed[k] = 1;
  s_Live.keyDown[k] = 1;
}

void Input_KeyUp(int key) {
  int k = MappedKey(key);
  if (k < 0) return;
  if (s_Live.currentKey == k) {
    int previous = s_Live.previousKey;
    // A repeated press of k leaves previousKey equal to k, hence the first test. The range test
    // guards the index: currentKey can be seeded unchecked from the frame copy and then move into
    // previousKey.
    bool stillHeld = previous != k && previous >= 0 && previous <= 255 && s_Live.keyDown[previous];
    s_Live.currentKey = stillHeld ? previous : 0;
  }
  s_Live.keyDown[k] = 0;
  // A press and release between two snapshots therefore reach the frame as a release alone.
  s_Live.keyPressed[k] = 0;
  s_Live.keyReleased[k] = 1;
}

void Input_KeyDownChar(uint32_t keysym, int, char character) { Input_KeyDown(KeysymToUpperChar(keysym, character)); }
void Input_KeyUpChar(uint32_t keysym, int, char character) { Input_KeyUp(KeysymToUpperChar(keysym, character)); }

int Input_AddChar(uint32_t, char character) {
  int32_t c = (signed char)character;
  if (c != 0) s_Live.lastChar = c;
  // The length lives in the frame copy while the text lives in s_Live, so Input_ClearLive empties
  // the text but leaves this count alone.
  int32_t& length = g_InputState.typedTextLength;
  // The highest index that can be written is kTypedTextEntries - 2, for the terminator. The check
  // comes before the backspace test, so a backspace on a full buffer also empties it.
  if (length < 0 || length >= kTypedTextEntries - 2) length = 0;  // full: start again, empty
  if (c == 8) {
    if (length > 0) --length;
  } else if ((c & 0xff) >= 0x20) {
    s_Live.typedText[length++] = c;
  }
  s_Live.typedText[length] = 0;
  return length;
}

void Input_MouseDown(int button) {
  // X reports wheel steps as buttons 4 and 5; they set only these flags and never become the
  // current button.
  if (button == 4) s_Live.wheelUp = true;
  if (button == 5) s_Live.wheelDown = true;
  if (button < 1 || button > 3) return;
  s_Live.mouseLastButton = s_Live.mouseCurrentButton = button;
  if (!s_Live.mouseDown[button - 1]) s_Live.mousePressed[button - 1] = 1;
  s_Live.mouseDown[button - 1] = 1;
}

void Input_MouseUp(int button) {
  if (button < 1 || button > 3) return;
  s_Live.mouseCurrentButton = 0;
  s_Live.mouseDown[button - 1] = 0;
  s_Live.mousePressed[button - 1] = 0;
  s_Live.mouseReleased[button - 1] = 1;
}

void Input_SetMousePosition(int x, int y) {
  s_Live.mouseX = x;
  s_Live.mouseY = y;
}

void UpdateInputSnapshot() {
  IOFrameState& frame = g_InputState;
  // Seeding replaces what the handlers wrote before this point, except the mouse position and
  // previousKey.
  if (!s_SnapshotTaken) {  // what scripts set before the first frame survives
    s_Live.lastChar = frame.lastChar;
    memcpy(s_Live.typedText, frame.typedText, sizeof s_Live.typedText);
    s_Live.lastKey = frame.lastKey;
    s_Live.currentKey = frame.currentKey;
    memcpy(s_Live.keyDown, frame.keyDown, sizeof s_Live.keyDown);
    memcpy(s_Live.keyReleased, frame.keyReleased, sizeof s_Live.keyReleased);
    memcpy(s_Live.keyPressed, frame.keyPressed, sizeof s_Live.keyPressed);
    s_Live.mouseLastButton = frame.mouseLastButton[0];
    s_Live.mouseCurrentButton = frame.mouseCurrentButton[0];
    memcpy(s_Live.mouseDown, frame.mouseDown[0], sizeof s_Live.mouseDown);
    memcpy(s_Live.mouseReleased, frame.mouseReleased[0], sizeof s_Live.mouseReleased);
    memcpy(s_Live.mousePressed, frame.mousePressed[0], sizeof s_Live.mousePressed);
    s_Live.wheelUp = frame.wheelUp[0] != 0;
    s_Live.wheelDown = frame.wheelDown[0] != 0;
    s_SnapshotTaken = true;
  }
  frame.deviceX[0] = frame.recordedX = s_Live.mouseX;
  frame.deviceY[0] = frame.recordedY = s_Live.mouseY;

  // Must run before the copies below, so the frame receives the generic codes, and before the
  // edges are zeroed.
  MergeModifier(160, 161, 16);
  MergeModifier(162, 163, 17);
  MergeModifier(164, 165, 18);

  frame.lastChar = s_Live.lastChar;
  memcpy(frame.typedText, s_Live.typedText, sizeof frame.typedText);
  frame.lastKey = s_Live.lastKey;
  frame.currentKey = s_Live.currentKey;
  memcpy(frame.keyDown, s_Live.keyDown, sizeof frame.keyDown);
  // Levels are copied over the frame's values, but edges are accumulated.
  Accumulate(frame.keyReleased, s_Live.keyReleased, kKeyCodes);
  Accumulate(frame.keyPressed, s_Live.keyPressed, kKeyCodes);

  frame.mouseLastButton[0] = s_Live.mouseLastButton;
  frame.mouseCurrentButton[0] = s_Live.mouseCurrentButton;
  memcpy(frame.mouseDown[0], s_Live.mouseDown, sizeof s_Live.mouseDown);
  // Assigned rather than accumulated, so a wheel step lasts until the next snapshot.
  frame.wheelUp[0] = s_Live.wheelUp;
  frame.wheelDown[0] = s_Live.wheelDown;
  Accumulate(frame.mouseReleased[0], s_Live.mouseReleased, kMouseButtons);
  Accumulate(frame.mousePressed[0], s_Live.mousePressed, kMouseButtons);

  // Each edge is handed over once; levels, last key and typed text stay for the next snapshot.
  memset(s_Live.keyPressed, 0, sizeof s_Live.keyPressed);
  memset(s_Live.keyReleased, 0, sizeof s_Live.keyReleased);
  memset(s_Live.mousePressed, 0, sizeof s_Live.mousePressed);
  memset(s_Live.mouseReleased, 0, sizeof s_Live.mouseReleased);
  s_Live.wheelUp = s_Live.wheelDown = false;
}

// Changes the live copy because the next snapshot would overwrite a value set in the frame alone.
void Input_SetLiveLastKey(int32_t key) {
  s_Live.lastKey = key;
  s_Live.currentKey = 0;
}

void Input_SetLiveLastChar(int32_t c) { s_Live.lastChar = c; }

// Reads kTypedTextEntries entries whatever the text's length, so the source must be that large.
void Input_SetLiveTypedText(const int32_t* text) { memcpy(s_Live.typedText, text, sizeof s_Live.typedText); }

// The key is used as an index without remapping. No release is recorded, and the next
// Input_KeyDown for it, a repeat included, counts as a new press.
void Input_ClearLiveKey(int key) {
  if (key < 0 || key >= kKeyCodes) return;
  s_Live.keyDown[key] = s_Live.keyPressed[key] = s_Live.keyReleased[key] = 0;
}

void Input_ClearLiveButton(int button) {
  if (button < 1 || button > kMouseButtons) return;
  s_Live.mouseDown[button - 1] = s_Live.mousePressed[button - 1] = s_Live.mouseReleased[button - 1] = 0;
}

// Keeps the mouse position and s_SnapshotTaken, so the next snapshot delivers the cleared state
// instead of seeding from the frame.
void Input_ClearLive() {
  s_Live.lastChar = s_Live.lastKey = s_Live.currentKey = s_Live.previousKey = 0;
  memset(s_Live.typedText, 0, sizeof s_Live.typedText);
  memset(s_Live.keyDown, 0, sizeof s_Live.keyDown);
  memset(s_Live.keyPressed, 0, sizeof s_Live.keyPressed);
  memset(s_Live.keyReleased, 0, sizeof s_Live.keyReleased);
  s_Live.mouseLastButton = s_Live.mouseCurrentButton = 0;
  memset(s_Live.mouseDown, 0, sizeof s_Live.mouseDown);
  memset(s_Live.mouseReleased, 0, sizeof s_Live.mouseReleased);
  memset(s_Live.mousePressed, 0, sizeof s_Live.mousePressed);
  s_Live.wheelUp = s_Live.wheelDown = false;
}

// Unlike Input_ClearLive, this also zeroes the mouse position and makes the next snapshot seed
// from the frame copy again.
void Input_ResetLive() {
  memset(&s_Live, 0, sizeof s_Live);
  s_SnapshotTaken = false;
}

void Input_ReadIniOptions(IniFile* ini) { g_ClickOnTap = ini ? ini->ReadInt("IPAD_OPTIONS", "CLICK_ON_TAP", 0) : 0; }
