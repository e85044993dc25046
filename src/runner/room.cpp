// The room table and the current room. The room loader fills the table; the room switch
// sets the current room. Rooms are owned by the table and freed with it.
#include "runner/room.h"

#include "instance/instance.h"
#include "layer/layer.h"
#include "platform/memory.h"
#include "runner/run.h"
#include "vm/error.h"

CRoom* g_RunRoom = nullptr;
int32_t g_RoomIndex = -1;

namespace {
CRoom** s_Rooms = nullptr;
int32_t s_Count = 0;
}  // namespace

CRoom::~CRoom() { Layer_FreeAll(this); }

int32_t Room_Count() { return s_Count; }
bool Room_Exists(int32_t index) { return index >= 0 && index < s_Count && s_Rooms[index]; }
CRoom* Room_Get(int32_t index) { return Room_Exists(index) ? s_Rooms[index] : nullptr; }

int32_t Room_Add(CRoom* room) {
  s_Rooms = (CRoom**)MemoryManager::Realloc(s_Rooms, sizeof(CRoom*) * (uint64_t)(s_Count + 1), "Files/Room/Room_Main.cpp",
                                            __LINE__);
  s_Rooms[s_Count] = room;
  return s_Count++;
}

void Room_RequestChange(int32_t index) {
  g_PendingRoom = index;
  g_RunState.transitionKind = 0;
  if (Room_Exists(index)) return;
  g_PendingRoom = kRoomChangeEndFailed;
  VM_Error("Unexisting room number: %d", index);
}

void Room_FreeAll() {
  for (int32_t i = 0; i < s_Count; ++i) {
    if (!s_Rooms[i]) continue;
    MemoryManager::Free(s_Rooms[i]->caption);
    delete s_Rooms[i];
  }
  MemoryManager::Free(s_Rooms);
  s_Rooms = nullptr;
  s_Count = 0;
  g_RunRoom = nullptr;
  g_RoomIndex = -1;
}

uint64_t Room_CurrentPass() { return g_RunRoom ? g_RunRoom->creationSerial : 0; }

bool Room_HasInstance(const CRoom* room, const CInstance* instance) {
  for (CInstance* i = room->firstActive; i; i = i->roomNext)
    if (i == instance) return true;
  return false;
}

void Room_UnlinkInstance(CRoom* room, CInstance* instance) {
  if (!Room_HasInstance(room, instance)) return;
  (instance->roomPrev ? instance->roomPrev->roomNext : room->firstActive) = instance->roomNext;
  (instance->roomNext ? instance->roomNext->roomPrev : room->lastActive) = instance->roomPrev;
  instance->roomNext = instance->roomPrev = nullptr;
  --room->activeCount;
}

void Room_InsertInstanceByDepth(CRoom* room, CInstance* instance) {
  CInstance* after = room->lastActive;
  while (after && instance->depth < after->listDepth) after = after->roomPrev;
  instance->roomPrev = after;
  instance->roomNext = after ? after->roomNext : room->firstActive;
  (after ? after->roomNext : room->firstActive) = instance;
  (instance->roomNext ? instance->roomNext->roomPrev : room->lastActive) = instance;
  instance->listDepth = instance->depth;
  ++room->activeCount;
}
