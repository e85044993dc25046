// The current room and its depth-ordered active-instance list.
#include "runner/room.h"

#include "instance/instance.h"

CRoom* g_RunRoom = nullptr;
int32_t g_RoomIndex = -1;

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
