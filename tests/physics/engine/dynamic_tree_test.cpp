// The dynamic tree and the broad phase: fat boxes, re-insertion, pool growth, queries and
// ray casts against brute force under random churn, the tree metrics, and pair reporting.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "physics/engine/broad_phase.h"
#include "physics/engine/dynamic_tree.h"

namespace dynamic_tree_test {

using namespace PhysicsEngine;

namespace {

b2AABB Box(float32 lx, float32 ly, float32 ux, float32 uy) {
  b2AABB b;
  b.lowerBound.Set(lx, ly);
  b.upperBound.Set(ux, uy);
  return b;
}

void ExpectBox(const b2AABB& got, const b2AABB& want) {
  EXPECT_NEAR(got.lowerBound.x, want.lowerBound.x, 1e-6f);
  EXPECT_NEAR(got.lowerBound.y, want.lowerBound.y, 1e-6f);
  EXPECT_NEAR(got.upperBound.x, want.upperBound.x, 1e-6f);
  EXPECT_NEAR(got.upperBound.y, want.upperBound.y, 1e-6f);
}

struct Collect {
  std::vector<int32> ids;
  int32 stopAfter = -1;
  bool QueryCallback(int32 id) {
    ids.push_back(id);
    return static_cast<int32>(ids.size()) != stopAfter;
  }
};

// Answers the clip fraction for every leaf it sees, or a fixed answer.
struct RayCollect {
  std::vector<int32> ids;
  std::vector<float32> maxFractions;
  float32 answer = -1.0f;
  float32 RayCastCallback(const b2RayCastInput& input, int32 id) {
    ids.push_back(id);
    maxFractions.push_back(input.maxFraction);
    return answer;
  }
};

TEST(PhysicsEngineDynamicTree, FatBoxStaysForASmallMoveAndStretchesAheadOfALargeOne) {
  b2DynamicTree tree;
  int32 id = tree.CreateProxy(Box(0, 0, 1, 1), nullptr);
  ExpectBox(tree.GetFatAABB(id), Box(-0.1f, -0.1f, 1.1f, 1.1f));
  EXPECT_FALSE(tree.MoveProxy(id, Box(0.05f, 0, 1.05f, 1), b2Vec2(0.05f, 0)));
  ExpectBox(tree.GetFatAABB(id), Box(-0.1f, -0.1f, 1.1f, 1.1f));
  EXPECT_TRUE(tree.MoveProxy(id, Box(0.5f, 0, 1.5f, 1), b2Vec2(0.5f, 0)));
  ExpectBox(tree.GetFatAABB(id), Box(0.4f, -0.1f, 2.6f, 1.1f));
  EXPECT_TRUE(tree.Validate());
}

TEST(PhysicsEngineDynamicTree, TheSeventeenthProxyGrowsThePoolAndEarlierIdsKeepTheirData) {
  b2DynamicTree tree;
  std::vector<int32> ids;
  static int32 tags[17];
  for (int32 i = 0; i < 17; ++i) {
    ids.push_back(tree.CreateProxy(Box(3.0f * i, 0, 3.0f * i + 1, 1), &tags[i]));
    ASSERT_TRUE(tree.Validate()) << i;
  }
  for (int32 i = 0; i < 17; ++i) {
    EXPECT_EQ(tree.GetUserData(ids[i]), &tags[i]);
    ExpectBox(tree.GetFatAABB(ids[i]), Box(3.0f * i - 0.1f, -0.1f, 3.0f * i + 1.1f, 1.1f));
  }
}

TEST(PhysicsEngineDynamicTree, HeightsOfEmptyOneAndTwoProxies) {
  b2DynamicTree tree;
  EXPECT_EQ(tree.GetHeight(), 0);
  EXPECT_EQ(tree.GetAreaRatio(), 0.0f);
  int32 a = tree.CreateProxy(Box(0, 0, 1, 1), nullptr);
  EXPECT_EQ(tree.GetHeight(), 0);
  tree.CreateProxy(Box(2, 0, 3, 1), nullptr);
  EXPECT_EQ(tree.GetHeight(), 1);
  EXPECT_EQ(tree.ComputeHeight(), 1);
  tree.DestroyProxy(a);
  EXPECT_EQ(tree.GetHeight(), 0);
  EXPECT_TRUE(tree.Validate());
}

TEST(PhysicsEngineDynamicTree, RebuildBottomUpOfAnEmptyTreeLeavesNoRoot) {
  b2DynamicTree tree;
  int32 a = tree.CreateProxy(Box(0, 0, 1, 1), nullptr);
  tree.DestroyProxy(a);
  tree.RebuildBottomUp();
  EXPECT_EQ(tree.GetHeight(), 0);
  EXPECT_TRUE(tree.Validate());
  Collect c;
  tree.Query(&c, Box(-10, -10, 10, 10));
  EXPECT_TRUE(c.ids.empty());
}

TEST(PhysicsEngineDynamicTree, QueryStopsAtTheFirstFalseAndRayCastClipsOrEnds) {
  b2DynamicTree tree;
  for (int32 i = 0; i < 10; ++i) tree.CreateProxy(Box(2.0f * i, 0, 2.0f * i + 1, 1), nullptr);
  Collect all;
  tree.Query(&all, Box(-1, -1, 30, 2));
  EXPECT_EQ(all.ids.size(), 10u);
  Collect first;
  first.stopAfter = 1;
  tree.Query(&first, Box(-1, -1, 30, 2));
  EXPECT_EQ(first.ids.size(), 1u);

  b2RayCastInput ray;
  ray.p1.Set(-5, 0.5f);
  ray.p2.Set(25, 0.5f);
  ray.maxFraction = 1.0f;
  RayCollect none;
  tree.RayCast(&none, ray);
  EXPECT_EQ(none.ids.size(), 10u);
  RayCollect stop;
  stop.answer = 0.0f;
  tree.RayCast(&stop, ray);
  EXPECT_EQ(stop.ids.size(), 1u);
  // Clipped just past the start: only boxes the short segment still reaches are visited.
  RayCollect clip;
  clip.answer = 5.5f / 30.0f;
  tree.RayCast(&clip, ray);
  ASSERT_FALSE(clip.ids.empty());
  for (size_t i = 1; i < clip.ids.size(); ++i) {
    EXPECT_FLOAT_EQ(clip.maxFractions[i], 5.5f / 30.0f);
    EXPECT_LE(tree.GetFatAABB(clip.ids[i]).lowerBound.x, 0.5f);
  }
}

TEST(PhysicsEngineDynamicTree, RandomChurnKeepsInvariantsAndMatchesBruteForce) {
  std::mt19937 rng(103);
  std::uniform_real_distribution<float> pos(-50.0f, 50.0f), size(0.1f, 3.0f), step(-2.0f, 2.0f);
  b2DynamicTree tree;
  std::vector<int32> live;
  for (int32 op = 0; op < 10000; ++op) {
    int32 kind = static_cast<int32>(rng() % 10);
    if (live.empty() || kind < 4) {
      float32 x = pos(rng), y = pos(rng);
      live.push_back(tree.CreateProxy(Box(x, y, x + size(rng), y + size(rng)), nullptr));
    } else if (kind < 6) {
      size_t k = rng() % live.size();
      tree.DestroyProxy(live[k]);
      live.erase(live.begin() + static_cast<long>(k));
    } else {
      int32 id = live[rng() % live.size()];
      b2AABB fat = tree.GetFatAABB(id);
      b2Vec2 d(step(rng), step(rng));
      b2AABB moved = Box(fat.lowerBound.x + 0.1f + d.x, fat.lowerBound.y + 0.1f + d.y,
                         fat.lowerBound.x + 1.1f + d.x, fat.lowerBound.y + 1.1f + d.y);
      tree.MoveProxy(id, moved, d);
      EXPECT_TRUE(tree.GetFatAABB(id).Contains(moved));
    }
    if (op % 10 == 0) ASSERT_TRUE(tree.Validate()) << op;
    if (op % 500 != 0) continue;
    EXPECT_EQ(tree.ComputeHeight(), tree.GetHeight());

    float32 x = pos(rng), y = pos(rng);
    b2AABB q = Box(x, y, x + 10, y + 10);
    Collect got;
    tree.Query(&got, q);
    std::set<int32> want;
    for (int32 id : live) if (b2TestOverlap(tree.GetFatAABB(id), q)) want.insert(id);
    EXPECT_EQ(std::set<int32>(got.ids.begin(), got.ids.end()), want);
    EXPECT_EQ(got.ids.size(), want.size());

    b2RayCastInput ray;
    ray.p1.Set(pos(rng), pos(rng));
    ray.p2.Set(pos(rng), pos(rng));
    ray.maxFraction = 1.0f;
    RayCollect rays;
    tree.RayCast(&rays, ray);
    std::set<int32> wantRay;
    for (int32 id : live) {
      b2RayCastOutput out;
      b2AABB fat = tree.GetFatAABB(id);
      bool inside = fat.lowerBound.x <= ray.p1.x && ray.p1.x <= fat.upperBound.x &&
                    fat.lowerBound.y <= ray.p1.y && ray.p1.y <= fat.upperBound.y;
      if (inside || fat.RayCast(&out, ray)) wantRay.insert(id);
    }
    // The tree's culling is conservative: every box the segment crosses is visited.
    std::set<int32> gotRay(rays.ids.begin(), rays.ids.end());
    for (int32 id : wantRay) EXPECT_TRUE(gotRay.count(id)) << id;
  }
  EXPECT_LE(tree.GetMaxBalance(), tree.GetHeight());
  tree.ShiftOrigin(b2Vec2(10, 10));
  EXPECT_TRUE(tree.Validate());
}

// The rebuild is cubic in the leaves, so a small tree.
TEST(PhysicsEngineDynamicTree, RebuildBottomUpKeepsEveryLeafAndItsBox) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(-20.0f, 20.0f);
  b2DynamicTree tree;
  std::vector<int32> ids;
  for (int32 i = 0; i < 150; ++i) {
    float32 x = pos(rng), y = pos(rng);
    ids.push_back(tree.CreateProxy(Box(x, y, x + 1, y + 1), nullptr));
  }
  std::vector<b2AABB> before;
  for (int32 id : ids) before.push_back(tree.GetFatAABB(id));
  tree.RebuildBottomUp();
  ASSERT_TRUE(tree.Validate());
  for (size_t i = 0; i < ids.size(); ++i) ExpectBox(tree.GetFatAABB(ids[i]), before[i]);
  Collect all;
  tree.Query(&all, Box(-30, -30, 30, 30));
  EXPECT_EQ(all.ids.size(), ids.size());
}

TEST(PhysicsEngineAABB, RayCastHitsTheNearSlabWithItsNormal) {
  b2AABB box = Box(0, 0, 1, 1);
  struct Case {
    b2Vec2 p1, p2;
    bool hit;
    float32 fraction;
    b2Vec2 normal;
  } cases[] = {
      {{-1, 0.5f}, {2, 0.5f}, true, 1.0f / 3.0f, {-1, 0}},
      {{0.5f, 3}, {0.5f, -1}, true, 0.5f, {0, 1}},
      {{-1, 2}, {2, 2}, false, 0, {}},          // parallel, outside the slab
      {{0.5f, 0.5f}, {3, 0.5f}, false, 0, {}},  // starts inside
      {{-3, 0.5f}, {-2, 0.5f}, false, 0, {}},   // beyond maxFraction
  };
  for (const Case& c : cases) {
    b2RayCastInput in;
    in.p1 = c.p1;
    in.p2 = c.p2;
    in.maxFraction = 1.0f;
    b2RayCastOutput out;
    ASSERT_EQ(box.RayCast(&out, in), c.hit) << c.p1.x << "," << c.p1.y;
    if (!c.hit) continue;
    EXPECT_FLOAT_EQ(out.fraction, c.fraction);
    EXPECT_EQ(out.normal, c.normal);
  }
}

struct PairLog {
  std::vector<std::pair<void*, void*>> pairs;
  void AddPair(void* a, void* b) { pairs.emplace_back(a, b); }
};

TEST(PhysicsEngineBroadPhase, EachOverlapOnceNeverSelfAndNothingForADestroyedProxy) {
  b2BroadPhase bp;
  static int32 a, b, c, gone;
  int32 idA = bp.CreateProxy(Box(0, 0, 1, 1), &a);
  int32 idB = bp.CreateProxy(Box(0.5f, 0.5f, 1.5f, 1.5f), &b);
  bp.CreateProxy(Box(10, 10, 11, 11), &c);
  int32 idGone = bp.CreateProxy(Box(0.2f, 0.2f, 0.4f, 0.4f), &gone);
  bp.DestroyProxy(idGone);
  EXPECT_EQ(bp.GetProxyCount(), 3);
  EXPECT_TRUE(bp.TestOverlap(idA, idB));

  PairLog log;
  bp.UpdatePairs(&log);
  ASSERT_EQ(log.pairs.size(), 1u);
  EXPECT_EQ(std::set<void*>({log.pairs[0].first, log.pairs[0].second}), std::set<void*>({&a, &b}));

  // Nothing moved: nothing to report; a small move inside the fat box buffers nothing either.
  log.pairs.clear();
  bp.MoveProxy(idA, Box(0.05f, 0, 1.05f, 1), b2Vec2(0.05f, 0));
  bp.UpdatePairs(&log);
  EXPECT_TRUE(log.pairs.empty());

  bp.TouchProxy(idB);
  bp.UpdatePairs(&log);
  EXPECT_EQ(log.pairs.size(), 1u);
}

TEST(PhysicsEngineBroadPhase, ManyMoversMatchBruteForcePairs) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0.0f, 30.0f);
  b2BroadPhase bp;
  std::vector<int32> ids(200);
  for (int32 i = 0; i < 200; ++i) {
    float32 x = pos(rng), y = pos(rng);
    ids[i] = bp.CreateProxy(Box(x, y, x + 1, y + 1), reinterpret_cast<void*>(static_cast<intptr_t>(i + 1)));
  }
  PairLog log;
  bp.UpdatePairs(&log);
  std::set<std::pair<intptr_t, intptr_t>> got;
  for (auto& p : log.pairs) {
    intptr_t x = reinterpret_cast<intptr_t>(p.first), y = reinterpret_cast<intptr_t>(p.second);
    EXPECT_NE(x, y);
    EXPECT_TRUE(got.insert({std::min(x, y), std::max(x, y)}).second) << "reported twice";
  }
  std::set<std::pair<intptr_t, intptr_t>> want;
  for (int32 i = 0; i < 200; ++i)
    for (int32 j = i + 1; j < 200; ++j)
      if (bp.TestOverlap(ids[i], ids[j])) want.insert({i + 1, j + 1});
  EXPECT_EQ(got, want);
}

}  // namespace

}  // namespace dynamic_tree_test
