// The game family of built-ins (room and game flow, saving and loading, timing, geometry,
// the collision and instance queries, instance creation, copy, destruction, change and activation).
#pragma once

#include <cstdint>

#include "value/rvalue.h"

void Game_RegisterBuiltins();
// The ds lists the _list built-ins fill, installed by the ds module; without them every list
// id names no list.
struct ResultListHooks {
  void* (*getChecked)(int32_t id);  // the list, or the runtime error of a bad id and null
  void (*add)(void* list, const RValue* value);
};
void Game_SetResultListHooks(const ResultListHooks& hooks);
const ResultListHooks& Game_ResultListHooks();
// Saving and loading games belong to a module above the runner, which installs them at
// start-up; without them the four built-ins do nothing and no load is ever applied.
struct GameSaveHooks {
  void (*saveToFile)(const char* name) = nullptr;
  void (*loadFromFile)(const char* name) = nullptr;
  bool (*saveToBuffer)(int32_t bufferId) = nullptr;
  bool (*queueLoadFromBuffer)(int32_t bufferId) = nullptr;
  bool (*applyQueuedLoad)() = nullptr;  // first thing of every frame step
  void (*dropQueuedLoad)() = nullptr;   // a restart forgets a load queued before it
};
void Game_SetSaveHooks(const GameSaveHooks& hooks);
const GameSaveHooks& Game_SaveHooks();
// point_in_triangle's test: points on the two edges at the first corner are inside, points
// on the edge between the second and third corners are not; a flat triangle holds nothing.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
