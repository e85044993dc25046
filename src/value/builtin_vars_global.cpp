// Getters and setters of the global built-in variables: the running call's arguments, a few
// constants, game and room state, score, lives and health, input, clocks and dates, the event
// being performed, the last error and two settings. Self is ignored by every routine here.
#include <cstring>

#include "font/font.h"
#include "graphics/graphics.h"
#include "input/input_state.h"
#include "instance/instance.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/support.h"
#include "platform/utf8.h"
#include "runner/commands.h"
#include "runner/game_header.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/run.h"
#include "stdlib/date.h"
#include "value/array.h"
#include "value/builtin_var_list.h"
#include "value/builtin_var_support.h"
#include "vm/error.h"
#include "vm/exec.h"
#include "vm/strings.h"

namespace {

// Connects the registry's global variables to the runner's own state: a getter turns a global, a
// room field or a helper's answer into a value, and a setter converts the written value and stores
// it or hands it to the module in charge. Nothing is cached here, so a read sees the state of that
// moment. Room fields read as -1, and the room caption as an empty string, while no room is
// running; writes to them are then dropped. Setters return true even when they ignore a value,
// except SV_room_speed, which returns false for a speed it refuses.
constexpr int32_t kMaxArguments = 16;

bool SetString(RValue* result, const char* text) {
  RValue_InitString(result, text ? text : "");
  return true;
}

// Takes over a memory-manager text.
bool SetOwnedString(RValue* result, char* text) {
  // The value must be built from the text before the text is freed on the next line.
  SetString(result, text);
  MemoryManager::Free(text);
  return true;
}

// Folder texts end in a separator: '/' is appended unless the last character is '/' or '\'.
bool SetFolder(RValue* result, const char* path, size_t length) {
  // Two bytes beyond the length leave room for an added separator and the terminating zero: "save"
  // has length 4, takes 6 bytes and becomes "save/".
  char* text = (char*)MemoryManager::Alloc(length + 2, "Files/Code/Variable_BuiltIn", __LINE__, false);
  memcpy(text, path, length);
  // The length test comes first so that an empty path does not read the character before the
  // buffer; an empty path yields "/".
  if (length == 0 || (path[length - 1] != '/' && path[length - 1] != '\\')) text[length++] = '/';
  text[length] = 0;
  return SetOwnedString(result, text);
}

bool SetFolder(RValue* result, const char* path) { return SetFolder(result, path ? path : "", path ? strlen(path) : 0); }

// Gives the live slot of the running call, not a copy, so a setter writing through it changes the
// argument itself. Null means that no arguments are set or that the call received too few.
RValue* Argument(int32_t i) { return g_CurrentArgs && i >= 0 && i < g_CurrentArgCount ? &g_CurrentArgs[i] : nullptr; }

// The argument number is fixed by N, which leaves index free to select an element inside that
// argument. An argument the call did not receive reads as undefined without an error, unlike a
// read through GV_argument.
template <int N>
bool GetArgumentN(int32_t index, RValue* result) {
  RValue_Release(result);
  if (g_CurrentArgCount <= N || !g_CurrentArgs) return true;
  return RValue_ReadElement(result, &g_CurrentArgs[N], nullptr, index, false, false);
}

template <int N>
bool SetArgumentN(int32_t index, RValue* value) {
  // A write to an argument the call did not receive is dropped; the argument list is never
  // extended.
  if (RValue* slot = Argument(N)) RValue_WriteElement(slot, value, nullptr, index);
  return true;
}

// Score-style state performs its "no more" event when it falls from above 0 to 0 or below.
constexpr int32_t kEventOther = 7;
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

bool GetCaption(const RValue* caption, RValue* result) {
  if (RValue_Kind(caption) == VALUE_STRING) {
    RValue_CopyShared(result, caption);
    return true;
  }
  return SetString(result, "");
}

// Writing anything but a string clears the caption, which GetCaption then reports as "".
bool SetCaption(RValue* caption, const RValue* value) {
  if (RValue_Kind(value) == VALUE_STRING)
    RValue_Assign(caption, value);
  else
    RValue_Release(caption);
  return true;
}

// Asks for the time again on each read, so two date variables read one after the other can
// straddle a boundary: a minute read just before it changes may be paired with second 0 of the
// next.
bool GetDatePart(RValue* result, int (*part)(const struct tm&)) {
  struct tm now;
  Date_GetCurrentTm(&now);
  return BV_SetReal(result, part(now));
}

}  // namespace

// --- Script arguments --------------------------------------------------------------------

