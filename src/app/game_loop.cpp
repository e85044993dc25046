// The frame loop and the game's course: preparing and starting the game, the main-loop
// iteration with its pacing, the frame step, the end of the game, the play-state defaults and
// the end-of-pass release. It sits on top: it calls the window, graphics, layers and audio.
//
// Invariants: the frame step stops after a stage whose events asked for a room change; the
// change is carried out by the iteration after the frame has ended, never inside a pass.
#include "app/game_loop.h"

#include <cstdint>
#include <cstring>

#include "vm/script.h"

#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "instance/collision_tree.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "layer/room_draw.h"
#include "linux/dialog.h"
#include "linux/process.h"
#include "linux/window.h"
#include "platform/assert.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug_timing.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "platform/save_area.h"
#include "runner/audio_hooks.h"
#include "runner/event.h"
#include "runner/event_passes.h"
#include "runner/extension_hooks.h"
#include "runner/game_builtins.h"
#include "runner/game_file.h"
#include "runner/load_game.h"
#include "runner/options.h"
#include "runner/particle_hooks.h"
#include "runner/path.h"
#include "runner/physics_hooks.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "runner/sequence_hooks.h"
#include "runner/timeline.h"
#include "value/args.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/profiler.h"
#include "value/variables.h"
#include "vm/error.h"

