// The contact solver through small worlds: the restitution threshold, position correction
// with its slop and its cap, friction with tangent speed, warm starting and the one-point
// fallback of an ill-conditioned block.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/engine/contact_solver.h"
#include "test_world.h"

namespace contact_solver_test {

namespace {

using namespace EngineTest;

constexpr float32 kDt = 1.0f / 60.0f;

struct Drop {
  b2World world{b2Vec2(0.0f, 0.0f)};
  b2Body* ball = nullptr;

  // A ball of radius 0.5 with the restitution, its bottom `gap` above a static box's top (y 0).
  Drop(float32 restitution, float32 speed, float32 gap, float32 radius = 0.5f) {
    b2BodyDef groundDef;
    groundDef.position.Set(0.0f, -0.5f);
    b2PolygonShape box;
    box.SetAsBox(5.0f, 0.5f);
    world.CreateBody(&groundDef)->CreateFixture(&box, 0.0f);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(0.0f, radius + b2_polygonRadius + gap);
    def.linearVelocity.Set(0.0f, -speed);
    ball = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = radius;
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.density = 1.0f;
    fd.restitution = restitution;
    ball->CreateFixture(&fd);
  }
};

TEST(PhysicsEngineContactSolver, RestitutionActsOnlyAboveTheVelocityThreshold) {
  struct Case {
    float32 speed, wantVy;
  };
  for (Case c : {Case{0.5f, 0.0f}, Case{2.0f, 2.0f}}) {
    Drop d(1.0f, c.speed, 0.05f);
    for (int i = 0; i < 10; ++i) d.world.Step(kDt, 8, 3);
    EXPECT_NEAR(d.ball->GetLinearVelocity().y, c.wantVy, 0.05f) << "speed " << c.speed;
  }
}

TEST(PhysicsEngineContactSolver, PositionCorrectionLeavesTheSlopAndCapsEachIteration) {
  struct Case {
    float32 penetration;
    int32 positionIterations;
    float32 minRise, maxRise;
  };
  const Case cases[] = {
      {0.004f, 3, 0.0f, 0.0f},          // within the slop: left alone
      {1.0f, 1, 0.19f, 0.2f},           // one iteration moves it at most 0.2 m
      {1.0f, 2, 0.3f, 0.4f},            // and the next no more
  };
  for (const Case& c : cases) {
    Drop d(0.0f, 0.0f, -c.penetration, 1.5f);
    // A deep overlap counts as an impact at the step's start; only the discrete solver here.
    d.world.m_continuousPhysics = false;
    float32 y0 = d.ball->GetPosition().y;
    d.world.Step(kDt, 8, c.positionIterations);
    float32 rise = d.ball->GetPosition().y - y0;
    EXPECT_GE(rise, c.minRise - 1e-5f) << c.penetration << " x" << c.positionIterations;
    EXPECT_LE(rise, c.maxRise + 1e-5f) << c.penetration << " x" << c.positionIterations;
  }
}

// A box resting on a static slab, sliding along x at the speed given.
struct Slide {
  TestWorld t;
  b2Body* box;
  b2Contact* contact = nullptr;

