// Keyboard and mouse input as the window's event handlers report it: the live state they
// write while the events drain, the keysym translation, and the per-frame copy into the input
// layer.
// Key codes are the runner's virtual key numbers; buttons are 1 left, 2 right, 3 middle,
// 4 wheel up, 5 wheel down. Main thread only.
#pragma once

#include <cstdint>

int KeysymToUpperChar(uint32_t keysym, char character);

void Input_KeyDown(int key);
void Input_KeyUp(int key);
void Input_KeyDownChar(uint32_t keysym, int ignored, char character);
void Input_KeyUpChar(uint32_t keysym, int ignored, char character);
// Every key held down is let go, each as its key-up would: when the window loses the focus,
// since a key let go in another window sends this one no release.
void Input_ReleaseAllKeys();
// Adds a typed character (a code point; 8 deletes, others below 32 are not text) to the
// typed text; returns the new length.
int Input_AddChar(uint32_t keysym, int32_t character);
void Input_MouseDown(int button);
void Input_MouseUp(int button);
void Input_SetMousePosition(int x, int y);

class IniFile;
// Reads the click-on-tap option ("IPAD_OPTIONS" / "CLICK_ON_TAP", default 0).
void Input_ReadIniOptions(IniFile* ini);

// Folds the event copy into the input layer's frame copy (once per frame, not in playback):
// the first call first copies the frame copy into the event copy; device 0's position, the
// generic shift, control and alt keys, the text, keys and device 0's buttons and wheel come
// over; pressed and released flags are OR-ed in. A key or button let go before any frame
// showed its press reads pressed and down now and released in the next frame, one frame
// per press however many came between two frames.
void UpdateInputSnapshot();
// The input layer's setters and clears reach the event copy through these, so the next
// snapshot keeps what a script wrote.
void Input_SetLiveLastKey(int32_t key);  // also makes the current key 0
void Input_SetLiveLastChar(int32_t c);
void Input_SetLiveTypedText(const int32_t* text);  // the whole 1,025-entry text
void Input_ClearLiveKey(int key);
void Input_ClearLiveButton(int button);
// What IO_Clear forgets, in the event copy.
void Input_ClearLive();
// Clears the whole event copy and forgets the first snapshot (tests and a fresh pass).
void Input_ResetLive();