namespace {

// Frame pacing: the start of the current frame (after the wait), the frames counted in the
// current second and that second's start, the start of the previous frame step.
struct {
  int64_t frameStart = 0;
  int64_t secondStart = 0;
  int32_t framesThisSecond = 0;
  int64_t lastStep = 0;
} s_Pacing;

// The main loop's timing bars (the debug overlay draws them).
constexpr uint32_t kBarCollector = 0xFFFF0000u;
constexpr uint32_t kBarIO = 0xFF00FF00u;
constexpr uint32_t kBarUpdate = 0xFF0000FFu;
constexpr uint32_t kBarDraw = 0xFF00FFFFu;
constexpr uint32_t kBarScroll = 0xFF008080u;

void CallInput(void (*stage)()) {
  if (stage) stage();
}

// The collector runs between frames, in no event; the script code it runs, structs' "dispose"
// methods, is what an error report then names instead of the last event that ran.
void CollectorStep(int32_t generations) {
  EventScope outside(-1, EVENT_TYPE_DISPOSE, 0, false);
  GC_Step(generations);
}

void FreeCaptions() {
  RValue_Release(&g_RunState.captionScore);
  RValue_Release(&g_RunState.captionLives);
  RValue_Release(&g_RunState.captionHealth);
}

void ResetPacing() {
  int64_t now = GetTimeMicros();
  s_Pacing.frameStart = s_Pacing.secondStart = s_Pacing.lastStep = now;
  s_Pacing.framesThisSecond = 0;
  g_FramesLastSecond = 0;
}

int32_t RoomSpeedFps() {
  if (!g_RunRoom) return 60;
  if (g_RunRoom->speed < 1) g_RunRoom->speed = 1;
  return g_RunRoom->speed;
}

// The frame rate to aim for; ticks the game clock for new-format games.
int32_t TargetFps(bool tick) {
  if (!g_GameData.newFormat) return RoomSpeedFps();
  if (tick) GameClock_Tick(&g_GameClock);
  return g_GameClock.fixedFps > 0.0 ? (int32_t)GameClock_GetFps(&g_GameClock) : 60;
}

constexpr int64_t kSpinMicros = 1000;
constexpr float kLongestWaitMicros = 1000000.0f;

void WaitForFrame(int32_t fps, int64_t now) {
  int64_t elapsed = now - s_Pacing.frameStart - Profiler_TakeOverhead(&g_Profiler);
  int64_t wait = 0;
  bool realTime = g_GameData.newFormat && g_GameClock.fixedFps <= 0.0;
  if (!realTime) {
    // A speed below one frame a second truncates to 0 frames: such a frame waits the longest
    // wait, never none.
    float w = fps > 0 ? 1000000.0f / (float)fps - (float)elapsed : kLongestWaitMicros;
    if (w < 0.0f) w = 0.0f;
    if (w > kLongestWaitMicros) w = kLongestWaitMicros;
    wait = (int64_t)w;
  }
  if (!g_FrameSleepEnabled || wait <= 0) return;
  // The window's events are handled while the frame waits, so that each key is looked up under
  // the keyboard map it was pressed under: typing tools bind a spare key to a letter for a few
  // milliseconds. The last millisecond is spun, as the precise sleep does.
  int64_t end = GetTimeMicros() + wait;
  for (int64_t left = wait; left > kSpinMicros && Window_WaitForEvents(left - kSpinMicros);) left = end - GetTimeMicros();
  int64_t left = end - GetTimeMicros();
  if (left > 0) Timing_Sleep(left, true);
}

void CountFrame() {
  s_Pacing.frameStart = GetTimeMicros();
  if (s_Pacing.frameStart < s_Pacing.secondStart) s_Pacing.secondStart = s_Pacing.frameStart;
  if (s_Pacing.frameStart / 1000000 > s_Pacing.secondStart / 1000000) {
    g_FramesLastSecond = s_Pacing.framesThisSecond;
    s_Pacing.framesThisSecond = 0;
    s_Pacing.secondStart = s_Pacing.frameStart;
  }
  ++s_Pacing.framesThisSecond;
}

void EnterFirstRoom() {
  g_RunLinks.firstRoomDeferred = false;
  g_PendingRoom = RoomOrder_First();
  EnterRoom(g_PendingRoom, true);
  if (g_PendingRoom >= 0) SwitchRoom(g_PendingRoom);
}

// What the last walk over the active list read, step by step. The frame's two walks do little
// for each instance, so once the instances outgrow the cache each would wait on every link in
// turn; instead a walk prefetches what the last walk read a few steps further on. Only a
// hint: a list changed since costs prefetches that miss, never a different result, and the
// addresses noted are prefetched, never read.
struct ActiveWalkStep {
  uintptr_t first, last;  // the fields the walks read, roomNext to imageSpeed
};

struct {
  ActiveWalkStep* steps = nullptr;  // memory manager; kept for the process's life
  int32_t capacity = 0;
} s_ActiveWalk;

constexpr int32_t kWalkAhead = 8;

// Room for step k, once per walk longer than any before.
void ActiveWalk_Grow(int32_t k) {
  int32_t capacity = k < 128 ? 256 : 2 * k;
  s_ActiveWalk.steps = (ActiveWalkStep*)MemoryManager::Realloc(s_ActiveWalk.steps, sizeof(ActiveWalkStep) * (uint64_t)capacity,
                                                               "Run/Frame", __LINE__);
  memset(s_ActiveWalk.steps + s_ActiveWalk.capacity, 0, sizeof(ActiveWalkStep) * (size_t)(capacity - s_ActiveWalk.capacity));
  s_ActiveWalk.capacity = capacity;
}

// The k-th step of a walk over the active list (k counts from 0).
void ActiveWalk_Step(int32_t k, const CInstance* i) {
  if (k >= s_ActiveWalk.capacity) ActiveWalk_Grow(k);
  ActiveWalkStep* steps = s_ActiveWalk.steps;
  if (k + kWalkAhead < s_ActiveWalk.capacity) {
    __builtin_prefetch((const void*)steps[k + kWalkAhead].first);
    __builtin_prefetch((const void*)steps[k + kWalkAhead].last);
  }
  steps[k] = {(uintptr_t)&i->roomNext, (uintptr_t)&i->imageSpeed};
}

// One stage boundary of the frame: the queued instance work, then whether to stop.
bool StageDone() {
  ProcessPendingInstanceOps();
  return g_PendingRoom != kRoomChangeNone;
}

// Previous positions, animation, and whether timelines or paths need their stages.
void PrepareInstances(CRoom* room, bool* anyTimeline, bool* anyPath) {
  int32_t k = 0;
  for (CInstance *i = room->firstActive, *next; i; i = next) {
    ActiveWalk_Step(k++, i);
    next = i->roomNext;
    i->xprevious = i->x;
    i->yprevious = i->y;
    if (i->pathState) i->pathState->pathPositionPrevious = i->pathState->pathPosition;
    if (Instance_AnimationStep(i)) Instance_PerformEventSafe(i, i, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
    if (i->flags & INSTFLAG_TIMELINE_RUNNING) *anyTimeline = true;
    if (i->pathState && i->pathState->pathIndex >= 0) *anyPath = true;
  }
}

bool GameEndAsked() { return g_PendingRoom == kRoomChangeEndGame || g_PendingRoom == kRoomChangeEndFailed; }

// The pending room change, restart or end; false when the game is to end. A change asked for
// while the room is left (by its Room End or Clean Up events) takes the place of the one under
// way; one asked for by the room entered waits for the next frame.
bool CarryOutRoomChange() {
  for (;;) {
    if (GameEndAsked()) return false;
    const int32_t code = g_PendingRoom;
    if (code == kRoomChangeNone) return true;
    if (code == kRoomChangeRestart) {
      Game_End();
      const int32_t asked = g_PendingRoom;  // the restart's, unless the game's end asked for another
      if (GameEndAsked()) return false;
      if (g_RunLinks.input.gameRestart) g_RunLinks.input.gameRestart();
      Game_Start();
      if (auto postStatus = Runner_AudioHooks().postSystemStatus) postStatus();  // a restart is a game start too
      if (asked < 0 || g_PendingRoom != kRoomChangeNone) return true;
      g_PendingRoom = asked;  // a room asked for meanwhile: the new game goes there
      continue;
    }
    if (SwitchRoom(code)) return true;
  }
}

}  // namespace

void Run_InitGlobals() {
  FreeCaptions();
  g_RunState = RunGameState();
  RValue_InitString(&g_RunState.captionHealth, "Health: ");
  g_GameHeader.gameId = 0;
  g_ApplicationSurface = kApplicationSurfaceNone;
  g_GameRunning = false;
  g_GamePaused = false;
  g_PendingRoom = kRoomChangeNone;
  g_DrawEventsEnabled = true;
  g_FrameSleepEnabled = true;
  g_FrameCounter = 0;
  g_CursorFrame = 0;
  g_RunLinks.waitForDebugger = g_RunLinks.firstRoomDeferred = false;
  g_RunRoom = nullptr;
  g_RoomIndex = -1;
}

bool LoadGameData() {
  g_pDebugConsole->Output("LoadGameData()\n");
  return ProcessChunks(Loader_GetImage(), Loader_GetImageSize());
}

void Game_Init() {
  if (g_GameData.newFormat) {
    GR_SetDrawColour(g_DefaultDrawColour);
    GameClock_SetFps(&g_GameClock, g_GameHeader.gameSpeed);
  }
  g_RunState.score = 0;
  g_RunState.lives = -1;
  g_RunState.cursorSprite = -1;
  g_FrameCounter = 0;
  g_CursorFrame = 0;
  Window_SetCursor(g_Options.cursorShown ? 0 : -1);
  GR_SetTextureFilter((g_GameHeader.flags & kHeaderFlagInterpolate) != 0);
}

namespace {

bool PrepareStep(const char* log, bool ok, const char* failure) {
  if (log) g_pDebugConsole->Output("%s", log);
  if (ok || !failure) return true;
  ShowMessage(failure);
  return false;
}

}  // namespace

bool PrepareGame() {
  bool (*prepareExtensions)() = Runner_ExtensionHooks().prepare;
  if (!PrepareStep("Extension_Prepare() \n", !prepareExtensions || prepareExtensions(), "Failed to prepare extension packages."))
    return false;
  Game_Init();
  if (!PrepareStep("Code_Constant_Prepare() \n", Options_ApplyConstants(), "Failed to define the constants.")) return false;
  if (!PrepareStep("Script_Prepare() \n", Script_Prepare(), "Failed to compile the scripts.")) return false;
  if (!PrepareStep("TimeLine_Prepare() \n", TimeLine_Prepare(), "Failed to compile the actions in the time lines.")) return false;
  g_pDebugConsole->Output("Object_Prepare() \n");
  Object_Prepare();
  PrepareStep("Room_Prepare() \n", Room_Prepare(), nullptr);
  if (auto prepareAudio = Runner_AudioHooks().prepare) prepareAudio();
  if (auto prepareSequences = Runner_SequenceHooks().prepare)
    if (!PrepareStep(nullptr, prepareSequences(), "Failed to prepare Sequences")) return false;
  g_pDebugConsole->Output("Finished PrepareGame() \n");
  return true;
}

void Game_Start() {
  if (auto startExtensions = Runner_ExtensionHooks().gameStart) startExtensions();
  Object_BuildEventLists();
  Room_ResetLiveRooms(Room_Count());
  Run_FreeCarryOver();
  if (g_RunLinks.waitForDebugger)
    g_RunLinks.firstRoomDeferred = true;
  else
    EnterFirstRoom();
  MemoryManager::LogTotal();
}

void Run_Start() {
  if (!g_GameRunning) {
    g_GameRunning = true;
    Game_Start();
  }
  g_GameRunning = true;
  g_GamePaused = false;
  ResetPacing();
  ProcessMessages();
  g_pReleaseConsole->Output("**********************************.\n");
  g_pReleaseConsole->Output("Entering main loop.\n");
  g_pReleaseConsole->Output("**********************************.\n");
  MemoryDumpStats(-1, "Current Memory Stats");
  if (g_RunLinks.waitForDebugger) {
    g_GamePaused = true;
    g_pReleaseConsole->Output("...Waiting for debugger to connect...\n");
  }
}

void Game_End() {
  try {
    LeaveRoom(true);
    if (auto endExtensions = Runner_ExtensionHooks().gameEnd) endExtensions();
    Room_EndLiveRooms();
    Run_FreeCarryOver();
    RTree_Clear();
    CollectorStep(4);
  } catch (const KXVLLException& e) {
    VM_ReportUnhandledException(&e.Value());
  }
  if (auto stopAudio = Runner_AudioHooks().stopAll) stopAudio();
}

void FrameStep() {
  if (auto applyLoad = Game_SaveHooks().applyQueuedLoad) applyLoad();
  int64_t now = GetTimeMicros();
  g_DeltaTime = now - s_Pacing.lastStep;
  s_Pacing.lastStep = now;
  {
    DebugTimingScope bar(kBarIO, "IO&Ruvo");
    CallInput(g_RunLinks.input.startFrame);
  }
  CRoom* room = g_RunRoom;
  if (!room) return;
  DebugTimingScope update(kBarUpdate, "Update");
  bool anyTimeline = false, anyPath = false;
  PrepareInstances(room, &anyTimeline, &anyPath);
  Room_StepLayers(room);
  const RunnerSequenceHooks& sequences = Runner_SequenceHooks();
  if (sequences.callEventMethods) sequences.callEventMethods(room, EVENT_STEP, EVENT_STEP_BEGIN);
  StepEvents_Perform(EVENT_STEP_BEGIN);
  if (StageDone()) return;
  if (g_RunLinks.servicesTick) g_RunLinks.servicesTick();
  if (StageDone()) return;
  if (anyTimeline) TimeLines_Step();
  if (StageDone()) return;
  {
    ProfileScope profile(PROFILE_STAGE, PROFILE_HANDLE_ALARM);
    Alarms_Step();
  }
  if (StageDone()) return;
  CallInput(g_RunLinks.input.keyboardEvents);
  if (StageDone()) return;
  if (StageDone()) return;  // the platform's frame hook
  {
    ProfileScope profile(PROFILE_STAGE, PROFILE_HANDLE_MOUSE);
    CallInput(g_RunLinks.input.mouseEvents);
  }
  if (StageDone()) return;
  if (sequences.update) sequences.update(room);
  if (StageDone()) return;
  if (sequences.callEventMethods) sequences.callEventMethods(room, EVENT_STEP, EVENT_STEP_NORMAL);
  {
    ProfileScope profile(PROFILE_STAGE, PROFILE_HANDLE_STEP);
    StepEvents_Perform(EVENT_STEP_NORMAL);
  }
  if (sequences.dispatchSpriteEvents) sequences.dispatchSpriteEvents();
  if (StageDone()) return;
  {
    ProfileScope profile(PROFILE_STAGE, PROFILE_HANDLE_INSTANCE_MOVEMENT);
    Motion_Step(anyPath);
  }
  if (StageDone()) return;
  {
    ProfileScope profile(PROFILE_STAGE, PROFILE_HANDLE_OTHER);
    OtherEvents_Perform();
  }
  if (StageDone()) return;
  Async_ProcessRequests();
  if (StageDone()) return;
  if (!room->physicsWorld) {
    ProfileScope profile(PROFILE_STAGE, PROFILE_HANDLE_COLLISION);
    Collisions_Perform();
  }
  if (StageDone()) return;
  if (sequences.callEventMethods) sequences.callEventMethods(room, EVENT_STEP, EVENT_STEP_END);
  StepEvents_Perform(EVENT_STEP_END);
  if (StageDone()) return;
  if (auto updateParticles = Runner_ParticleHooks().updateAll) {
    ProfileScope profile(PROFILE_STAGE, PROFILE_PARTICLES);
    updateParticles();
  }
  room->RemoveDeadInstances();
  if (g_DrawEventsEnabled) {
    DebugTimingScope bar(kBarDraw, "Draw");
    Room_DrawFrame();
    ProcessPendingInstanceOps();
  }
  {
    DebugTimingScope bar(kBarScroll, "Scroll");
    if (g_RunRoom) g_RunRoom->ScrollBackgrounds();
  }
  ProcessPendingInstanceOps();
  ++g_CursorFrame;
  DebugTimingScope bar(kBarCollector, "Garbage Collector");
  CollectorStep(-1);
}

bool Motion_Step(bool anyPath) {
  CRoom* room = g_RunRoom;
  if (!room) return false;
  if (Room_StepPhysics(room, anyPath)) return true;
  uint64_t stamp = Run_NewPass();
  // Every instance still on the active list moves, one destroyed or deactivated in this step too.
  int32_t k = 0;
  for (CInstance *i = room->firstActive, *next; i; i = next) {
    ActiveWalk_Step(k++, i);
    next = i->roomNext;
    CInstance_ApplyFrictionGravity(i);
    if (i->pathState && i->pathState->pathIndex >= 0 && CInstance_FollowPath(i) && i->creationSerial <= stamp)
      Instance_PerformEventSafe(i, i, EVENT_OTHER, EVENT_OTHER_PATH_END);
    if (i->hspeed != 0.0f || i->vspeed != 0.0f) CInstance_SetPosition(i, i->x + i->hspeed, i->y + i->vspeed);
  }
  return false;
}

namespace {

// The profiler's frame, ended on every way out of the iteration; the profiler's own work at
// the frame's end is a stage of its own.
struct ProfiledFrame {
  ProfiledFrame() { Profiler_BeginFrame(&g_Profiler); }
  ~ProfiledFrame() {
    ProfileScope profile(PROFILE_STAGE, PROFILE_PROFILE_CODE);
    Profiler_EndFrame(&g_Profiler);
  }
  ProfiledFrame(const ProfiledFrame&) = delete;
  ProfiledFrame& operator=(const ProfiledFrame&) = delete;
};

}  // namespace

int MainLoopIteration() {
  TempString_Reset();
  MemoryManager::FrameTick();
  try {
    int64_t now = GetTimeMicros();
    if (now < s_Pacing.frameStart) s_Pacing.frameStart = now;
    int32_t fps = TargetFps(true);
    {
      ProfileScope profile(PROFILE_STAGE, PROFILE_ROOM_SPEED_SYNC);
      WaitForFrame(fps, now);
    }
    CountFrame();
    if (auto tickAudio = Runner_AudioHooks().tick) {
      ProfileScope profile(PROFILE_STAGE, PROFILE_SOUND_TICK);
      tickAudio();
    }
    if (g_RunLinks.debuggerUpdate) {
      ProfileScope profile(PROFILE_STAGE, PROFILE_TICK_DEBUGGER);
      g_RunLinks.debuggerUpdate();
    }
    ProfiledFrame profiledFrame;  // after the debugger's poll: its status reads whole frames
    if (g_RunLinks.firstRoomDeferred && !g_RunLinks.waitForDebugger) EnterFirstRoom();
    if (!g_GamePaused && !g_RunLinks.firstRoomDeferred) {
      ProfileScope process(PROFILE_STAGE, PROFILE_MAINLOOP_PROCESS);
      if (g_DisplayResetRequest > 1) {
        GR_ResetHook();
        --g_DisplayResetRequest;
      } else if (g_DisplayResetRequest == 1) {
        GR_ResetDisplay();
        g_DisplayResetRequest = 0;
      }
      {
        ProfileScope profile(PROFILE_STAGE, PROFILE_START_FRAME);
        GR_BeginFrame();
      }
      const bool profiled = g_ProfilerActive;
      if (profiled) Profiler_BeginStep(&g_Profiler);
      FrameStep();
      if (profiled) Profiler_EndStep(&g_Profiler);
      CallInput(g_RunLinks.input.drawOverlay);
      {
        ProfileScope profile(PROFILE_STAGE, PROFILE_END_FRAME);
        GR_EndFrame(g_PendingRoom < 0 && g_DrawEventsEnabled);
      }
      if (Process_HasNextGame()) {
        g_PendingRoom = kRoomChangeEndFailed;
        g_GameRunning = false;
        return 60;
      }
      if (!CarryOutRoomChange()) {
        g_GameRunning = false;
        return 60;
      }
    }
    if (g_RunLinks.debuggerAfterIteration) g_RunLinks.debuggerAfterIteration();
    RUNNER_ASSERT(Room_ValidateInstanceLists(g_RunRoom, nullptr, 0) == 0);
    RUNNER_ASSERT(GC_Validate(nullptr, 0) == 0);
  } catch (const KXVLLException& e) {
    VM_ReportUnhandledException(&e.Value());
  }
  Object_FreeRetired();  // no code runs between two frames
  return TargetFps(false);
}

void Run_FreeGlobals() {
  CommandLine_FreeRunTexts();
  FreeCaptions();
  LoadSave_FreeBundlePrefix();
  g_GameHeader = GameHeaderValues();
  LoadSave_SetProjectName(g_GameHeader.projectName);
  g_ApplicationSurface = kApplicationSurfaceNone;
  GlobalObject = nullptr;
  GC_CollectAll();
  ObjectPools_FreeAll();
}
