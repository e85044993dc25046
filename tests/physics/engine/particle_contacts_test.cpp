// Particle neighbours against brute force (near the tag wrap too), the contact values at
// their edges, the zombie filter, body contacts, collisions with moving fixtures, destruction
// inside a shape and the particle part of the world's box queries and ray casts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "physics/engine/test_world.h"

namespace particle_contacts_test {

using namespace EngineTest;

namespace {

// Checks particle contacts, collisions, destruction and world queries against values worked out
// separately: brute-force pairs, hand-computed weights and lines of recorded callbacks.
// ParticleWorld wraps a TestWorld and sets the radius before particles are added. Tests then call
// UpdateContacts, followed where needed by UpdateBodyContacts or SolveCollision, or let a world
// Step do the work. Add hands back the new particle's index, and the tests count on indices
// following the order of creation. Recorder turns query and ray callbacks into text, so content
// and order are compared together.
struct ParticleWorld {
  TestWorld t;
  // Both references bind into t, which therefore has to be declared before them.
  b2World& world = t.world;
  b2ParticleSystem& ps = t.world.m_particleSystem;

  explicit ParticleWorld(float32 radius = 0.5f) { world.SetParticleRadius(radius); }

  int32 Add(float32 x, float32 y, float32 vx = 0, float32 vy = 0, uint32 flags = 0) {
    b2ParticleDef def;
    def.flags = flags;
    def.position.Set(x, y);
    def.velocity.Set(vx, vy);
    return world.CreateParticle(def);
  }
  const b2Vec2& Position(int32 i) { return world.GetParticlePositionBuffer()[i]; }
};

// Multiplying by 1.37 spreads about 88 samples evenly over twelve decades, and the tolerance
// scales with the exact value to stay relative.
TEST(PhysicsEngineParticleContacts, FastInverseSquareRootIsWithinAFifthOfAPercent) {
  for (float32 x = 1e-6f; x < 1e6f; x *= 1.37f) {
    float32 exact = 1.0f / std::sqrt(x);
    EXPECT_NEAR(b2InvSqrt(x), exact, 2e-3f * exact) << x;
  }
  // Two particles at one point have squared distance 0. A finite result keeps 0 * r at zero and
  // the weight at 1, where infinity would give NaN.
  EXPECT_TRUE(std::isfinite(b2InvSqrt(0.0f)));
}

// Each pair closer than a diameter is looked up in what the contact search found, then the totals
// are compared, which catches surplus pairs that the lookup cannot see. The corner cases put
// particles 2034 to 2046 diameters out on both axes.
TEST(PhysicsEngineParticleContacts, ContactsEqualABruteForceSearch) {
  struct Case {
    const char* name;
    float32 radius;
    b2Vec2 center;  // in diameters
    float32 spread;  // half width, in diameters
    int count;
  };
  const Case cases[] = {
      {"dense at the origin", 0.5f, {0, 0}, 6, 500},
      {"small particles", 0.05f, {3, -7}, 15, 1500},
      {"top right of the tag range", 0.1f, {2040, 2040}, 6, 500},
      {"bottom left of the tag range", 0.1f, {-2040, -2040}, 6, 500},
      {"bottom right of the tag range", 1.0f, {2040, -2040}, 6, 500},
      {"top left of the tag range", 0.25f, {-2040, 2040}, 6, 500},
  };
  for (const Case& c : cases) {
    ParticleWorld p(c.radius);
    const float32 diameter = 2 * c.radius;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float32> u(-c.spread, c.spread);
    for (int i = 0; i < c.count; ++i) p.Add((c.center.x + u(rng)) * diameter, (c.center.y + u(rng)) * diameter);
    p.ps.UpdateContacts(false);

    std::map<std::pair<int32, int32>, b2ParticleContact> found;
    for (int32 k = 0; k < p.world.GetParticleContactCount(); ++k) {
      const b2ParticleContact& contact = p.world.GetParticleContacts()[k];
      // A contact may hold its pair either way round. Putting the lower index first matches the a
      // < b loops below and exposes a pair stored as both (3, 8) and (8, 3).
      auto key = std::minmax(contact.indexA, contact.indexB);
      EXPECT_TRUE(found.emplace(key, contact).second) << c.name << ": pair found twice";
    }
    size_t expected = 0;
    for (int32 a = 0; a < c.count; ++a) {
      for (int32 b = a + 1; b < c.count; ++b) {
        b2Vec2 d = p.Position(b) - p.Position(a);
        float32 d2 = b2Dot(d, d);
        // Exactly one diameter apart is not a contact.
        if (d2 >= p.ps.m_squaredDiameter) continue;
        ++expected;
        auto it = found.find({a, b});
        if (it == found.end()) {
          ADD_FAILURE() << c.name << ": missed " << a << " " << b;
          continue;
        }
        const b2ParticleContact& k = it->second;
        b2Vec2 ab = p.Position(k.indexB) - p.Position(k.indexA);
        // The same approximate root the contact is expected to use, so 1e-5 is enough for these
        // checks; the last one takes the exact root and needs 2e-3.
        float32 r = b2InvSqrt(d2);
        EXPECT_NEAR(k.weight, 1 - d2 * r / diameter, 1e-5f) << c.name;
        EXPECT_NEAR(k.normal.x, r * ab.x, 1e-5f) << c.name;
        EXPECT_NEAR(k.normal.y, r * ab.y, 1e-5f) << c.name;
        EXPECT_NEAR(k.weight, 1 - std::sqrt(d2) / diameter, 2e-3f) << c.name;
      }
    }
    EXPECT_EQ(found.size(), expected) << c.name;
    EXPECT_GT(expected, 0u) << c.name;
  }
}

TEST(PhysicsEngineParticleContacts, ContactValuesAtTheirEdges) {
  struct Case {
    b2Vec2 offset;  // of the second particle, diameter 1
    bool contact;
    float32 weight;
    b2Vec2 normal;
  };
  const Case cases[] = {
      {{1, 0}, false, 0, {}},
      {{0, -1}, false, 0, {}},
      {{0.5f, 0}, true, 0.5f, {1, 0}},
      {{0, 0.5f}, true, 0.5f, {0, 1}},
      {{-0.3f, 0.4f}, true, 0.5f, {-0.6f, 0.8f}},
      {{0, 0}, true, 1, {0, 0}},
      {{0.999f, 0}, true, 0.001f, {1, 0}},
  };
  for (const Case& c : cases) {
    ParticleWorld p;
    // Quarters are exact in binary, so the cases one diameter apart land at exactly 1 and not a
    // rounding step to either side.
    p.Add(0.25f, 0.25f);
    p.Add(0.25f + c.offset.x, 0.25f + c.offset.y);
    p.ps.UpdateContacts(false);
    ASSERT_EQ(p.world.GetParticleContactCount(), c.contact ? 1 : 0) << c.offset.x << " " << c.offset.y;
    if (!c.contact) continue;
    b2ParticleContact k = p.world.GetParticleContacts()[0];
    float32 sign = k.indexA == 0 ? 1.0f : -1.0f;  // the normal points from A to B
    EXPECT_NEAR(k.weight, c.weight, 2e-3f);
    EXPECT_NEAR(sign * k.normal.x, c.normal.x, 2e-3f);
    EXPECT_NEAR(sign * k.normal.y, c.normal.y, 2e-3f);
  }
}

// Particles up to two places apart touch (0.8 is below the diameter 1, three places are 1.2),
// which makes nine pairs. Four of them involve particle 2, so five must remain.
TEST(PhysicsEngineParticleContacts, TheZombieFilterKeepsTheOrderOfTheOthers) {
  ParticleWorld p;
  for (int32 i = 0; i < 6; ++i) p.Add(0.4f * (float32)i, 0.1f * (float32)(i % 2));
  p.ps.UpdateContacts(false);
  std::vector<std::pair<int32, int32>> all;
  for (int32 k = 0; k < p.world.GetParticleContactCount(); ++k) {
    all.push_back({p.world.GetParticleContacts()[k].indexA, p.world.GetParticleContacts()[k].indexB});
  }
  // This only marks the particle. The indices stay as they were, so old and new pairs can be
  // compared directly.
  p.world.DestroyParticle(2);
  p.ps.UpdateContacts(true);
  std::vector<std::pair<int32, int32>> kept;
  for (int32 k = 0; k < p.world.GetParticleContactCount(); ++k) {
    const b2ParticleContact& contact = p.world.GetParticleContacts()[k];
    EXPECT_EQ(contact.flags & b2_zombieParticle, 0u);
    kept.push_back({contact.indexA, contact.indexB});
  }
  std::erase_if(all, [](auto pair) { return pair.first == 2 || pair.second == 2; });
  EXPECT_EQ(kept, all);
  EXPECT_FALSE(kept.empty());
}

// The particle sits 0.05 above the face at y = 1 and the diameter is 0.2, hence the weight 1 -
// 0.25 = 0.75; the normal points from the particle into the body. A static body leaves the
// particle's own mass as the effective one, a dynamic body lowers it, and a wall particle on a
// static body gives 0.
TEST(PhysicsEngineParticleContacts, BodyContactMassAgainstStaticAndDynamicBodies) {
  struct Case {
    b2BodyType type;
    uint32 flags;
    bool staticMass;  // the effective mass is the particle's own
  };
  for (Case c : {Case{b2_staticBody, 0, true}, Case{b2_dynamicBody, 0, false}, Case{b2_staticBody, b2_wallParticle, false}}) {
    ParticleWorld p(0.1f);
    b2Body* body = p.t.Body(c.type, 0, 0);
    p.t.Box(body, "g", 1.0f);
    p.Add(0.3f, 1.05f, 0, 0, c.flags);  // resting on the top face
    p.Add(5, 5);                        // far from it
    p.ps.UpdateContacts(false);
    p.ps.UpdateBodyContacts();
    ASSERT_EQ(p.world.GetParticleBodyContactCount(), 1);
    const b2ParticleBodyContact& k = p.world.GetParticleBodyContacts()[0];
    EXPECT_EQ(k.index, 0);
    EXPECT_EQ(k.body, body);
    EXPECT_NEAR(k.normal.x, 0.0f, 1e-6f);
    EXPECT_NEAR(k.normal.y, -1.0f, 1e-6f);
    EXPECT_NEAR(k.weight, 1.0f - 0.05f / 0.2f, 1e-5f);
    float32 own = 1.0f / p.ps.GetParticleInvMass();
    if (c.staticMass) EXPECT_FLOAT_EQ(k.mass, own);
    else if (c.flags & b2_wallParticle) EXPECT_EQ(k.mass, 0.0f);  // nothing to push either way
    else EXPECT_LT(k.mass, own);
  }
}

// The first calls run with no particles at all. Then a particle goes where the solid box of the
// test above gave a contact, so only the sensor flag can account for zero.
TEST(PhysicsEngineParticleContacts, SensorsAndAnEmptySystemGiveNoBodyContacts) {
  ParticleWorld p(0.1f);
  b2Body* body = p.t.Body(b2_staticBody, 0, 0);
  p.t.Box(body, "g", 1.0f)->SetSensor(true);
  p.ps.UpdateBodyContacts();
  b2TimeStep step;
  p.ps.SolveCollision(step);
  EXPECT_EQ(p.world.GetParticleBodyContactCount(), 0);
  p.Add(0.3f, 1.05f);
  p.ps.UpdateContacts(false);
  p.ps.UpdateBodyContacts();
  EXPECT_EQ(p.world.GetParticleBodyContactCount(), 0);
}

// Sets just the two time fields and leaves the rest as b2TimeStep constructs them; dt is inverted,
// so it must not be zero.
b2TimeStep StepOf(float32 dt) {
  b2TimeStep step;
  step.dt = dt;
  step.inv_dt = 1.0f / dt;
  return step;
}

// SolveCollision changes the velocity and leaves the move to its caller, so the check advances the
// position itself. From 1.1 a speed of -12 would cover 0.2 and end below the face at 1; the
// corrected speed is roughly 6 downward.
TEST(PhysicsEngineParticleContacts, AParticleStopsAtAFixtureAndPushesOnlyADynamicBody) {
  for (b2BodyType type : {b2_staticBody, b2_dynamicBody}) {
    ParticleWorld p(0.05f);
    b2Body* body = p.t.Body(type, 0, 0);
    p.t.Box(body, "g", 1.0f);
    p.Add(0, 1.1f, 0, -12.0f);  // reaches y = 0.9 in one step
    p.ps.UpdateContacts(false);
    b2TimeStep step = StepOf(1.0f / 60.0f);
    p.ps.SolveCollision(step);
    b2Vec2 v = p.world.GetParticleVelocityBuffer()[0];
    EXPECT_NEAR(1.1f + step.dt * v.y, 1.0f + b2_linearSlop, 1e-5f);  // lands on the face, just outside
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    if (type == b2_staticBody) {
      EXPECT_EQ(body->GetLinearVelocity(), b2Vec2(0, 0));
    } else {
      EXPECT_LT(body->GetLinearVelocity().y, 0.0f);
      EXPECT_TRUE(body->IsAwake());
    }
  }
}

// A world step moves the particles before the bodies, so the promise holds for the box as it
// stood while they moved: no particle ends a step inside it. A box that moves on may cover
// some for a moment; the next step carries them out along its motion. (Solving collisions
// again between world steps would carry them along a motion already answered, and can leave
// them inside: that is no use the world makes.)
TEST(PhysicsEngineParticleContacts, ParticlesNeverEndInsideABoxMovingThroughThem) {
  struct Case {
    float32 speed, spin;
  };
  const Case cases[] = {{10, 0}, {10, 2}, {10, 3}, {10, 5.5f}, {6, 5.5f}};
  for (const Case& c : cases) {
    ParticleWorld p(0.05f);
    b2Body* box = p.t.Body(b2_kinematicBody, -2, 0);
    const b2Shape* shape = p.t.Box(box, "box", 0.5f)->GetShape();
    box->SetLinearVelocity(b2Vec2(c.speed, 0));
    box->SetAngularVelocity(c.spin);
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 20; ++j) p.Add(0.1f * (float32)i, -0.95f + 0.1f * (float32)j);
    }
    const float32 dt = 1.0f / 60.0f;
    // Five seconds: at speed 10 the box goes from -2 to 48 and at speed 6 to 28, far past the
    // grid, which spans x from 0 to 1.9.
    const int steps = 300;
    int inside = 0;
    for (int s = 0; s < steps; ++s) {
      // Copied before the step, because the box's own transform has moved on by the time Step
      // returns.
      const b2Transform whileTheyMove = box->GetTransform();
      p.world.Step(dt, 8, 3);
      for (int32 i = 0; i < p.world.GetParticleCount(); ++i)
        inside += shape->TestPoint(whileTheyMove, p.Position(i));
    }
    EXPECT_EQ(inside, 0) << "speed " << c.speed << ", spin " << c.spin;
    int pushed = 0;
    for (int32 i = 0; i < p.world.GetParticleCount(); ++i) pushed += p.Position(i).x > 5.0f;
    // Without this a box that met no particles would also pass with none inside.
    EXPECT_GT(pushed, 10) << "speed " << c.speed << ", spin " << c.spin;
    EXPECT_NEAR(box->GetPosition().x, -2.0f + c.speed * dt * steps, 0.01f);
  }
}