bool GV_argument_relative(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, 0.0); }

bool GV_argument(CInstance*, int32_t index, RValue* result) {
  // Released before the lookup, so that a missing argument leaves the result undefined once the
  // error has been raised.
  RValue_Release(result);
  RValue* arg = Argument(index);
  if (!arg) {
    VM_Error("illegal access of argument, argument is not provided to script");
    return true;
  }
  RValue_CopyShared(result, arg);
  return true;
}

bool SV_argument(CInstance*, int32_t index, RValue* value) {
  // An index outside 0..15 falls back to argument 0, so index 20 writes argument 0. Index 5 in a
  // call with three arguments stays 5, finds no slot and is ignored.
  if (RValue* slot = Argument(BV_Index(index, kMaxArguments))) RValue_Assign(slot, value);
  return true;
}

// The registry passes a routine only the index, which here means an array element, so each
// argument number needs its own pair of functions. The names follow the GV_ and SV_ pattern the
// row macros paste together.
#define ARGUMENT_N(n)                                                                                  \
  bool GV_argument##n(CInstance*, int32_t index, RValue* result) { return GetArgumentN<n>(index, result); } \
  bool SV_argument##n(CInstance*, int32_t index, RValue* value) { return SetArgumentN<n>(index, value); }
ARGUMENT_N(0)
ARGUMENT_N(1)
ARGUMENT_N(2)
ARGUMENT_N(3)
ARGUMENT_N(4)
ARGUMENT_N(5)
ARGUMENT_N(6)
ARGUMENT_N(7)
ARGUMENT_N(8)
ARGUMENT_N(9)
ARGUMENT_N(10)
ARGUMENT_N(11)
ARGUMENT_N(12)
ARGUMENT_N(13)
ARGUMENT_N(14)
ARGUMENT_N(15)
#undef ARGUMENT_N

bool GV_argument_count(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  return BV_SetReal(result, g_CurrentArgCount);
}

// --- Constants -----------------------------------------------------------------------------

bool GV_debug_mode(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  // The bit works in reverse: a debugByte of 1 gives 0, while 0 or 2, with the lowest bit clear,
  // gives 1.
  return BV_SetReal(result, (g_GameHeader.debugByte & 1) ? 0.0 : 1.0);
}

bool GV_pointer_invalid(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  // Writes the payload directly with all 64 bits set, then marks it as a pointer, which keeps it
  // distinct from the null pointer.
  result->v64 = -1;
  result->kind = VALUE_PTR;
  return true;
}

bool GV_pointer_null(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  RValue_SetPtr(result, nullptr);
  return true;
}

bool GV_undefined(CInstance*, int32_t, RValue* result) {
  // Releasing is all that is needed, since a released value is already undefined.
  RValue_Release(result);
  return true;
}

bool GV_NaN(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  // The IEEE 754 pattern of a quiet NaN with the sign bit clear, stored through the integer member
  // so that the bits are fixed rather than left to a computation.
  result->v64 = 0x7FF8000000000000LL;
  result->kind = VALUE_REAL;
  return true;
}

bool GV_infinity(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  return BV_SetReal(result, HUGE_VAL);
}

// --- Game and room -------------------------------------------------------------------------

bool GV_room(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RoomIndex); }
bool SV_room(CInstance*, int32_t, RValue* value) {
  // Goes through the room command instead of assigning g_RoomIndex, so the change of room stays
  // with the runner. The index is rounded with ties to even: 2.5 asks for room 2 and 3.5 for room
  // 4.
  Command_RoomGoto(BV_RoundValue(value));
  return true;
}
bool GV_room_first(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, RoomOrder_First()); }
bool GV_room_last(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, RoomOrder_Last()); }

bool GV_transition_kind(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.transitionKind); }
bool SV_transition_kind(CInstance*, int32_t, RValue* value) {
  g_RunState.transitionKind = BV_RoundValue(value);
  g_pReleaseConsole->Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  // Whatever was written, the kind ends up as 0, so a later read gives 0 and each write prints the
  // message again.
  g_RunState.transitionKind = 0;
  return true;
}
bool GV_transition_steps(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, 0.0); }
// Does nothing, but has to exist: the list declares the variable writable, and binding it with a
// null setter would fail the registry's assert.
bool SV_transition_steps(CInstance*, int32_t, RValue*) { return true; }

bool GV_score(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.score); }
bool SV_score(CInstance*, int32_t, RValue* value) {
  g_RunState.score = BV_RoundValue(value);
  return true;
}

