// A game built from source text and loaded by the real loader for a benchmark, and the
// clean-up after it. The image must outlive the game.
#pragma once

#include <string>
#include <vector>

#include "gamebuild.h"
#include "app/game_loop.h"
#include "instance/instance.h"
#include "instance/collision_tree.h"
#include "linux/startup.h"
#include "runner/game_file.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "runner/room.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "value/code.h"

namespace bench_game {

inline bool Function(const char*, int32_t* id) { return *id = -1, false; }
inline int32_t Variable(const char*, int32_t, int32_t index) { return index + 100000; }
inline int32_t OldVariable(const char*) { return 100000; }
inline void Init(int32_t, int32_t) {}
inline bool CallId(int32_t id) { return id >= 0; }
inline const GameFileNames kNames = {Init, Variable, OldVariable, Function, CallId};

// Builds the game into image and loads it; false when any step fails.
inline bool Load(const std::string& source, std::vector<uint8_t>* image) {
  gamebuild::Output out;
  std::string error;
  if (!gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) return false;
  *image = out.game;
  InstallLoaderLinks();
  GameFile_SetNames(&kNames);
  Run_InitGlobals();
  return PrePassGameData(image->data(), (uint32_t)image->size()) &&
         ProcessChunks(image->data(), (uint32_t)image->size()) && PrepareGame();
}

inline void Unload() {
  Game_End();
  Room_FreeAll();
  Run_FreeCarryOver();
  CInstance_FreeAll();
  Pending_FreeAll();
  RTree_Clear();
  Object_FreeEventLists();
  Object_FreeAll();
  GameData_Reset();
  Code_ClearSource();
  GameFile_SetNames(nullptr);
}

}  // namespace bench_game
