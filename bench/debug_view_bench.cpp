// The debugger's state view (command 11 while paused) over a room of 10,000 instances, and the
// instance records of all of them (command 7), in milliseconds per reply.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_game.h"
#include "app/game_loop.h"
#include "buffer/buffer.h"
#include "debugger/debug_read.h"
#include "debugger/debug_view.h"

namespace {

constexpr int kInstances = 10000;

std::string GameSource() {
  // The create event gives every instance a variable of its own, hp = 7, so the replies have
  // instance data to carry.
  std::string source = ".game name=bench format=2 speed=0\n.object obj\n.event create\n    push.i 7\n    pop.v.i self.hp\n";
  source += ".room rm width=1000 height=1000\n";
  // Ten rows of 1,000 with no two instances on one spot: instance 2345 stands at x=345, y=2.
  for (int i = 0; i < kInstances; ++i)
    source += ".instance obj x=" + std::to_string(i % 1000) + " y=" + std::to_string(i / 1000) + "\n";
  return source;
}

// The game loaded and its room entered; false (and the benchmark skipped) when that fails.
bool Enter(benchmark::State& state, std::vector<uint8_t>* image) {
  if (!bench_game::Load(GameSource(), image)) {
    state.SkipWithError("the game did not load");
    return false;
  }
  Run_Start();
  MainLoopIteration();
  return true;
}

void BM_StateView(benchmark::State& state) {
  std::vector<uint8_t> image;
  if (!Enter(state, &image)) return;
  Buffer_Standard reply(1 << 16, BUFFER_GROW, 1);
  const uint32_t flags = DEBUG_STATE_INSTANCES | DEBUG_STATE_RENDER | DEBUG_STATE_SURFACES | DEBUG_STATE_GLOBALS |
                         DEBUG_STATE_LOCALS | DEBUG_STATE_SELF | DEBUG_STATE_CALL_STACK;
  for (auto _ : state) {
    // Rewinding both fields makes each reply start at byte 0 again, so storage grown by an earlier
    // iteration is reused and the counter below reports the last reply alone, not a sum.
    reply.m_position = reply.m_usedSize = 0;
    DebugView_WriteState(&reply, flags);
    benchmark::DoNotOptimize(reply.m_data);
  }
  state.counters["bytes"] = reply.m_usedSize;
  bench_game::Unload();
}
BENCHMARK(BM_StateView)->Unit(benchmark::kMillisecond);

void BM_AllInstanceRecords(benchmark::State& state) {
  std::vector<uint8_t> image;
  if (!Enter(state, &image)) return;
  // Word 0 is held back for the count, which is known only after the walk over the active list.
  // With 10,000 ids the vector has 10,001 words and args[0] becomes 10000; with no room it stays a
  // lone 0.
  std::vector<uint32_t> args = {0};
  for (CInstance* i = g_RunRoom ? g_RunRoom->firstActive : nullptr; i; i = i->roomNext) args.push_back((uint32_t)i->id);
  args[0] = (uint32_t)(args.size() - 1);
  Buffer_Standard reply(1 << 20, BUFFER_GROW, 1);
  for (auto _ : state) {
    reply.m_position = reply.m_usedSize = 0;
    // The length is passed in bytes, four per word: 40,004 for 10,000 instances.
    Debug_ReadCommand(DEBUG_CMD_INSTANCES, &reply, (const uint8_t*)args.data(), args.size() * 4);
    benchmark::DoNotOptimize(reply.m_data);
  }
  state.counters["instances"] = (double)(args.size() - 1);
  bench_game::Unload();
}
BENCHMARK(BM_AllInstanceRecords)->Unit(benchmark::kMillisecond);

}  // namespace
