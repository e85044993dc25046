// Launching the game: the game file and its side files read at start-up, and the graphics
// device started with the steps that bind the resources above the runner to their textures.
#pragma once

#include <cstdint>

class IniFile;

// Reads the game named by "-game" (bundle folder first, then the save area) into memory.
// Ends the process with status 1 when there is no such game.
int RunnerLoadGame();
// Reads options.ini beside the game (the save area's copy first, else the bundle's) and
// applies it. The save area is named by the game's header, so this comes after the pre-pass.
void Runner_ReadOptionsIni();
// Starts the graphics device, then runs the texture steps installed for after it (each
// logged by its name); false when the device cannot start.
bool Runner_InitGraphics();
// The resource modules above the runner bind their frames to textures here.
struct GraphicsInitStep {
  const char* name;
  void (*run)();
};
void Runner_SetGraphicsInitSteps(const GraphicsInitStep* steps, int32_t count);
// The [Linux] settings of options.ini (g_PlatformOptions, runner/load_game.h) and the
// platform's own.
void Runner_ReadPlatformOptions(IniFile* ini);
// What the window, the audio and the drawing take from the options chunk as it is read.
void Runner_InstallOptionsLink();
