// Room drawing: the frame of the current room and the index of the view being drawn (0
// outside the view passes). Until the renderer draws rooms, a frame runs the draw events of
// the visible instances in drawing order (highest depth first), so a game's draw code runs.
#pragma once

#include <cstdint>

extern int32_t g_RoomDrawView;

void Room_DrawFrame();
