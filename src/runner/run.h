// The running game: the game-running flag, the play state scripts see (score, lives,
// health, their captions, the cursor sprite, the transition kind), the current event
// record, what the layers above install into the frame loop and the debugger's hold on the
// first room. The frame loop itself and the game's start and end are app/game_loop.h.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CRoom;

class CInstance;

extern bool g_GameRunning;
// While set no frame step runs (waiting for a debugger, the debugger's pause).
extern bool g_GamePaused;
// draw_enable_drawevent; off: nothing is drawn and the frame is not presented.
extern bool g_DrawEventsEnabled;
// The frame pacing sleeps (the debugger can switch it off).
extern bool g_FrameSleepEnabled;
// Frames ended since the game was prepared: the debug overlay advances it once at the end
// of every frame (graphics/debug_overlay.h).
extern int32_t g_FrameCounter;
// The cursor sprite's frame: the frame step advances it after scrolling, so a frame cut short
// by a room change does not count; reset by Game_Init and kept in saved games.
extern int32_t g_CursorFrame;
// The pending room change: negative values other than the special commands mean none.
extern int g_PendingRoom;
// A room index, or one of the end and restart commands, is waiting.
bool Run_RoomChangePending();
// A pending room change the frame step can carry out: none, a room of the game, or one of
// the end and restart commands.
bool Run_RoomChangeSound(int32_t code);
// Set to 1 by a window size change; the next iteration resets the display.
extern int g_DisplayResetRequest;

// The classic game state scripts read and write (score, lives, health and their display).
// The defaults are a new game's, except captionHealth, which Run_InitGlobals sets to "Health: ".
struct RunGameState {
  int32_t transitionKind = 0;
  int32_t score = 0;
  int32_t lives = -1;
  double health = 100.0;
  bool showScore = true;
  bool showScoreSet = false;  // the game has written show_score
  bool showLives = false;
  bool showHealth = false;
  RValue captionScore = {{0}, 0, VALUE_UNDEFINED};  // string values, or undefined for none (saved as "")
  RValue captionLives = {{0}, 0, VALUE_UNDEFINED};
  RValue captionHealth = {{0}, 0, VALUE_UNDEFINED};
  int32_t cursorSprite = -1;
};
extern RunGameState g_RunState;

// The current event record: the object that defined the running event (-1 before any),
// its type and subtype; the data maps of the event being raised (-1 outside such an event).
struct CurrentEvent {
  int32_t object = -1;
  int32_t type = 0;
  int32_t number = 0;
  int32_t asyncLoad = -1;  // async_load
  int32_t data = -1;       // event_data
};
extern CurrentEvent g_CurrentEvent;
// Kept by the frame step: microseconds between the last two frames, frames in the last second.
extern int64_t g_DeltaTime;
extern int32_t g_FramesLastSecond;

// Performs an event on every active instance of the current room (runner/event.cpp).
void PerformEventAll(int32_t type, int32_t subtype);

// What the frame loop asks of the input layer, which sits above the runner: installed at
// start-up; a null entry does nothing.
struct RunInputLink {
  void (*startFrame)() = nullptr;      // early in every frame step
  void (*keyboardEvents)() = nullptr;  // after the alarms
  void (*mouseEvents)() = nullptr;     // after the keyboard stage
  void (*drawOverlay)() = nullptr;     // after the frame step, before the frame is shown
  void (*clear)() = nullptr;           // room start and runtime-error reports
  void (*roomEnd)() = nullptr;         // a room is left
  void (*gameRestart)() = nullptr;     // a restart, between ending the game and starting it
};
// Installs the link, and its clear as the interpreter's reset of the input after an error.
void Run_InstallInputLink(const RunInputLink& link);
const RunInputLink& Run_GetInputLink();

// The sockets' per-frame pump (the network layer sits above the runner): run right after the
// begin-step events; installed at start-up, null does nothing.
void Run_SetServicesTick(void (*tick)());

void Run_SetCurrentRoom(CRoom* room);
// The first room waits until the debugger has connected.
void Run_SetWaitForDebugger(bool wait);
// The debugger link's service at the start of each main-loop iteration and its check at the
// end (a restart it asked for has happened); installed when the link starts.
void Run_SetDebuggerHooks(void (*update)(), void (*afterIteration)());
void Run_DebuggerConnected();

// What the setters above installed, read by the frame loop (app/game_loop.cpp), and the
// debugger's hold on the first room. A null hook does nothing.
struct RunLinks {
  RunInputLink input;
  void (*servicesTick)() = nullptr;
  void (*debuggerUpdate)() = nullptr;
  void (*debuggerAfterIteration)() = nullptr;
  bool waitForDebugger = false;    // the first room waits until the debugger has connected
  bool firstRoomDeferred = false;  // the game started while waiting: the loop enters the first room
};
extern RunLinks g_RunLinks;

// Finalisers of the runner core, in the order the module shutdown calls them.
void Run_ResetDeferredCounters();
void MotionGrid_FreeAll();
