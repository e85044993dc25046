// The world: locking inside a step, the step figures, box queries and ray casts against brute
// force over random fixtures, debug drawing per flag, sleeping, origin shifts, destruction
// notices and the dump's numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "physics/engine/assert_recorder.h"
#include "physics/engine/draw.h"
#include "physics/engine/test_world.h"

namespace world_test {

using namespace EngineTest;

namespace {

// These tests set up a small TestWorld, act on it through public calls, and read the result
// through a helper object the world calls back, or straight from the world's own fields. The
// helpers cover four kinds of callback: contacts, queries and ray casts, drawing, and destruction.
// They are handed over by address and live on the test's stack, so they have to stay alive while
// the world may still call them. Where a search tree gives the answer, the test works out the same
// answer by walking the body and fixture lists, then compares the two.
class LockProbe : public b2ContactListener {
 public:
  b2World* world = nullptr;
  b2Body* victim = nullptr;
  // Starts as a non-null marker that is never dereferenced. A null here afterwards proves that the
  // callback ran and CreateBody refused, which a null start could not show.
  b2Body* made = reinterpret_cast<b2Body*>(1);
  // Runs inside the step, while the world is locked. The create comes before the destroy, and the
  // order of the expected checks depends on that.
  void BeginContact(b2Contact*) override {
    b2BodyDef def;
    made = world->CreateBody(&def);
    world->DestroyBody(victim);
  }
};

TEST(PhysicsEngineWorld, CreateBodyInsideACallbackIsRefusedAndReported) {
  TestWorld t;
  LockProbe probe;
  probe.world = &t.world;
  // Takes the place of the listener that TestWorld installed, so t.listener records no events in
  // this test.
  t.world.SetContactListener(&probe);
  t.Box(t.Body(b2_staticBody, 0, 0), "g");
  // The static box spans y from -0.5 to 0.5 and this one from 0 to 1, so they already overlap and
  // a step of zero length is enough to begin the contact.
  probe.victim = t.Body(b2_dynamicBody, 0, 0.5f);
  t.Box(probe.victim, "a");
  // Built after the bodies, so the lock checks of their creation, which held, stay out of the
  // expected list.
  AssertRecorder recorder;
  t.Collide();
  EXPECT_EQ(probe.made, nullptr);
  // Still two bodies: the refused create added none and the refused destroy left the victim in
  // place.
  EXPECT_EQ(t.world.GetBodyCount(), 2);
  std::vector<RecordedCheck> world;
  // A step makes other checks too; just those on the lock and the body count are kept, in the
  // order they came.
  for (const RecordedCheck& c : recorder.Checks()) {
    if (c.text.find(L"IsLocked") != std::wstring::npos || c.text.find(L"m_bodyCount") != std::wstring::npos) {
      world.push_back(c);
    }
  }
  // The first entry is CreateBody's failed lock check. The other two are DestroyBody's: its body
  // count check holds, then its lock check fails.
  EXPECT_EQ(world, (std::vector<RecordedCheck>{
                       {false, L"IsLocked() == false"}, {true, L"m_bodyCount > 0"}, {false, L"IsLocked() == false"}}));
  // With the step over, the same call succeeds and leaves a single check, this time one that held.
  recorder.Clear();
  b2BodyDef def;
  EXPECT_NE(t.world.CreateBody(&def), nullptr);
  EXPECT_EQ(recorder.Checks(), (std::vector<RecordedCheck>{{true, L"IsLocked() == false"}}));
}

TEST(PhysicsEngineWorld, TheFirstStepHasNoPreviousRateAndAZeroStepKeepsIt) {
  TestWorld t;
  EXPECT_EQ(t.world.m_inv_dt0, 0.0f);  // so the first step's dtRatio is 0
  // The stored rate is the inverse of the step: 1 / 0.5 = 2.
  t.world.Step(0.5f, 8, 3);
  EXPECT_EQ(t.world.m_inv_dt0, 2.0f);
  t.world.Step(0.0f, 8, 3);
  EXPECT_EQ(t.world.m_inv_dt0, 2.0f);
  // A negative step must leave the rate alone as well; a plain test against zero would store -1
  // here.
  t.world.Step(-1.0f, 8, 3);
  EXPECT_EQ(t.world.m_inv_dt0, 2.0f);
  EXPECT_TRUE(t.world.m_stepComplete);
  EXPECT_FALSE(t.world.IsLocked());
}

// Random fixtures of every shape kind on static, dynamic and inactive bodies.
struct RandomScene {
  TestWorld t;
  // The fixed seed repeats the same run. The boxes and rays drawn later continue this sequence, so
  // one more draw in the constructor changes them all.
  std::mt19937 rng{104};

