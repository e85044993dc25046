// The running game: the game-running flag, the per-frame iteration, the end of the game
// and the end-of-pass reset. The runner core step fills the frame and room parts.
#pragma once

extern bool g_GameRunning;

// Module initialisation: the caption texts, and the game is not running.
void Run_InitModule();
bool LoadGameData();
bool PrepareGame();
void Run_Start();
int MainLoopIteration();
void Game_End();
// End of a pass: frees the run's option texts and caption texts and resets the header values.
void Run_ResetGlobals();

// Finalisers of the runner core, in the order the module shutdown calls them.
void HighScore_Init();
void HighScore_SaveIfChanged();
void Path_FreeAll();
void Run_ResetDeferredCounters();
void MotionGrid_FreeAll();
void Room_FreeAll();
void Object_FreeEventLists();
void Object_FreeAll();
void TimeLine_FreeAll();
