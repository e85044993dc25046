// One frame of room drawing (Room_DrawFrame: the application surface, pre-draw, the room's
// pass, post-draw, the copy to the window and the GUI pass) on the recording GL, for a room
// of 1,000 instances of 10 depths, on 10 layers or without layers (the legacy path): with no
// draw-kind event in the game (the event routines skip the layer walk), with a draw event on
// every object (a trivial script each), and with draw begin and draw end events besides;
// layered rooms also with a begin and an end script (a trivial script) on every layer.
// µs per frame; "events" performed per frame.
// TilemapAndSprites: a 256 x 256 map of 16-pixel tiles seen through a 1920 x 1080 view (only
// the visible cells walked) under 5,000 sprite elements; µs per frame, "draws", the draw
// calls per frame, and "vertices" drawn in a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_game.h"
#include "app/game_loop.h"
#include "platform/memory.h"
#include "fake_device.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/surface.h"
#include "layer/layer.h"
#include "layer/room_draw.h"
#include "layer/tilemap.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "texture/texture.h"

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
  source += ".script scr_layer\n    pushi 1\n    popz.i\n";
  source += ".room rm width=640 height=480\n";
  for (int i = 0; i < kInstances; ++i)
    source += ".instance obj" + std::to_string(i % kLayers) + " x=" + std::to_string(i % 640) + " y=" +
              std::to_string(i / 640) + "\n";
  return source;
}

void BM_RoomDrawFrame(benchmark::State& state) {
  const auto events = (Events)state.range(0);
  const bool layered = state.range(1) != 0, scripts = state.range(2) != 0;
  if (scripts && !layered) return state.SkipWithError("layer scripts need layers");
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
  if (scripts) {
    const RValue script = {{0.0}, 0, VALUE_REAL};  // scr_layer
    for (CLayer* layer = g_RunRoom ? g_RunRoom->firstLayer : nullptr; layer; layer = layer->next) {
      Layer_SetBeginScript(layer, &script);
      Layer_SetEndScript(layer, &script);
    }
  }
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
  state.SetLabel(std::string(kLabels[events]) + (layered ? ", layers" : ", no layers") +
                 (scripts ? ", layer scripts" : ""));
}
BENCHMARK(BM_RoomDrawFrame)
    ->ArgsProduct({{kNoEvents, kDrawEvent, kDrawBeginEnd}, {1, 0}, {0}})
    ->ArgsProduct({{kNoEvents, kDrawEvent, kDrawBeginEnd}, {1}, {1}})
    ->Unit(benchmark::kMicrosecond);

constexpr int kViewW = 1920, kViewH = 1080;
constexpr int kMapSide = 256, kTileSide = 16, kSpriteElements = 5000;

// A tile set of 8 x 8 tiles on a 128 x 128 page, every cell of the map a tile of it, and a
// 32 x 32 sprite for the elements on its own page.
void AddTilemapAndSprites(CRoom* room, TexturePageEntry* tiles, TexturePageEntry* sprite, int32_t* ids) {
  const int16_t tilePage = (int16_t)TextureTable_AddTexture(CreateBlankTexture(128, 128, 1, 0, 6), 128, 128);
  *tiles = {0, 0, 128, 128, 0, 0, 128, 128, 128, 128, tilePage};
  for (int t = 0; t < 64; ++t) ids[t] = t;
  BackgroundTable_Reset(1);
  auto* set = new CBackgroundResource();
  set->width = set->height = 128;
  set->pageEntry = tiles;
  set->tileSet = {kTileSide, kTileSide, 0, 0, 8, 1, 64, 0, ids};
  BackgroundTable_Put(0, set, "tiles");
  CLayer* back = Layer_Create(room, 100, "Tiles");
  auto* map = Layer_AllocElement<CLayerTilemapElement>();
  map->tileset = 0;
  Tilemap_AllocCells(map, kMapSide, kMapSide);
  for (int k = 0; k < kMapSide * kMapSide; ++k) map->cells[k] = 1 + (uint32_t)(k % 63);
  Layer_AddElement(room, back, map, true);

  const int16_t spritePage = (int16_t)TextureTable_AddTexture(CreateBlankTexture(32, 32, 1, 0, 6), 32, 32);
  *sprite = {0, 0, 32, 32, 0, 0, 32, 32, 32, 32, spritePage};
  CSprite* s = SpriteTable_Define(0, "spr");
  s->width = s->height = 32;
  s->frameCount = 1;
  s->pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*), "bench", __LINE__, true);
  s->pageEntries[0] = sprite;
  s->pageEntryCount = 1;
  CLayer* front = Layer_Create(room, 0, "Sprites");
  for (int i = 0; i < kSpriteElements; ++i) {
    auto* e = Layer_AllocElement<CLayerSpriteElement>();
    e->sprite = 0;
    e->x = (float)(i * 37 % kViewW), e->y = (float)(i * 17 % kViewH);
    Layer_AddElement(room, front, e, true);
  }
}

void BM_TilemapAndSprites(benchmark::State& state) {
  std::vector<uint8_t> image;
  BenchFakeDevice device;
  GR_SetWindowSize(kViewW, kViewH);
  const std::string source = ".game name=tiles format=2 speed=0 window=1920x1080\n.room rm width=1920 height=1080\n"
                             ".layer Main kind=instances depth=50\n";
  if (!bench_game::Load(source, &image)) {
    state.SkipWithError("the game did not load");
    return;
  }
  Run_Start();
  g_AppSurfaceWidth = kViewW, g_AppSurfaceHeight = kViewH;
  TexturePageEntry tiles, sprite;
  int32_t ids[64];
  AddTilemapAndSprites(g_RunRoom, &tiles, &sprite, ids);
  int64_t frames = 0, draws = 0;
  // Without a device start-up the world matrix is not set: the sprites' culling needs it.
  SetMatrix(MATRIX_WORLD, kIdentityMatrix);
  for (auto _ : state) {
    Batch_ResetDrawCalls();
    Room_DrawFrame();
    draws += Batch_State().drawCalls;
    ++frames;
    GLFake_Clear();
  }
  // One more frame, its vertices counted: the visible cells' and the sprites'.
  GLFake_Clear();
  Room_DrawFrame();
  int64_t vertices = 0;
  for (const std::string& call : GLFake_Calls("glDrawArrays")) vertices += atoi(call.c_str() + call.rfind(' ') + 1);
  state.counters["vertices"] = (double)vertices;
  BackgroundTable_Get(0)->pageEntry = nullptr;
  Surface_Shutdown();
  bench_game::Unload();
  Background_FreeAll();
  GR_SetWindowSize(0, 0);
  state.counters["draws"] = frames ? (double)draws / (double)frames : 0.0;
}
BENCHMARK(BM_TilemapAndSprites)->Unit(benchmark::kMicrosecond);

}  // namespace
