// The collision and instance queries against a room of obstacles: place_meeting and
// collision_rectangle queries per second against 1,000 and 10,000 of them, instance_nearest
// over 10,000 instances, and one frame's instance_deactivate_region plus
// instance_activate_all over 10,000 instances (the deferred list moves included).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_game.h"
#include "app/game_loop.h"
#include "runner/activation.h"
#include "runner/commands.h"
#include "sprite/sprite.h"

namespace {

constexpr int32_t kBoxSize = 16;
constexpr int32_t kSpacing = 40;  // between obstacles' corners: queries find few

// Obstacles of object 1 on a square grid; the mover (object 0) first, at the room's corner.
bool LoadRoom(int32_t obstacles, std::vector<uint8_t>* image) {
  int32_t perRow = 1;
  while (perRow * perRow < obstacles) ++perRow;
  int32_t side = perRow * kSpacing;
  std::string source = ".game name=bench format=2 speed=0\n.object mover sprite=0\n.object wall sprite=0\n";
  source += ".room rm width=" + std::to_string(side) + " height=" + std::to_string(side) + "\n";
  source += ".instance mover x=0 y=0\n";
  for (int32_t i = 0; i < obstacles; ++i)
    source += ".instance wall x=" + std::to_string(i % perRow * kSpacing + 20) +
              " y=" + std::to_string(i / perRow * kSpacing + 20) + "\n";
  if (!bench_game::Load(source, image)) return false;
  CSprite* sprite = SpriteTable_Define(0, "box");
  sprite->bboxRight = sprite->bboxBottom = kBoxSize - 1;
  sprite->width = sprite->height = kBoxSize;
  sprite->frameCount = 1;
  Run_Start();
  return g_RunRoom != nullptr;
}

void Unload() {
  bench_game::Unload();
  SpriteTable_Clear();
}

// Query points walk the room in steps that are prime to the grid.
float Coordinate(int64_t k, int32_t side) { return (float)((k * 37) % side); }

void BM_PlaceMeeting(benchmark::State& state) {
  std::vector<uint8_t> image;
  if (!LoadRoom((int32_t)state.range(0), &image)) return state.SkipWithError("the game did not load");
  CInstance* mover = g_RunRoom->firstActive;
  int32_t side = g_RunRoom->width;
  int64_t k = 0, met = 0;
  for (auto _ : state) {
    met += Command_PlaceMeeting(mover, 1, Coordinate(k, side), Coordinate(k + 11, side));
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["met"] = (double)met / (double)state.iterations();
  Unload();
}

void BM_CollisionRectangle(benchmark::State& state) {
  std::vector<uint8_t> image;
  if (!LoadRoom((int32_t)state.range(0), &image)) return state.SkipWithError("the game did not load");
  CInstance* mover = g_RunRoom->firstActive;
  int32_t side = g_RunRoom->width;
  int64_t k = 0, found = 0;
  for (auto _ : state) {
    float x = Coordinate(k, side), y = Coordinate(k + 11, side);
    found += Command_CollisionRectangle(mover, 1, false, true, nullptr, x, y, x + 24, y + 24) != nullptr;
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = (double)found / (double)state.iterations();
  Unload();
}

void BM_InstanceNearest(benchmark::State& state) {
  std::vector<uint8_t> image;
  if (!LoadRoom((int32_t)state.range(0), &image)) return state.SkipWithError("the game did not load");
  int32_t side = g_RunRoom->width;
  int64_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Command_InstanceNearest(1, Coordinate(k, side), Coordinate(k + 11, side)));
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
  Unload();
}

// A quarter of the room stays active, as a game keeping the view's surroundings would.
void BM_DeactivateRegionActivateAll(benchmark::State& state) {
  std::vector<uint8_t> image;
  if (!LoadRoom((int32_t)state.range(0), &image)) return state.SkipWithError("the game did not load");
  CInstance* mover = g_RunRoom->firstActive;
  float half = (float)g_RunRoom->width / 2;
  for (auto _ : state) {
    Activation_DeactivateRegion(mover, 0, 0, half, half, false, true);
    ProcessPendingInstanceOps();
    Activation_ActivateAll();
    ProcessPendingInstanceOps();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Unload();
}

}  // namespace

BENCHMARK(BM_PlaceMeeting)->Arg(1000)->Arg(10000);
BENCHMARK(BM_CollisionRectangle)->Arg(1000)->Arg(10000);
BENCHMARK(BM_InstanceNearest)->Arg(10000);
BENCHMARK(BM_DeactivateRegionActivateAll)->Arg(10000);
