// Rooms: the current room and its active-instance list, kept in depth order.
//
// Invariant: the active list runs from the smallest listDepth at the head to the largest at
// the tail; an instance is linked into at most one room's list.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsWorld;

class CRoom {
 public:
  CInstance* firstActive = nullptr;
  CInstance* lastActive = nullptr;
  int32_t activeCount = 0;
  CPhysicsWorld* physicsWorld = nullptr;
  uint64_t creationSerial = 0;  // pass counter that stamps new instances
};

extern CRoom* g_RunRoom;  // null before the first room
extern int32_t g_RoomIndex;

// The pass counter of the current room, 0 without one.
uint64_t Room_CurrentPass();
bool Room_HasInstance(const CRoom* room, const CInstance* instance);
void Room_UnlinkInstance(CRoom* room, CInstance* instance);
// Inserts after the last instance whose listDepth is at most the instance's depth (at the
// head when none), and records that depth as its listDepth.
void Room_InsertInstanceByDepth(CRoom* room, CInstance* instance);
