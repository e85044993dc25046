// Saved games: the writer, the load queue and the staged load (see game_save.h).
//
// A saved game, all little-endian through the buffer's typed writes: s32 852; the run state
// (game id, current room, pending room change, transition kind, score, show_score and
// whether the game set it, caption_score, lives, show_lives, caption_lives, health as a
// double, show_health, caption_health, cursor_sprite, the cursor animation counter,
// draw_enable_drawevent); the globals; the cameras; the live room slot count with the
// instance and tile id counters, then per slot a present flag and a room block; the
// virtual buttons. Booleans are s32 0/1, texts end with a zero byte.
#include "app/game_save.h"

#include <initializer_list>
#include <vector>

#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "buffer/stored_value.h"
#include "graphics/camera.h"
#include "input/input_state.h"
#include "input/virtual_buttons.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "io/saved_globals.h"
#include "layer/layer.h"
#include "layer/room_draw.h"
#include "platform/console.h"
#include "platform/debug_messages.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "runner/collision_pass.h"
#include "runner/game_builtins.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "value/game_header.h"
#include "value/object_container.h"

namespace {

constexpr int32_t kSaveFileBufferSize = 131072;

// At most one load waits. A file load's buffer is its own (fileBufferId); a buffer load's
// is the script's (scriptBufferId), which the script may have freed by the next frame.
struct LoadQueue {
  IBuffer* buffer = nullptr;
  int32_t fileBufferId = -1;
  int32_t scriptBufferId = -1;
};
LoadQueue s_Queue;

void TellDebugger(const char* what) {
  if (g_GameHeader.newFormat && g_GameHeader.debugByte == 0) Debug_AddMessage(DEBUG_MESSAGE_GAME, "%s", what);
}

// Frees a buffer this module made on every way out.
struct OwnBuffer {
  int32_t id;
  ~OwnBuffer() {
    if (id != -1) Buffer_Free(id);
  }
};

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
  Buffer_WriteI32(b, g_CursorFrame);
  WriteBool(b, g_DrawEventsEnabled);
}

// False, the save cut short, when a value is nested deeper than a load reads.
bool WriteSave(IBuffer* b) {
  CStoredValueSaveScope structs;  // a struct met twice in the save is stored once
  WriteRunState(b);
  if (!GlobalVars_Save(b)) return false;
  g_CameraManager.WriteToBuffer(*b);
  int32_t n = Room_LiveCount();
  Buffer_WriteI32(b, n);
  Buffer_WriteI32(b, Room_GetLastInstanceId());
  Buffer_WriteI32(b, Room_GetLastTileId());
  for (int32_t i = 0; i < n; ++i) {
    CRoom* room = Room_GetLive(i);
    WriteBool(b, room != nullptr);
    if (room && !Room_WriteToBuffer(room, b)) return false;
  }
  IO_WriteVirtualButtons(b);
  return true;
}

// --- reading into staging records ---

struct SavedRunState {
  int32_t gameId = 0, roomIndex = -1, pendingRoom = -1, transitionKind = 0, score = 0, lives = 0;
  bool showScore = false, showScoreSet = false, showLives = false, showHealth = false, drawEvents = true;
  double health = 0.0;
  char* captions[3] = {};  // score, lives, health
  int32_t cursorSprite = -1, cursorFrame = 0;

  SavedRunState() = default;
  SavedRunState(const SavedRunState&) = delete;
  SavedRunState& operator=(const SavedRunState&) = delete;
  ~SavedRunState() {
    for (char* text : captions) MemoryManager::Free(text);
  }
};

// Everything of a save that replaces the running game, held until the whole save has passed.
struct StagedLoad {
  SavedRunState run;
  SavedGlobals globals;
  int32_t cameraBlock = 0, cameraWrapPhase = 0;  // where the checked camera block starts
  int32_t lastInstanceId = 0, lastTileId = 0;
  std::vector<CRoom*> rooms;  // by slot, null for an empty one

  StagedLoad() = default;
  StagedLoad(const StagedLoad&) = delete;
  StagedLoad& operator=(const StagedLoad&) = delete;
  ~StagedLoad() {
    for (CRoom* room : rooms) Room_FreeStaged(room);
  }
};

bool Game_ReadRunState(BufferReader& r, SavedRunState* s) {
  if (r.I32() != kSaveGameVersion || !r.ok) return false;
  s->gameId = r.I32();
  s->roomIndex = r.I32();
  s->pendingRoom = r.I32();
  s->transitionKind = r.I32();
  s->score = r.I32();
  s->showScore = r.I32() != 0;
  s->showScoreSet = r.I32() != 0;
  s->captions[0] = r.Text();
  s->lives = r.I32();
  s->showLives = r.I32() != 0;
  s->captions[1] = r.Text();
  s->health = r.Next(BUFFER_F64);
  s->showHealth = r.I32() != 0;
  s->captions[2] = r.Text();
  s->cursorSprite = r.I32();
  s->cursorFrame = r.I32();
  s->drawEvents = r.I32() != 0;
  return r.ok;
}