  float32 Uniform(float32 lo, float32 hi) { return std::uniform_real_distribution<float32>(lo, hi)(rng); }

  RandomScene() {
    // Type goes by i % 3 and shape by i % 5, so the 15 pairings occur 8 times each in 120 bodies.
    // Activity goes by i % 11, which makes 11 bodies inactive, from 0 to 110.
    for (int i = 0; i < 120; ++i) {
      b2BodyDef def;
      def.type = (b2BodyType)(i % 3);
      def.position.Set(Uniform(-20, 20), Uniform(-20, 20));
      def.angle = Uniform(-3, 3);
      def.active = i % 11 != 0;
      b2Body* body = t.world.CreateBody(&def);
      switch (i % 5) {
        case 0: t.Box(body, "box", Uniform(0.2f, 2.0f)); break;
        case 1: t.Circle(body, "circle", Uniform(0.2f, 2.0f)); break;
        case 2: t.Edge(body, "edge"); break;
        case 3: t.Chain(body, "chain"); break;
        default: {
          b2Vec2 ps[6];
          for (b2Vec2& p : ps) p.Set(Uniform(-1.5f, 1.5f), Uniform(-1.5f, 1.5f));
          b2PolygonShape polygon;
          // Set builds the convex hull, so the random points need no order and those inside the
          // hull drop out.
          polygon.Set(ps, 6);
          t.Attach(body, polygon, "polygon");
        }
      }
    }
  }

  b2AABB RandomBox() {
    b2AABB box;
    box.lowerBound.Set(Uniform(-25, 20), Uniform(-25, 20));
    // The extents are never negative, so the lower bound stays at or below the upper one, as an
    // overlap test needs.
    box.upperBound = box.lowerBound + b2Vec2(Uniform(0, 8), Uniform(0, 8));
    return box;
  }
};

// One object serves both searches; the parameters decide which ReportFixture overload is called.
class Collector : public b2QueryCallback, public b2RayCastCallback {
 public:
  bool ReportFixture(b2Fixture* fixture) override {
    fixtures.push_back(fixture);
    // False ends the query. With stopAfter at 1 the first fixture makes the size 1, and 1 < 1 is
    // false.
    return fixtures.size() < stopAfter;
  }
  float32 ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2&, float32 fraction) override {
    hits.push_back({fixture, fraction});
    points.push_back(point);
    // The answer steers the cast: 1 goes on with the whole ray, -1 ignores this hit and goes on,
    // and a fraction clips the ray there. In closest mode a hit at 0.4 answers 0.4, so nothing
    // beyond it is reported later.
    return answer < 0.0f && closest ? fraction : answer;
  }
  std::vector<b2Fixture*> fixtures;
  std::vector<std::pair<b2Fixture*, float32>> hits;
  std::vector<b2Vec2> points;
  size_t stopAfter = SIZE_MAX;
  float32 answer = 1.0f;
  bool closest = false;
};

TEST(PhysicsEngineWorld, QueryAABBReportsEveryProxyWhoseFatBoxOverlaps) {
  RandomScene scene;
  b2World& world = scene.t.world;
  const b2BroadPhase& bp = world.m_contactManager.m_broadPhase;
  for (int q = 0; q < 60; ++q) {
    b2AABB box = scene.RandomBox();
    std::vector<b2Fixture*> expected;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
      for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
        // Counted by proxy, so a chain can be listed once for each of its two children. Inactive
        // bodies have no proxies and drop out without a test of their own.
        for (int32 i = 0; i < f->m_proxyCount; ++i) {
          if (b2TestOverlap(bp.GetFatAABB(f->m_proxies[i].proxyId), box)) expected.push_back(f);
        }
      }
    }
    Collector collector;
    world.QueryAABB(&collector, box);
    // The tree reports in another order than the lists, so both sides are sorted by address;
    // repeated fixtures stay in and must match in number.
    std::sort(expected.begin(), expected.end());
    std::sort(collector.fixtures.begin(), collector.fixtures.end());
    EXPECT_EQ(collector.fixtures, expected) << "query " << q;
  }
  Collector first;
  // The box below covers the whole scene, so a query that ignored the false answer would report
  // far more than one fixture.
  first.stopAfter = 1;
  b2AABB everything;
  everything.lowerBound.Set(-100, -100);
  everything.upperBound.Set(100, 100);
  world.QueryAABB(&first, everything);
  EXPECT_EQ(first.fixtures.size(), 1u);
  EXPECT_EQ(world.GetProxyCount(), bp.GetProxyCount());
  EXPECT_GT(world.GetTreeHeight(), 0);
}

