// Room drawing: the index of the view being drawn (0 outside the view passes).
#pragma once

#include <cstdint>

extern int32_t g_RoomDrawView;
