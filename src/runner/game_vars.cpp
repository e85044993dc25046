// Getters and setters of the game's built-in variables. Self is ignored by every routine here.
#include "runner/game_vars.h"

#include <cstring>

#include "instance/object.h"
#include "platform/save_area.h"
#include "platform/support.h"
#include "platform/utf8.h"
#include "runner/run.h"
#include "value/builtin_var_support.h"
#include "value/game_header.h"

namespace {

// Folder texts end in a separator: '/' is appended unless the last character is '/' or '\'.
bool SetFolder(RValue* result, const char* path, size_t length) {
  // The two spare bytes hold the separator that may be added and the closing 0, so a text of 7
  // characters gets 9 bytes.
  char* text = (char*)MemoryManager::Alloc(length + 2, "Files/Code/Variable_BuiltIn", __LINE__, false);
  memcpy(text, path, length);
  // The length test comes first because an empty text has no last character to look at. An empty
  // folder becomes "/", "a/b" becomes "a/b/", and "a/b/" or "a\" stays as it is.
  if (length == 0 || (path[length - 1] != '/' && path[length - 1] != '\\')) text[length++] = '/';
  text[length] = 0;
  return BV_SetOwnedString(result, text);
}

// A null path is treated as an empty one, so it also gives "/" and never reaches strlen.
bool SetFolder(RValue* result, const char* path) { return SetFolder(result, path ? path : "", path ? strlen(path) : 0); }

// Keeps only string captions. A value of another kind, a number for instance, releases the stored
// caption instead of being converted to text, and the write still answers true.
bool SetCaption(RValue* caption, const RValue* value) {
  if (RValue_Kind(value) == VALUE_STRING)
    RValue_Assign(caption, value);
  else
    RValue_Release(caption);
  return true;
}

bool GV_debug_mode(CInstance*, int32_t, RValue* result) {
  RValue_Release(result);
  // The result is the inverse of bit 0: a debugByte of 0 reads as 1.0 and a debugByte of 1 reads
  // as 0.0. The other bits of the byte have no influence.
  return BV_SetReal(result, (g_GameHeader.debugByte & 1) ? 0.0 : 1.0);
}

// --- Score, lives and health ----------------------------------------------------------------
// Score-style state performs its "no more" event when it falls from above 0 to 0 or below.

bool GV_score(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.score); }
// Unlike lives and health, a change of score performs no event, whatever value it reaches.
bool SV_score(CInstance*, int32_t, RValue* value) {
  g_RunState.score = BV_RoundValue(value);
  return true;
}

bool GV_lives(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.lives); }
bool SV_lives(CInstance*, int32_t, RValue* value) {
  // The old value has to be taken before the write, since the event depends on the crossing and
  // not on the new value alone. Going from 3 to -2 performs it once, while going from 0 to -1
  // performs nothing.
  int32_t old = g_RunState.lives;
  g_RunState.lives = BV_RoundValue(value);
  // The new count is stored before the event runs, so the event's code reads it. Nothing is
  // written afterwards, so lives that the event hands out are kept.
  if (old > 0 && g_RunState.lives <= 0) PerformEventAll(EVENT_OTHER, EVENT_OTHER_NO_MORE_LIVES);
  return true;
}

bool GV_health(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.health); }
// Health is not rounded as lives are: a fall from 1 to 0.4 is still above 0 and performs nothing,
// and the event waits for a value of 0 or less.
bool SV_health(CInstance*, int32_t, RValue* value) {
  double old = g_RunState.health;
  g_RunState.health = BV_Real(value);
  if (old > 0 && g_RunState.health <= 0) PerformEventAll(EVENT_OTHER, EVENT_OTHER_NO_MORE_HEALTH);
  return true;
}

// --- The game's names and folders -----------------------------------------------------------

bool GV_game_id(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_GameHeader.gameId); }
bool GV_game_display_name(CInstance*, int32_t, RValue* result) { return BV_SetString(result, g_GameHeader.displayName); }
bool GV_game_project_name(CInstance*, int32_t, RValue* result) { return BV_SetString(result, g_GameHeader.projectName); }
// The folder getters go through SetFolder so that a game can append a file name directly to the
// result.
bool GV_game_save_id(CInstance*, int32_t, RValue* result) { return SetFolder(result, GetSavePrePend()); }
bool GV_working_directory(CInstance*, int32_t, RValue* result) {
  return SetFolder(result, LoadSave_GetBundlePrefix());
}

// This platform has no temporary folder of its own: the save area stands in, so whatever a
// game writes there stays inside the one place the runner writes.
bool GV_temp_directory(CInstance*, int32_t, RValue* result) {
  // The temporary folder's text belongs to this function, which must free it on the path where it
  // is not null.
  char* temp = GetTempDirectory();
  if (!temp) return SetFolder(result, GetSavePrePend());
  // SetFolder copies the text into its own buffer, so the source may be freed only after this
  // call.
  SetFolder(result, temp);
  MemoryManager::Free(temp);
  return true;
}

