// Rooms: the current room and the state scripts reach through it (size, speed, caption,
// colour, the eight legacy backgrounds and views, the active instance list).
//
// Invariant: g_RunRoom is null before the first room and between games; every reader
// checks it. The active list is linked through the instances in depth order.
#pragma once

#include <cstdint>

class CInstance;
class CLayer;
class CPhysicsWorld;

constexpr int32_t kRoomBackgrounds = 8;
constexpr int32_t kRoomViews = 8;

struct RoomBackground {
  uint8_t visible;
  uint8_t foreground;
  int32_t index;
  float x;
  float y;
  uint8_t htiled;
  uint8_t vtiled;
  float hspeed;
  float vspeed;
  float xscale;
  float yscale;
  int32_t blend;
  float alpha;
};

struct RoomView {
  uint8_t visible;
  float xview, yview, wview, hview;
  int32_t xport, yport, wport, hport;
  float angle;
  int32_t hborder, vborder, hspeed, vspeed;
  int32_t object;
  int32_t surfaceId;
  int32_t cameraId;
};

class CRoom {
 public:
  CRoom() = default;
  ~CRoom();  // frees the room's layers
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  CInstance* firstActive = nullptr;
  CInstance* lastActive = nullptr;
  int32_t activeCount = 0;
  CPhysicsWorld* physicsWorld = nullptr;
  uint64_t creationSerial = 0;  // pass counter that stamps new instances
  char* caption = nullptr;      // owned, memory manager
  int32_t speed = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t persistent = 0;
  uint32_t colour = 0;
  uint8_t showColour = 0;
  RoomBackground backgrounds[kRoomBackgrounds] = {};
  uint8_t viewsEnabled = 0;
  RoomView views[kRoomViews] = {};
  CLayer* firstLayer = nullptr;  // ascending depth
  CLayer* lastLayer = nullptr;
  int32_t layerCount = 0;
};

extern CRoom* g_RunRoom;  // null before the first room
extern int32_t g_RoomIndex;
// Codes of the pending room change (g_PendingRoom, runner/run.h) besides room indices.
constexpr int32_t kRoomChangeNone = -1;
constexpr int32_t kRoomChangeEndGame = -100;
constexpr int32_t kRoomChangeRestart = -200;
constexpr int32_t kRoomChangeEndFailed = -400;

// Rooms of the game by index; the room loader fills the table.
int32_t Room_Count();
bool Room_Exists(int32_t index);
CRoom* Room_Get(int32_t index);  // null when there is none
// Adds a room at the end of the table and answers its index (the loader and tests).
int32_t Room_Add(CRoom* room);

// Asks for a change to room index at the end of the frame; an index naming no room raises
// "Unexisting room number: " and ends the game instead.
void Room_RequestChange(int32_t index);

// The active list runs from the smallest listDepth at the head to the largest at the tail.
// The pass counter of the current room, 0 without one.
uint64_t Room_CurrentPass();
bool Room_HasInstance(const CRoom* room, const CInstance* instance);
void Room_UnlinkInstance(CRoom* room, CInstance* instance);
// Inserts after the last instance whose listDepth is at most the instance's depth (at the
// head when none), and records that depth as its listDepth.
void Room_InsertInstanceByDepth(CRoom* room, CInstance* instance);
