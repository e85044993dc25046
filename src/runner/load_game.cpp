#include "runner/load_game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/graphics.h"
#include "linux/command_line.h"
#include "linux/dialog.h"
#include "linux/save_area.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "runner/debug_file.h"
#include "runner/game_file.h"
#include "vm/strings.h"

namespace {

uint8_t* s_Image = nullptr;
uint32_t s_ImageSize = 0;

[[noreturn]] void FailGameNotFound() {
  char message[4200];
  snprintf(message, sizeof message, "Unable to find game!!: %s", g_CmdOptions.gameFile ? g_CmdOptions.gameFile : "");
  ShowMessage(message);
  fflush(stdout);
  exit(1);
}

// "<folder>/options.ini" beside the game; false when the path names no folder.
bool OptionsPathFor(const char* gamePath, char* out, size_t size) {
  const char* slash = strrchr(gamePath, '/');
  if (!slash) slash = strrchr(gamePath, '\\');
  if (!slash) return false;
  snprintf(out, size, "%.*s/options.ini", (int)(slash - gamePath), gamePath);
  return true;
}

}  // namespace

int RunnerLoadGame() {
  const char* name = g_CmdOptions.gameFile;
  g_pDebugConsole->Output("RunnerLoadGame: %s\n", name ? name : "");
  if (!name || !*name) {
    fflush(stdout);
    exit(1);
  }

  LoadSave_CreateBundlePrefix();
  char path[4096];
  bool fromBundle = LoadSave_BundleFileExists(name);
  if (fromBundle)
    LoadSave_BundlePath(path, sizeof path, name);
  else
    LoadSave_SavePath(path, sizeof path, name);
  g_pDebugConsole->Output("RunnerLoadGame() - %s\n", path);
  DebugFile_LoadFor(name);  // looked for in the bundle folder only, by the name given
  MemoryManager::Free(g_CmdOptions.gameFile);
  g_CmdOptions.gameFile = String_Duplicate(path);
  g_pDebugConsole->Output("KXG Game launching. Game file: %s\n", path);

  char optionsPath[4096 + 16];
  if (OptionsPathFor(path, optionsPath, sizeof optionsPath)) {
    g_pDebugConsole->Output("Checking if INIFile exists at %s\n", optionsPath);
    if (LoadSave_PathExists(optionsPath)) g_pDebugConsole->Output("INIFile %s Exists, loading....\n", optionsPath);
  }

  g_pDebugConsole->Output("Reading File %s\n", path);
  MemoryTagPush("WAD file");
  int size = 0;
  s_Image = (uint8_t*)LoadSave_ReadFile(path, &size);
  MemoryTagPop();
  if (!s_Image) {
    g_pReleaseConsole->Output("FAILED to load File %s\n", path);
    FailGameNotFound();
  }
  s_ImageSize = (uint32_t)size;
  g_pDebugConsole->Output("Loaded File %s(%d)\n", path, size);
  if (size >= 4 && (memcmp(s_Image, "FORM", 4) == 0 || memcmp(s_Image, "MROF", 4) == 0))
    g_pDebugConsole->Output("IFF wad found\n");
  return 0;
}

bool Runner_InitGraphics() { return GR_Init(); }

void Loader_Shutdown() {
  GameData_Reset();
  DebugFile_Free();
  MemoryManager::Free(s_Image);
  s_Image = nullptr;
  s_ImageSize = 0;
}

uint8_t* Loader_GetImage() { return s_Image; }
uint32_t Loader_GetImageSize() { return s_ImageSize; }
