// The debug overlay's flags word: 2 shows the overlay, 0x10 its audio panel.
#pragma once

#include <cstdint>

extern uint32_t g_DebugOverlayFlags;
// Bit 31 of object sprite indices, gathered while the objects are read; the overlay's
// version line marks it.
extern uint32_t g_DebugOverlayMarker;
