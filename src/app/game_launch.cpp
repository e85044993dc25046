// Launching the game: finding and reading the game file named by "-game" with its options.ini
// and debug information (kept by runner/load_game.h), the [Linux] settings, and starting the
// graphics device with the texture steps installed for after it.
#include "app/game_launch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "graphics/debug_overlay.h"
#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "graphics/window_map.h"
#include "input/event_copy.h"
#include "linux/platform_services.h"
#include "linux/window.h"
#include "platform/console.h"
#include "platform/host_hooks.h"
#include "platform/ini_file.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "platform/utf8.h"
#include "runner/load_game.h"
#include "runner/options.h"
#include "value/game_header.h"

namespace {

// "True" and "False", else a decimal number that is not 0.
bool IniBool(const char* text) {
  if (strcmp(text, "True") == 0) return true;
  if (strcmp(text, "False") == 0) return false;
  // Text without leading digits counts as 0, and the match above is case-sensitive: "true" or
  // "yes" gives false, while "1" gives true.
  return atoi(text) != 0;
}

void ReadIniOptions(const char* optionsPath) {
  const char* name = optionsPath;
  // Both existence checks and the loader get the name without this prefix: "assets/options.ini" is
  // looked up as "options.ini". The full path is used just for the log.
  if (strncmp(name, "assets/", 7) == 0) name += 7;
  g_pDebugConsole->Output("Checking if INIFile exists at %s\n", optionsPath);
  // With no file in either place, nothing is applied and the settings keep the values they had.
  if (!LoadSave_SaveFileExists(name) && !LoadSave_BundleFileExists(name)) return;
  g_pDebugConsole->Output("INIFile %s Exists, loading....\n", optionsPath);
  IniFile* ini = Loader_OpenIni(name);
  LoadSave_ApplyIniOptions(ini);
  Input_ReadIniOptions(ini);
  Runner_ReadPlatformOptions(ini);
}

// The name in the messages: the resolved path, or the name as given when the mapping refused
// it (no path) or could not keep it (not UTF-8); escaped, so that any bytes print.
struct ShownName {
  // Leaves four characters for each byte of a 4096-byte path, as escaping lengthens the text.
  char text[4 * 4096];
  ShownName(const char* given, const char* path) {
    UTF8_EscapeForDisplay(*path && UTF8_IsWellFormed(given) ? path : given, text, sizeof text);
  }
};

// The specified line comes first; a second one says why, unless the file is simply missing.
[[noreturn]] void FailGameNotFound(const ShownName& shown, bool refused, LoadSaveReadFault fault) {
  // The shown text can appear twice, once on each line, and the 200 covers the fixed words. The
  // first line therefore fits whole, and the used length stays below the buffer size in the
  // subtractions below.
  char message[sizeof shown.text * 2 + 200];
  int used = snprintf(message, sizeof message, "Unable to find game!!: %s", shown.text);
  if (refused)
    snprintf(message + used, sizeof message - (size_t)used,
             "\nThe name %s is refused: it leads outside the game's folders or is too long", shown.text);
  else if (fault != LoadSaveReadFault::Missing)
    snprintf(message + used, sizeof message - (size_t)used, "\nThe game file %s cannot be read: %s", shown.text,
             LoadSave_ReadFaultText(fault));
  ShowMessage(message);
  fflush(stdout);
  exit(1);
}

// "<folder>/options.ini" beside the game; false when the path names no folder.
bool OptionsPathFor(const char* gamePath, char* out, size_t size) {
  const char* slash = strrchr(gamePath, '/');
  // A backslash counts only when the path has no forward slash at all: "games\demo.bin" gives
  // "games/options.ini". A file in the root, "/demo.bin", gives "/options.ini".
  if (!slash) slash = strrchr(gamePath, '\\');
  if (!slash) return false;
  snprintf(out, size, "%.*s/options.ini", (int)(slash - gamePath), gamePath);
  return true;
}

}  // namespace

// Failures end the process, so a return means that the image is in memory and
// g_CmdOptions.gameFile holds the resolved path, from which Runner_ReadOptionsIni later takes the
// folder.
int RunnerLoadGame() {
  const char* name = g_CmdOptions.gameFile;
  g_pDebugConsole->Output("RunnerLoadGame: %s\n", name ? name : "");
  if (!name || !*name) name = Platform_GetGameFileName();
  if (!name || !*name) {
    fflush(stdout);
    exit(1);
  }

  LoadSave_CreateBundlePrefix();
  char path[4096];
  // A name not found in the bundle is mapped to the save area without a check that it exists
  // there; a missing file shows up when the image is read.
  bool fromBundle = LoadSave_BundleFileExists(name);
  bool refused = (fromBundle ? LoadSave_BundlePath(path, sizeof path, name) : LoadSave_SavePath(path, sizeof path, name)) != 0;
  g_pDebugConsole->Output("RunnerLoadGame() - %s\n", path);
  ShownName shown(name, path);  // before the given name is replaced
  // The name may point at this very string, so it must not be used from here on.
  MemoryManager::Free(g_CmdOptions.gameFile);
  g_CmdOptions.gameFile = String_Duplicate(path);
  g_pDebugConsole->Output("KXG Game launching. Game file: %s\n", path);

  Loader_ReadDebugInfo(path);

  g_pDebugConsole->Output("Reading File %s\n", path);
  LoadSaveReadFault fault;
  const uint8_t* image = Loader_ReadImage(path, &fault);
  if (!image) {
    g_pReleaseConsole->Output("FAILED to load File %s\n", shown.text);
    FailGameNotFound(shown, refused, fault);
  }
  int size = (int)Loader_GetImageSize();
  g_pDebugConsole->Output("Loaded File %s(%d)\n", path, size);
  // The size test comes first so that a file under four bytes is not compared past its end. The
  // tag is accepted in either byte order; a file with neither is still kept, but the platform is
  // not told of it.
  if (size >= 4 && (memcmp(image, "FORM", 4) == 0 || memcmp(image, "MROF", 4) == 0)) {
    g_pDebugConsole->Output("IFF wad found\n");
    Platform_GameDataLoaded(image, size);
  }
  return 0;
}

