// The room order list: room indices in the order the game moves through them.
#include "runner/room_order.h"

#include <cstring>

#include "platform/memory.h"

namespace {
// Keeps a private copy of a list of room indices and answers position and neighbour queries on it,
// with -1 for no answer. Reading a list frees the old copy first, so a count of zero leaves it
// empty. The two id values are stored separately, and freeing the list leaves them alone.
int32_t* s_Order = nullptr;
int32_t s_Count = 0;
int32_t s_LastInstanceId = 0;
int32_t s_LastTileId = 0;
}  // namespace

void Room_ReadOrderList(const uint8_t* list, uint32_t count) {
  RoomOrder_Free();
  if (count == 0) return;
  s_Order = (int32_t*)MemoryManager::Alloc((uint64_t)count * 4, "Files/Room/Room_Main.cpp", __LINE__, false);
  memcpy(s_Order, list, (size_t)count * 4);
  s_Count = (int32_t)count;
}

int32_t RoomOrder_Count() { return s_Count; }
int32_t RoomOrder_Get(int32_t position) { return position >= 0 && position < s_Count ? s_Order[position] : -1; }
int32_t RoomOrder_First() { return RoomOrder_Get(0); }
int32_t RoomOrder_Last() { return RoomOrder_Get(s_Count - 1); }

int32_t RoomOrder_Previous(int32_t room) {
  if (s_Count < 2) return -1;
  for (int32_t i = 1; i < s_Count; ++i)
    if (s_Order[i] == room) return s_Order[i - 1];
  return -1;
}

int32_t RoomOrder_Next(int32_t room) {
  if (s_Count < 2) return -1;
  // The backward scan finds the last entry with a successor: in 4, 7, 4, 9 the room after 4 is 9,
  // not 7.
  for (int32_t i = s_Count - 2; i >= 0; --i)
    if (s_Order[i] == room) return s_Order[i + 1];
  return -1;
}

void RoomOrder_Free() {
  MemoryManager::Free(s_Order);
  s_Order = nullptr;
  s_Count = 0;
}

void Room_SetLastInstanceId(int32_t id) { s_LastInstanceId = id; }
void Room_SetLastTileId(int32_t id) { s_LastTileId = id; }
int32_t Room_GetLastInstanceId() { return s_LastInstanceId; }
int32_t Room_GetLastTileId() { return s_LastTileId; }
