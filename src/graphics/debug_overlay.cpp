#include "graphics/debug_overlay.h"

uint32_t g_DebugOverlayFlags = 0;
uint32_t g_DebugOverlayMarker = 0;
