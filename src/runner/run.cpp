#include "runner/run.h"

#include <initializer_list>

#include "linux/command_line.h"
#include "linux/save_area.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "runner/game_header.h"
#include "runner/load_game.h"
#include "vm/strings.h"

bool g_GameRunning = false;
GameHeaderValues g_GameHeader;

namespace {
char* s_CaptionScore = nullptr;
char* s_CaptionLives = nullptr;
char* s_CaptionHealth = nullptr;

void FreeCaptions() {
  for (char** caption : {&s_CaptionScore, &s_CaptionLives, &s_CaptionHealth}) {
    MemoryManager::Free(*caption);
    *caption = nullptr;
  }
}
}  // namespace

void Run_InitModule() {
  FreeCaptions();
  s_CaptionScore = String_Duplicate("Score: '");
  s_CaptionLives = String_Duplicate("Lives: ");
  s_CaptionHealth = String_Duplicate("Health: ");
  g_GameRunning = false;
}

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
void Path_FreeAll() {}
void Run_ResetDeferredCounters() {}
void MotionGrid_FreeAll() {}
void Room_FreeAll() {}
void Object_FreeEventLists() {}
void Object_FreeAll() {}
void TimeLine_FreeAll() {}
