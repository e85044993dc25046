// Start-up and shutdown order. Every step of InitRunner is announced on the debug console,
// so "-debugoutput" shows how far a start got.
#include "linux/startup.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <type_traits>

#include "app/game_launch.h"
#include "app/game_loop.h"
#include "app/game_save.h"
#include "app/graphic_builtins.h"
#include "audio/audio.h"
#include "audio/audio_builtins.h"
#include "buffer/buffer_table.h"
#include "debugger/debug_builtins.h"
#include "debugger/debug_server.h"
#include "ds/ds.h"
#include "extension/extension.h"
#include "extension/native_binder.h"
#include "font/font.h"
#include "font/font_builtins.h"
#include "font/text.h"
#include "graphics/buffer_graphics_builtins.h"
#include "graphics/builtin_images.h"
#include "graphics/camera.h"
#include "graphics/gif_export.h"
#include "graphics/gl_backend.h"
#include "graphics/gpu3d_builtins.h"
#include "graphics/model3d.h"
#include "graphics/graphics.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "graphics/window_map.h"
#include "input/gamepad_builtins.h"
#include "input/gamepad_mapping.h"
#include "input/gesture.h"
#include "input/input_query.h"
#include "input/input_start.h"
#include "input/virtual_buttons.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "io/async_request.h"
#include "io/buffer_async.h"
#include "io/files.h"
#include "io/http.h"
#include "lang/js_global.h"
#include "lang/js_operators.h"
#include "layer/layer.h"
#include "layer/layer_sequence_update.h"
#include "linux/builtin_var_modules.h"
#include "linux/command_line.h"
#include "linux/dialog.h"
#include "linux/interaction_builtins.h"
#include "linux/platform_services.h"
#include "linux/process.h"
#include "linux/window.h"
#include "net/socket_table.h"
#include "particle/particle.h"
#include "particle/particle_shapes.h"
#include "physics/physics_world.h"
#include "platform/checksum.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/support.h"
#include "runner/asset.h"
#include "runner/event.h"
#include "runner/event_passes.h"
#include "runner/game_builtins.h"
#include "runner/game_file.h"
#include "runner/high_score.h"
#include "runner/language.h"
#include "runner/load_game.h"
#include "runner/path.h"
#include "runner/resource_builtins.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "runner/tags.h"
#include "runner/timeline.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_builtins.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_manager.h"
#include "services/platform_frame.h"
#include "services/push.h"
#include "services/ruvo_builtins.h"
#include "services/script_callbacks.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "sprite/sprite_builtins.h"
#include "stdlib/json_object.h"
#include "stdlib/math_builtins.h"
#include "steam/steam.h"
#include "steam/steam_builtins.h"
#include "texture/texture.h"
#include "texture/texture_chunks.h"
#include "value/builtin_table.h"
#include "value/builtin_vars.h"
#include "value/constants.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/profiler.h"
#include "value/variables.h"
#include "vm/error.h"
#include "vm/error_report.h"
#include "vm/script.h"

void MemoryFailureCallback(const char* format, ...) {
  // The message arrives formatted. The runtime error raises it; whatever catches it ends the
  // process, and should nothing be raised (quiet mode) the process ends here.
  VM_Error("%s", format);
  fflush(stdout);
  exit(1);
}

namespace {

// A script exception escaping a start-up or shutdown step ends the process.
template <typename Step>
auto RunStep(Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const KXVLLException& e) {
    VM_ReportUnhandledException(&e.Value());
  }
  // Only a debugger that took the report lets the process go on: the step failed.
  if constexpr (!std::is_void_v<decltype(step())>) return {};
}

