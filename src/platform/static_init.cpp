// The ordered list of start-up steps. A module whose state needs code before main runs adds
// its step at its place in the list; the comments mark the places of modules that have a
// stub today and no state yet. No step may log, and every block taken here is a system block
// (the pools are still off), which stays valid after they are switched on.
#include "platform/static_init.h"

#include "platform/clock.h"
#include "platform/random.h"

namespace {

struct StaticInitStep {
  const char* module;
  void (*run)();
};

void Common_StaticInit() { Random_Seed(0); }  // game code starts from the sequence of seed 0
void RunnerCore_StaticInit() { GameClock_SetFps(&g_GameClock, 0.0); }  // real time, then reset

const StaticInitStep kSteps[] = {
    {"common utilities", Common_StaticInit},
    // interpreter and collector (vm/, value/gc): name map, deferred releases, with-list, code pool
    // render state (graphics/render_state): constant-initialised, needs no step
    // graphics support and renderer (graphics/): hash table
    // object model and collector (value/gc): object table, generations, property-cell pool
    // particles (particle/), views (graphics/), rooms and layers (runner/)
    {"runner core", RunnerCore_StaticInit},
    // instance lists (instance/), sprites (sprite/), sequences (sequence/)
    // built-in variable registry (value/builtin_vars), shaders (graphics/), runner core lists
    // platform services (linux/platform_services), input (input/), audio (audio/)
    // physics (physics/): two hash tables
    // release console (platform/console): constant-initialised, needs no step
    // OpenGL backend (graphics/gl_backend): render-target stack
    // mixer (audio/): legacy music state
    // memory manager (platform/memory): pools and page table are constant-initialised
};

bool s_Done = false;

}  // namespace

void StaticInit_Run() {
  if (s_Done) return;
  s_Done = true;
  for (const StaticInitStep& step : kSteps) step.run();
}
