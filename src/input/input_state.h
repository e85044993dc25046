// The input stage that fills the frame copy of the keyboard and mouse state (the record and
// its queries are in runner/input_frame.h, below the drawing code that reads them), the key
// remap table, the typed text, and the setters.
//
// Invariants: the frame copy changes only in IO_StartFrame (the per-frame flags cleared, then
// the platform's event copy or a played-back record folded in), in IO_Clear, and through
// the setters below; between two IO_StartFrame calls every pressed, released and wheel flag
// describes what happened since the previous frame. Key codes outside 0..255, devices
// outside 0..9 and buttons outside 1..3 have no state: queries answer 0, setters do nothing.
#pragma once

#include <cstdint>

#include "runner/input_frame.h"

extern int32_t g_ClickOnTap;  // options.ini [IPAD_OPTIONS] CLICK_ON_TAP

// The input stage of the frame: clears the per-frame flags, then takes the platform's event
// copy (with the gamepad poll and the virtual buttons) or, during playback, the next recorded
// frame; then records the frame when recording.
void IO_StartFrame();
// Forgets the text, last character, keys and device 0's buttons and wheel, in the frame copy
// and the event copy. Positions, devices 1..9 and the remap table stay.
void IO_Clear();
void IO_KeyboardUnsetMap();

void IO_KeyClear(int key);       // both copies
int IO_KeyboardGetMap(int key);  // keys outside 0..255 map to themselves
void IO_KeyboardSetMap(int key, int code);

void IO_SetLastChar(int32_t c);  // both copies
// The typed text as UTF-8 in one static buffer, overwritten by the next call; entries that
// are no code point are left out.
const char* IO_GetKeyboardString();
// Null empties the text; else the first 1,024 code points are kept, in both copies.
void IO_SetKeyboardString(const char* utf8);
void IO_SetLastKey(int32_t key);  // any value; the event copy's current key becomes 0
void IO_SetCurrentKey(int32_t key);  // frame copy only, 0..255

void IO_SetMouseLastButton(int button, int device);
void IO_SetMouseButton(int button, int device);
void IO_MouseButtonClear(int button, int device);  // device 0 also in the event copy
