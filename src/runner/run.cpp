#include "runner/run.h"

#include "linux/command_line.h"
#include "linux/save_area.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "runner/game_header.h"
#include "runner/load_game.h"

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

void Run_InitModule() {
  FreeCaptions();
  RValue_InitString(&g_RunState.captionScore, "Score: '");
  RValue_InitString(&g_RunState.captionLives, "Lives: ");
  RValue_InitString(&g_RunState.captionHealth, "Health: ");
  g_GameRunning = false;
}

// Event dispatch arrives with the runner core's event step; until then no instance has events.
void PerformEventAll(int32_t, int32_t) {}

bool LoadGameData() {
  g_pDebugConsole->Output("LoadGameData()\n");
  return ProcessChunks(Loader_GetImage(), Loader_GetImageSize());
}
bool PrepareGame() { return false; }
void Run_Start() { g_GameRunning = true; }
int MainLoopIteration() { return 0; }
void Game_End() { g_GameRunning = false; }

void Run_ResetGlobals() {
  CommandLine_FreeRunTexts();
  FreeCaptions();
  LoadSave_FreeBundlePrefix();
  g_GameHeader = GameHeaderValues();
}

void HighScore_Init() {}
void HighScore_SaveIfChanged() {}
void Run_ResetDeferredCounters() {}
void MotionGrid_FreeAll() {}
void Object_FreeEventLists() {}
void TimeLine_FreeAll() {}