bool GV_lives(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.lives); }
bool SV_lives(CInstance*, int32_t, RValue* value) {
  // The old value is kept because only the crossing counts: going from 1 to 0 or from 3 to -2
  // performs the event, while going from 0 to -1 does not. The new value is stored first, so the
  // event's code already sees it and may set lives again.
  int32_t old = g_RunState.lives;
  g_RunState.lives = BV_RoundValue(value);
  if (old > 0 && g_RunState.lives <= 0) PerformEventAll(kEventOther, kOtherNoMoreLives);
  return true;
}

bool GV_health(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.health); }
bool SV_health(CInstance*, int32_t, RValue* value) {
  double old = g_RunState.health;
  // Health stays a real and is not rounded as lives are: writing 0.4 leaves it above 0 and
  // performs no event, whereas 0.4 written to lives becomes 0 and does.
  g_RunState.health = BV_Real(value);
  if (old > 0 && g_RunState.health <= 0) PerformEventAll(kEventOther, kOtherNoMoreHealth);
  return true;
}

bool GV_game_id(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_GameHeader.gameId); }
bool GV_game_display_name(CInstance*, int32_t, RValue* result) { return SetString(result, g_GameHeader.displayName); }
bool GV_game_project_name(CInstance*, int32_t, RValue* result) { return SetString(result, g_GameHeader.projectName); }
bool GV_game_save_id(CInstance*, int32_t, RValue* result) { return SetFolder(result, GetSavePrePend()); }
bool GV_working_directory(CInstance*, int32_t, RValue* result) {
  return SetFolder(result, LoadSave_GetBundlePrefix());
}

// This platform has no temporary folder of its own: the save area stands in, so whatever a
// game writes there stays inside the one place the runner writes.
bool GV_temp_directory(CInstance*, int32_t, RValue* result) {
  char* temp = GetTempDirectory();
  // With no temporary folder there is nothing to free, so this path returns early; otherwise the
  // text is ours and is freed once the result has been built from it.
  if (!temp) return SetFolder(result, GetSavePrePend());
  SetFolder(result, temp);
  MemoryManager::Free(temp);
  return true;
}

bool GV_program_directory(CInstance*, int32_t, RValue* result) {
  const char* exe = GetExeName();
  const char* slash = UTF8_FindLastOfEither(exe, '/', '\\');
  // The length stops before the last separator, and SetFolder then adds '/': "games\run.exe" gives
  // "games/". A name with no separator has length 0 and gives "/".
  return SetFolder(result, exe, slash ? (size_t)(slash - exe) : 0);
}

bool GV_instance_count(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_RunRoom ? g_RunRoom->activeCount : -1);
}

bool GV_instance_id(CInstance*, int32_t index, RValue* result) {
  CInstance* instance = g_RunRoom && index >= 0 && index < g_RunRoom->activeCount ? g_RunRoom->firstActive : nullptr;
  // Walks the active list from its head, so index 2 follows two links and a script loop over all
  // instances costs quadratic time. An index out of range, or a list that ends early, gives -4.
  for (int32_t i = 0; instance && i < index; ++i) instance = instance->roomNext;
  return BV_SetReal(result, instance ? instance->id : -4);
}

bool GV_room_width(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunRoom ? g_RunRoom->width : -1); }
bool SV_room_width(CInstance*, int32_t, RValue* value) {
  int32_t width = BV_RoundValue(value);
  // The converted width is simply discarded when there is no room to hold it.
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
  return SetString(result, g_RunRoom ? g_RunRoom->caption : "");
}
bool SV_room_caption(CInstance*, int32_t, RValue* value) {
  if (!g_RunRoom) return true;
  // The room owns its caption as a memory-manager text, so the old one is freed and replaced by a
  // duplicate; storing the value's own text would leave the room pointing at memory it does not
  // own.
  MemoryManager::Free(g_RunRoom->caption);
  g_RunRoom->caption = String_Duplicate(RValue_Text(value));
  return true;
}

bool GV_room_speed(CInstance*, int32_t, RValue* result) {
  // The newer format keeps one speed for the whole game in the clock, so the room's own field is
  // not consulted and the -1 for no room cannot occur.
  if (g_GameHeader.newFormat) return BV_SetReal(result, GameClock_GetFps(&g_GameClock));
  return BV_SetReal(result, g_RunRoom ? g_RunRoom->speed : -1);
}
bool SV_room_speed(CInstance*, int32_t, RValue* value) {
  double speed = BV_Real(value);
  // The check uses the rounded speed, so 0.4 and 0.5 are refused along with 0, negatives and NaN,
  // and the current speed stays as it was. The clock then receives the unrounded value, so 59.94
  // is kept, while a room's integer field takes 59.
  if (BV_Round(speed) <= 0) {
    VM_Error("Trying to set the room speed to a value <= 0.");
    return false;
  }
  if (g_GameHeader.newFormat)
    GameClock_SetFps(&g_GameClock, speed);
  else if (g_RunRoom)
    g_RunRoom->speed = BV_ToI32(speed);
  return true;
}

