// Contact events of a whole simulation against Box2D 2.4.1's in the same run: 200 random boxes
// and circles dropped into a static box, begin and end counts.
#include <gtest/gtest.h>

#include <random>

#include "physics/engine/box2d_reference.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/pulley_gear_mouse_joint.h"
#include "physics/engine/revolute_joint.h"
#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"

namespace world_box2d_compare_test {

using namespace PhysicsEngine;

namespace {

BOX2DREF_ENGINE(Engine)

TEST(PhysicsEngineWorldCompare, ContactEventsPerStepMatchBox2DFor200Bodies) {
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
  Box2DRef::RunDropIn<Engine>(drop, &ours);
  Box2DRef::RunDrop(drop, &theirs);
  // The first steps see the same overlaps in both engines.
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(ours.begins[s], theirs.begins[s]) << "step " << s;
    EXPECT_EQ(ours.ends[s], theirs.ends[s]) << "step " << s;
  }
  // Then the pile is chaotic and the two engines pick a polygon pair's reference face by
  // slightly different rules, so the running totals are compared, every 50 steps.
  int ourBegins = 0, theirBegins = 0, ourEnds = 0, theirEnds = 0;
  for (int s = 0; s < drop.steps; ++s) {
    ourBegins += ours.begins[s], theirBegins += theirs.begins[s];
    ourEnds += ours.ends[s], theirEnds += theirs.ends[s];
    if ((s + 1) % 50 != 0) continue;
    EXPECT_NEAR(ourBegins, theirBegins, 3 + 0.05 * theirBegins) << "to step " << s;
    EXPECT_NEAR(ourEnds, theirEnds, 3 + 0.05 * theirEnds) << "to step " << s;
  }
}

}  // namespace

}  // namespace world_box2d_compare_test
