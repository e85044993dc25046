// Finding and reading the game data file and its side files.
#pragma once

#include <cstdint>

// Reads the game named by "-game" (bundle folder first, then the save area) into memory.
// Ends the process with status 1 when there is no such game.
int RunnerLoadGame();
bool Runner_InitGraphics();
void Loader_Shutdown();

uint8_t* Loader_GetImage();
uint32_t Loader_GetImageSize();
