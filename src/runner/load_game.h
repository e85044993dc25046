// Finding and reading the game data file and its side files.
#pragma once

#include <cstdint>

class IniFile;
struct CodeSource;
struct NativeCodeEntry;

// The [Linux] settings of options.ini that the platform keeps for later readers.
struct PlatformOptions {
  bool landscape = false, landscapeFlipped = false, portrait = false, portraitFlipped = false;
  bool newDebugger = false;  // the debugger may start for old-format games too
  char debugHost[256] = {};
  int32_t debugPort = 0;
};
extern PlatformOptions g_PlatformOptions;

// Reads the game named by "-game" (bundle folder first, then the save area) into memory.
// Ends the process with status 1 when there is no such game.
int RunnerLoadGame();
// Starts the graphics device, then runs the texture steps installed for after it (each
// logged by its name); false when the device cannot start.
bool Runner_InitGraphics();
// The resource modules above the runner bind their frames to textures here.
struct GraphicsInitStep {
  const char* name;
  void (*run)();
};
void Runner_SetGraphicsInitSteps(const GraphicsInitStep* steps, int32_t count);
void Loader_Shutdown();
void Runner_ReadPlatformOptions(IniFile* ini);
// The line table of a code index from the debug-information file; null when none.
const uint32_t* DebugInfo_FindLineTable(int32_t codeIndex);
// What the code objects take from the loader: source texts, line tables and a natively
// compiled module when one is installed.
void Loader_FillCodeSource(CodeSource* source);
void Loader_SetNativeCode(const NativeCodeEntry* entries, int32_t count);
IniFile* Loader_GetIni();  // null without options.ini
// The debug-information file as loaded (null, size 0, without one).
const uint8_t* Loader_GetDebugImage(uint32_t* size);
// The name of the i-th placed instance with creation code, across the rooms in order; null
// past the debug information's table.
const char* DebugInfo_InstanceCodeName(int32_t i);

uint8_t* Loader_GetImage();
uint32_t Loader_GetImageSize();
