// Camera lookup as room drawing does it: each frame the default camera, then for each of the
// eight views its camera, several times. A game of 50 rooms holds the default camera, 400
// load-time view cameras and, above them, the current room's eight copies. "per_call" is the
// time of one lookup, through the manager (last-index cache, quick list) and by a plain scan
// of the slots for comparison.
#include <benchmark/benchmark.h>

#include "graphics/camera.h"
#include "runner/room.h"

namespace {

constexpr int32_t kRooms = 50;
constexpr int32_t kLookupsPerView = 3;

struct Game {
  Game() {
    g_DefaultCameraId = manager.CreateCamera()->GetID();
    for (int32_t i = 0; i < kRooms * kRoomViews; ++i) manager.CreateCamera();
    for (RoomView& view : room.views) view.cameraId = manager.CreateCamera()->GetID();
    g_RunRoom = &room;
    manager.RefreshQuickList();
  }
  ~Game() {
    g_RunRoom = nullptr;
    g_DefaultCameraId = -1;
  }
  CRoom room;
  CCameraManager manager;
};

// The ids one frame asks for, in room drawing's order.
template <typename Find>
int64_t DrawFrame(const Game& game, Find find) {
  int64_t calls = 0;
  benchmark::DoNotOptimize(find(g_DefaultCameraId));
  ++calls;
  for (const RoomView& view : game.room.views) {
    for (int32_t k = 0; k < kLookupsPerView; ++k) {
      benchmark::DoNotOptimize(find(view.cameraId));
      benchmark::DoNotOptimize(find(g_DefaultCameraId));
      calls += 2;
    }
  }
  return calls;
}

void Report(benchmark::State& state, int64_t calls) {
  state.counters["per_call"] = benchmark::Counter((double)calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FindCamera(benchmark::State& state) {
  Game game;
  int64_t calls = 0;
  for (auto _ : state) calls += DrawFrame(game, [&](int32_t id) { return game.manager.FindCamera(id); });
  Report(state, calls);
}
BENCHMARK(BM_FindCamera);

void BM_ScanSlots(benchmark::State& state) {
  Game game;
  int64_t calls = 0;
  for (auto _ : state) {
    calls += DrawFrame(game, [&](int32_t id) -> CCamera* {
      for (int32_t i = 0; i < game.manager.capacity; ++i)
        if (game.manager.slots[i] && game.manager.slots[i]->id == id) return game.manager.slots[i];
      return nullptr;
    });
  }
  Report(state, calls);
}
BENCHMARK(BM_ScanSlots);

}  // namespace
