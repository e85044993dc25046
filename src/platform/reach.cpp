// The table of reached routines.
#include "platform/reach.h"

namespace {

bool s_Noted[REACH_COUNT] = {};

// Indexed by ReachPoint, so the order must match the enum: entry 4 belongs to
// REACH_INSTANCE_ACCESSORS. A missing string would still compile and leave a null at the end for
// Reach_Name to return.
constexpr const char* kNames[REACH_COUNT] = {
    "LoadSave_SetUnrestricted",
    "JS_BuildResourceObject",
    "Profiler_Create",
    "InstancePrototype_Shared",
    "CInstance built-in accessors",
    "Profiler_Dump",
    "Script_Init",
    "LoadSave_ApplyIniOptions",
    "Platform_GameDataLoaded",
    "MemoryDumpStats",
    "Room_Shutdown",
    "TimeLine_Shutdown",
    "JS_ResetExceptionState",
    "Model3D_FreeAll",
    "Process_ForgetSavePrePend",
};

}  // namespace

// A value outside the table, REACH_COUNT included, is ignored; a flag once set stays set.
void Reach_Note(ReachPoint point) {
  if (point >= 0 && point < REACH_COUNT) s_Noted[point] = true;
}

bool Reach_Noted(ReachPoint point) { return point >= 0 && point < REACH_COUNT && s_Noted[point]; }

const char* Reach_Name(ReachPoint point) { return point >= 0 && point < REACH_COUNT ? kNames[point] : "?"; }
