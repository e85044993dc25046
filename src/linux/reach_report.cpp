// The reachability report: hook tables read slot by slot, the reached routines by name.
#include "linux/reach_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/window_map.h"
#include "input/gamepad.h"
#include "input/gesture.h"
#include "input/input_query.h"
#include "instance/instance.h"
#include "layer/room_draw.h"
#include "platform/host_hooks.h"
#include "platform/reach.h"
#include "runner/asset.h"
#include "runner/audio_hooks.h"
#include "runner/background_hooks.h"
#include "runner/event_passes.h"
#include "runner/extension_hooks.h"
#include "runner/game_builtins.h"
#include "runner/motion_grid.h"
#include "runner/options.h"
#include "runner/particle_hooks.h"
#include "runner/physics_hooks.h"
#include "runner/room.h"
#include "runner/run.h"
#include "runner/sequence_hooks.h"
#include "sequence/sequence_instance.h"
#include "services/service_hooks.h"
#include "skeleton/skeleton.h"
#include "texture/texture.h"
#include "texture/texture_group.h"
#include "value/builtin_table.h"
#include "value/language_link.h"
#include "value/late_binding.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/debug_link.h"
#include "vm/error.h"

namespace {

using AnyRoutine = void (*)();

// Any non-empty value switches the report on, "0" included; unset or empty leaves it off. Both
// report functions ask this first, so an ordinary run prints nothing from here.
bool Asked() {
  const char* value = getenv("RUNNER_REACH");
  return value && *value;
}

// The tables hold routine pointers only, so they read as an array of them. An entry is left
// empty while it holds what a table made afresh holds: null, or the stand-in that does nothing.
template <typename Table>
int ReportTable(const char* name, const Table& table) {
  // Checks only that the size is a whole number of pointers. A data member of pointer size would
  // pass and be read as a routine, so tables given to this template must hold nothing else.
  static_assert(sizeof(Table) % sizeof(AnyRoutine) == 0, "a hook table holds routine pointers only");
  constexpr size_t kSlots = sizeof(Table) / sizeof(AnyRoutine);
  const Table empty{};
  AnyRoutine slots[kSlots], emptySlots[kSlots];
  // Copying the bytes avoids reading the struct through a pointer of another type, which the
  // aliasing rules forbid. The slots are only compared, never called through this type.
  memcpy(slots, &table, sizeof table);
  memcpy(emptySlots, &empty, sizeof empty);
  int missing = 0;
  for (size_t i = 0; i < kSlots; ++i) {
    // A slot counts as installed only if it is neither null nor equal to the default in the same
    // place. A hook deliberately set to the default routine is therefore still reported.
    if (slots[i] && slots[i] != emptySlots[i]) continue;
    // Slots count from 0 in declaration order: if only the second of three members is empty, the
    // line says slot 1 of 3 and the function returns 1.
    printf("reach: hook %s slot %zu of %zu is not installed\n", name, i, kSlots);
    ++missing;
  }
  return missing;
}

// A hook that is one routine, or a few installed together.
int ReportRoutine(const char* name, bool installed) {
  if (installed) return 0;
  printf("reach: hook %s is not installed\n", name);
  return 1;
}

// The asset kinds whose names a game can look up; each has the runner's own table or one a
// subsystem installs.
constexpr AssetKind kAssetKinds[] = {ASSET_OBJECT, ASSET_SPRITE, ASSET_SOUND,    ASSET_ROOM,
                                     ASSET_BACKGROUND, ASSET_PATH, ASSET_SCRIPT, ASSET_FONT,
                                     ASSET_TIMELINE, ASSET_SHADER, ASSET_SEQUENCE, ASSET_ANIMCURVE};

}  // namespace

