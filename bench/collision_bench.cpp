// The collision tree against Box2D's dynamic tree, and the frame's collision pass.
// BM_RTreeFrame and BM_Box2DTreeFrame do the same work per frame: every box moves by its
// speed (wrapping in the room) and then asks for the boxes it overlaps; their times' ratio
// is the tree's cost against Box2D's. BM_*InsertRemove: one removal and one insertion per
// item in a tree of 5,000 boxes. BM_CollisionPass: the runner's whole pass (box refresh, tree
// update, candidate searches, pairs and their events) with every instance moving.
#include <benchmark/benchmark.h>

#include <box2d/b2_dynamic_tree.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench_game.h"
#include "app/game_loop.h"
#include "runner/event_passes.h"
#include "sprite/sprite.h"

namespace {

// Drives equal sets of moving boxes through two bare trees and then through the game's own
// collision pass. MakeMovers is seeded, so a given count starts from the same positions and speeds
// everywhere, and AabbOf is built on BoxOf, so both trees receive the same corners. The tree
// benchmarks store made-up instance pointers, while the pass needs a generated game that is
// loaded, given its sprite and started, and whose global state is cleared at the end.
constexpr int32_t kBoxSize = 16;

struct Mover {
  float x, y, hspeed, vspeed;
};

// A room whose side grows with the count so that the density stays the same.
int32_t RoomSide(int32_t n) { return (int32_t)std::sqrt((double)n) * 2 * kBoxSize; }

std::vector<Mover> MakeMovers(int32_t n) {
  std::vector<Mover> out;
  uint64_t s = 99;
  // Drops the low 33 bits, which leaves a 31-bit number, so the result lies in 0 to m - 1 and is
  // never negative. Speeds are next(7) - 3, that is -3 to 3.
  auto next = [&](uint32_t m) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (int32_t)((s >> 33) % m);
  };
  // For 1,000 boxes the root is cut to 31 and the side is 992; for 10,000 it is 3,200. Each box
  // thus has about 32 by 32 pixels of room.
  int32_t side = RoomSide(n);
  for (int32_t i = 0; i < n; ++i)
    out.push_back({(float)next((uint32_t)side), (float)next((uint32_t)side), (float)(next(7) - 3), (float)(next(7) - 3)});
  return out;
}

// One correction per axis is enough because a step is at most 3, far less than the side. With side
// 992, 991 + 3 becomes 2 and 1 - 3 becomes 990.
void Advance(Mover& m, float side) {
  m.x += m.hspeed, m.y += m.vspeed;
  if (m.x < 0) m.x += side;
  if (m.x >= side) m.x -= side;
  if (m.y < 0) m.y += side;
  if (m.y >= side) m.y -= side;
}

// The corners are inclusive: x = 10 gives 10 to 25, which is 16 pixels. Removal relies on this
// giving the same rectangle as at insertion, so the mover must not change in between.
CollisionRTree::Rect BoxOf(const Mover& m) {
  int32_t x = (int32_t)m.x, y = (int32_t)m.y;
  return {x, y, x + kBoxSize - 1, y + kBoxSize - 1};
}

b2AABB AabbOf(const Mover& m) {
  CollisionRTree::Rect r = BoxOf(m);
  b2AABB a;
  a.lowerBound.Set((float)r.minx, (float)r.miny);
  a.upperBound.Set((float)r.maxx, (float)r.maxy);
  return a;
}

// Gives distinct non-null keys: 0 becomes 64 and 1 becomes 128. They point to no object, so a tree
// may store and compare them but must not follow them.
CInstance* Fake(int32_t i) { return reinterpret_cast<CInstance*>((uintptr_t)(i + 1) * 64); }

bool CountHit(CInstance*, void* context) {
  ++*static_cast<int64_t*>(context);
  return true;
}

void BM_RTreeFrame(benchmark::State& state) {
  int32_t n = (int32_t)state.range(0);
  float side = (float)RoomSide(n);
  std::vector<Mover> movers = MakeMovers(n);
  CollisionRTree tree;
  for (int32_t i = 0; i < n; ++i) tree.Insert(BoxOf(movers[(size_t)i]), Fake(i));
  int64_t hits = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) {
      Mover& m = movers[(size_t)i];
      // Taken before the move, since the item is removed by the rectangle it was inserted with.
      CollisionRTree::Rect old = BoxOf(m);
      Advance(m, side);
      tree.Remove(old, Fake(i));
      tree.Insert(BoxOf(m), Fake(i));
    }
    // Searches start only after all boxes have moved, so each sees the frame's final positions. A
    // box also finds itself, so hits include one per box.
    for (int32_t i = 0; i < n; ++i) {
      int32_t count = 0;
      tree.Search(BoxOf(movers[(size_t)i]), count, CountHit, &hits);
    }
  }
  state.counters["hits_per_frame"] = benchmark::Counter((double)hits / (double)state.iterations());
}

struct Box2DHits {
  int64_t hits = 0;
  // Returning true keeps Box2D's query going; false would end it at the first candidate.
  bool QueryCallback(int32) {
    ++hits;
    return true;
  }
};

