// The island solver and continuous collision through whole world steps: integration limits,
// damping, sleeping, islands sharing a static body, sensors and time of impact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "test_world.h"

namespace island_test {

namespace {

using namespace EngineTest;

constexpr float32 kDt = 1.0f / 60.0f;

b2Body* FreeBody(b2World& world, b2Vec2 position, b2Vec2 velocity, float32 w = 0.0f) {
  b2BodyDef def;
  def.type = b2_dynamicBody;
  def.position = position;
  def.linearVelocity = velocity;
  def.angularVelocity = w;
  b2Body* body = world.CreateBody(&def);
  b2CircleShape circle;
  circle.m_radius = 0.1f;
  body->CreateFixture(&circle, 1.0f);
  return body;
}

TEST(PhysicsEngineIsland, IntegrationDampsAndCapsEachStep) {
  struct Case {
    const char* what;
    float32 dt, damping, v, w;
    float32 wantDx, wantDa, wantV;
  };
  const Case cases[] = {
      // h × damping >= 1: all velocity goes in one step.
      {"damping 2 at dt 0.5", 0.5f, 2.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      // A negative damping never adds speed.
      {"negative damping", kDt, -5.0f, 6.0f, 0.0f, 0.1f, 0.0f, 6.0f},
      // 3 m in one step is cut to 2 m, and the velocity with it.
      {"3 m move", kDt, 0.0f, 180.0f, 0.0f, 2.0f, 0.0f, 120.0f},
      // More than a quarter turn per step is cut to a quarter turn.
      {"fast spin", kDt, 0.0f, 0.0f, 200.0f, 0.0f, 0.5f * b2_pi, 0.0f},
  };
  for (const Case& c : cases) {
    b2World world(b2Vec2(0.0f, 0.0f));
    b2Body* body = FreeBody(world, b2Vec2(0, 0), b2Vec2(c.v, 0.0f), c.w);
    body->m_linearDamping = c.damping;
    body->m_angularDamping = c.damping;
    world.Step(c.dt, 8, 3);
    EXPECT_NEAR(body->GetPosition().x, c.wantDx, 1e-4f) << c.what;
    EXPECT_NEAR(body->GetAngle(), c.wantDa, 1e-4f) << c.what;
    EXPECT_NEAR(body->GetLinearVelocity().x, c.wantV, 1e-3f) << c.what;
  }
}

TEST(PhysicsEngineIsland, OneSleeplessBodyKeepsItsWholeIslandAwake) {
  for (bool sleepless : {false, true}) {
    TestWorld t;
    t.Box(t.Body(b2_staticBody, 0, 0), "g", 5.0f);
    b2Body* lower = t.Body(b2_dynamicBody, 0, 5.5f);
    t.Box(lower, "lower");
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(0, 6.5f);
    def.allowSleep = !sleepless;
    b2Body* upper = t.world.CreateBody(&def);
    t.Box(upper, "upper");
    for (int i = 0; i < 300; ++i) t.Step();
    EXPECT_EQ(lower->IsAwake(), sleepless);
    EXPECT_EQ(upper->IsAwake(), sleepless);
    // Resting on the skins: each pair's overlap settles at about one slop.
    EXPECT_NEAR(upper->GetPosition().y, 6.53f, 0.02f);
  }
}

TEST(PhysicsEngineIsland, AStaticBodyUnderTwoStacksHoldsBoth) {
  TestWorld t;
  b2Body* ground = t.Body(b2_staticBody, 0, 0);
  b2PolygonShape slab;
  slab.SetAsBox(20.0f, 0.5f);
  t.Attach(ground, slab, "g", 0.0f);
  b2Body* left = t.Body(b2_dynamicBody, -5, 1.0f);
  t.Box(left, "left");
  b2Body* right = t.Body(b2_dynamicBody, 5, 1.0f);
  t.Box(right, "right");
  for (int i = 0; i < 20; ++i) t.Step();
  Lines events = t.Events();
  // Each stack is its own island, the ground in both, solved every step.
  EXPECT_EQ(std::count(events.begin(), events.end(), "20 postsolve g left") +
                std::count(events.begin(), events.end(), "20 postsolve left g"),
            1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "20 postsolve g right") +
                std::count(events.begin(), events.end(), "20 postsolve right g"),
            1);
  for (b2Body* b : {left, right}) {
    EXPECT_NEAR(b->GetPosition().y, 1.0f, 0.02f);
    EXPECT_NEAR(b->GetLinearVelocity().y, 0.0f, 0.05f);
  }
}

TEST(PhysicsEngineIsland, SensorContactsNeverReachTheSolver) {
  TestWorld t;
  b2Body* ground = t.Body(b2_staticBody, 0, 0);
  b2PolygonShape box;
  box.SetAsBox(1.0f, 1.0f);
  b2FixtureDef def;
  def.shape = &box;
  def.isSensor = true;
  def.userData = (void*)"sensor";
  ground->CreateFixture(&def);
  b2Body* body = t.Body(b2_dynamicBody, 0, 0.5f);
  t.Box(body, "a");
  for (int i = 0; i < 5; ++i) t.Step();
  Lines events = t.Events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.find("begin") != std::string::npos; }),
            1);
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.find("postsolve") != std::string::npos; }),
            0);
  // Nothing held the body up.
  EXPECT_NEAR(body->GetPosition().y, 0.5f - 15.0f * 10.0f * kDt * kDt, 1e-4f);
}