// Reads everything up to the virtual buttons; the buffer is left at their block.
bool Stage(IBuffer* b, StagedLoad* s) {
  CStoredValueLoadScope structs;  // one table of structs and of the instances named, by id
  b->Seek(BUFFER_SEEK_START, 0);
  BufferReader r{b};
  if (!Game_ReadRunState(r, &s->run) || !GlobalVars_Read(b, &s->globals)) return false;
  s->cameraBlock = b->m_position;
  s->cameraWrapPhase = b->m_wrapPhase;
  {
    CCameraManager check;  // read for real, so the block's end is known and its contents sound
    if (!check.ReadFromBuffer(*b)) return false;
  }
  int32_t n = r.I32();
  s->lastInstanceId = r.I32();
  s->lastTileId = r.I32();
  // Live rooms are copies of templates: a slot the game has no template for is damage.
  if (!r.ok || n < 0 || n > Room_Count()) return false;
  s->rooms.assign((size_t)n, nullptr);
  for (int32_t i = 0; i < n; ++i) {
    int32_t present = r.I32();
    if (!r.ok) return false;
    if (!present) continue;
    s->rooms[(size_t)i] = new CRoom();
    if (!Room_ReadFromBuffer(s->rooms[(size_t)i], b)) return false;
  }
  // A game only runs in a live room, and steps only while its pending change is one it can
  // carry out: a save naming another would leave a game that never steps again.
  const int32_t current = s->run.roomIndex;
  if (current < 0 || current >= n || !s->rooms[(size_t)current] || !Run_RoomChangeSound(s->run.pendingRoom))
    return false;
  structs.FinishInstances();
  return true;
}

// --- applying ---

void FreeRunningGame() {
  CRoom* current = g_RunRoom;
  bool currentIsLive = false;
  for (int32_t i = 0; i < Room_LiveCount(); ++i) currentIsLive = currentIsLive || Room_GetLive(i) == current;
  if (current) Room_ResetLayerElements(current);
  Room_FreeLiveRooms();  // each room's instances go with it, and no event runs
  if (current && !currentIsLive) Room_FreeStaged(current);
  Run_FreeCarryOver();
  // Whatever is still registered (persistent instances on their way between rooms) goes too.
  while (CInstance* i = InstanceMap_TakeAny()) {
    CInstance_Detach(i);
    GlobalRoots_Remove(i);
  }
  Object_ClearAllInstanceLists();
  RTree_Clear();
  g_DeletedInstanceCount = 0;
  Run_SetCurrentRoom(nullptr);
}

void ApplyRunState(SavedRunState& s) {
  RunGameState& g = g_RunState;
  g_GameHeader.gameId = s.gameId;
  g_RoomIndex = s.roomIndex;
  g_PendingRoom = s.pendingRoom;
  g.transitionKind = s.transitionKind;
  g.score = s.score;
  g.showScore = s.showScore;
  g.showScoreSet = s.showScoreSet;
  g.lives = s.lives;
  g.showLives = s.showLives;
  g.health = s.health;
  g.showHealth = s.showHealth;
  RValue* captions[3] = {&g.captionScore, &g.captionLives, &g.captionHealth};
  for (int k = 0; k < 3; ++k) {
    RValue_Release(captions[k]);
    RValue_InitString(captions[k], s.captions[k]);
  }
  g.cursorSprite = s.cursorSprite;
  g_CursorFrame = s.cursorFrame;
  g_DrawEventsEnabled = s.drawEvents;
}

// The current room's instances join the id map, their objects' lists, the spatial index
// and their layers, as on entering a kept room.
void EnterLoadedRoom(CRoom* room) {
  for (CInstance* i = room->firstActive; i; i = i->roomNext) {
    InstanceMap_Add(i->id, i);
    if (i->objectDef) Object_AddInstance(i->objectDef, i);
    CollisionTree_AddRoomInstance(i);
    if (i->flags & INSTFLAG_DESTROYED) ++g_DeletedInstanceCount;  // the end of the next step frees it
  }
  for (CInstance* i = room->firstDeactivated; i; i = i->roomNext) {
    InstanceMap_Add(i->id, i);
    if (i->flags & INSTFLAG_DESTROYED) ++g_DeletedInstanceCount;
  }
  Room_InitLayerElements(room);
  Room_UpdateWindowSize();
  CollisionTree_Rebuild(room, true);
}

// Nothing here can fail but the virtual buttons, which go first and change nothing when
// refused.
bool Apply(StagedLoad& s, IBuffer* b) {
  if (!IO_ReadVirtualButtons(b)) return false;
  FreeRunningGame();
  b->m_position = s.cameraBlock;
  b->m_wrapPhase = s.cameraWrapPhase;
  g_CameraManager.ReadFromBuffer(*b);
  ApplyRunState(s.run);
  GlobalVars_Apply(s.globals);
  Room_SetLastInstanceId(s.lastInstanceId);
  Room_SetLastTileId(s.lastTileId);
  int32_t n = (int32_t)s.rooms.size();
  Room_ResetLiveRooms(n);
  for (int32_t i = 0; i < n; ++i) {
    Room_SetLive(i, s.rooms[(size_t)i]);
    s.rooms[(size_t)i] = nullptr;  // the live table owns it now
  }
  CRoom* current = Room_GetLive(g_RoomIndex);
  Run_SetCurrentRoom(current);
  if (current) EnterLoadedRoom(current);
  return true;
}

}  // namespace