void Runner_ReadOptionsIni() {
  const char* gamePath = g_CmdOptions.gameFile;
  // "/options.ini" with its terminator takes 13 bytes, so the extra 16 suffice for a folder from a
  // 4096-byte path.
  char optionsPath[4096 + 16];
  if (gamePath && OptionsPathFor(gamePath, optionsPath, sizeof optionsPath)) ReadIniOptions(optionsPath);
}

namespace {

// Borrowed, not copied: the array must outlive each call of Runner_InitGraphics.
const GraphicsInitStep* s_GraphicsSteps = nullptr;
int32_t s_GraphicsStepCount = 0;

}  // namespace

void Runner_SetGraphicsInitSteps(const GraphicsInitStep* steps, int32_t count) {
  s_GraphicsSteps = steps;
  s_GraphicsStepCount = steps ? count : 0;
}

bool Runner_InitGraphics() {
  g_pDebugConsole->Output("GR_D3D_Init()\n");
  // Size and flags come from the game's header, which must be filled in before this. On failure no
  // step runs.
  if (!GR_D3D_Init(g_GameHeader.windowWidth, g_GameHeader.windowHeight, g_GameHeader.flags)) return false;
  for (int32_t i = 0; i < s_GraphicsStepCount; ++i) {
    g_pDebugConsole->Output("%s()\n", s_GraphicsSteps[i].name);
    s_GraphicsSteps[i].run();
  }
  return true;
}

void Runner_ReadPlatformOptions(IniFile* ini) {
  // Called even with a null ini; the settings below need a real one.
  Platform_ReadIniOptions(ini);
  if (!ini) return;
  PlatformOptions& o = g_PlatformOptions;
  struct {
    const char* key;
    bool* flag;
  } orientations[] = {{"OrientLandscape", &o.landscape},
                      {"OrientLandscapeFlipped", &o.landscapeFlipped},
                      {"OrientPortrait", &o.portrait},
                      {"OrientPortraitFlipped", &o.portraitFlipped}};
  // A key that is absent reads as null and leaves its flag alone.
  for (auto& entry : orientations)
    if (const char* v = ini->ReadString("Linux", entry.key, nullptr)) *entry.flag = IniBool(v);
  if (const char* v = ini->ReadString("Linux", "Debug", nullptr)) {
    // Debug can switch the mode on or off, whereas Trace and NewDebugger below can only switch on:
    // "Trace=0" does not cancel a trace already asked for.
    g_CmdOptions.debugMode = atoi(v) != 0;
    if (g_CmdOptions.debugMode) g_DebugOverlayFlags = DEBUG_OVERLAY_FPS;
  }
  if (const char* v = ini->ReadString("Linux", "Trace", nullptr))
    if (atoi(v) != 0) g_CmdOptions.trace = true;
  if (const char* v = ini->ReadString("Linux", "NewDebugger", nullptr))
    if (atoi(v) != 0) o.newDebugger = true;
  if (const char* v = ini->ReadString("Linux", "debugIP", nullptr)) {
    snprintf(o.debugHost, sizeof o.debugHost, "%s", v);
    o.debugPort = 0;
    // Splits at the last colon: "host:6502" becomes host "host" and port 6502, and turns the new
    // debugger on. Without a colon the whole text is the host, the port stays 0 and newDebugger is
    // unchanged.
    if (char* colon = strrchr(o.debugHost, ':')) {
      *colon = 0;
      o.debugPort = atoi(colon + 1);
      o.newDebugger = true;
    }
    g_pReleaseConsole->Output("debugIP=%s Port=%d\n", o.debugHost, o.debugPort);
  }
}

void Runner_InstallOptionsLink() {
  OptionsLink link;
  link.flagsRead = [](const GameOptions& options) {
    Window_SetColour(options.windowColour);
    Window_SetShowCursorOption(options.cursorShown);
    g_AudioEnabled = options.audioEnabled;
  };
  link.drawColourRead = [](uint32_t colour) {
    // Kept as well as set, because Game_Init sets the draw colour from it again for new-format
    // games.
    g_DefaultDrawColour = colour;
    GR_SetDrawColour(g_DefaultDrawColour);
  };
  Options_InstallLink(link);
}
