// The object chunk (OBJT) and the event entries of the game file: definitions with their
// physics and event tables, then the hierarchy and the internal object.
#pragma once

#include <cstdint>

struct CEvent;

// Bit 31 of object sprite indices, gathered while the objects are read; the debug overlay's
// version line marks it.
extern uint32_t g_DebugOverlayMarker;

// False (with a load message) when the chunk does not fit the image.
bool Object_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
// A code index of the code chunk becomes the event's code (none for -1 or without code).
bool CEvent_LoadCode(CEvent* event, int32_t codeIndex);
// The code index an event entry of the file names (its first action's); -1 for none.
// False when the entry does not fit the image.
bool EventEntry_CodeIndex(uint32_t entryOffset, int32_t* codeIndex);
