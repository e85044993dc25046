// Shared by the fuzz targets: everything a load (and a play) of one input made, freed as the
// runner frees a game before the next, so that inputs do not pile up (the fuzzer watches for
// leaks).
#pragma once

#include <cstring>

#include "graphics/shader.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "lang/js_global.h"
#include "lang/js_operators.h"
#include "runner/game_file.h"
#include "runner/room.h"
#include "runner/run.h"
#include "runner/timeline.h"
#include "sequence/sequence.h"
#include "texture/texture.h"
#include "value/code.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "vm/script.h"

// Names resolve through a small fixed table, so that inputs reach the fix-ups and the code walk.
namespace fuzz_names {
inline bool Function(const char* name, int32_t* id) {
  *id = strcmp(name, "show_debug_message") == 0 ? 0 : strcmp(name, "game_end") == 0 ? 1 : -1;
  return *id >= 0;
}
inline int32_t Variable(const char*, int32_t, int32_t index) { return index == -6 ? 0 : index + 100000; }
inline int32_t OldVariable(const char*) { return 100000; }
inline void Init(int32_t, int32_t) {}
inline bool CallId(int32_t id) { return id >= 0; }
inline const GameFileNames kNames = {Init, Variable, OldVariable, Function, CallId};
}  // namespace fuzz_names

inline void Fuzz_FreeTheGame() {
  GC_StopThread();
  MotionGrid_FreeAll();
  Room_FreeAll();
  CInstance_FreeAll();
  Object_FreeEventLists();
  Object_FreeAll();
  TimeLine_FreeAll();
  Sequences_Shutdown();
  Shader_FreeAll();  // the table's vector is a static: the process's end would drop the shaders unfreed
  Texture_Shutdown();  // textures made from the image read it when drawn: the next input frees it
  Script_Free();
  GC_RunDisposeQueueAndFree();
  GC_CollectAll();
  JS_ForgetStandardObjects();
  JS_FreeForInRecords();
  GameData_Reset();
  Code_ClearSource();
}