// The expected count applies both conditions by hand, strictly inside the circle's bounding box
// and inside the circle itself, to a 17 by 17 grid spaced 0.25.
TEST(PhysicsEngineParticleContacts, DestroyParticlesInShapeCountsTheParticlesInside) {
  ParticleWorld p(0.1f);
  p.t.Box(p.t.Body(b2_staticBody, 0, 0), "g", 1.0f);  // the fixture part stops at it
  for (int i = -8; i <= 8; ++i) {
    for (int j = -8; j <= 8; ++j) p.Add(0.25f * (float32)i, 0.25f * (float32)j);
  }
  p.ps.UpdateContacts(false);
  b2CircleShape circle;
  circle.m_radius = 1.0f;
  b2Transform xf(b2Vec2(0.3f, 0.2f), b2Rot(0.0f));
  b2AABB box;
  circle.ComputeAABB(&box, xf, 0);
  int32 expected = 0;
  for (int32 i = 0; i < p.world.GetParticleCount(); ++i) {
    b2Vec2 x = p.Position(i);
    bool inBox = box.lowerBound.x < x.x && x.x < box.upperBound.x && box.lowerBound.y < x.y && x.y < box.upperBound.y;
    expected += inBox && circle.TestPoint(xf, x);
  }
  ASSERT_GT(expected, 20);

  EXPECT_EQ(p.world.DestroyParticlesInShape(circle, xf), expected);
  int32 marked = 0;
  for (int32 i = 0; i < p.world.GetParticleCount(); ++i) {
    uint32 flags = p.world.GetParticleFlagsBuffer()[i];
    marked += (flags & b2_zombieParticle) != 0;
    EXPECT_EQ(flags & b2_destructionListenerParticle, 0u);
  }
  EXPECT_EQ(marked, expected);

  // Again before a solve: the same particles, now with the listener's mark.
  EXPECT_EQ(p.world.DestroyParticlesInShape(circle, xf, true), expected);
  // Marked particles stay in the buffers until a solve, so the full grid of 289 is still counted.
  EXPECT_EQ(p.world.GetParticleCount(), 17 * 17);
  for (int32 i = 0; i < p.world.GetParticleCount(); ++i) {
    uint32 flags = p.world.GetParticleFlagsBuffer()[i];
    EXPECT_EQ((flags & b2_zombieParticle) != 0, (flags & b2_destructionListenerParticle) != 0);
  }
}

