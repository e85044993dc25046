// Routines that the runner itself must call on its start-up, load, frame and shutdown paths,
// each noting here that it ran. A routine that is built and unit-tested but that nothing on
// those paths calls any more shows up as never noted: with RUNNER_REACH set in the
// environment the process lists the noted ones at its end (linux/reach_report.h), and a game
// of the test suite checks the list.
//
// A note is one store; the table is read only by that report.
#pragma once

#include <cstdint>

enum ReachPoint : int32_t {
  REACH_UNRESTRICTED_PATHS,   // LoadSave_SetUnrestricted, when the options are read
  REACH_RESOURCE_OBJECT,      // JS_BuildResourceObject, once the resources are loaded
  REACH_PROFILER_CREATE,      // Profiler_Create, when the game starts running
  REACH_INSTANCE_PROTOTYPE,   // InstancePrototype_Shared, by every new instance
  REACH_INSTANCE_ACCESSORS,   // the built-in accessors of an instance, with the object semantics
  REACH_PROFILER_DUMP,        // Profiler_Dump, at shutdown
  REACH_SCRIPT_INIT,          // Script_Init, when chunk processing starts
  REACH_INI_OPTIONS,          // LoadSave_ApplyIniOptions, when options.ini is read
  REACH_GAME_DATA_LOADED,     // Platform_GameDataLoaded, once the game file is read
  REACH_MEMORY_STATS,         // MemoryDumpStats, on entering the main loop
  REACH_ROOM_SHUTDOWN,        // Room_Shutdown, at shutdown
  REACH_TIMELINE_SHUTDOWN,    // TimeLine_Shutdown, at shutdown
  REACH_EXCEPTION_RESET,      // JS_ResetExceptionState, at a game's end
  REACH_MODELS_FREED,         // Model3D_FreeAll, at shutdown
  REACH_SAVE_FOLDER_FORGOT,   // Process_ForgetSavePrePend, between one game and the next
  REACH_COUNT
};

void Reach_Note(ReachPoint point);
bool Reach_Noted(ReachPoint point);
const char* Reach_Name(ReachPoint point);
