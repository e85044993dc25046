/*
 * Runs the process from start to exit. Process_Main installs the hooks and input links once,
 * builds the command line, then loops over passes: each parses the command line, initialises the
 * modules, shows the splash, runs the main loop and shuts down through EndPass. Passes are linked
 * by g_CommandLine, g_RestartRequested and the next-game name, which EndPass settles before
 * BuildRestartCommandLine uses it. The splash functions share one image and texture, loaded by the
 * first drawn frame and released by a call with a negative frame.
 */
#include "linux/process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/game_loop.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/vertex_batch.h"
#include "input/gamepad.h"
#include "input/input_state.h"
#include "input/input_events.h"
#include "input/virtual_buttons.h"
#include "lang/js_exception.h"
#include "linux/command_line.h"
#include "linux/dialog.h"
#include "linux/gamepad_linux.h"
#include "linux/platform_services.h"
#include "linux/reach_report.h"
#include "services/platform_frame.h"
#include "linux/startup.h"
#include "linux/window.h"
#include "net/socket_table.h"
#include "steam/steam.h"
#include "platform/console.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/static_init.h"
#include "platform/support.h"
#include "runner/event.h"
#include "runner/run.h"
#include "value/profiler.h"

char* g_CommandLine = nullptr;
bool g_RestartRequested = false;

namespace {

const char kDefaultGame[] = "-game game.unx";
char* s_NextGame = nullptr;
// Decides which allocator frees g_CommandLine, so it has to change together with that pointer.
bool s_CommandLineFromSystem = false;  // the first pass's buffer comes from malloc
bool s_SplashActive = false;
void* s_SplashData = nullptr;
CGLTexture* s_SplashTexture = nullptr;  // made from s_SplashData, which must outlive it

// An argument stays one token when quoted, a name with blanks or with bytes above 0x7F alike.
bool NeedsQuotes(const char* arg) {
  for (; *arg; ++arg)
    if (CommandLine_IsSeparator(*arg)) return true;
  return false;
}

}  // namespace

void Process_JoinArguments(int argc, char** argv, char* out, size_t size) {
  size_t used = 0;
  // sizeof counts the closing zero: 14 characters and 1 make 15 bytes held back.
  size_t reserve = sizeof kDefaultGame;  // the appended option and the closing zero
  for (int i = 1; i < argc; ++i) {
    bool quote = NeedsQuotes(argv[i]);
    // Text, two quotes if needed, and the blank after it: the argument my file takes 7 + 2 + 1 =
    // 10 bytes.
    size_t need = strlen(argv[i]) + (quote ? 2 : 0) + 1;
    // Keeps used + reserve within size after each argument, so the final snprintf never cuts the
    // default option short, provided size was at least reserve to begin with.
    if (used + need + reserve > size) break;
    used += (size_t)snprintf(out + used, size - used, quote ? "\"%s\" " : "%s ", argv[i]);
  }
  snprintf(out + used, size - used, "%s", kDefaultGame);
}

// The name must be a memory-manager block or null, since a later call frees it here. Passing the
// pointer already stored would leave a freed name behind.
void Process_SetNextGame(char* fileName) {
  MemoryManager::Free(s_NextGame);
  s_NextGame = fileName;
}

// Ownership passes to the caller, and clearing the field keeps Process_SetNextGame from freeing
// the name a second time.
char* Process_TakeNextGame() {
  char* name = s_NextGame;
  s_NextGame = nullptr;
  return name;
}

bool Process_HasNextGame() { return s_NextGame != nullptr; }

// The new text must come from the memory manager, because the next replacement frees it there. It
// must not point into the old command line, which is gone before the new pointer is stored.
void Process_ReplaceCommandLine(char* text) {
  if (s_CommandLineFromSystem)
    free(g_CommandLine);
  else
    MemoryManager::Free(g_CommandLine);
  g_CommandLine = text;
  s_CommandLineFromSystem = false;
}

void Splash_Draw(int frame) {
  if (frame < 0) {
    // The texture goes before the data it was made from. Clearing both pointers lets a later draw
    // load the image again.
    FreeTexture(s_SplashTexture);
    s_SplashTexture = nullptr;
    MemoryManager::Free(s_SplashData);
    s_SplashData = nullptr;
    return;
  }
  // Only the first draw reads the file; later frames reuse the texture.
  if (!s_SplashData) {
    int size = 0;
    s_SplashData = LoadSave_ReadBundleFile("splash.png", &size);
    if (!s_SplashData) {
      fputs("Unable to load the splash file\n", stderr);
      exit(1);
    }
    FreeTexture(s_SplashTexture);
    GRTextureInfo info;
    s_SplashTexture = CreateTextureFromData(s_SplashData, size, &info, 0, 1);
  }
  // The image is stretched over the whole drawable.
  float w = (float)g_DeviceWidth, h = (float)g_DeviceHeight;
  GL_Clear(0xff000000, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
  GR_SetViewport(0, 0, g_DeviceWidth, g_DeviceHeight);
  GR_SetViewMatrices(0, 0, w, h, 0);
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, s_SplashTexture, kKeyTexColourPos, 6);
  // Each row is x, y, u, v. The two triangles share the diagonal from the top left (0, 0) to the
  // bottom right (w, h), so those two corners appear twice. The loop below swaps the pairs, as the
  // vertex stores its texture coordinates first.
  const float corners[6][4] = {{0, 0, 0, 0}, {w, 0, 1, 0}, {w, h, 1, 1}, {w, h, 1, 1}, {0, h, 0, 1}, {0, 0, 0, 0}};
  for (int i = 0; i < 6; ++i) v[i] = {corners[i][2], corners[i][3], 0xffffffffu, corners[i][0], corners[i][1], 0.0f};
}