TEST(PhysicsEngineWorld, RayCastFindsEveryHitOrTheClosestLikeBruteForce) {
  RandomScene scene;
  b2World& world = scene.t.world;
  for (int r = 0; r < 60; ++r) {
    b2Vec2 p1(scene.Uniform(-25, 25), scene.Uniform(-25, 25));
    b2Vec2 p2(scene.Uniform(-25, 25), scene.Uniform(-25, 25));
    b2RayCastInput input;
    input.p1 = p1;
    input.p2 = p2;
    input.maxFraction = 1.0f;
    std::vector<std::pair<b2Fixture*, float32>> expected;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
      // Needed here because Fixture::RayCast works on the shape alone and would hit an inactive
      // body, which the world's tree does not hold.
      if (!b->IsActive()) continue;
      for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
        for (int32 i = 0; i < f->GetShape()->GetChildCount(); ++i) {
          b2RayCastOutput out;
          if (f->RayCast(&out, input, i)) expected.push_back({f, out.fraction});
        }
      }
    }
    std::sort(expected.begin(), expected.end());

    // Both answers leave the ray at full length, so both must report the complete set of hits.
    for (float32 answer : {1.0f, -1.0f}) {
      Collector all;
      all.answer = answer;
      world.RayCast(&all, p1, p2);
      std::sort(all.hits.begin(), all.hits.end());
      EXPECT_EQ(all.hits, expected) << "ray " << r;
    }

    Collector closest;
    closest.answer = -1.0f;
    closest.closest = true;
    world.RayCast(&closest, p1, p2);
    if (expected.empty()) {
      EXPECT_TRUE(closest.hits.empty());
      // Leaves before points.back(), which is undefined on an empty vector.
      continue;
    }
    // A fraction is at most 1, so 2 gives way to the first hit found.
    float32 best = 2.0f;
    for (const auto& h : expected) best = std::min(best, h.second);
    float32 got = 2.0f;
    for (const auto& h : closest.hits) got = std::min(got, h.second);
    EXPECT_EQ(got, best) << "ray " << r;
    const b2Vec2& point = closest.points.back();
    // The point must lie at the reported fraction of the ray: from x = -10 to 10, a fraction of
    // 0.25 gives -5.
    EXPECT_NEAR(point.x, p1.x + closest.hits.back().second * (p2.x - p1.x), 1e-4f);
  }
}

// Every call as one line: kind, vertex count, colour.
class DrawRecorder : public b2Draw {
 public:
  std::vector<std::string> calls;
  void DrawPolygon(const b2Vec2*, int32 n, const b2Color& c) override { Add("polygon", n, c); }
  void DrawSolidPolygon(const b2Vec2*, int32 n, const b2Color& c) override { Add("solidpolygon", n, c); }
  void DrawCircle(const b2Vec2&, float32, const b2Color& c) override { Add("circle", 1, c); }
  void DrawSolidCircle(const b2Vec2&, float32, const b2Vec2&, const b2Color& c) override { Add("solidcircle", 1, c); }
  void DrawParticles(const b2Vec2*, float32, const b2ParticleColor*, int32 n) override {
    // No single colour comes with particles or transforms, so the default one is logged, which
    // prints as zeros.
    Add("particles", n, b2Color());
  }
  void DrawSegment(const b2Vec2&, const b2Vec2&, const b2Color& c) override { Add("segment", 2, c); }
  void DrawTransform(const b2Transform&) override { Add("transform", 1, b2Color()); }