// A fast body flying at a thin wall along x, in zero gravity; answers its x after a few steps.
float32 FlyAtWall(bool bullet, b2BodyType wallType) {
  b2World world(b2Vec2(0.0f, 0.0f));
  b2BodyDef wallDef;
  wallDef.type = wallType;
  b2Body* wall = world.CreateBody(&wallDef);
  b2PolygonShape thin;
  thin.SetAsBox(0.05f, 2.0f);
  wall->CreateFixture(&thin, 1.0f);
  b2BodyDef def;
  def.type = b2_dynamicBody;
  def.bullet = bullet;
  def.position.Set(-1.5f, 0.0f);
  def.linearVelocity.Set(110.0f, 0.0f);
  b2Body* body = world.CreateBody(&def);
  b2CircleShape circle;
  circle.m_radius = 0.1f;
  body->CreateFixture(&circle, 1.0f);
  for (int i = 0; i < 4; ++i) world.Step(kDt, 8, 3);
  return body->GetPosition().x;
}

TEST(PhysicsEngineIsland, TimeOfImpactStopsFastBodiesAtStaticWallsAndBulletsAtAnyWall) {
  EXPECT_LT(FlyAtWall(false, b2_staticBody), 0.0f);
  EXPECT_LT(FlyAtWall(true, b2_staticBody), 0.0f);
  EXPECT_LT(FlyAtWall(true, b2_dynamicBody), 0.5f);
  // Two plain dynamic bodies are left to the discrete solve and pass through each other.
  EXPECT_GT(FlyAtWall(false, b2_dynamicBody), 1.0f);
}

TEST(PhysicsEngineIsland, SubSteppingEndsTheStepAtTheFirstImpactOnly) {
  b2World world(b2Vec2(0.0f, 0.0f));
  world.m_subStepping = true;
  b2Body* lone = FreeBody(world, b2Vec2(0, 0), b2Vec2(1, 0));
  world.Step(kDt, 8, 3);
  // No contacts: the time-of-impact search ends at once with the step complete.
  EXPECT_TRUE(world.m_stepComplete);
  EXPECT_NEAR(lone->GetPosition().x, kDt, 1e-6f);

  b2BodyDef wallDef;
  b2Body* wall = world.CreateBody(&wallDef);
  b2PolygonShape thin;
  thin.SetAsBox(0.05f, 2.0f, b2Vec2(1.0f, 0.0f), 0.0f);
  wall->CreateFixture(&thin, 0.0f);
  lone->SetLinearVelocity(b2Vec2(110.0f, 0.0f));
  world.Step(kDt, 8, 3);
  EXPECT_FALSE(world.m_stepComplete);
  EXPECT_LT(lone->GetPosition().x, 1.0f);
}

// 500 boxes and circles of a fixed layout dropped into an open box, stepped 600 times; the
// FNV-1a hash of every body's transform bits.
uint64_t FiveHundredBodyHash() {
  b2World world(b2Vec2(0.0f, -10.0f));
  b2BodyDef groundDef;
  b2Body* ground = world.CreateBody(&groundDef);
  b2PolygonShape wall;
  wall.SetAsBox(15.0f, 0.5f, b2Vec2(0.0f, -0.5f), 0.0f);
  ground->CreateFixture(&wall, 0.0f);
  for (float32 side : {-1.0f, 1.0f}) {
    wall.SetAsBox(0.5f, 30.0f, b2Vec2(side * 15.5f, 30.0f), 0.0f);
    ground->CreateFixture(&wall, 0.0f);
  }
  uint32_t seed = 12345;
  auto unit = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (float32)(seed >> 8) / 16777216.0f;
  };
  b2PolygonShape box;
  b2CircleShape circle;
  for (int i = 0; i < 500; ++i) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(-14.0f + 28.0f * unit(), 1.0f + 0.12f * i + 0.1f * unit());
    def.angle = 3.0f * unit();
    b2Body* body = world.CreateBody(&def);
    float32 size = 0.2f + 0.2f * unit();
    if (i % 2) {
      circle.m_radius = size;
      body->CreateFixture(&circle, 1.0f);
    } else {
      box.SetAsBox(size, size);
      body->CreateFixture(&box, 1.0f);
    }
  }
  for (int i = 0; i < 600; ++i) world.Step(kDt, 8, 3);
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](float32 f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int k = 0; k < 4; ++k) {
      hash ^= (bits >> (8 * k)) & 0xffu;
      hash *= 1099511628211ull;
    }
  };
  for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
    const b2Transform& xf = b->GetTransform();
    mix(xf.p.x), mix(xf.p.y), mix(xf.q.s), mix(xf.q.c);
  }
  return hash;
}

TEST(PhysicsEngineIsland, FiveHundredBodiesStepTheSameInEveryWorld) {
  uint64_t first = FiveHundredBodyHash();
  EXPECT_EQ(first, FiveHundredBodyHash());
  EXPECT_EQ(first, 0x2d0f93dd141d5f69ull) << std::hex << first;
}

}  // namespace

}  // namespace island_test
