// The frame loop and the game's course, on top of every subsystem: the window, the process
// and the benchmarks drive the game through these.
#pragma once

// Module initialisation: the play-state defaults, no current room, the game is not running.
void Run_InitGlobals();
bool LoadGameData();
bool PrepareGame();
void Game_Init();
// Builds the event lists and enters the first room (unless a debugger is awaited).
void Game_Start();
void Run_Start();
// One pass of the main loop: pacing, one frame step, then the pending room change. Answers
// the frame rate to aim for.
int MainLoopIteration();
void FrameStep();
bool Motion_Step(bool anyPath);  // true when a physics world moved the instances
// Leaves the room as the game ends and frees every live room.
void Game_End();
// End of a pass: frees the run's texts and caption texts, resets the header values and the
// application surface, forgets the global object and collects what is left.
void Run_FreeGlobals();
