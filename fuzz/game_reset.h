// Shared by the fuzz targets: everything a load (and a play) of one input made, freed as the
// runner frees a game before the next, so that inputs do not pile up (the fuzzer watches for
// leaks).
#pragma once

#include "instance/instance.h"
#include "instance/object.h"
#include "lang/js_global.h"
#include "runner/game_file.h"
#include "runner/room.h"
#include "runner/run.h"
#include "runner/timeline.h"
#include "sequence/sequence.h"
#include "value/code.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "vm/script.h"

inline void Fuzz_FreeTheGame() {
  GC_StopThread();
  MotionGrid_FreeAll();
  Room_FreeAll();
  CInstance_FreeAll();
  Object_FreeEventLists();
  Object_FreeAll();
  TimeLine_FreeAll();
  Sequences_Shutdown();
  Script_Free();
  GC_RunDisposeQueueAndFree();
  GC_CollectAll();
  JS_ForgetStandardObjects();
  GameData_Reset();
  Code_ClearSource();
}
