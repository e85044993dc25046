#include "layer/room_draw.h"

int32_t g_RoomDrawView = 0;
