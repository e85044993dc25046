// Joints made by scripts between two boxes of a room with physics: unit conversions of the
// creating built-ins, the value selectors, deletion and the gear joints that must go first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/engine/distance_rope_weld_joint.h"
#include "physics/engine/revolute_joint.h"
#include "physics/two_boxes_support.h"

namespace physics_joint_test {

namespace {

using namespace PhysicsEngine;
using namespace game_run_test;

using PhysicsJoint = physics_test::TwoBoxes;

// The tests call the scripting built-ins by name on instances 100001 and 100002, whose bodies the
// fixture provides, and keep the returned joint id. That id leads to the joint's values through
// numbered selectors, or to its record and engine joint through JointTable_Find. Scripts work in
// pixels and the engine in metres, ten pixels to one here, so the expected numbers show which
// values are converted and in which direction. The later tests follow the records through
// deletion, where a gear has to go before the joints it couples.
TEST_F(PhysicsJoint, EveryKindIsMadeBetweenTheBoxesWithItsAnchorsInPixels) {
  struct Case {
    const char* name;
    std::vector<double> args;  // after the two instances
    // Used by the cases that name no anchor of their own; the pulley gives 100, 100 because its
    // selectors answer body A's origin.
    double anchorX = 110, anchorY = 110;
  };
  const Case cases[] = {
      {"physics_joint_distance_create", {110, 110, 210, 110, 0}},
      {"physics_joint_rope_create", {110, 110, 210, 110, 150, 0}},
      {"physics_joint_revolute_create", {110, 110, -45, 45, 1, 0, 0, 0, 0}},
      {"physics_joint_prismatic_create", {110, 110, 1, 0, -10, 10, 1, 0, 0, 0, 0}},
      {"physics_joint_pulley_create", {110, 50, 210, 50, 0, 0, 0, 0, 1, 0}, 100, 100},  // body A origin
      {"physics_joint_wheel_create", {110, 110, 0, 1, 0, 0, 0, 2, 0.7, 0}},
      {"physics_joint_weld_create", {110, 110, 0, 0, 0, 0}},
      {"physics_joint_friction_create", {110, 110, 1, 2, 0}},
  };
  double last = 0;
  std::vector<double> ids;
  for (const Case& c : cases) {
    std::vector<double> args = {100001, 100002};
    args.insert(args.end(), c.args.begin(), c.args.end());
    double id = Call(c.name, args);
    // Starting from 0, this demands a positive id for the first joint and a higher one each time
    // after, so a failed creation answering -1 is caught as well.
    EXPECT_GT(id, last) << c.name;
    last = id;
    ids.push_back(id);
    EXPECT_NEAR(Get(id, 0), c.anchorX, 1e-3) << c.name;
    EXPECT_NEAR(Get(id, 1), c.anchorY, 1e-3) << c.name;
  }
  // All eight joints exist side by side between the same two bodies.
  EXPECT_EQ(JointCount(), 8);
  EXPECT_NEAR(Get(ids[1], 22), 150, 1e-3);  // rope max length
  EXPECT_NEAR(Get(ids[7], 24), 1, 1e-6);    // friction max force
  // The second of the friction joint's two limits, the 2 in its arguments.
  EXPECT_NEAR(Get(ids[7], 23), 2, 1e-6);
  EXPECT_NEAR(Get(ids[5], 18), 2, 1e-6);    // wheel frequency
  EXPECT_EQ(Get(ids[7], 25), 0);
  // A negative selector answers 0.
  EXPECT_EQ(Get(ids[7], -1), 0);
}

TEST_F(PhysicsJoint, DistanceLengthReadsPixelsAndIsWrittenUnscaled) {
  double id = Call("physics_joint_distance_create", {100001, 100002, 110, 110, 210, 110, 0});
  // The anchors lie at x 110 and 210, so the length is 100 pixels, or 10 metres in the engine.
  EXPECT_NEAR(Get(id, 15), 100, 1e-3);
  Call("physics_joint_set_value", {id, 15, 100});
  auto* joint = static_cast<b2DistanceJoint*>(JointTable_Find((int32_t)id)->joint);
  // The 100 went in as metres, without the division by ten; reading multiplies it again, so the
  // next line sees 1000.
  EXPECT_FLOAT_EQ(joint->GetLength(), 100.0f);
  EXPECT_NEAR(Get(id, 15), 1000, 1e-2);
}

TEST_F(PhysicsJoint, RevoluteLimitsReadInDegreesAndTheAngleInRadians) {
  double id = Call("physics_joint_revolute_create", {100001, 100002, 150, 110, -45, 45, 1, 0, 0, 0, 0});
  EXPECT_NEAR(Get(id, 19), -45, 1e-4);
  EXPECT_NEAR(Get(id, 20), 45, 1e-4);
  EXPECT_EQ(Get(id, 21), 1);
  // The position is in metres, the angle in radians. Selector 8 follows the body at once, with no
  // step between.
  InstanceMap_Find(100002)->physicsObject->body->SetTransform(b2Vec2(20, 10), 0.5f);
  EXPECT_NEAR(Get(id, 8), 0.5, 1e-5);
  // The engine sets both limits together, so writing the upper one must pass the lower one on
  // unchanged, as the -45 below confirms.
  Call("physics_joint_set_value", {id, 20, 90});
  // 0.4 counts as off, where a plain test for non-zero would have switched it on.
  Call("physics_joint_set_value", {id, 21, 0.4});
  EXPECT_NEAR(Get(id, 20), 90, 1e-4);
  EXPECT_NEAR(Get(id, 19), -45, 1e-4);
  EXPECT_EQ(Get(id, 21), 0);
}

TEST_F(PhysicsJoint, WeldReferenceAngleIsReadInDegrees) {
  double id = Call("physics_joint_weld_create", {100001, 100002, 150, 110, 90, 0, 0, 0});
  // The 90 given at creation is in degrees and comes back in radians: 90 * pi / 180 = 1.5708.
  EXPECT_NEAR(Get(id, 8), M_PI / 2, 1e-5);
}

TEST_F(PhysicsJoint, ReactionForceIsTheImpulseTimesTheUpdateSpeed) {
  double id = Call("physics_joint_distance_create", {100001, 100002, 110, 110, 210, 110, 0});
  // Pulls the second box away from the first, so the joint has to apply an impulse in the next
  // step.
  InstanceMap_Find(100002)->physicsObject->body->SetLinearVelocity(b2Vec2(5, 0));
  Frames(1);
  b2Joint* joint = JointTable_Find((int32_t)id)->joint;
  // The engine multiplies its impulse by the rate passed in, so 1 gives the bare impulse of one
  // step.
  float perStep = joint->GetReactionForce(1.0f).x;
  // With an impulse of zero the comparison below would hold at any update speed.
  ASSERT_NE(perStep, 0.0f);
  // At 60 updates a second an impulse of 0.5 reads as 30. The tolerance is relative, as the size
  // of the impulse is not fixed in advance.
  EXPECT_NEAR(Get(id, 4), perStep * 60.0f, std::fabs(perStep) * 1e-4);
}

TEST_F(PhysicsJoint, MissingInstancesBodiesAndJointsRaiseTheirTexts) {
  std::string error;
  Call("physics_joint_distance_create", {1, 100002, 0, 0, 0, 0, 0}, &error);
  EXPECT_EQ(error, "Unable to find instance: 1");
  // Both instances exist here, so the error comes from joint ids 7 and 8.
  Call("physics_joint_gear_create", {100001, 100002, 7, 8, 1}, &error);
  EXPECT_EQ(error, "A joint does not exist");
  for (const char* name : {"physics_joint_enable_motor", "physics_joint_get_value"}) {
    Call(name, {99, 0}, &error);
    EXPECT_EQ(error, "A joint does not exist") << name;
  }
  Call("physics_joint_set_value", {99, 0, 0}, &error);
  EXPECT_EQ(error, "A joint does not exist");
  // Kept aside and put back at the end, so the instance has its body again once the test is over.
  CPhysicsObject* saved = InstanceMap_Find(100002)->physicsObject;
  InstanceMap_Find(100002)->physicsObject = nullptr;
  Call("physics_joint_pulley_create", {100001, 100002, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, &error);
  EXPECT_EQ(error, "physics_joint_pulley_create: An instance does not have an associated physics representation");
  Call("physics_joint_rope_create", {100001, 100002, 0, 0, 0, 0, 1, 0}, &error);
  EXPECT_EQ(error, "physics_rope_distance_create: An instance does not have an associated physics representation");
  InstanceMap_Find(100002)->physicsObject = saved;
}

TEST_F(PhysicsJoint, AGearNeedsTwoRevoluteOrPrismaticJoints) {
  double rev = Call("physics_joint_revolute_create", {100001, 100002, 150, 110, 0, 0, 0, 0, 0, 0, 0});
  double dis = Call("physics_joint_distance_create", {100001, 100002, 110, 110, 210, 110, 0});
  // A distance joint cannot be coupled; the call answers -1 and adds no record, so the count stays
  // at two.
  EXPECT_EQ(Call("physics_joint_gear_create", {100001, 100002, rev, dis, 1}), -1);
  EXPECT_EQ(JointCount(), 2);
}

TEST_F(PhysicsJoint, DeletingAJointOrABodyTakesTheGearsCouplingItFirst) {
  auto revolute = [] { return Call("physics_joint_revolute_create", {100001, 100002, 150, 110, 0, 0, 0, 0, 0, 0, 0}); };
  double r1 = revolute(), r2 = revolute();
  double gear = Call("physics_joint_gear_create", {100001, 100002, r1, r2, 2});
  ASSERT_GT(gear, 0);
  // The gear refers to both of its joints, so it would be left pointing at a dead one if r1 went
  // alone. Of three joints only r2 remains.
  Call("physics_joint_delete", {r1});
  EXPECT_EQ(JointTable_Find((int32_t)gear), nullptr);
  EXPECT_EQ(JointTable_Find((int32_t)r1), nullptr);
  EXPECT_EQ(JointCount(), 1);
  Call("physics_joint_delete", {r1});  // a second time: nothing
  EXPECT_EQ(JointCount(), 1);

  double r3 = revolute();
  // Couples the survivor r2 with a new joint, so the body's destruction below meets two joints and
  // a gear that depends on both.
  gear = Call("physics_joint_gear_create", {100001, 100002, r2, r3, 1});
  ASSERT_GT(gear, 0);
  CInstance* box = InstanceMap_Find(100002);
  PhysicsObject_Destroy(box->physicsObject);
  // The object is gone, so the instance must not keep its address for the frames that follow.
  box->physicsObject = nullptr;
  for (double id : {r2, r3, gear}) EXPECT_EQ(JointTable_Find((int32_t)id), nullptr);
  EXPECT_EQ(JointCount(), 0);
  // Steps the world once more to show that nothing left in it still refers to the removed body or
  // joints.
  Frames(2);
}

TEST_F(PhysicsJoint, WorldTeardownForgetsEveryRecord) {
  double r1 = Call("physics_joint_revolute_create", {100001, 100002, 150, 110, 0, 0, 0, 0, 0, 0, 0});
  double r2 = Call("physics_joint_revolute_create", {100001, 100002, 150, 110, 0, 0, 0, 0, 0, 0, 0});
  double gear = Call("physics_joint_gear_create", {100001, 100002, r1, r2, 1});
  PhysicsWorld_Destroy(g_RunRoom->physicsWorld);
  // The room would otherwise keep the address of a destroyed world; null also makes the built-in
  // below report that no world exists.
  g_RunRoom->physicsWorld = nullptr;
  for (double id : {r1, r2, gear}) EXPECT_EQ(JointTable_Find((int32_t)id), nullptr);
  std::string error;
  Call("physics_joint_delete", {r1}, &error);
  // The missing world is reported even though r1 has no record either, unlike the silent second
  // deletion in a live world.
  EXPECT_EQ(error, "The current room does not have a physics world representation");
}

TEST_F(PhysicsJoint, ShutdownForgetsEveryRecordAndIdsAreNotReused) {
  auto revolute = [] { return Call("physics_joint_revolute_create", {100001, 100002, 150, 110, 0, 0, 0, 0, 0, 0, 0}); };
  double before = revolute();
  JointTable_DeleteAll();
  EXPECT_EQ(JointTable_Find((int32_t)before), nullptr);
  // Emptying the table does not restart the numbering, so an old id still held by a script cannot
  // name a new joint.
  EXPECT_GT(revolute(), before);
}

}  // namespace

}  // namespace physics_joint_test
