// One frame of room drawing (Room_DrawFrame: the application surface, pre-draw, the room's
// pass, post-draw, the copy to the window and the GUI pass) on the recording GL, for a room
// of 1,000 instances of 10 depths, on 10 layers or without layers (the legacy path): with no
// draw-kind event in the game (the event routines skip the layer walk), with a draw event on
// every object (a trivial script each), and with draw begin and draw end events besides.
// µs per frame; "events" performed per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_game.h"
#include "fake_device.h"
#include "graphics/graphics.h"
#include "graphics/surface.h"
#include "layer/layer.h"
#include "layer/room_draw.h"

namespace {

constexpr int kLayers = 10;
constexpr int kInstances = 1000;
constexpr int kDepthStep = 100;

enum Events { kNoEvents = 0, kDrawEvent = 1, kDrawBeginEnd = 2 };

std::string GameSource(Events events) {
  std::string source = ".game name=bench format=2 speed=0 window=640x480\n";
  for (int k = 0; k < kLayers; ++k) {
    source += ".object obj" + std::to_string(k) + " depth=" + std::to_string(k * kDepthStep) + "\n";
    if (events >= kDrawEvent) source += ".event draw\n    pushi 1\n    popz.i\n";
    if (events >= kDrawBeginEnd) source += ".event draw 72\n    pushi 1\n    popz.i\n.event draw 73\n    pushi 1\n    popz.i\n";
  }
  source += ".room rm width=640 height=480\n";
  for (int i = 0; i < kInstances; ++i)
    source += ".instance obj" + std::to_string(i % kLayers) + " x=" + std::to_string(i % 640) + " y=" +
              std::to_string(i / 640) + "\n";
  return source;
}

void BM_RoomDrawFrame(benchmark::State& state) {
  const auto events = (Events)state.range(0);
  const bool layered = state.range(1) != 0;
  std::vector<uint8_t> image;
  BenchFakeDevice device;
  GR_SetWindowSize(640, 480);
  if (!bench_game::Load(GameSource(events), &image)) {
    state.SkipWithError("the game did not load");
    return;
  }
  Run_Start();
  if (layered)
    for (CInstance* i = g_RunRoom ? g_RunRoom->firstActive : nullptr; i; i = i->roomNext) Layer_PlaceInstance(g_RunRoom, i);
  int32_t layers = g_RunRoom ? g_RunRoom->layerCount : 0;
  for (auto _ : state) {
    Room_DrawFrame();
    GLFake_Clear();
  }
  Surface_Shutdown();
  bench_game::Unload();
  GR_SetWindowSize(0, 0);
  static const int kEventsPerInstance[] = {0, 1, 3};
  state.counters["layers"] = layers;
  state.counters["events"] = kEventsPerInstance[events] * kInstances;
  static const char* const kLabels[] = {"no draw events", "draw event", "draw, draw begin and draw end"};
  state.SetLabel(std::string(kLabels[events]) + (layered ? ", layers" : ", no layers"));
}
BENCHMARK(BM_RoomDrawFrame)
    ->ArgsProduct({{kNoEvents, kDrawEvent, kDrawBeginEnd}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
