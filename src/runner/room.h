// Rooms: the current room and the state scripts reach through it (size, speed, caption,
// colour, the eight legacy backgrounds and views, the active instance list).
//
// Invariant: g_RunRoom is null before the first room and between games; every reader
// checks it. The active list is linked through the instances in depth order.
#pragma once

#include <cstdint>

class CInstance;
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

struct CRoom {
  char* caption;  // owned, memory manager; may be null
  int32_t speed;
  int32_t width;
  int32_t height;
  uint8_t persistent;
  uint32_t colour;
  uint8_t showColour;
  RoomBackground backgrounds[kRoomBackgrounds];
  uint8_t viewsEnabled;
  RoomView views[kRoomViews];
  CInstance* firstActive;
  CInstance* lastActive;
  int32_t activeCount;
  CPhysicsWorld* physicsWorld;
};

extern CRoom* g_RunRoom;
extern int32_t g_CurrentRoomIndex;
// The pending room change; negative values other than the commands below mean none.
extern int32_t g_PendingRoom;
constexpr int32_t kRoomChangeNone = -1;
constexpr int32_t kRoomChangeEndGame = -100;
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
