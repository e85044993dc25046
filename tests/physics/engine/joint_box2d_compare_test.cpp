// Joint reactions on a resting scene against Box2D 2.4.1's in the same run, for the kinds whose
// reactions both engine generations define alike (revolute, prismatic, pulley, gear).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "physics/engine/box2d_reference.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/pulley_gear_mouse_joint.h"
#include "physics/engine/revolute_joint.h"
#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"

namespace joint_box2d_compare_test {

using namespace PhysicsEngine;

namespace {

BOX2DREF_ENGINE(Engine)

TEST(PhysicsEngineJointCompare, ReactionsAtRestMatchBox2D) {
  Box2DRef::JointReactions ours, theirs;
  Box2DRef::RunJointsAtRestIn<Engine>(&ours);
  Box2DRef::RunJointsAtRest(&theirs);
  const char* const names[Box2DRef::JointReactions::kCount] = {"pendulum", "locked hinge", "prismatic", "pulley",
                                                                "axle 1",   "axle 2",       "gear"};
  for (int i = 0; i < Box2DRef::JointReactions::kCount; ++i) {
    float scale = std::max({1.0f, std::hypot(theirs.force[i].x, theirs.force[i].y), std::fabs(theirs.torque[i])});
    EXPECT_NEAR(ours.force[i].x, theirs.force[i].x, 1e-3f * scale) << names[i];
    EXPECT_NEAR(ours.force[i].y, theirs.force[i].y, 1e-3f * scale) << names[i];
    EXPECT_NEAR(ours.torque[i], theirs.torque[i], 1e-3f * scale) << names[i];
  }
  // The scene holds what it claims: weights carried, the hinge and the gear turning nothing.
  EXPECT_NEAR(ours.force[0].y, 20.0f, 0.02f);
  EXPECT_GT(std::fabs(ours.torque[1]), 1.0f);
  EXPECT_GT(std::fabs(ours.torque[6]), 1.0f);
}

}  // namespace

}  // namespace joint_box2d_compare_test