// Cuts the executable's path before its last separator of either kind, and SetFolder puts a '/'
// back. For "/opt/game/run" the separator is at index 9, which leaves "/opt/game" and gives
// "/opt/game/". A path without a separator has length 0 and gives "/".
bool GV_program_directory(CInstance*, int32_t, RValue* result) {
  const char* exe = GetExeName();
  const char* slash = UTF8_FindLastOfEither(exe, '/', '\\');
  return SetFolder(result, exe, slash ? (size_t)(slash - exe) : 0);
}

// --- Cursor and score display ---------------------------------------------------------------

bool GV_cursor_sprite(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.cursorSprite); }
bool SV_cursor_sprite(CInstance*, int32_t, RValue* value) {
  g_RunState.cursorSprite = BV_RoundValue(value);
  return true;
}

bool GV_show_score(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_RunState.showScore); }
bool SV_show_score(CInstance*, int32_t, RValue* value) {
  // The extra flag records that the game itself has assigned show_score, which the value alone
  // cannot tell when the game assigns what was already there. Lives and health keep no such flag.
  g_RunState.showScore = BV_FlagValue(value);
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

bool GV_caption_score(CInstance*, int32_t, RValue* result) { return BV_GetCaption(&g_RunState.captionScore, result); }
// The three caption setters share SetCaption, so assigning something other than a string clears
// that caption and leaves the other two alone.
bool SV_caption_score(CInstance*, int32_t, RValue* value) { return SetCaption(&g_RunState.captionScore, value); }
bool GV_caption_lives(CInstance*, int32_t, RValue* result) { return BV_GetCaption(&g_RunState.captionLives, result); }
bool SV_caption_lives(CInstance*, int32_t, RValue* value) { return SetCaption(&g_RunState.captionLives, value); }
bool GV_caption_health(CInstance*, int32_t, RValue* result) { return BV_GetCaption(&g_RunState.captionHealth, result); }
bool SV_caption_health(CInstance*, int32_t, RValue* value) { return SetCaption(&g_RunState.captionHealth, value); }

// --- Frames and events ----------------------------------------------------------------------

bool GV_fps(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_FramesLastSecond); }
bool GV_delta_time(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, (double)g_DeltaTime); }

// The event getters read g_CurrentEvent at each access and keep no copy, so their answers change
// as soon as that record does.
bool GV_event_type(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_CurrentEvent.type); }
bool GV_event_number(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_CurrentEvent.number); }
bool GV_event_object(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_CurrentEvent.object); }
// There is no state behind this variable: it reads as 0 during every event.
bool GV_event_action(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, 0.0); }
bool GV_async_load(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_CurrentEvent.asyncLoad); }
bool GV_event_data(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_CurrentEvent.data); }
// This is a constant too, and -1 is the answer even while an event is being performed.
bool GV_iap_data(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, -1.0); }

}  // namespace

// A variable becomes known through its row here, so a new one needs its GV_ routine, an SV_
// routine if it is writable, and a row of the matching kind.
void GameVars_Register() {
  // The rows live on the stack and are gone once this function returns.
  const BuiltinVarRow rows[] = {
      BUILTIN_ROW_RO(debug_mode),        BUILTIN_ROW_RW(score),          BUILTIN_ROW_RW(lives),
      BUILTIN_ROW_RW(health),            BUILTIN_ROW_RO(game_id),        BUILTIN_ROW_RO(game_display_name),
      BUILTIN_ROW_RO(game_project_name), BUILTIN_ROW_RO(game_save_id),   BUILTIN_ROW_RO(working_directory),
      BUILTIN_ROW_RO(temp_directory),    BUILTIN_ROW_RO(program_directory), BUILTIN_ROW_RW(cursor_sprite),
      BUILTIN_ROW_RW(show_score),        BUILTIN_ROW_RW(show_lives),     BUILTIN_ROW_RW(show_health),
      BUILTIN_ROW_RW(caption_score),     BUILTIN_ROW_RW(caption_lives),  BUILTIN_ROW_RW(caption_health),
      BUILTIN_ROW_RO(fps),               BUILTIN_ROW_RO(delta_time),     BUILTIN_ROW_RO(event_type),
      BUILTIN_ROW_RO(event_number),      BUILTIN_ROW_RO(event_object),   BUILTIN_ROW_RO(event_action),
      BUILTIN_ROW_RO(async_load),        BUILTIN_ROW_RO(event_data),     BUILTIN_ROW_RO(iap_data)};
  BuiltinVar_BindRows(rows);
}
