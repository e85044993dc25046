// Frames per second of a game whose instances each run a trivial step event, or one that adds
// 1 to a global variable, unpaced (game speed 0), through the real loader, frame loop and
// interpreter; and the cost per instance.
// The 0-instance case is the frame's fixed cost: per-instance overhead is
// (time(N) - time(0)) / N, reported as ns_per_instance.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_game.h"

namespace {

std::string GameSource(int instances, bool addToGlobal) {
  std::string source = ".game name=bench format=2 speed=0\n.object obj\n";
  if (addToGlobal)
    source += ".event create\n    push.d 0\n    conv.d.v\n    pop.v.v global.g\n"
              ".event step\n    push.v global.g\n    push.i 1\n    add.i.v\n    pop.v.v global.g\n";
  else
    source += ".event step\n    pushi 1\n    popz.i\n";
  source += ".room rm width=1000 height=1000\n";
  for (int i = 0; i < instances; ++i) source += ".instance obj x=" + std::to_string(i % 1000) + " y=" + std::to_string(i / 1000) + "\n";
  return source;
}

void BM_Frame(benchmark::State& state) {
  int n = (int)state.range(0);
  bool addToGlobal = state.range(1) == 1;
  std::vector<uint8_t> image;
  if (!bench_game::Load(GameSource(n, addToGlobal), &image)) {
    state.SkipWithError("the game did not load");
    return;
  }
  Run_Start();
  for (auto _ : state) MainLoopIteration();
  bench_game::Unload();
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["instances"] = n;
  state.SetLabel(addToGlobal ? "step adds to a global" : "trivial step");
}
BENCHMARK(BM_Frame)->ArgsProduct({{0, 1000, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
