// libFuzzer target: loads the input as the runner does, with its real name tables, and plays
// it headless for a few frames: the global init scripts, the first room's creation and its
// events. A budget of frames and of interpreter steps bounds every input; an error no script
// catches ends the play as it would end the game, without ending the process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game_reset.h"
#include "app/game_loop.h"
#include "instance/collision_tree.h"
#include "instance/instance_lists.h"
#include "linux/command_line.h"
#include "linux/startup.h"
#include "platform/memory.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "value/game_header.h"
#include "value/variables.h"
#include "vm/error.h"
#include "vm/exec.h"

namespace {

constexpr int kFrames = 8;
constexpr int64_t kSteps = 200000;       // per stage: the play, then the game's end
constexpr size_t kMaxInput = 1u << 22;   // larger games only take longer to load

// Takes the report the runner would show before ending the process (it may come from a
// room's teardown, where nothing may be thrown): the frame goes on as after a debugger's
// pause, and the play stops at its end.
void EndThePlay(const RValue*) { g_GameRunning = false; }

bool Setup() {
  if (!VM_CountsSteps()) {  // nothing would stop an endless input
    fputs("fuzz_game_play: this build's interpreter counts no steps\n", stderr);
    abort();
  }
  MemoryManager::Init();
  InitModules();
  g_CmdOptions.headless = true;  // messages and errors are logged, never shown
  g_CmdOptions.noAudio = true;   // no output device: the sound chunks have a target of their own
  g_FrameSleepEnabled = false;
  VM_SetUnhandledExceptionHook(EndThePlay);
  return true;
}

void Play(uint8_t* image, uint32_t size, bool* started) {
  if (!PrePassGameData(image, size) || !ProcessChunks(image, size)) return;
  VariableSetFlags_Init();
  if (!PrepareGame()) return;
  *started = true;
  Run_Start();
  for (int frame = 0; frame < kFrames && g_GameRunning; ++frame) MainLoopIteration();
}

// Each stage ends by itself or by an error or a spent budget, which end only that stage.
template <typename Stage>
void RunStage(Stage stage) {
  VM_SetStepBudget(kSteps);
  try {
    stage();
  } catch (const VMStepBudgetSpent&) {
  } catch (const KXVLLException&) {  // raised outside any report, as during the preparation
  }
  VM_SetStepBudget(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size > kMaxInput) return 0;
  std::vector<uint8_t> image(data, data + size);  // the loader patches its image
  bool started = false;
  RunStage([&] { Play(image.empty() ? nullptr : image.data(), (uint32_t)size, &started); });
  if (started) RunStage(Game_End);  // a game that never started has nothing to end
  Run_FreeCarryOver();
  Pending_FreeAll();
  RTree_Clear();
  Fuzz_FreeTheGame();
  Run_InitGlobals();
  g_GameHeader = GameHeaderValues();
  g_VMErrorSeen = g_VMErrorQuiet = g_ErrorEndedGame = false;
  return 0;
}