 private:
  void Add(const char* kind, int32 n, const b2Color& c) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %d %.1f %.1f %.1f", kind, (int)n, c.r, c.g, c.b);
    calls.push_back(line);
  }
};

TEST(PhysicsEngineWorld, DebugDrawingFollowsTheFlags) {
  TestWorld t;
  DrawRecorder draw;
  t.world.SetDebugDraw(&draw);
  // Made in this order, drawn newest first.
  b2Body* inactive = t.Body(b2_dynamicBody, 10, 0);
  t.Box(inactive, "i");
  // Deactivated after its box is attached: the shape is still drawn, but its broad-phase box is
  // gone.
  inactive->SetActive(false);
  t.Chain(t.Body(b2_dynamicBody, 20, 0), "chain");
  b2Body* asleep = t.Body(b2_dynamicBody, 30, 0);
  t.Edge(asleep, "edge");
  asleep->SetAwake(false);
  t.Circle(t.Body(b2_kinematicBody, 40, 0), "circle");
  t.Box(t.Body(b2_staticBody, 50, 0), "box");

  struct FlagCase {
    uint32 flags;
    Lines calls;
  };
  // The bodies differ in type or state, so the shape colours tell them apart. Pairs and joints
  // draw nothing because no step has run and no joint exists. The five transforms are one for each
  // body, the inactive one included.
  const FlagCase cases[] = {
      {b2Draw::e_pairBit, {}},
      {b2Draw::e_jointBit, {}},
      {b2Draw::e_shapeBit,
       {"solidpolygon 4 0.5 0.9 0.5", "solidcircle 1 0.5 0.5 0.9", "segment 2 0.6 0.6 0.6", "segment 2 0.9 0.7 0.7",
        "circle 1 0.9 0.7 0.7", "segment 2 0.9 0.7 0.7", "circle 1 0.9 0.7 0.7", "solidpolygon 4 0.5 0.5 0.3"}},
      // The chain has two children; the inactive body has no boxes.
      {b2Draw::e_aabbBit,
       {"polygon 4 0.9 0.3 0.9", "polygon 4 0.9 0.3 0.9", "polygon 4 0.9 0.3 0.9", "polygon 4 0.9 0.3 0.9",
        "polygon 4 0.9 0.3 0.9"}},
      {b2Draw::e_centerOfMassBit,
       {"transform 1 0.0 0.0 0.0", "transform 1 0.0 0.0 0.0", "transform 1 0.0 0.0 0.0", "transform 1 0.0 0.0 0.0",
        "transform 1 0.0 0.0 0.0"}},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.flags);
    draw.calls.clear();
    draw.SetFlags(c.flags);
    t.world.DrawDebugData();
    EXPECT_EQ(draw.calls, c.calls);
  }

  // The recorder keeps its last flags, so the silence that follows comes from the missing drawer
  // and not from cleared flags.
  t.world.SetDebugDraw(nullptr);
  draw.calls.clear();
  t.world.DrawDebugData();
  EXPECT_TRUE(draw.calls.empty());
}

TEST(PhysicsEngineWorld, TheBoxesDrawnAreTheFatBoxes) {
  TestWorld t;
  class Corners : public DrawRecorder {
   public:
    std::vector<b2Vec2> corners;
    // Keeps the vertices themselves, and just those of the latest polygon, which is enough for a
    // world with one proxy.
    void DrawPolygon(const b2Vec2* vs, int32 n, const b2Color&) override { corners.assign(vs, vs + n); }
  } draw;
  b2Fixture* f = t.Box(t.Body(b2_staticBody, 0, 0), "box");
  draw.SetFlags(b2Draw::e_aabbBit);
  t.world.SetDebugDraw(&draw);
  t.world.DrawDebugData();
  const b2AABB& fat = t.world.m_contactManager.m_broadPhase.GetFatAABB(f->m_proxies[0].proxyId);
  // Counter-clockwise from the lower left corner, compared exactly since the corners are copied
  // from the box and not computed.
  EXPECT_EQ(draw.corners, (std::vector<b2Vec2>{fat.lowerBound, b2Vec2(fat.upperBound.x, fat.lowerBound.y),
                                               fat.upperBound, b2Vec2(fat.lowerBound.x, fat.upperBound.y)}));
}

