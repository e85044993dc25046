// The room order list of the game header and the id counters it seeds.
#pragma once

#include <cstdint>

void Room_ReadOrderList(const uint8_t* list, uint32_t count);  // count u32 room indices
int32_t RoomOrder_Count();
int32_t RoomOrder_Get(int32_t position);  // -1 outside the list
int32_t RoomOrder_First();
int32_t RoomOrder_Last();
// The neighbours of a room in the list; -1 with fewer than two entries or for a room that
// is not on the list.
int32_t RoomOrder_Previous(int32_t room);
int32_t RoomOrder_Next(int32_t room);
void RoomOrder_Free();

void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
int32_t Room_GetLastInstanceId();
int32_t Room_GetLastTileId();