// The asset tables of the modules above the runner, for look-ups by name and kind.
void InstallAssetTables() {
  Asset_InstallTable(ASSET_SPRITE,
                     {SpriteTable_IndexOf, [](int32_t i) { return SpriteTable_Has(i) ? SpriteTable_NameOf(i) : nullptr; },
                      SpriteTable_Count});
  Asset_InstallTable(ASSET_BACKGROUND, {BackgroundTable_IndexOf,
                                        [](int32_t i) {
                                          return BackgroundTable_Has(i) ? BackgroundTable_NameOf(i) : nullptr;
                                        },
                                        BackgroundTable_Count});
  Asset_InstallTable(ASSET_FONT,
                     {FontTable_IndexOf, [](int32_t i) { return FontTable_Has(i) ? FontTable_NameOf(i) : nullptr; },
                      FontTable_Count});
  Asset_InstallTable(ASSET_SEQUENCE,
                     {Sequence_FindIndex, Sequence_GetName, [] { return g_SequenceManager.sequenceCapacity; }});
  Asset_InstallTable(ASSET_ANIMCURVE, {AnimCurve_FindIndex, AnimCurve_GetName, AnimCurveTable_SlotCount});
}

// The frame's asynchronous stage: push events and queued script calls, the transfers' pump,
// then the request list's walk.
void InstallAsyncStage() {
  AsyncStageLink link;
  link.processRequests = [] {
    Push_Update();
    ScriptCallbacks_Process();
    HttpProcess();
    AsyncRequest_ProcessList();
  };
  link.sequenceEvent = Sequence_CallEventMethods;
  Async_InstallStageLink(link);
}

bool InitModulesSteps() {
  MemoryManager::SetFailureCallback(MemoryFailureCallback);
  BuiltinImages_Init(BuiltinImages_Table());
  Timing_Init();
  Crc32InitTable();
  Platform_Init();
  Support_Init();
  GR_InitCirclePrecision();
  Constant_RegisterBuiltins();
  Window_InitViews();
  ParticleModule_Init();
  Run_InitGlobals();
  BuiltinVarModules_Init();
  Path_Init();
  HighScore_Init();
  Run_ResetDeferredCounters();
  Camera_RegisterBuiltins();  // the first entries of the built-in table
  Camera_InstallRoomHooks();
  Room_SetLayerUpdate(Room_UpdateLayers);
  Layer_InstallSequenceHooks();
  InstallLoaderLinks();
  Font_Init();
  Shader_Init();
  static const GraphicsInitStep kTextureSteps[] = {{"Background_InitTextures", Background_InitTextures},
                                                   {"Sprite_InitTextures", Sprite_InitTextures}};
  Runner_SetGraphicsInitSteps(kTextureSteps, (int32_t)(sizeof kTextureSteps / sizeof *kTextureSteps));
  Runner_InstallOptionsLink();
  Audio_InstallRunnerHooks();
  Particle_InstallRunnerHooks();
  Extension_Init();
  Game_InstallSaveHooks();
  InstallAssetTables();
  Gesture_InstallDpiSource(GetDisplayDpiX, GetDisplayDpiY);
  InputQueryDialogs dialogs;
  dialogs.getString = DialogGetStringAsync;
  dialogs.question = DialogShowQuestionAsync;
  dialogs.message = DialogShowMessageAsync;
  dialogs.login = DialogLoginAsync;
  InputQuery_InstallDialogs(dialogs);
  InstallAsyncStage();
  JS_SetJsonObjectBuilder(JsonObject_Build);
  ProcessMessages();
  return true;
}

}  // namespace

bool InitModules() { return RunStep(InitModulesSteps); }

namespace {

// A game that fails to load or to prepare is not played: the process ends with status 1.
[[noreturn]] void EndOnLoadFailure() {
  fflush(stdout);
  exit(1);
}

void StartDebugServer() {
  g_pReleaseConsole->Output("Start debug server\n");
  if (!DebugServer_Start()) {
    g_pReleaseConsole->Output("[DbgServer]Failed\n");
    return;
  }
  Console_SetDebuggerForwarding(!g_GameHeader.newFormat);
  DebuggerCreateIPSocket();
  Debugger_SetLinkActive(true);
  Platform_SetPowerSave(false);
}

}  // namespace