void Splash_Run() {
  // This test has to come first: Splash_Draw ends the process when the image cannot be loaded, and
  // a game without a splash must still start.
  if (!LoadSave_BundleFileExists("splash.png")) return;
  s_SplashActive = true;
  for (int i = 0; i < 180; ++i) {
    GR_BeginFrame();
    // Only the sign of the argument counts, so the constant 1 just means draw.
    Splash_Draw(1);
    GR_EndFrame(true);
    PumpEventsModal();
  }
  // Released after the last frame has ended, since the batch drawn in each frame refers to the
  // texture.
  Splash_Draw(-1);
  s_SplashActive = false;
}

bool Splash_IsActive() { return s_SplashActive; }
bool Splash_ShowVideo(const char*, bool) { return true; }
bool Splash_ShowImage(const char*, int) { return true; }
bool Splash_ShowText(const char*, int) { return true; }

namespace {

// Shuts one pass down; the order matters: the game first, the window last.
void EndPass() {
  Game_End();
  JS_ResetExceptionState();  // no throw in flight and no unhandled-exception handler outlives the game
  EndRunnerIO();
  ShutdownModules();
  DestroyGLWindow();
  Process_ForgetSavePrePend();  // the next game's save folder is named after the next game
  // An exit file replaces a next game set earlier. The pointer is handed over, not copied, so the
  // option is cleared to leave a single owner.
  if (g_CmdOptions.exitFile) {
    Process_SetNextGame(g_CmdOptions.exitFile);
    g_CmdOptions.exitFile = nullptr;
  }
  BuildRestartCommandLine();
  Run_FreeGlobals();
}

}  // namespace

void Process_RunMainLoop() {
  // The flag is tested only here, so the iteration that clears it still reaches the swap and the
  // reaping of openers.
  while (g_GameRunning) {
    {
      // The inner blocks end each profile scope before the next stage begins, which keeps
      // MainLoopIteration out of both measurements.
      ProfileScope profile(PROFILE_STAGE, PROFILE_PROCESS_MESSAGES);
      Window_DrainEvents();
    }
    MainLoopIteration();
    {
      ProfileScope profile(PROFILE_STAGE, PROFILE_ROUND_TRIP);
      Window_SwapIfPresented();
    }
    Platform_ReapOpeners();
  }
}

int Process_Main(int argc, char** argv) {
  // Has to precede the first output, since setvbuf is only defined on a stream that has not been
  // used yet.
  setvbuf(stdout, nullptr, _IOLBF, 0);  // what was printed survives a kill, even into a file or a pipe
  StaticInit_Run();
  Dialog_InstallHooks();
  Host_SetDeviceIdSource(GetDeviceId);
  Platform_InstallServiceHooks();
  RunInputLink input;
  input.startFrame = [] {
    IO_StartFrame();
    Platform_Update();
  };
  input.keyboardEvents = IO_DispatchKeyboardEvents;
  input.mouseEvents = IO_DispatchMouseEvents;
  input.drawOverlay = IO_DrawVirtualButtons;
  input.clear = IO_Clear;
  input.roomEnd = IO_DeleteAllVirtualButtons;
  input.gameRestart = Gamepad_PostDiscoveredForAll;
  Run_InstallInputLink(input);
  Run_SetServicesTick([] {
    Network_Update();
    Steam_Update();
  });
  GamepadPlatform pads;
  pads.init = Gamepad_InitLinux;
  pads.pollDevices = Gamepad_PollDevices;
  pads.shutdown = Gamepad_ShutdownLinux;
  Gamepad_InstallPlatform(pads);
  g_pReleaseConsole->Output(
      "\n***************************************\n*     Ruvo Games Linux Runner V1.3    *\n"
      "***************************************\t \n");
  // Taken from malloc because MemoryManager::Init first runs inside the loop below; the flag on
  // the next line records that.
  g_CommandLine = (char*)malloc(kCommandLineSize);
  s_CommandLineFromSystem = true;
  Process_JoinArguments(argc, argv, g_CommandLine, kCommandLineSize);
  g_pReleaseConsole->Output("CommandLine: %s\n", g_CommandLine);
  CommandLine_ReportMissingValues(argc, argv);

  std::string exe = GetExeName();
  // For "/opt/game/runner" the directory becomes "/opt/game", against which relative file names
  // are then resolved. A name without a slash changes nothing.
  size_t slash = exe.rfind('/');
  if (slash != std::string::npos && chdir(exe.substr(0, slash).c_str()) != 0) {
    // the working directory stays where it was
  }

  // Set so that the first pass runs; afterwards only a request made during a pass keeps the loop
  // going.
  g_RestartRequested = true;
  while (g_RestartRequested) {
    MemoryManager::Init();
    g_pReleaseConsole->Output("MemoryManager allocated: %d\n", (int)MemoryManager::GetSystemBytes());
    ParseCommandLine(g_CommandLine);
    g_RestartRequested = false;
    if (!InitModules()) return 0;
    InitRunner();
    // Comes after both initialisers, so the hooks they install count as installed.
    ReachReport_Hooks();
    Splash_Run();
    Process_RunMainLoop();
    EndPass();
  }
  ReachReport_Routines();
  return 0;
}
