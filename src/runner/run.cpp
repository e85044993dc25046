#include "runner/run.h"

#include "linux/command_line.h"
#include "linux/save_area.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "runner/game_header.h"
#include "runner/load_game.h"
#include "runner/room.h"
#include "graphics/graphics.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variables.h"

bool g_GameRunning = false;
int g_PendingRoom = -1;
int g_DisplayResetRequest = 0;
GameHeaderValues g_GameHeader;

RunGameState g_RunState = {0, 0, -1, 100.0, true, false, false, false,
                           {{0}, 0, VALUE_UNDEFINED}, {{0}, 0, VALUE_UNDEFINED}, {{0}, 0, VALUE_UNDEFINED}, -1};
int32_t g_EventType = 0;
int32_t g_EventNumber = 0;
int32_t g_EventObject = -1;
int32_t g_AsyncLoad = -1;
int32_t g_EventData = -1;
int64_t g_DeltaTime = 0;
int32_t g_FramesLastSecond = 0;

namespace {
void FreeCaptions() {
  RValue_Release(&g_RunState.captionScore);
  RValue_Release(&g_RunState.captionLives);
  RValue_Release(&g_RunState.captionHealth);
}
}  // namespace

bool Run_RoomChangePending() {
  return g_PendingRoom >= 0 || g_PendingRoom == kRoomChangeEndGame || g_PendingRoom == kRoomChangeRestart ||
         g_PendingRoom == kRoomChangeEndFailed;
}

void Run_InitGlobals() {
  FreeCaptions();
  g_RunState = RunGameState{};
  g_RunState.lives = -1;
  g_RunState.health = 100.0;
  g_RunState.showScore = true;
  g_RunState.cursorSprite = -1;
  RValue_SetUndefined(&g_RunState.captionScore);
  RValue_SetUndefined(&g_RunState.captionLives);
  RValue_InitString(&g_RunState.captionHealth, "Health: ");
  g_GameHeader.gameId = 0;
  g_ApplicationSurface = (int32_t)0xFEEEDEAD;
  g_GameRunning = false;
  g_RunRoom = nullptr;
}

void Run_SetCurrentRoom(CRoom* room) { g_RunRoom = room; }

bool LoadGameData() {
  g_pDebugConsole->Output("LoadGameData()\n");
  return ProcessChunks(Loader_GetImage(), Loader_GetImageSize());
}
bool PrepareGame() { return false; }
void Run_Start() { g_GameRunning = true; }
int MainLoopIteration() { return 0; }
void Game_End() { g_GameRunning = false; }

void Run_FreeGlobals() {
  CommandLine_FreeRunTexts();
  FreeCaptions();
  LoadSave_FreeBundlePrefix();
  g_GameHeader = GameHeaderValues();
  g_ApplicationSurface = (int32_t)0xFEEEDEAD;
  GlobalObject = nullptr;
  GC_CollectAll();
  ObjectPools_FreeAll();
}

void HighScore_Init() {}
void HighScore_SaveIfChanged() {}
void Run_ResetDeferredCounters() {}
void MotionGrid_FreeAll() {}