bool GV_room_persistent(CInstance*, int32_t, RValue* result) {
  // Three answers are possible: 1 or 0 for the running room's flag and -1 when there is none.
  return BV_SetReal(result, g_RunRoom ? (g_RunRoom->persistent ? 1 : 0) : -1);
}
bool SV_room_persistent(CInstance*, int32_t, RValue* value) {
  bool on = BV_FlagValue(value);
  if (g_RunRoom) g_RunRoom->persistent = on;
  return true;
}

bool GV_background_color(CInstance*, int32_t, RValue* result) {
  // The cast makes both arms of the conditional floating-point, so the -1 for no room cannot be
  // converted to an unsigned number.
  return BV_SetReal(result, g_RunRoom ? (double)g_RunRoom->colour : -1);
}
bool SV_background_color(CInstance*, int32_t, RValue* value) {
  int32_t colour = BV_RoundValue(value);
  // The value has already passed through a signed 32-bit integer, so anything above 2147483647 was
  // saturated to that before the cast.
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

// --- Input -----------------------------------------------------------------------------------

bool GV_mouse_x(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, Window_GetDeviceMouseX(0)); }
bool GV_mouse_y(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, Window_GetDeviceMouseY(0)); }

bool GV_mouse_button(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_InputState.mouseCurrentButton);
}
bool SV_mouse_button(CInstance*, int32_t, RValue* value) {
  int32_t button = BV_RoundValue(value);
  // Only buttons 1 to 3 are accepted; other values, 0 included, leave the current button alone, so
  // a script cannot clear it this way.
  if (button >= 1 && button <= 3) g_InputState.mouseCurrentButton = button;
  return true;
}
bool GV_mouse_lastbutton(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_InputState.mouseLastButton);
}
bool SV_mouse_lastbutton(CInstance*, int32_t, RValue* value) {
  int32_t button = BV_RoundValue(value);
  if (button >= 1 && button <= 3) g_InputState.mouseLastButton = button;
  return true;
}

bool GV_keyboard_key(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_InputState.currentKey); }
bool SV_keyboard_key(CInstance*, int32_t, RValue* value) {
  int32_t key = BV_RoundValue(value);
  // Unlike the mouse buttons, 0 is accepted here, so a script can reset the key; values outside
  // 0..255 are ignored.
  if (key >= 0 && key <= 255) g_InputState.currentKey = key;
  return true;
}
bool GV_keyboard_lastkey(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_InputState.lastKey); }
bool SV_keyboard_lastkey(CInstance*, int32_t, RValue* value) {
  // No range check is made here, unlike in SV_keyboard_key; the rounded key goes to the input
  // module as it is.
  IO_SetLastKey(BV_RoundValue(value));
  return true;
}

bool GV_keyboard_lastchar(CInstance*, int32_t, RValue* result) { return SetOwnedString(result, IO_GetLastChar()); }
bool SV_keyboard_lastchar(CInstance*, int32_t, RValue* value) {
  const char* text = RValue_Text(value);
  // Only the first code point counts: "abc" stores the code of 'a'. An empty string changes
  // nothing. The decoder moves the local pointer, not the value's text.
  if (text && *text) IO_SetLastChar((int32_t)UTF8_DecodeNext(&text));
  return true;
}

bool GV_keyboard_string(CInstance*, int32_t, RValue* result) { return SetOwnedString(result, IO_GetTypedText()); }
bool SV_keyboard_string(CInstance*, int32_t, RValue* value) {
  IO_SetTypedText(RValue_Text(value));
  return true;
}

bool GV_cursor_sprite(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.cursorSprite); }
bool SV_cursor_sprite(CInstance*, int32_t, RValue* value) {
  g_RunState.cursorSprite = BV_RoundValue(value);
  return true;
}

// --- Score display -----------------------------------------------------------------------