  Slide(float32 friction, float32 speed, float32 tangentSpeed) {
    b2Body* ground = t.Body(b2_staticBody, 0, 0);
    b2PolygonShape slab;
    slab.SetAsBox(50.0f, 0.5f);
    t.Attach(ground, slab, "g", 0.0f)->m_friction = friction;
    box = t.Body(b2_dynamicBody, 0, 1.0f);
    t.Box(box, "a")->m_friction = friction;
    box->SetLinearVelocity(b2Vec2(speed, 0.0f));
    t.Collide();
    contact = t.world.GetContactList();
    contact->m_friction = b2MixFriction(friction, friction);
    contact->m_tangentSpeed = tangentSpeed;
  }
};

TEST(PhysicsEngineContactSolver, FrictionStopsSlidingAndTangentSpeedDrivesIt) {
  {
    Slide s(0.0f, 3.0f, 0.0f);
    for (int i = 0; i < 30; ++i) s.t.Step();
    EXPECT_NEAR(s.box->GetLinearVelocity().x, 3.0f, 1e-4f);
    for (int j = 0; j < s.contact->GetManifold()->pointCount; ++j)
      EXPECT_EQ(s.contact->GetManifold()->points[j].tangentImpulse, 0.0f);
  }
  {
    Slide s(0.6f, 3.0f, 0.0f);
    for (int i = 0; i < 60; ++i) s.t.Step();
    EXPECT_NEAR(s.box->GetLinearVelocity().x, 0.0f, 1e-3f);
  }
  {
    // The surface runs at 2 m/s: friction carries the box along with it. Which body is A
    // sets the sign of the relative speed; the box ends at the belt's speed either way.
    Slide s(0.6f, 0.0f, 2.0f);
    for (int i = 0; i < 120; ++i) s.t.Step();
    EXPECT_NEAR(std::fabs(s.box->GetLinearVelocity().x), 2.0f, 1e-2f);
  }
}

TEST(PhysicsEngineContactSolver, WarmStartingScalesLastStepsImpulsesByTheStepRatio) {
  TestWorld t;
  b2Body* body = t.RestingPair();
  // Still short of the half second after which the pair falls asleep.
  for (int i = 0; i < 20; ++i) t.Step();
  b2Manifold* m = t.world.GetContactList()->GetManifold();
  ASSERT_EQ(m->pointCount, 2);
  // At rest each point carries half the weight's impulse per step: m g dt / 2.
  float32 perPoint = body->GetMass() * 10.0f * kDt / 2.0f;
  EXPECT_NEAR(m->points[0].normalImpulse, perPoint, 0.1f * perPoint);
  // Half the step: the warm start halves the impulses, and resting needs just that.
  t.world.Step(kDt / 2.0f, 8, 3);
  EXPECT_NEAR(m->points[0].normalImpulse, perPoint / 2.0f, 0.1f * perPoint);
  EXPECT_NEAR(body->GetLinearVelocity().y, 0.0f, 0.01f);
}

// Keeps the point count of the last PostSolve.
class CountListener : public b2ContactListener {
 public:
  void PostSolve(b2Contact*, const b2ContactImpulse* impulse) override { count = impulse->count; }
  int32 count = -1;
};

TEST(PhysicsEngineContactSolver, NearlyParallelBlockRowsAreSolvedWithOnePoint) {
  // A needle standing on its end: two manifold points 0.002 m apart make nearly equal rows.
  // Lying on its side the points are 2 m apart and the block is solved whole.
  for (bool standing : {true, false}) {
    b2World world(b2Vec2(0.0f, -10.0f));
    CountListener listener;
    world.SetContactListener(&listener);
    b2BodyDef groundDef;
    b2PolygonShape slab;
    slab.SetAsBox(10.0f, 0.5f);
    world.CreateBody(&groundDef)->CreateFixture(&slab, 0.0f);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(0.0f, standing ? 1.5f : 0.501f);
    b2Body* needle = world.CreateBody(&def);
    b2PolygonShape thin;
    if (standing) {
      thin.SetAsBox(0.001f, 1.0f);
    } else {
      thin.SetAsBox(1.0f, 0.001f);
    }
    needle->CreateFixture(&thin, 1.0f);
    for (int i = 0; i < 10; ++i) world.Step(kDt, 8, 3);
    ASSERT_EQ(world.GetContactList()->GetManifold()->pointCount, 2);
    EXPECT_EQ(listener.count, standing ? 1 : 2);
    EXPECT_NEAR(needle->GetLinearVelocity().y, 0.0f, 0.05f);
  }
}

TEST(PhysicsEngineContactSolver, TheTimeOfImpactCorrectionMovesOnlyTheTwoImpactBodies) {
  // Box a sits overlapping the static ground g and box c; (a, g) is the impact pair.
  TestWorld t;
  t.world.SetGravity(b2Vec2(0.0f, 0.0f));
  b2Body* g = t.Body(b2_staticBody, 0, 0);
  t.Box(g, "g");
  b2Body* a = t.Body(b2_dynamicBody, 0, 0.95f);
  t.Box(a, "a");
  b2Body* c = t.Body(b2_dynamicBody, 0, 1.9f);
  t.Box(c, "c");
  t.Collide();
  b2Body* bodies[3] = {a, g, c};
  b2Position positions[3];
  b2Velocity velocities[3];
  for (int32 i = 0; i < 3; ++i) {
    bodies[i]->m_islandIndex = i;
    positions[i].c = bodies[i]->GetWorldCenter();
    positions[i].a = bodies[i]->GetAngle();
  }
  b2Contact* contacts[2];
  int32 count = 0;
  for (b2Contact* k = t.world.GetContactList(); k; k = k->GetNext())
    if (k->IsTouching()) contacts[count++] = k;
  ASSERT_EQ(count, 2);

  b2ContactSolverDef def;
  def.step.dt = 1.0f / 60.0f;
  def.contacts = contacts;
  def.count = count;
  def.positions = positions;
  def.velocities = velocities;
  def.allocator = &t.world.m_stackAllocator;
  {
    b2ContactSolver solver(&def);
    for (int i = 0; i < 20 && !solver.SolveTOIPositionConstraints(0, 1); ++i) {
    }
  }
  EXPECT_GT(positions[0].c.y, 0.95f + 0.02f);  // a pushed out of the ground
  EXPECT_EQ(positions[1].c.y, 0.0f);
  EXPECT_EQ(positions[2].c.y, 1.9f);  // c stands still
  EXPECT_EQ(positions[2].a, 0.0f);
}

}  // namespace

}  // namespace contact_solver_test
