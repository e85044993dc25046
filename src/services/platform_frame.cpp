/*
 * Runs the services' frame work and keeps the pause state as two flags. A request only sets the
 * registered flag; the next Pause_LogTransition turns it into paused, and the one after that ends
 * it unless a new request came in between.
 */
#include "services/platform_frame.h"

#include "debugger/debug_server.h"
#include "platform/console.h"
#include "runner/run.h"
#include "runner/run_wait.h"
#include "services/achievements.h"

namespace {

struct PauseState {
  bool registered = false;  // for the next frame
  bool paused = false;
};
PauseState s_Pause;

}  // namespace

void Platform_Update() {
  AchievementQueue_Tick();
  Pause_LogTransition();
}

void Platform_Shutdown() { AchievementCache_Write(); }

void Pause_RegisterForFrame() { s_Pause.registered = true; }

void Pause_SetState(bool paused) {
  if (paused) {
    s_Pause.registered = true;
    return;
  }
  s_Pause = PauseState{};
  // A debugger may be holding the game stopped for its own reasons, so g_GamePaused is left alone
  // then.
  if (!Run_WaitsForDebugger() && !Debug_IsConnected()) g_GamePaused = false;
}

void Pause_LogTransition() {
  if (s_Pause.registered) {
    g_pReleaseConsole->Output("Pause event has been registered for this frame\n");
    s_Pause.paused = true;
    s_Pause.registered = false;
  } else if (s_Pause.paused) {
    g_pReleaseConsole->Output("Pause event has been unregistered\n");
    s_Pause.paused = false;
  }
}

bool Pause_IsPaused() { return s_Pause.paused; }
void Pause_Reset() { s_Pause = PauseState{}; }