bool GV_show_score(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.showScore); }
bool SV_show_score(CInstance*, int32_t, RValue* value) {
  g_RunState.showScore = BV_FlagValue(value);
  // Records that the game has written show_score, even when it wrote false; the lives and health
  // flags have no such marker.
  g_RunState.showScoreSet = true;
  return true;
}
bool GV_show_lives(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.showLives); }
bool SV_show_lives(CInstance*, int32_t, RValue* value) {
  g_RunState.showLives = BV_FlagValue(value);
  return true;
}
bool GV_show_health(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.showHealth); }
bool SV_show_health(CInstance*, int32_t, RValue* value) {
  g_RunState.showHealth = BV_FlagValue(value);
  return true;
}

bool GV_caption_score(CInstance*, int32_t, RValue* result) { return GetCaption(&g_RunState.captionScore, result); }
bool SV_caption_score(CInstance*, int32_t, RValue* value) { return SetCaption(&g_RunState.captionScore, value); }
bool GV_caption_lives(CInstance*, int32_t, RValue* result) { return GetCaption(&g_RunState.captionLives, result); }
bool SV_caption_lives(CInstance*, int32_t, RValue* value) { return SetCaption(&g_RunState.captionLives, value); }
bool GV_caption_health(CInstance*, int32_t, RValue* result) { return GetCaption(&g_RunState.captionHealth, result); }
bool SV_caption_health(CInstance*, int32_t, RValue* value) { return SetCaption(&g_RunState.captionHealth, value); }

// --- Time and frame rate -------------------------------------------------------------------

bool GV_fps(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_FramesLastSecond); }
bool GV_fps_real(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_FpsReal); }
// Brings microseconds down to milliseconds before the conversion to a real: 2500000 reads as 2500.
bool GV_current_time(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, (double)(GetTimeMicros() / 1000)); }
bool GV_current_year(CInstance*, int32_t, RValue* result) {
  // The C library counts tm_year from 1900, so 124 stands for 2024.
  return GetDatePart(result, [](const struct tm& t) { return t.tm_year + 1900; });
}
bool GV_current_month(CInstance*, int32_t, RValue* result) {
  // The C library numbers months from 0, so January, stored as 0, reads as 1.
  return GetDatePart(result, [](const struct tm& t) { return t.tm_mon + 1; });
}
bool GV_current_day(CInstance*, int32_t, RValue* result) {
  return GetDatePart(result, [](const struct tm& t) { return t.tm_mday; });
}
bool GV_current_weekday(CInstance*, int32_t, RValue* result) {
  // Passed on without the shift the month gets: Sunday is 0 and Saturday 6.
  return GetDatePart(result, [](const struct tm& t) { return t.tm_wday; });
}
bool GV_current_hour(CInstance*, int32_t, RValue* result) {
  return GetDatePart(result, [](const struct tm& t) { return t.tm_hour; });
}
bool GV_current_minute(CInstance*, int32_t, RValue* result) {
  return GetDatePart(result, [](const struct tm& t) { return t.tm_min; });
}
bool GV_current_second(CInstance*, int32_t, RValue* result) {
  return GetDatePart(result, [](const struct tm& t) { return t.tm_sec; });
}

// --- Events, errors and settings ---------------------------------------------------------

bool GV_event_type(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_EventType); }
bool GV_event_number(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_EventNumber); }
bool GV_event_object(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_EventObject); }
bool GV_event_action(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, 0.0); }

bool GV_error_occurred(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_ErrorOccurred); }
bool SV_error_occurred(CInstance*, int32_t, RValue* value) {
  // Compares with 0.5 directly instead of using BV_FlagValue, and the two differ at the boundary:
  // 0.5 sets this flag, but BV_FlagValue rounds 0.5 to 0 and gives false. NaN fails the comparison
  // and clears it.
  g_ErrorOccurred = BV_Real(value) >= 0.5;
  return true;
}
bool GV_error_last(CInstance*, int32_t, RValue* result) { return GetCaption(&g_ErrorLast, result); }
bool SV_error_last(CInstance*, int32_t, RValue* value) {
  // A value that is not a string is ignored and the last error is kept, whereas SetCaption would
  // clear the text.
  if (RValue_Kind(value) == VALUE_STRING) RValue_Assign(&g_ErrorLast, value);
  return true;
}

bool GV_application_surface(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_ApplicationSurface); }
bool GV_font_texture_page_size(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_FontTexturePageSize);
}
bool SV_font_texture_page_size(CInstance*, int32_t, RValue* value) {
  // Uses the general integer conversion rather than BV_RoundValue and stores the result without a
  // range check, so zero and negative sizes are kept as written.
  g_FontTexturePageSize = RValue_AsI32(value);
  return true;
}
