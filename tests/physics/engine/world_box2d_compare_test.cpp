// Contact events of a whole simulation against Box2D 2.4.1's in the same run: 200 random boxes
// and circles dropped into a static box, begin and end counts step by step.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>

#include "physics/engine/box2d_reference.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"

using namespace PhysicsEngine;

namespace {

class DropCounter : public b2ContactListener {
 public:
  void BeginContact(b2Contact*) override { ++begins; }
  void EndContact(b2Contact*) override { ++ends; }
  int begins = 0, ends = 0;
};

// The same scene as the reference builds, in our engine.
void RunOurDrop(const Box2DRef::Drop& drop, Box2DRef::DropCounts* counts) {
  b2World world(b2Vec2(0.0f, -10.0f));
  DropCounter counter;
  world.SetContactListener(&counter);

  b2BodyDef groundDef;
  b2Body* ground = world.CreateBody(&groundDef);
  b2PolygonShape wall;
  wall.SetAsBox(drop.halfWidth, 0.5f, b2Vec2(0.0f, -0.5f), 0.0f);
  ground->CreateFixture(&wall, 0.0f);
  for (float side : {-1.0f, 1.0f}) {
    wall.SetAsBox(0.5f, 0.5f * drop.height, b2Vec2(side * (drop.halfWidth + 0.5f), 0.5f * drop.height), 0.0f);
    ground->CreateFixture(&wall, 0.0f);
  }

  for (int i = 0; i < drop.bodyCount; ++i) {
    const Box2DRef::DropBody& d = drop.bodies[i];
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(d.position.x, d.position.y);
    def.angle = d.angle;
    b2Body* body = world.CreateBody(&def);
    b2FixtureDef fd;
    fd.density = 1.0f;
    fd.friction = 0.6f;
    b2CircleShape circle;
    b2PolygonShape box;
    if (d.circle) {
      circle.m_radius = d.size;
      fd.shape = &circle;
    } else {
      box.SetAsBox(d.size, d.size);
      fd.shape = &box;
    }
    body->CreateFixture(&fd);
  }

  for (int s = 0; s < drop.steps && s < Box2DRef::Drop::kMaxSteps; ++s) {
    counter.begins = counter.ends = 0;
    world.Step(1.0f / 60.0f, 8, 3);
    counts->begins[s] = counter.begins;
    counts->ends[s] = counter.ends;
  }
}

// Needs bodies that move: it is switched on with the island solver.
TEST(PhysicsEngineWorldCompare, DISABLED_ContactEventsPerStepMatchBox2DFor200Bodies) {
  static Box2DRef::Drop drop;
  std::mt19937 rng(200);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  drop.bodyCount = 200;
  drop.steps = 300;
  for (int i = 0; i < drop.bodyCount; ++i) {
    Box2DRef::DropBody& d = drop.bodies[i];
    d.circle = i % 2 == 1;
    d.size = 0.2f + 0.3f * unit(rng);
    d.position = {(unit(rng) * 2.0f - 1.0f) * (drop.halfWidth - 1.0f), 2.0f + unit(rng) * 30.0f};
    d.angle = unit(rng) * 3.0f;
  }
  static Box2DRef::DropCounts ours, theirs;
  RunOurDrop(drop, &ours);
  Box2DRef::RunDrop(drop, &theirs);
  for (int s = 0; s < drop.steps; ++s) {
    EXPECT_EQ(ours.begins[s], theirs.begins[s]) << "step " << s;
    EXPECT_EQ(ours.ends[s], theirs.ends[s]) << "step " << s;
  }
}

}  // namespace