// Implements both callback interfaces, so one recorder serves QueryAABB and RayCast; the
// ReportFixture and ReportParticle overloads are told apart by their parameters.
class Recorder : public b2QueryCallback, public b2RayCastCallback {
 public:
  bool ReportFixture(b2Fixture* f) override {
    lines.push_back("fixture " + NameOf(f));
    return true;
  }
  bool ReportParticle(int32 index) override {
    lines.push_back("particle " + std::to_string(index));
    // Fixture lines count too: with stopAfter 2 and one fixture ahead, the first particle already
    // ends the query.
    return (int)lines.size() < stopAfter;
  }
  float32 ReportFixture(b2Fixture* f, const b2Vec2&, const b2Vec2&, float32 fraction) override {
    lines.push_back("fixture " + NameOf(f) + " " + Text(fraction));
    // The returned fraction decides what is left of the ray: 1 keeps it whole, the hit's own
    // fraction cuts it there, and 0 ends this part of the cast.
    return answer < 0 ? fraction : answer;
  }
  float32 ReportParticle(int32 index, const b2Vec2& point, const b2Vec2& normal, float32 fraction) override {
    lines.push_back("particle " + std::to_string(index) + " at " + Text(point.x) + "," + Text(point.y) + " normal " +
                    Text(normal.x) + "," + Text(normal.y) + " " + Text(fraction));
    return answer < 0 ? fraction : answer;
  }
  static std::string Text(float32 v) {
    char s[32];
    // Values that would print as zero become plain 0, so rounding noise cannot produce "-0.000"
    // and break a comparison of text.
    std::snprintf(s, sizeof s, "%.3f", std::fabs(v) < 5e-4f ? 0.0 : (double)v);
    return s;
  }
  std::vector<std::string> lines;
  int stopAfter = 1000;
  float32 answer = 1.0f;  // negative: clip to each hit
};