TEST(PhysicsEngineWorld, TurningSleepOffWakesEveryBody) {
  TestWorld t;
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  b2Body* b = t.Body(b2_staticBody, 0, 0);
  a->SetAwake(false);
  b->SetAwake(false);
  // Allowing sleep must not wake anything; only switching it off does, and then for the static
  // body too.
  t.world.SetAllowSleeping(true);
  EXPECT_FALSE(a->IsAwake());
  t.world.SetAllowSleeping(false);
  EXPECT_TRUE(a->IsAwake());
  EXPECT_TRUE(b->IsAwake());
}

TEST(PhysicsEngineWorld, ShiftOriginMovesBodiesAndTheTreeButNotThePreviousTransform) {
  TestWorld t;
  b2Body* body = t.Body(b2_dynamicBody, 3, 4);
  b2Fixture* f = t.Box(body, "a");
  const b2BroadPhase& bp = t.world.m_contactManager.m_broadPhase;
  // A copy, since the shift changes the box inside the tree.
  b2AABB before = bp.GetFatAABB(f->m_proxies[0].proxyId);
  // The new origin is subtracted: (3, 4) - (1, 2) = (2, 2).
  t.world.ShiftOrigin(b2Vec2(1, 2));
  EXPECT_EQ(body->GetPosition(), b2Vec2(2, 2));
  EXPECT_EQ(body->m_sweep.c, b2Vec2(2, 2));
  EXPECT_EQ(body->m_sweep.c0, b2Vec2(2, 2));
  EXPECT_EQ(body->m_xf0.p, b2Vec2(3, 4));
  b2AABB after = bp.GetFatAABB(f->m_proxies[0].proxyId);
  EXPECT_EQ(after.lowerBound, before.lowerBound - b2Vec2(1, 2));
}

// The name is read during the call, while the fixture still exists.
class GoodbyeRecorder : public b2DestructionListener {
 public:
  Lines lines;
  void SayGoodbye(b2Joint*) override { lines.push_back("joint"); }
  void SayGoodbye(b2Fixture* f) override { lines.push_back("fixture " + NameOf(f)); }
};

TEST(PhysicsEngineWorld, DestroyBodySaysGoodbyeToItsFixturesAndFreesEverything) {
  TestWorld t;
  GoodbyeRecorder goodbyes;
  t.world.SetDestructionListener(&goodbyes);
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  t.Box(body, "a");
  t.Chain(body, "b");
  t.Body(b2_staticBody, 0, 0);
  t.world.DestroyBody(body);
  // Fixtures are listed newest first, so "b" goes before "a".
  EXPECT_EQ(goodbyes.lines, (Lines{"fixture b", "fixture a"}));
  // The box had one proxy and the chain two; the remaining body has no fixtures.
  EXPECT_EQ(t.world.GetProxyCount(), 0);
  EXPECT_EQ(t.world.GetBodyCount(), 1);
  EXPECT_EQ(t.world.GetBodyList()->GetNext(), nullptr);
}

TEST(PhysicsEngineWorld, DumpNumbersTheBodiesInListOrder) {
  TestWorld t;
  b2Body* first = t.Body(b2_staticBody, 0, 0);
  t.Box(first, "a");
  t.Edge(first, "b");
  b2Body* second = t.Body(b2_dynamicBody, 0, 0);
  t.Chain(second, "c");
  t.Circle(second, "d");
  t.world.Dump();
  // Dump leaves its numbers in m_islandIndex. The newest body heads the list, so the second one
  // made gets 0.
  EXPECT_EQ(second->m_islandIndex, 0);
  EXPECT_EQ(first->m_islandIndex, 1);
}

}  // namespace

}  // namespace world_test
