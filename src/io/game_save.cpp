// Saved games: the writer (see game_save.h).
//
// A saved game, all little-endian through the buffer's typed writes: s32 852; the run state
// (game id, current room, pending room change, transition kind, score, show_score and
// whether the game set it, caption_score, lives, show_lives, caption_lives, health as a
// double, show_health, caption_health, cursor_sprite, the cursor animation counter,
// draw_enable_drawevent); the globals; the cameras; the live room slot count with the
// instance and tile id counters, then per slot a present flag and a room block; the
// virtual buttons. Booleans are s32 0/1, texts end with a zero byte.
#include "io/game_save.h"

#include <initializer_list>

#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "debugger/debug_messages.h"
#include "graphics/camera.h"
#include "input/virtual_buttons.h"
#include "platform/console.h"
#include "platform/save_area.h"
#include "runner/game_header.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/run.h"
#include "value/variable_access.h"

namespace {

constexpr int32_t kSaveFileBufferSize = 131072;

void TellDebugger(const char* what) {
  if (g_GameHeader.newFormat && g_GameHeader.debugByte == 0) Debug_AddMessage(DEBUG_MESSAGE_GAME, "%s", what);
}

// --- writing ---

void WriteBool(IBuffer* b, bool v) { Buffer_WriteI32(b, v ? 1 : 0); }

void WriteF64(IBuffer* b, double v) {
  RValue r;
  RValue_SetReal(&r, v);
  b->Write(BUFFER_F64, &r);
}

// A caption the game cleared is saved as "".
void WriteCaption(IBuffer* b, const RValue& caption) {
  const char* text = RValue_Text(&caption);
  b->WriteString(text ? text : "");
}

void WriteRunState(IBuffer* b) {
  const RunGameState& s = g_RunState;
  for (int32_t v : {kSaveGameVersion, g_GameHeader.gameId, g_RoomIndex, (int32_t)g_PendingRoom, s.transitionKind, s.score})
    Buffer_WriteI32(b, v);
  WriteBool(b, s.showScore);
  WriteBool(b, s.showScoreSet);
  WriteCaption(b, s.captionScore);
  Buffer_WriteI32(b, s.lives);
  WriteBool(b, s.showLives);
  WriteCaption(b, s.captionLives);
  WriteF64(b, s.health);
  WriteBool(b, s.showHealth);
  WriteCaption(b, s.captionHealth);
  Buffer_WriteI32(b, s.cursorSprite);
  Buffer_WriteI32(b, g_FrameCounter);
  WriteBool(b, g_DrawEventsEnabled);
}

void WriteSave(IBuffer* b) {
  WriteRunState(b);
  GlobalVars_Save(b);
  g_CameraManager.WriteToBuffer(*b);
  int32_t n = Room_LiveCount();
  Buffer_WriteI32(b, n);
  Buffer_WriteI32(b, Room_GetLastInstanceId());
  Buffer_WriteI32(b, Room_GetLastTileId());
  for (int32_t i = 0; i < n; ++i) {
    CRoom* room = Room_GetLive(i);
    WriteBool(b, room != nullptr);
    if (room) Room_WriteToBuffer(room, b);
  }
  IO_WriteVirtualButtons(b);
}

}  // namespace

bool Game_SaveToBuffer(int32_t bufferId) {
  IBuffer* b = Buffer_GetByIndex(bufferId);
  if (!b) return false;
  WriteSave(b);
  TellDebugger("Save game");
  return true;
}

void Game_SaveToFile(const char* name) {
  int32_t id = Buffer_Create(kSaveFileBufferSize, BUFFER_GROW, 1);
  // Freed on every way out: a room with a physics world ends the save by a runtime error.
  struct Free {
    int32_t id;
    ~Free() { Buffer_Free(id); }
  } own{id};
  if (!Game_SaveToBuffer(id)) return;
  IBuffer* b = Buffer_GetByIndex(id);
  if (!LoadSave_ReplaceFile(name, b->m_data, b->m_position))
    g_pReleaseConsole->Output("WARNING: Game save failed, %s could not be written\n", name ? name : "");
}