TEST(PhysicsEngineParticleContacts, BoxQueriesReportParticlesStrictlyInsideAfterFixtures) {
  ParticleWorld p;
  p.t.Box(p.t.Body(b2_staticBody, 0, 0), "g");
  p.Add(1, 1);
  p.Add(2, 1.5f);
  p.Add(3, 1);  // on the box's edge: not inside
  p.Add(9, 9);
  p.ps.UpdateContacts(false);
  b2AABB box;
  box.lowerBound.Set(-1, -1);
  box.upperBound.Set(3, 2);
  Recorder all;
  p.world.QueryAABB(&all, box);
  EXPECT_EQ(all.lines, (std::vector<std::string>{"fixture g", "particle 0", "particle 1"}));

  Recorder first;
  first.stopAfter = 2;
  p.world.QueryAABB(&first, box);
  EXPECT_EQ(first.lines, (std::vector<std::string>{"fixture g", "particle 0"}));
}

// Fractions are distance over ray length: the disc around x = 5 is entered at 4, and 4 / 10 = 0.4.
// A ray starting inside a disc reports where it leaves: from x = 5.5 that is y = sqrt(1 - 0.25) =
// 0.866, and 0.866 / 4 = 0.217. When clipped, the hit at 0.4 hides the second disc at 0.7.
TEST(PhysicsEngineParticleContacts, RayCastsReportParticleDiscsAfterFixtures) {
  struct Case {
    const char* name;
    b2Vec2 from, to;
    float32 answer;
    std::vector<std::string> lines;
  };
  // Particles of diameter 1 at (5, 0) and (8, 0); the cast treats each as a disc of radius 1.
  const Case cases[] = {
      {"through both",
       {0, 0},
       {10, 0},
       1.0f,
       {"fixture g 0.150", "particle 0 at 4.000,0.000 normal -1.000,0.000 0.400",
        "particle 1 at 7.000,0.000 normal -1.000,0.000 0.700"}},
      {"clipped to the nearest", {0, 0}, {10, 0}, -1.0f, {"fixture g 0.150", "particle 0 at 4.000,0.000 normal -1.000,0.000 0.400"}},
      {"from inside a disc", {5.5f, 0}, {5.5f, 4}, 1.0f, {"particle 0 at 5.500,0.866 normal 0.500,0.866 0.217"}},
      // The particle part runs even after the fixtures' cast was ended.
      {"ended by the callback",
       {0, 0},
       {10, 0},
       0.0f,
       {"fixture g 0.150", "particle 0 at 4.000,0.000 normal -1.000,0.000 0.400"}},
      {"no length", {5, 0}, {5, 0}, 1.0f, {}},
      {"missing", {0, 3}, {10, 3}, 1.0f, {}},
  };
  for (const Case& c : cases) {
    ParticleWorld p;
    p.t.Box(p.t.Body(b2_staticBody, 2, 0), "g");
    p.Add(5, 0);
    p.Add(8, 0);
    p.ps.UpdateContacts(false);
    Recorder r;
    r.answer = c.answer;
    p.world.RayCast(&r, c.from, c.to);
    EXPECT_EQ(r.lines, c.lines) << c.name;
  }
}

}  // namespace

}  // namespace particle_contacts_test