void ReachReport_Hooks() {
  if (!Asked()) return;
  // C++ does not fix the order in which the operands of + are evaluated, so lines of different
  // tables may appear in another order than listed here; the sum is the same either way. A new
  // hook table has to be added to this list, or its empty slots go unnoticed while the report
  // still says that every hook is installed.
  int missing = ReportTable("HostHooks", Host_Hooks()) + ReportTable("GlobalVarHooks", GlobalVar_Hooks()) +
                ReportTable("ValueLanguageLink", Value_LanguageLink()) +
                ReportTable("InstanceRoomLink", Instance_RoomLink()) + ReportTable("InstanceLook", Instance_Look()) +
                ReportTable("VMRunnerLink", VM_GetRunnerLink()) +
                ReportTable("RunnerAudioHooks", Runner_AudioHooks()) +
                ReportTable("RunnerBackgroundHooks", Runner_BackgroundHooks()) +
                ReportTable("RunnerParticleHooks", Runner_ParticleHooks()) +
                ReportTable("RunnerSequenceHooks", Runner_SequenceHooks()) +
                ReportTable("RunnerPhysicsHooks", Runner_PhysicsHooks()) +
                ReportTable("RunnerExtensionHooks", Runner_ExtensionHooks()) +
                ReportTable("AsyncStageLink", Async_StageLink()) + ReportTable("OptionsLink", Options_Link()) +
                ReportTable("ResultListHooks", Game_ResultListHooks()) +
                ReportTable("GameSaveHooks", Game_SaveHooks()) + ReportTable("RoomCameraHooks", Room_CameraHooks()) +
                ReportTable("RoomLayerHooks", Room_LayerHooks()) + ReportTable("MotionGridHooks", MPGrid_Hooks()) +
                ReportTable("RunInputLink", Run_GetInputLink()) + ReportTable("ServiceHooks", Services_Hooks()) +
                ReportTable("WindowServices", Window_Services()) + ReportTable("TextureDevice", Texture_Device()) +
                ReportTable("TextureGroupLink", TextureGroup_Link()) +
                ReportTable("SequenceElementLink", SequenceInstance_ElementLink()) +
                ReportTable("SkeletonSpriteLink", Skeleton_SpriteLink()) +
                ReportTable("LayerParticleHooks", Layer_ParticleHooks()) +
                ReportTable("GamepadPlatform", Gamepad_Platform()) +
                ReportTable("InputQueryDialogs", InputQuery_Dialogs());
  // All kinds share one table type, so the number in the name is what tells their lines apart.
  for (AssetKind kind : kAssetKinds) {
    // Large enough for any int: 11 characters before the number, at most 11 for it, the bracket
    // and the closing zero make 24.
    char name[32];
    snprintf(name, sizeof name, "AssetTable[%d]", (int)kind);
    missing += ReportTable(name, Asset_Table(kind));
  }
  // These hooks are not held in tables, so each is tested through its own query, either a flag or
  // a comparison of the pointer with null.
  missing += ReportRoutine("FunctionId_SetScriptSource", FunctionId_ScriptSourceInstalled()) +
             ReportRoutine("FunctionId_SetExtensionSource", FunctionId_ExtensionSourceInstalled()) +
             ReportRoutine("FunctionId_SetLateBinder", FunctionId_LateBinderInstalled()) +
             ReportRoutine("KXObjectBase_SetMethodCallHook", KXObjectBase_MethodCallHook() != nullptr) +
             ReportRoutine("Host_SetDeviceIdSource", Host_DeviceIdSource() != nullptr) +
             ReportRoutine("Gesture_InstallDpiSource", Gesture_DpiSourceInstalled());
  // Printed only for a total of zero, so a report that was asked for is never silent: it shows
  // either this line or at least one missing hook.
  if (missing == 0) printf("reach: every hook installed\n");
  // Flushed before the game starts, so the report is out even if the run later ends abnormally.
  fflush(stdout);
}

// Process_Main calls this after its last pass, so points noted during play and during shut-down
// are included.
void ReachReport_Routines() {
  if (!Asked()) return;
  // The enumerators serve as indices from 0 up to REACH_COUNT, which is itself not a point. Only
  // noted points are printed, in enumeration order rather than the order they were reached.
  for (int32_t i = 0; i < REACH_COUNT; ++i)
    if (Reach_Noted((ReachPoint)i)) printf("reach: %s\n", Reach_Name((ReachPoint)i));
  fflush(stdout);
}