void BM_Box2DTreeFrame(benchmark::State& state) {
  int32_t n = (int32_t)state.range(0);
  float side = (float)RoomSide(n);
  std::vector<Mover> movers = MakeMovers(n);
  b2DynamicTree tree;
  std::vector<int32> proxies;
  for (int32_t i = 0; i < n; ++i) proxies.push_back(tree.CreateProxy(AabbOf(movers[(size_t)i]), Fake(i)));
  Box2DHits hits;
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) {
      Mover& m = movers[(size_t)i];
      Advance(m, side);
      // Box2D leaves a proxy where it is while the new box stays inside its enlarged one, so many
      // small moves cost no reinsertion. A box that wraps to the far side does get reinserted.
      tree.MoveProxy(proxies[(size_t)i], AabbOf(m), b2Vec2(m.hspeed, m.vspeed));
    }
    // Its fat boxes report more candidates; the exact test is the caller's, as with ours.
    for (int32_t i = 0; i < n; ++i) tree.Query(&hits, AabbOf(movers[(size_t)i]));
  }
  state.counters["hits_per_frame"] = benchmark::Counter((double)hits.hits / (double)state.iterations());
}

void BM_RTreeInsertRemove(benchmark::State& state) {
  constexpr int32_t kCount = 5000;
  std::vector<Mover> movers = MakeMovers(kCount);
  CollisionRTree tree;
  for (int32_t i = 0; i < kCount; ++i) tree.Insert(BoxOf(movers[(size_t)i]), Fake(i));
  int32_t i = 0;
  float side = (float)RoomSide(kCount);
  for (auto _ : state) {
    Mover& m = movers[(size_t)i];
    tree.Remove(BoxOf(m), Fake(i));
    // Moves the box between removal and insertion, and fmod brings it back into the room: with
    // side 2,240, 2,200 + 97 becomes 57. The tree is back at 5,000 items after each pass.
    m.x = std::fmod(m.x + 97.0f, side);
    tree.Insert(BoxOf(m), Fake(i));
    i = (i + 1) % kCount;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Box2DInsertRemove(benchmark::State& state) {
  constexpr int32_t kCount = 5000;
  std::vector<Mover> movers = MakeMovers(kCount);
  b2DynamicTree tree;
  std::vector<int32> proxies;
  for (int32_t i = 0; i < kCount; ++i) proxies.push_back(tree.CreateProxy(AabbOf(movers[(size_t)i]), Fake(i)));
  int32_t i = 0;
  float side = (float)RoomSide(kCount);
  for (auto _ : state) {
    Mover& m = movers[(size_t)i];
    tree.DestroyProxy(proxies[(size_t)i]);
    m.x = std::fmod(m.x + 97.0f, side);
    // The old id died with its proxy, so the new one must be stored for the next round. Destroying
    // and creating forces the full work that MoveProxy may avoid.
    proxies[(size_t)i] = tree.CreateProxy(AabbOf(m), Fake(i));
    i = (i + 1) % kCount;
  }
  state.SetItemsProcessed(state.iterations());
}

// --- The runner's pass ------------------------------------------------------------------------

std::string GameSource(const std::vector<Mover>& movers, int32_t side) {
  std::string source = ".game name=bench format=2 speed=0\n";
  source += ".object a sprite=0\n.event collision b\n    pushi 1\n    popz.i\n";
  source += ".object b sprite=0\n.event collision a\n    pushi 1\n    popz.i\n";
  source += ".room rm width=" + std::to_string(side) + " height=" + std::to_string(side) + "\n";
  // Even movers become a and odd ones b. Only the a and b pairing has collision events, and their
  // bodies just push and pop a number, so little script time enters the pass.
  for (size_t i = 0; i < movers.size(); ++i)
    source += std::string(".instance ") + (i % 2 ? "b" : "a") + " x=" + std::to_string((int32_t)movers[i].x) +
              " y=" + std::to_string((int32_t)movers[i].y) + "\n";
  return source;
}

void BM_CollisionPass(benchmark::State& state) {
  int32_t n = (int32_t)state.range(0);
  int32_t side = RoomSide(n);
  std::vector<Mover> movers = MakeMovers(n);
  std::vector<uint8_t> image;
  if (!bench_game::Load(GameSource(movers, side), &image)) {
    state.SkipWithError("the game did not load");
    return;
  }
  // Index 0 matches sprite=0 in the generated source, and the inclusive edge of 15 gives the same
  // 16-pixel box as BoxOf.
  CSprite* sprite = SpriteTable_Define(0, "box");
  sprite->bboxRight = sprite->bboxBottom = kBoxSize - 1;
  sprite->width = sprite->height = kBoxSize;
  sprite->frameCount = 1;
  Run_Start();
  std::vector<CInstance*> instances;
  for (CInstance* i = g_RunRoom->firstActive; i; i = i->roomNext) instances.push_back(i);
  // An untimed pass first, so work done only on the fresh room stays out of the measurement.
  Collisions_Perform();
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t k = 0; k < instances.size(); ++k) {
      // The room list need not follow the movers' order: the first SetPosition puts each instance
      // at its mover's place, wherever it began.
      Mover& m = movers[k % movers.size()];
      Advance(m, (float)side);
      CInstance_SetPosition(instances[k], m.x, m.y);
    }
    // Moving the instances stays untimed; the box and tree updates it causes are counted when they
    // run inside the pass.
    state.ResumeTiming();
    Collisions_Perform();
  }
  // The loaded game must go before image does, and image lives until this function returns.
  bench_game::Unload();
  SpriteTable_Clear();
}

BENCHMARK(BM_RTreeFrame)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Box2DTreeFrame)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RTreeInsertRemove);
BENCHMARK(BM_Box2DInsertRemove);
BENCHMARK(BM_CollisionPass)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
