// Getters and setters of the room built-in variables. Without a current room the room's own
// fields read -1 (the caption "") and writes store nothing. Self is ignored.
#include "runner/room_vars.h"

#include "instance/instance.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/strings.h"
#include "runner/commands.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/run.h"
#include "value/builtin_var_support.h"
#include "value/game_header.h"
#include "vm/error.h"

namespace {

bool GV_room(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RoomIndex); }
// A write asks for a room change through Command_RoomGoto with the rounded value. It does not
// assign g_RoomIndex, the variable the getter reads.
bool SV_room(CInstance*, int32_t, RValue* value) {
  Command_RoomGoto(BV_RoundValue(value));
  return true;
}
bool GV_room_first(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, RoomOrder_First()); }
bool GV_room_last(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, RoomOrder_Last()); }

bool GV_transition_kind(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.transitionKind); }
// The rounded value is stored, the message is logged and the field goes back to 0. Writing 5
// therefore leaves transition_kind reading 0, and the write still counts as a success.
bool SV_transition_kind(CInstance*, int32_t, RValue* value) {
  g_RunState.transitionKind = BV_RoundValue(value);
  g_pReleaseConsole->Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  g_RunState.transitionKind = 0;
  return true;
}
bool GV_transition_steps(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, 0.0); }
// Writes are accepted and dropped. The result is true, so setting the variable raises no error
// from here, and reads stay at 0.
bool SV_transition_steps(CInstance*, int32_t, RValue*) { return true; }

bool GV_instance_count(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_RunRoom ? g_RunRoom->activeCount : -1);
}

// The array index of the access selects the instance; the other getters here ignore it.
bool GV_instance_id(CInstance*, int32_t index, RValue* result) { return BV_SetReal(result, Room_ActiveInstanceId(index)); }

bool GV_room_width(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunRoom ? g_RunRoom->width : -1); }
// The value is converted before the room test, so the conversion runs with or without a current
// room. The height, persistence and colour setters keep the same order.
bool SV_room_width(CInstance*, int32_t, RValue* value) {
  int32_t width = BV_RoundValue(value);
  if (g_RunRoom) g_RunRoom->width = width;
  return true;
}
bool GV_room_height(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_RunRoom ? g_RunRoom->height : -1);
}
bool SV_room_height(CInstance*, int32_t, RValue* value) {
  int32_t height = BV_RoundValue(value);
  if (g_RunRoom) g_RunRoom->height = height;
  return true;
}

bool GV_room_caption(CInstance*, int32_t, RValue* result) {
  return BV_SetString(result, g_RunRoom ? g_RunRoom->caption : "");
}
// The room owns its caption: the old text is freed and a duplicate of the new one stored, so the
// caption does not depend on the lifetime of value.
bool SV_room_caption(CInstance*, int32_t, RValue* value) {
  if (!g_RunRoom) return true;
  MemoryManager::Free(g_RunRoom->caption);
  g_RunRoom->caption = String_Duplicate(RValue_Text(value));
  return true;
}

// With the new format the speed belongs to the game clock and can be read without a current room.
// Otherwise it is the room's own field.
bool GV_room_speed(CInstance*, int32_t, RValue* result) {
  if (g_GameHeader.newFormat) return BV_SetReal(result, GameClock_GetFps(&g_GameClock));
  return BV_SetReal(result, g_RunRoom ? g_RunRoom->speed : -1);
}
bool SV_room_speed(CInstance*, int32_t, RValue* value) {
  double speed = BV_Real(value);
  // The test is on the rounded speed: 0.4 rounds to 0 and is refused although it is positive. It
  // comes before the choice of format, so a bad value fails even when no room is current.
  if (BV_Round(speed) <= 0) {
    VM_Error("Trying to set the room speed to a value <= 0.");
    return false;
  }
  // The clock receives the unrounded double, so 59.94 is passed on with its fraction; the room
  // field takes an int32 instead.
  if (g_GameHeader.newFormat)
    GameClock_SetFps(&g_GameClock, speed);
  else if (g_RunRoom)
    g_RunRoom->speed = BV_ToI32(speed);
  return true;
}

bool GV_room_persistent(CInstance*, int32_t, RValue* result) {
  // Three results are possible: 1 or 0 for the flag, and -1 for no room.
  return BV_SetReal(result, g_RunRoom ? (g_RunRoom->persistent ? 1 : 0) : -1);
}
bool SV_room_persistent(CInstance*, int32_t, RValue* value) {
  bool on = BV_FlagValue(value);
  if (g_RunRoom) g_RunRoom->persistent = on;
  return true;
}

bool GV_background_color(CInstance*, int32_t, RValue* result) {
  // The cast makes both branches double. With an unsigned colour and no cast, the -1 would be
  // converted to 4294967295.
  return BV_SetReal(result, g_RunRoom ? (double)g_RunRoom->colour : -1);
}
bool SV_background_color(CInstance*, int32_t, RValue* value) {
  int32_t colour = BV_RoundValue(value);
  // The cast keeps the bit pattern, so a written -1 becomes 0xFFFFFFFF.
  if (g_RunRoom) g_RunRoom->colour = (uint32_t)colour;
  return true;
}
bool GV_background_showcolor(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_RunRoom ? (g_RunRoom->showColour ? 1 : 0) : -1);
}
bool SV_background_showcolor(CInstance*, int32_t, RValue* value) {
  bool on = BV_FlagValue(value);
  if (g_RunRoom) g_RunRoom->showColour = on;
  return true;
}

}  // namespace

void RoomVars_Register() {
  // A read-write row needs both a GV_ and an SV_ function above; the read-only names have just the
  // getter.
  const BuiltinVarRow rows[] = {
      BUILTIN_ROW_RW(room),           BUILTIN_ROW_RO(room_first),      BUILTIN_ROW_RO(room_last),
      BUILTIN_ROW_RW(transition_kind), BUILTIN_ROW_RW(transition_steps), BUILTIN_ROW_RO(instance_count),
      BUILTIN_ROW_RO(instance_id),    BUILTIN_ROW_RW(room_width),      BUILTIN_ROW_RW(room_height),
      BUILTIN_ROW_RW(room_caption),   BUILTIN_ROW_RW(room_speed),      BUILTIN_ROW_RW(room_persistent),
      BUILTIN_ROW_RW(background_color), BUILTIN_ROW_RW(background_showcolor)};
  BuiltinVar_BindRows(rows);
}
