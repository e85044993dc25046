// The physics engine's dynamic tree against Box2D's, same workload in the same run: queries and
// ray casts over 10,000 proxies, and the area ratio after 1,000,000 random moves.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "physics/box2d_tree.h"
#include "physics/engine/dynamic_tree.h"

using namespace PhysicsEngine;

namespace {

constexpr int kProxies = 10000;
constexpr int kMoves = 1000000;
constexpr float kWorld = 200.0f;

// Three uses of one box type. Only boxes and queries hold a lower and an upper corner; a ray's
// second point may lie left of or below its first, so a ray must not be passed on as a box.
struct Workload {
  std::vector<Box2DTree::Box> boxes;
  std::vector<Box2DTree::Box> queries;
  std::vector<Box2DTree::Box> rays;  // p1 = (lx, ly), p2 = (ux, uy)
};

// Built once, on the first call, from a fixed seed, so both engines are measured on identical
// boxes, queries and rays. Callers may keep references, since the static lives until exit.
const Workload& TheWorkload() {
  static Workload w = [] {
    Workload w;
    std::mt19937 rng(128);
    std::uniform_real_distribution<float> pos(0.0f, kWorld), size(0.2f, 2.0f), ray(-10.0f, 10.0f);
    for (int i = 0; i < kProxies; ++i) {
      float x = pos(rng), y = pos(rng);
      // A braced list is evaluated left to right, so the width is drawn before the height and the
      // sequence is well defined.
      w.boxes.push_back({x, y, x + size(rng), y + size(rng)});
    }
    // 1024 is a power of two because the query and ray loops wrap their index with & 1023; change
    // both together.
    for (int i = 0; i < 1024; ++i) {
      float x = pos(rng), y = pos(rng);
      // Away from the edges a 6 x 6 query overlaps about 10,000 * (6 + 1.1)^2 / 200^2, roughly 13
      // of the boxes, whose mean side is 1.1.
      w.queries.push_back({x, y, x + 6.0f, y + 6.0f});
      w.rays.push_back({x, y, x + ray(rng), y + ray(rng)});
    }
    return w;
  }();
  return w;
}

b2AABB Ours(const Box2DTree::Box& b) {
  b2AABB a;
  a.lowerBound.Set(b.lx, b.ly);
  a.upperBound.Set(b.ux, b.uy);
  return a;
}

struct Counter {
  int count = 0;
  bool QueryCallback(int32) {
    ++count;
    // True keeps the query going, so every overlap reported is counted.
    return true;
  }
  float32 RayCastCallback(const b2RayCastInput& input, int32) {
    ++count;
    // Returning the fraction unchanged leaves the ray unclipped, so the cast goes on to every
    // candidate along its full length.
    return input.maxFraction;
  }
};

// Each proxy drifts by a small random step; a step beyond its fat box re-inserts it.
template <typename MoveFn>
void RandomMoves(std::vector<Box2DTree::Box> boxes, MoveFn move) {
  // The fixed seed and the by-value copy of the boxes give each run the same moves from the same
  // start.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> step(-0.15f, 0.15f);
  for (int i = 0; i < kMoves; ++i) {
    int id = static_cast<int>(rng() % kProxies);
    float dx = step(rng), dy = step(rng);
    Box2DTree::Box& b = boxes[id];
    // The box is moved before the callback, which gets the new box together with the step that led
    // to it.
    b = {b.lx + dx, b.ly + dy, b.ux + dx, b.uy + dy};
    move(id, b, dx, dy);
  }
}

struct OursTree {
  b2DynamicTree tree;
  std::vector<int32> ids;
  OursTree() {
    // ids[k] is the proxy of box k, which lets RandomMoves address proxies by box index.
    for (const auto& b : TheWorkload().boxes) ids.push_back(tree.CreateProxy(Ours(b), nullptr));
  }
};

struct TheirTree {
  Box2DTree::Tree* tree = Box2DTree::New();
  std::vector<int> ids;
  TheirTree() {
    for (const auto& b : TheWorkload().boxes) ids.push_back(Box2DTree::Create(tree, b));
  }
  ~TheirTree() { Box2DTree::Delete(tree); }
};

void BM_OursQuery(benchmark::State& state) {
  OursTree t;
  const auto& q = TheWorkload().queries;
  size_t i = 0;
  for (auto _ : state) {
    Counter c;
    t.tree.Query(&c, Ours(q[i++ & 1023]));
    benchmark::DoNotOptimize(c.count);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Box2DQuery(benchmark::State& state) {
  TheirTree t;
  const auto& q = TheWorkload().queries;
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Box2DTree::Query(t.tree, q[i++ & 1023]));
  state.SetItemsProcessed(state.iterations());
}

void BM_OursRayCast(benchmark::State& state) {
  OursTree t;
  const auto& r = TheWorkload().rays;
  size_t i = 0;
  for (auto _ : state) {
    const auto& ray = r[i++ & 1023];
    b2RayCastInput in;
    in.p1.Set(ray.lx, ray.ly);
    in.p2.Set(ray.ux, ray.uy);
    // With 1 the cast ends at p2.
    in.maxFraction = 1.0f;
    Counter c;
    t.tree.RayCast(&c, in);
    benchmark::DoNotOptimize(c.count);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Box2DRayCast(benchmark::State& state) {
  TheirTree t;
  const auto& r = TheWorkload().rays;
  size_t i = 0;
  for (auto _ : state) {
    const auto& ray = r[i++ & 1023];
    benchmark::DoNotOptimize(Box2DTree::RayCast(t.tree, ray.lx, ray.ly, ray.ux, ray.uy));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OursMoves(benchmark::State& state) {
  float32 ratio = 0.0f;
  for (auto _ : state) {
    // A fresh tree per iteration, so its 10,000 insertions are timed along with the million moves,
    // about 100 per proxy.
    OursTree t;
    RandomMoves(TheWorkload().boxes, [&](int id, const Box2DTree::Box& b, float dx, float dy) {
      t.tree.MoveProxy(t.ids[id], Ours(b), b2Vec2(dx, dy));
    });
    // Read while the tree still exists; the counter shows the last iteration's value.
    ratio = t.tree.GetAreaRatio();
  }
  state.counters["area_ratio"] = ratio;
  state.SetItemsProcessed(state.iterations() * kMoves);
}

void BM_Box2DMoves(benchmark::State& state) {
  float ratio = 0.0f;
  for (auto _ : state) {
    TheirTree t;
    RandomMoves(TheWorkload().boxes, [&](int id, const Box2DTree::Box& b, float dx, float dy) {
      Box2DTree::Move(t.tree, t.ids[id], b, dx, dy);
    });
    ratio = Box2DTree::AreaRatio(t.tree);
  }
  state.counters["area_ratio"] = ratio;
  state.SetItemsProcessed(state.iterations() * kMoves);
}

}  // namespace

BENCHMARK(BM_OursQuery);
BENCHMARK(BM_Box2DQuery);
BENCHMARK(BM_OursRayCast);
BENCHMARK(BM_Box2DRayCast);
// One iteration is already a million moves, so the count is fixed at three, the same for both
// engines.
BENCHMARK(BM_OursMoves)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box2DMoves)->Iterations(3)->Unit(benchmark::kMillisecond);
