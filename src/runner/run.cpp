// The running game's state: the play state, the current event record, the pending room
// change and the links the layers above install into the frame loop (app/game_loop.cpp).
#include "runner/run.h"
#include "runner/run_wait.h"

#include "runner/event.h"
#include "runner/motion_grid.h"
#include "runner/room.h"
#include "runner/room_switch.h"
#include "value/game_header.h"

bool g_GameRunning = false;
bool g_GamePaused = false;
int g_PendingRoom = -1;
int g_DisplayResetRequest = 0;
bool g_DrawEventsEnabled = true;
bool g_FrameSleepEnabled = true;
int32_t g_FrameCounter = 0;
int32_t g_CursorFrame = 0;
GameHeaderValues g_GameHeader;

RunGameState g_RunState;
CurrentEvent g_CurrentEvent;
int64_t g_DeltaTime = 0;
int32_t g_FramesLastSecond = 0;

RunLinks g_RunLinks;

namespace {

// The commands share g_PendingRoom with room indices, so they are told apart by value.
bool IsRoomCommand(int32_t code) {
  return code == kRoomChangeEndGame || code == kRoomChangeRestart || code == kRoomChangeEndFailed;
}

}  // namespace

// An index of 0 or more counts as pending even if no such room exists; Run_RoomChangeSound is the
// check that asks Room_Exists.
bool Run_RoomChangePending() { return g_PendingRoom >= 0 || IsRoomCommand(g_PendingRoom); }

bool Run_RoomChangeSound(int32_t code) {
  return code == kRoomChangeNone || IsRoomCommand(code) || Room_Exists(code);
}

// Changing the room here also marks the instance snapshot stale. Assigning g_RunRoom directly
// would skip that.
void Run_SetCurrentRoom(CRoom* room) {
  g_RunRoom = room;
  InstanceSnapshot_MarkStale();
}

// The link is copied, and its clear is also handed to the event code, so installing another link
// replaces both.
void Run_InstallInputLink(const RunInputLink& link) {
  g_RunLinks.input = link;
  Event_InstallRunnerLink(link.clear);
}

const RunInputLink& Run_GetInputLink() { return g_RunLinks.input; }

void Run_SetServicesTick(void (*tick)()) { g_RunLinks.servicesTick = tick; }

void Run_SetWaitForDebugger(bool wait) { g_RunLinks.waitForDebugger = wait; }
bool Run_WaitsForDebugger() { return g_RunLinks.waitForDebugger; }

// Both hooks are replaced together; passing null for one removes it.
void Run_SetDebuggerHooks(void (*update)(), void (*afterIteration)()) {
  g_RunLinks.debuggerUpdate = update;
  g_RunLinks.debuggerAfterIteration = afterIteration;
}

// Lifts the hold on the first room and the pause together, since frame steps stay stopped while
// g_GamePaused is set.
void Run_DebuggerConnected() {
  g_RunLinks.waitForDebugger = false;
  g_GamePaused = false;
}

void Run_ResetDeferredCounters() {}
void MotionGrid_FreeAll() { MPGrid_FreeAll(); }