namespace {

void InitRunnerSteps() {
  tagIConsole& log = *g_pDebugConsole;
  log.Output("Create Error Form\n");
  ErrorForm_Create();
  MemoryManager::EnablePools(true);
  log.Output("\n***************************************\n*     Ruvo Games Runner v%d.%d(%d)[r%d]    *\n"
             "***************************************\t \n",
             1, 0, 999, 32908);
  MemoryManagerMutex_Create();  // before any thread can release a string
  RunnerLoadGame();
  log.Output("Get Resolution\n");
  if (!PrePassGameData(Loader_GetImage(), Loader_GetImageSize())) EndOnLoadFailure();
  Runner_ReadOptionsIni();
  log.Output("Create Window\n");
  CreateDesktopWindow(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
  log.Output("Init Graphics\n");
  if (!Runner_InitGraphics()) return;
  log.Output("IO Init\n");
  IO_Init();
  IO_LoadVirtualButtons(Loader_GetIni());
  log.Output("Process Messages\n");
  ProcessMessages();
  log.Output("Splash!\n");
  log.Output("Start Frame\n");
  GR_BeginFrame();
  log.Output("Part Create Textures\n");
  ParticleShapes_CreateFallbackTextures();
  log.Output("Debug Init Remote Interface\n");
  DebugRemote_Init();
  log.Output("VM Init\n");
  VMDebug_Init();
  bool wantsDebugger = g_GameHeader.newFormat || g_PlatformOptions.newDebugger;
  if (g_GameHeader.debugByte == 0 && wantsDebugger && !DebugServer_Exists()) StartDebugServer();
  log.Output("Create Load Form\n");
  log.Output("Do The Work\n");
  if (!LoadAndStartGame()) EndOnLoadFailure();
}

}  // namespace

void InitRunner() { RunStep(InitRunnerSteps); }

bool LoadAndStartGame() {
  srand((unsigned)time(nullptr));
  Crc32InitTable();
  if (!LoadGameData()) {
    g_pReleaseConsole->Output("Failed to load the game\n");
    return false;
  }
  VariableSetFlags_Init();
  g_pDebugConsole->Output("PrepareGame()\n");
  if (!PrepareGame()) return false;
  if (g_GameHeader.debugByte == 0)
    Profiler_Create(&g_Profiler, g_CmdOptions.profileDumpFile, g_CmdOptions.profileDumpInterval, g_GameHeader.newFormat);
  g_pDebugConsole->Output("Run_Start\n");
  Run_Start();
  Audio_PostSystemStatus();
  return true;
}

namespace {

// Platform services (ending with the compiler's helpers), then the layers.
void RegisterRuvoFamily() {
  Ruvo_RegisterBuiltins();
  Win8_RegisterBuiltins();
  Layer_RegisterBuiltins();
}

// The binary buffers, then the vertex buffers.
void RegisterBufferFamily() {
  Buffer_RegisterBuiltins();
  VertexBuffer_RegisterBuiltins();
}

// The game's shaders, the vertex formats, then Steam's place and the push notifications.
void RegisterShaderFamily() {
  Shader_RegisterBuiltins();
  VertexFormat_RegisterBuiltins();
  Steam_RegisterBuiltins();
  InitPushFunctions();
}

struct BuiltinFamily {
  const char* label;
  void (*registrar)();  // null until the family's module exists
};

// The resource family with the rows of the modules above the runner at their places.
void RegisterResourceFamily() {
  ResourceRowSources sources;
  sources.sprites = Sprite_AddResourceRows;
  sources.textures = Sprite_AddTextureRows;
  sources.fonts = Font_AddBuiltins;
  sources.sequences = Sequence_AddResourceRows;
  Resource_RegisterBuiltins(sources);
}

const BuiltinFamily kBuiltinFamilies[] = {
    {"HighScore..", HighScore_Load}, {"Game..", Game_RegisterBuiltins},     {"Math..", Math_RegisterBuiltins}, {"Graphic..", Graphic_RegisterBuiltins},
    {"Action..", Action_RegisterBuiltins}, {"File..", File_RegisterBuiltins}, {"Resource..", RegisterResourceFamily}, {"Interaction..", Interaction_RegisterBuiltins},
    {"3D..", GPU3D_RegisterBuiltins}, {"Particle..", Particle_RegisterBuiltins}, {"Misc..", Misc_RegisterBuiltins},     {"DS..", DS_RegisterBuiltins},
    {"Sound..", Sound_RegisterBuiltins}, {"Physics..", Physics_RegisterBuiltins}, {"Gamepad..", Gamepad_RegisterBuiltins},  {"Buffers..", RegisterBufferFamily},
    {"Networking..", Network_Register}, {"Shaders..", RegisterShaderFamily}, {"Ruvo..", RegisterRuvoFamily},
};

}  // namespace

void RegisterAllBuiltins() {
  // The header has just been read: constants that depend on its format follow it.
  Constant_ApplyHeader();
  // The families go into a table once: another game file read by this run finds them
  // there (appended again, the table would grow with every file read).
  static uint32_t s_RegisteredIn = 0;  // the table's generation
  if (s_RegisteredIn == BuiltinTable_Generation()) return;
  for (const BuiltinFamily& family : kBuiltinFamilies) {
    g_pDebugConsole->Output("%s", family.label);
    if (family.registrar) family.registrar();
  }
  s_RegisteredIn = BuiltinTable_Generation();
  g_pDebugConsole->Output("Fini\n");
}

void InstallLoaderLinks() {
  Sprite_InstallChunkReaders();
  TextureChunks_InstallReaders();
  GameFile_InstallBuiltinRegistrar(RegisterAllBuiltins);
}

void EndRunnerIO() {
  RunStep([] {
    IO_Shutdown();
    Profiler_Dump(&g_Profiler);
  });
}

namespace {

void ShutdownModulesSteps() {
  Gesture_Shutdown();
  Gamepad_FreeMappings();
  Platform_Shutdown();
  Platform_ReapOpeners();
  Network_FreeAll();
  Steam_Shutdown();
  Extension_FreeAll();
  NativeExtension_FreeAll();
  Sequences_Shutdown();
  HighScore_SaveIfChanged();
  Language_Reset();
  Tags_Reset();
  Constant_FreeAll();
  BuiltinTable_Free();
  MotionGrid_FreeAll();
  Room_Shutdown();
  Run_FreeCarryOver();
  CInstance_FreeAll();
  // After every world and body is gone, which deletes their joints' records through the table.
  JointTable_DeleteAll();
  CPhysicsFixture_DeleteAll();
  RoomOrder_Free();
  Object_FreeEventLists();
  Object_FreeAll();
  ParticleModule_Shutdown();
  NineSlice_Shutdown();
  SpriteTable_Shutdown();
  Support_Shutdown();
  Model3D_FreeAll();  // its recordings are vertex buffers
  VertexBuffer_FreeAll();
  VertexFormat_FreeAll();
  GL_Shutdown();
  Background_FreeAll();
  Surface_Shutdown();
  Texture_Shutdown();
  Script_Shutdown();
  BuiltinVar_Shutdown();
  Font_FreeAll();
  Shader_FreeAll();
  Text_Shutdown();
  InputQuery_FreeList();
  Interaction_Shutdown();
  File_Shutdown();
  TimeLine_Shutdown();
  Loader_Shutdown();
  Profiler_Destroy(&g_Profiler);
  GR_Shutdown();
  HttpShutdown();
  VMDebug_Shutdown();
  Gif_FreeAll();  // before the buffers its GIFs write into
  BufferAsync_Reset();  // releases the counts its pending loads hold on their buffers
  Buffer_FreeAll();
  GC_StopThread();  // its wake-up lock and signal are about to be destroyed with the process
  GC_RunDisposeQueueAndFree();
  DS_FreeAll();
  GC_CollectAll();
  GC_RunDisposeQueue();
  JS_ForgetStandardObjects();  // they died with the pass; the next game builds its own
  JS_FreeForInRecords();
}

}  // namespace

void ShutdownModules() { RunStep(ShutdownModulesSteps); }

void BuildRestartCommandLine() {
  char* next = Process_TakeNextGame();
  if (!next) return;
  char* line = (char*)MemoryManager::Alloc(kRestartCommandLineSize, "Linux/VelbrinM", __LINE__, true);
  snprintf(line, kRestartCommandLineSize, "-game \"%s\"", next);
  Process_ReplaceCommandLine(line);
  g_RestartRequested = true;
  MemoryManager::Free(next);
}
