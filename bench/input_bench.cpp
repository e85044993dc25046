// The mouse stage of the frame against the point tests it is made of. BM_MouseStage runs
// IO_DispatchMouseEvents over N instances that have the enter and leave events while the
// pointer sweeps the room; BM_CollidePoint calls CInstance_CollidePoint once per instance at
// the same pointer positions. Their times' ratio is what the passes add to the tests.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench_game.h"
#include "app/game_loop.h"
#include "input/input_state.h"
#include "input/input_events.h"
#include "sprite/sprite.h"

namespace {

constexpr int32_t kBoxSize = 16;

int32_t RoomSide(int32_t n) { return (int32_t)std::sqrt((double)n) * 2 * kBoxSize; }

std::string GameSource(int32_t n, int32_t side) {
  std::string s = ".game name=b format=2 speed=0\n.object o sprite=0\n.event mouse 10\n.event mouse 11\n";
  s += ".room r width=" + std::to_string(side) + " height=" + std::to_string(side) + "\n";
  uint64_t seed = 7;
  auto next = [&](uint32_t m) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (int32_t)((seed >> 33) % m);
  };
  for (int32_t i = 0; i < n; ++i)
    s += ".instance o x=" + std::to_string(next((uint32_t)side)) + " y=" + std::to_string(next((uint32_t)side)) + "\n";
  return s;
}

// The game with its sprite, started; false when it did not load.
bool StartGame(benchmark::State& state, std::vector<uint8_t>* image, int32_t* side) {
  int32_t n = (int32_t)state.range(0);
  *side = RoomSide(n);
  if (!bench_game::Load(GameSource(n, *side), image)) {
    state.SkipWithError("the game did not load");
    return false;
  }
  CSprite* sprite = SpriteTable_Define(0, "box");
  sprite->bboxRight = sprite->bboxBottom = kBoxSize - 1;
  sprite->width = sprite->height = kBoxSize;
  sprite->frameCount = 1;
  Run_Start();
  return true;
}

void EndGame() {
  bench_game::Unload();
  SpriteTable_Clear();
}

// The pointer's position in frame f: a diagonal sweep with a step of 3 pixels.
void PointerAt(int64_t f, int32_t side, int32_t* x, int32_t* y) {
  *x = (int32_t)((f * 3) % side);
  *y = (int32_t)((f * 5) % side);
}

void BM_MouseStage(benchmark::State& state) {
  std::vector<uint8_t> image;
  int32_t side = 0;
  if (!StartGame(state, &image, &side)) return;
  int64_t frame = 0;
  for (auto _ : state) {
    PointerAt(frame++, side, &g_InputState.deviceX[0], &g_InputState.deviceY[0]);
    IO_DispatchMouseEvents();
  }
  EndGame();
}

void BM_CollidePoint(benchmark::State& state) {
  std::vector<uint8_t> image;
  int32_t side = 0;
  if (!StartGame(state, &image, &side)) return;
  std::vector<CInstance*> instances;
  for (CInstance* i = g_RunRoom->firstActive; i; i = i->roomNext) instances.push_back(i);
  int64_t frame = 0, inside = 0;
  for (auto _ : state) {
    int32_t x, y;
    PointerAt(frame++, side, &x, &y);
    for (CInstance* i : instances) inside += CInstance_CollidePoint(i, true, (float)x, (float)y);
  }
  benchmark::DoNotOptimize(inside);
  EndGame();
}

BENCHMARK(BM_MouseStage)->Arg(1000)->Arg(10000);
BENCHMARK(BM_CollidePoint)->Arg(1000)->Arg(10000);

}  // namespace
