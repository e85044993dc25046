// The loaded game: the game data file's image and its side files, as read at start-up
// (app/game_launch.h).
#pragma once

#include <cstdint>

class IniFile;
enum class LoadSaveReadFault;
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

// Reads the debug-information file beside the game (its ".kxdebug" twin), when there is one.
void Loader_ReadDebugInfo(const char* gamePath);
// Opens options.ini in place of the one held; the loader owns it.
IniFile* Loader_OpenIni(const char* name);
// Reads the game file into memory, kept as the image; null (and why in fault) when it cannot.
uint8_t* Loader_ReadImage(const char* path, LoadSaveReadFault* fault);
void Loader_Shutdown();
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