namespace {

// A save cut short leaves the buffer's position and used size as they were.
bool WriteWholeSave(IBuffer* b) {
  const int32_t position = b->m_position, used = b->m_usedSize, phase = b->m_wrapPhase;
  if (WriteSave(b)) {
    TellDebugger("Save game");
    return true;
  }
  b->m_position = position;
  b->m_usedSize = used;
  b->m_wrapPhase = phase;
  return false;
}

}  // namespace

bool Game_SaveToBuffer(int32_t bufferId) {
  IBuffer* b = Buffer_GetByIndex(bufferId);
  if (!b) return false;
  if (WriteWholeSave(b)) return true;
  g_pReleaseConsole->Output("WARNING: Game save failed, buffer %d could not be written\n", bufferId);
  return false;
}

void Game_SaveToFile(const char* name) {
  OwnBuffer own{Buffer_Create(kSaveFileBufferSize, BUFFER_GROW, 1)};
  IBuffer* b = Buffer_GetByIndex(own.id);
  if (!b) return;
  if (!WriteWholeSave(b) || !LoadSave_ReplaceFile(name, b->m_data, b->m_position))
    LoadSave_ReportUnwritten("Game save", name);
}

void Game_LoadFromFile(const char* name) {
  if (!name) {
    g_pReleaseConsole->Output("WARNING: Game load failed, null filename passed\n");
    return;
  }
  char path[kLoadSavePathSize] = "";
  if (LoadSave_SaveFileExists(name))
    LoadSave_SavePath(path, sizeof path, name);
  else if (LoadSave_BundleFileExists(name))
    LoadSave_BundlePath(path, sizeof path, name);
  int size = 0;
  void* bytes = path[0] ? LoadSave_ReadFile(path, &size) : nullptr;
  if (!bytes) {
    // Found nowhere: the message names where a save would have been.
    if (!path[0]) LoadSave_SavePath(path, sizeof path, name);
    g_pReleaseConsole->Output("WARNING: Game load failed, %s not found\n", path);
    return;
  }
  int32_t id = Buffer_CreateFromMemory((uint8_t*)bytes, size, true, BUFFER_GROW, 1);
  if (s_Queue.fileBufferId != -1) {
    g_pReleaseConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
    Buffer_Free(id);
    return;
  }
  s_Queue = LoadQueue{Buffer_GetByIndex(id), id, -1};
  TellDebugger("Load game");
}

bool Game_QueueLoadFromBuffer(int32_t bufferId) {
  if (s_Queue.fileBufferId != -1) {
    g_pReleaseConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
    return false;
  }
  IBuffer* b = Buffer_GetByIndex(bufferId);
  if (!b) {
    g_pReleaseConsole->Output("WARNING: No buffer available for %d\n", bufferId);
    return false;
  }
  s_Queue = LoadQueue{b, -1, bufferId};
  TellDebugger("Load game");
  return true;
}

bool Game_ApplyQueuedLoad() {
  if (!s_Queue.buffer) return false;
  LoadQueue queued = s_Queue;
  s_Queue = LoadQueue();
  IO_Clear();  // keys held before the load must not carry into the loaded game
  // The buffer may have gone since the request (a script's buffer_delete, the buffers freed).
  int32_t id = queued.fileBufferId != -1 ? queued.fileBufferId : queued.scriptBufferId;
  if (Buffer_GetByIndex(id) != queued.buffer) {
    g_pReleaseConsole->Output("WARNING: No buffer available for %d\n", id);
    return false;
  }
  OwnBuffer own{queued.fileBufferId};
  StagedLoad staged;
  if (Stage(queued.buffer, &staged) && Apply(staged, queued.buffer)) return true;
  g_pReleaseConsole->Output("WARNING: Game load failed, the saved game is damaged or incomplete\n");
  return false;
}

void Game_DropQueuedLoad() {
  if (s_Queue.fileBufferId != -1) Buffer_Free(s_Queue.fileBufferId);
  s_Queue = LoadQueue();
}

void Game_InstallSaveHooks() {
  GameSaveHooks hooks;
  hooks.saveToFile = Game_SaveToFile;
  hooks.loadFromFile = Game_LoadFromFile;
  hooks.saveToBuffer = Game_SaveToBuffer;
  hooks.queueLoadFromBuffer = Game_QueueLoadFromBuffer;
  hooks.applyQueuedLoad = Game_ApplyQueuedLoad;
  hooks.dropQueuedLoad = Game_DropQueuedLoad;
  Game_SetSaveHooks(hooks);
}
