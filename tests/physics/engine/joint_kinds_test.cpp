// The eleven joint kinds' own rules: the setters' wake rules, the reported checks (stored
// anyway), and each kind's edge cases (limits that lock, bodies that cannot turn, soft
// constraints, ropes and pulleys without direction, gear constancy, the mouse's damping), and
// finding the gear joints an owner must remove first.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <type_traits>
#include <limits>
#include <string>
#include <vector>

#include "physics/engine/assert_recorder.h"
#include "physics/engine/distance_rope_weld_joint.h"
#include "physics/engine/friction_motor_joint.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/pulley_gear_mouse_joint.h"
#include "physics/engine/revolute_joint.h"
#include "physics/engine/test_world.h"
#include "physics/engine/wheel_joint.h"

namespace joint_kinds_test {

using namespace EngineTest;

namespace {

// Builds small worlds holding one or a few joints, steps them, and checks impulses, limit states,
// reported checks and body motion against values worked out by hand. Every test makes a fresh
// JointWorld, fills a definition, lets the world's factory create the joint, and reads the result
// through the joint's getters. The step length is 1/60 s, so expected free-fall values use this
// constant and the reaction getters are passed 60, its inverse, to turn one step's impulse into a
// force or torque. Joints exist only after their bodies, and a gear only after the two joints it
// couples.
constexpr float32 kDt = 1.0f / 60.0f;

// A world of a static ground and dynamic boxes, no contacts between them (far apart).
struct JointWorld {
  // Must stay declared before ground, whose initialiser calls t.Body; members are initialised in
  // declaration order.
  TestWorld t;
  b2Body* ground = t.Body(b2_staticBody, 0, 0);

  b2Body* Box(float32 x, float32 y, float32 half = 0.5f) {
    b2Body* b = t.Body(b2_dynamicBody, x, y);
    t.Box(b, "box", half);
    return b;
  }
  // Creates the joint and returns it as its concrete type, so that tests can call kind-specific
  // getters without a cast. The type is picked at compile time by overload resolution on KindOf
  // with the definition's static type. A plain b2JointDef therefore does not compile here, and a
  // new joint kind needs its own KindOf overload.
  template <class Def>
  auto* Join(const Def& def) {
    using Kind = std::remove_pointer_t<decltype(KindOf(&def))>;
    // The downcast holds as long as the type tag set in the definition and the KindOf overload
    // name the same kind, since the factory chooses by the tag.
    return static_cast<Kind*>(t.world.CreateJoint(&def));
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) t.Step();
  }

  // These overloads are declared without bodies because they are named only inside decltype, which
  // never calls them. They are a table from definition type to joint type.
  static b2RevoluteJoint* KindOf(const b2RevoluteJointDef*);
  static b2PrismaticJoint* KindOf(const b2PrismaticJointDef*);
  static b2DistanceJoint* KindOf(const b2DistanceJointDef*);
  static b2RopeJoint* KindOf(const b2RopeJointDef*);
  static b2WeldJoint* KindOf(const b2WeldJointDef*);
  static b2WheelJoint* KindOf(const b2WheelJointDef*);
  static b2FrictionJoint* KindOf(const b2FrictionJointDef*);
  static b2MotorJoint* KindOf(const b2MotorJointDef*);
  static b2PulleyJoint* KindOf(const b2PulleyJointDef*);
  static b2GearJoint* KindOf(const b2GearJointDef*);
  static b2MouseJoint* KindOf(const b2MouseJointDef*);
};

// Takes the pin as a world point. Initialize turns it into local anchors and records the bodies'
// present relative angle as the reference, so the joint angle starts at 0 however the bodies are
// turned.
b2RevoluteJointDef Pin(b2Body* a, b2Body* b, b2Vec2 at) {
  b2RevoluteJointDef def;
  def.Initialize(a, b, at);
  return def;
}

// Takes the anchor and the axis in world terms; Initialize stores the axis in body A's frame, and
// translation is measured from the starting position, so it begins at 0.
b2PrismaticJointDef Rail(b2Body* a, b2Body* b, b2Vec2 at, b2Vec2 axis) {
  b2PrismaticJointDef def;
  def.Initialize(a, b, at, axis);
  return def;
}

// Both bodies of a joint asleep, so that a setter's waking shows.
void Sleep(b2Joint* j) {
  j->GetBodyA()->SetAwake(false);
  j->GetBodyB()->SetAwake(false);
}

// The two hinges are made first because the gear definition needs existing joints; with the nine
// definitions below that gives 11 joints.
TEST(PhysicsEngineJointKinds, EveryKindIsInTheFactory) {
  JointWorld w;
  b2Body* a = w.Box(0, 5);
  b2Body* b = w.Box(3, 5);
  auto* r1 = w.Join(Pin(w.ground, a, b2Vec2(0, 5)));
  auto* r2 = w.Join(Pin(w.ground, b, b2Vec2(3, 5)));
  b2DistanceJointDef distance;
  distance.Initialize(a, b, a->GetPosition(), b->GetPosition());
  b2RopeJointDef rope;
  rope.bodyA = a;
  rope.bodyB = b;
  rope.maxLength = 4.0f;
  b2WeldJointDef weld;
  weld.Initialize(a, b, b2Vec2(1.5f, 5));
  b2WheelJointDef wheel;
  wheel.Initialize(a, b, b->GetPosition(), b2Vec2(0, 1));
  b2FrictionJointDef friction;
  friction.Initialize(a, b, a->GetPosition());
  b2MotorJointDef motor;
  motor.Initialize(a, b);
  b2PulleyJointDef pulley;
  pulley.Initialize(a, b, b2Vec2(0, 10), b2Vec2(3, 10), a->GetPosition(), b->GetPosition(), 1.0f);
  b2GearJointDef gear;
  gear.bodyA = a;
  gear.bodyB = b;
  gear.joint1 = r1;
  gear.joint2 = r2;
  b2MouseJointDef mouse;
  mouse.bodyA = w.ground;
  mouse.bodyB = a;
  mouse.target = a->GetPosition();
  mouse.maxForce = 100.0f;
  // The order matters later on. The world puts each new joint at the head of its list, so
  // afterwards the list starts mouse, gear, pulley, which is how the pulley and the mouse joint
  // are found below. It also means that destroying from the head removes the gear before the two
  // hinges it refers to.
  const b2JointDef* defs[] = {&distance, &rope, &weld, &wheel, &friction, &motor, &pulley, &gear, &mouse};
  AssertRecorder recorder;
  for (const b2JointDef* def : defs) {
    // Goes to the factory directly, since the array holds base pointers and Join needs the
    // concrete definition type.
    b2Joint* j = w.t.world.CreateJoint(def);
    ASSERT_NE(j, nullptr) << def->type;
    EXPECT_EQ(j->GetType(), def->type);
  }
  EXPECT_EQ(recorder.Failures(), 0);
  EXPECT_EQ(w.t.world.GetJointCount(), 11);
  w.Step(30);  // all eleven solved together
  // The joints pull against one another, so no particular pose is expected, only that no position
  // has become infinite or NaN.
  for (b2Body* body : {a, b}) EXPECT_TRUE(body->GetPosition().IsValid());
  // The kinds that keep world points move with the origin.
  auto* p = static_cast<b2PulleyJoint*>(w.t.world.GetJointList()->GetNext()->GetNext());
  auto* m = static_cast<b2MouseJoint*>(w.t.world.GetJointList());
  ASSERT_EQ(p->GetType(), e_pulleyJoint);
  b2Vec2 target = m->GetTarget();
  // Shifting subtracts the new origin from stored world points: the ground anchor (0, 10) becomes
  // (-1, 8) and (3, 10) becomes (2, 8). The mouse target is read before the shift because it is
  // compared with its own earlier value.
  w.t.world.ShiftOrigin(b2Vec2(1, 2));
  EXPECT_EQ(p->GetGroundAnchorA(), b2Vec2(-1, 8));
  EXPECT_EQ(p->GetGroundAnchorB(), b2Vec2(2, 8));
  EXPECT_EQ(m->GetTarget(), target - b2Vec2(1, 2));
  // The text that is dumped is not compared; the call only has to get through a world that holds
  // every kind.
  w.t.world.Dump();
  while (b2Joint* j = w.t.world.GetJointList()) w.t.world.DestroyJoint(j);
  EXPECT_EQ(w.t.world.GetJointCount(), 0);
}

// Setters that change the solver's aim wake both bodies (the mouse joint only body B); those
// that change nothing, or only stored tuning values, do not.
TEST(PhysicsEngineJointKinds, SettersWakeTheBodiesOnlyWhenTheyChangeTheAim) {
  // make builds the joint in a fresh world, act calls one setter, and the two flags say which
  // bodies must be awake directly afterwards.
  struct Case {
    const char* name;
    std::function<b2Joint*(JointWorld&)> make;
    std::function<void(b2Joint*)> act;
    bool wakesA, wakesB;
  };
  // This builder and those after it join two dynamic boxes instead of using the ground, so that
  // the waking of body A can be checked as well as that of body B.
  auto revolute = [](JointWorld& w) {
    b2RevoluteJointDef def = Pin(w.Box(-3, 5), w.Box(0, 5), b2Vec2(0, 5));
    def.enableLimit = true;
    def.lowerAngle = -1.0f;
    def.upperAngle = 1.0f;
    return (b2Joint*)w.Join(def);
  };
  auto prismatic = [](JointWorld& w) {
    b2PrismaticJointDef def = Rail(w.Box(0, 0), w.Box(0, 5), b2Vec2(0, 5), b2Vec2(0, 1));
    def.enableLimit = true;
    // The lower limit keeps its default of 0, so the range is [0, 1] and the row that sets exactly
    // these limits counts as unchanged.
    def.upperTranslation = 1.0f;
    return (b2Joint*)w.Join(def);
  };
  auto wheel = [](JointWorld& w) {
    b2WheelJointDef def;
    def.Initialize(w.Box(0, 0), w.Box(0, 5), b2Vec2(0, 5), b2Vec2(0, 1));
    return (b2Joint*)w.Join(def);
  };
  auto motor = [](JointWorld& w) {
    b2MotorJointDef def;
    // Initialize takes the offsets from the present poses: (3, 0) and angle 0. Setting the angle
    // to 0 is therefore no change, while setting the offset to (1, 1) is one.
    def.Initialize(w.Box(0, 0), w.Box(3, 0));
    return (b2Joint*)w.Join(def);
  };
  auto friction = [](JointWorld& w) {
    b2FrictionJointDef def;
    def.Initialize(w.Box(0, 0), w.Box(3, 0), b2Vec2(1, 0));
    return (b2Joint*)w.Join(def);
  };
  auto mouse = [](JointWorld& w) {
    b2MouseJointDef def;
    def.bodyA = w.Box(-5, 0);
    def.bodyB = w.Box(0, 5);
    def.target.Set(0, 5);
    return (b2Joint*)w.Join(def);
  };
  auto R = [](b2Joint* j) { return static_cast<b2RevoluteJoint*>(j); };
  auto P = [](b2Joint* j) { return static_cast<b2PrismaticJoint*>(j); };
  auto W = [](b2Joint* j) { return static_cast<b2WheelJoint*>(j); };
  auto M = [](b2Joint* j) { return static_cast<b2MotorJoint*>(j); };
  auto F = [](b2Joint* j) { return static_cast<b2FrictionJoint*>(j); };
  auto Mo = [](b2Joint* j) { return static_cast<b2MouseJoint*>(j); };
  // The rows pin down a difference between setters. EnableMotor wakes the bodies even when the
  // flag already has that value, whereas EnableLimit, SetLimits and the motor joint's offsets
  // compare first and wake only on a change. Maxima of the friction, motor and mouse joints and
  // the wheel's frequency are merely stored. An equality test added to EnableMotor would break the
  // first row.
  const Case cases[] = {
      {"revolute EnableMotor unchanged", revolute, [&](b2Joint* j) { R(j)->EnableMotor(false); }, true, true},
      {"revolute SetMotorSpeed", revolute, [&](b2Joint* j) { R(j)->SetMotorSpeed(1.0f); }, true, true},
      {"revolute SetMaxMotorTorque", revolute, [&](b2Joint* j) { R(j)->SetMaxMotorTorque(1.0f); }, true, true},
      {"revolute EnableLimit unchanged", revolute, [&](b2Joint* j) { R(j)->EnableLimit(true); }, false, false},
      {"revolute EnableLimit changed", revolute, [&](b2Joint* j) { R(j)->EnableLimit(false); }, true, true},
      {"revolute SetLimits unchanged", revolute, [&](b2Joint* j) { R(j)->SetLimits(-1.0f, 1.0f); }, false, false},
      {"revolute SetLimits changed", revolute, [&](b2Joint* j) { R(j)->SetLimits(-1.0f, 2.0f); }, true, true},
      {"prismatic EnableLimit unchanged", prismatic, [&](b2Joint* j) { P(j)->EnableLimit(true); }, false, false},
      {"prismatic EnableLimit changed", prismatic, [&](b2Joint* j) { P(j)->EnableLimit(false); }, true, true},
      {"prismatic SetLimits unchanged", prismatic, [&](b2Joint* j) { P(j)->SetLimits(0.0f, 1.0f); }, false, false},
      {"prismatic SetLimits changed", prismatic, [&](b2Joint* j) { P(j)->SetLimits(0.0f, 2.0f); }, true, true},
      {"prismatic EnableMotor", prismatic, [&](b2Joint* j) { P(j)->EnableMotor(false); }, true, true},
      {"prismatic SetMaxMotorForce", prismatic, [&](b2Joint* j) { P(j)->SetMaxMotorForce(5.0f); }, true, true},
      {"wheel SetMotorSpeed", wheel, [&](b2Joint* j) { W(j)->SetMotorSpeed(2.0f); }, true, true},
      {"wheel SetFrequency", wheel, [&](b2Joint* j) { W(j)->SetFrequency(3.0f); }, false, false},
      {"motor SetLinearOffset unchanged", motor, [&](b2Joint* j) { M(j)->SetLinearOffset(M(j)->GetLinearOffset()); }, false, false},
      {"motor SetLinearOffset changed", motor, [&](b2Joint* j) { M(j)->SetLinearOffset(b2Vec2(1, 1)); }, true, true},
      {"motor SetAngularOffset unchanged", motor, [&](b2Joint* j) { M(j)->SetAngularOffset(0.0f); }, false, false},
      {"motor SetAngularOffset changed", motor, [&](b2Joint* j) { M(j)->SetAngularOffset(1.0f); }, true, true},
      {"motor SetMaxForce", motor, [&](b2Joint* j) { M(j)->SetMaxForce(3.0f); }, false, false},
      {"friction SetMaxTorque", friction, [&](b2Joint* j) { F(j)->SetMaxTorque(3.0f); }, false, false},
      {"mouse SetTarget", mouse, [&](b2Joint* j) { Mo(j)->SetTarget(b2Vec2(1, 1)); }, false, true},
      {"mouse SetMaxForce", mouse, [&](b2Joint* j) { Mo(j)->SetMaxForce(1.0f); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JointWorld w;
    b2Joint* j = c.make(w);
    // Has to come after make, because new bodies start awake, and before act, whose effect is then
    // the only thing that can wake them. No step is taken before the flags are read.
    Sleep(j);
    c.act(j);
    EXPECT_EQ(j->GetBodyA()->IsAwake(), c.wakesA);
    EXPECT_EQ(j->GetBodyB()->IsAwake(), c.wakesB);
  }
}

// Every checked value of a setter or definition is reported and stored all the same.
TEST(PhysicsEngineJointKinds, BadValuesAreReportedAndStoredAnyway) {
  const float32 nan = std::numeric_limits<float32>::quiet_NaN();
  const float32 inf = std::numeric_limits<float32>::infinity();
  // failures lists the exact texts of the checks that must fail while act runs, in the order in
  // which they are reported.
  struct Case {
    const char* name;
    std::function<void(JointWorld&)> act;
    std::vector<std::wstring> failures;
  };
  const Case cases[] = {
      {"revolute limits",
       [](JointWorld& w) {
         auto* j = w.Join(Pin(w.ground, w.Box(0, 5), b2Vec2(0, 5)));
         j->SetLimits(1.0f, -1.0f);
         EXPECT_EQ(j->GetLowerLimit(), 1.0f);
         EXPECT_EQ(j->GetUpperLimit(), -1.0f);
       },
       {L"lower <= upper"}},
      {"prismatic limits",
       [](JointWorld& w) {
         auto* j = w.Join(Rail(w.ground, w.Box(0, 5), b2Vec2(0, 5), b2Vec2(1, 0)));
         j->SetLimits(2.0f, 1.0f);
         EXPECT_EQ(j->GetLowerLimit(), 2.0f);
       },
       {L"lower <= upper"}},
      {"pulley ratio 0",
       [](JointWorld& w) {
         b2PulleyJointDef def;
         // Both failures come from the one bad ratio: the first is reported by Initialize and the
         // second when the joint is created from the definition.
         def.Initialize(w.Box(0, 0), w.Box(3, 0), b2Vec2(0, 5), b2Vec2(3, 5), b2Vec2(0, 0), b2Vec2(3, 0), 0.0f);
         auto* j = w.Join(def);
         ASSERT_NE(j, nullptr);
         EXPECT_EQ(j->GetRatio(), 0.0f);
       },
       {L"ratio > b2_epsilon", L"def->ratio != 0.0f"}},
      {"gear over a distance joint",
       [](JointWorld& w) {
         b2Body* a = w.Box(0, 0);
         b2Body* b = w.Box(3, 0);
         b2DistanceJointDef d;
         d.Initialize(w.ground, a, b2Vec2(0, 5), a->GetPosition());
         b2GearJointDef def;
         def.bodyA = a;
         def.bodyB = b;
         def.joint1 = w.t.world.CreateJoint(&d);
         // The second side is a proper hinge, so only the check on side A fails and the list below
         // has a single entry.
         def.joint2 = w.Join(Pin(w.ground, b, b->GetPosition()));
         auto* gear = w.Join(def);
         ASSERT_NE(gear, nullptr);
         w.Step(5);  // the foreign side couples nothing, and nothing is read out of its record
         EXPECT_TRUE(a->GetPosition().IsValid());
       },
       {L"m_typeA == e_revoluteJoint || m_typeA == e_prismaticJoint"}},
      {"gear ratio",
       [nan](JointWorld& w) {
         b2GearJointDef def;
         def.bodyA = w.Box(0, 0);
         def.bodyB = w.Box(3, 0);
         def.joint1 = w.Join(Pin(w.ground, def.bodyA, b2Vec2(0, 0)));
         def.joint2 = w.Join(Pin(w.ground, def.bodyB, b2Vec2(3, 0)));
         auto* gear = w.Join(def);
         gear->SetRatio(nan);
         // NaN compares unequal to itself, so EXPECT_EQ could not show that it was stored.
         EXPECT_TRUE(std::isnan(gear->GetRatio()));
       },
       {L"b2IsValid(ratio)"}},
      {"mouse definition",
       [nan, inf](JointWorld& w) {
         // Each of the four bad fields fails its own check, and creation goes on after each
         // failure. The world is not stepped here, so the test covers storing the values and not
         // solving with them.
         b2MouseJointDef def;
         def.bodyA = w.ground;
         def.bodyB = w.Box(0, 0);
         def.target.Set(nan, 0.0f);
         def.maxForce = -1.0f;
         def.frequencyHz = inf;
         def.dampingRatio = -0.5f;
         auto* j = w.Join(def);
         ASSERT_NE(j, nullptr);
         EXPECT_EQ(j->GetMaxForce(), -1.0f);
         EXPECT_EQ(j->GetDampingRatio(), -0.5f);
       },
       {L"def->target.IsValid()", L"b2IsValid(def->maxForce) && def->maxForce >= 0.0f",
        L"b2IsValid(def->frequencyHz) && def->frequencyHz >= 0.0f",
        L"b2IsValid(def->dampingRatio) && def->dampingRatio >= 0.0f"}},
      {"friction maxima",
       [inf](JointWorld& w) {
         b2FrictionJointDef def;
         def.Initialize(w.ground, w.Box(0, 0), b2Vec2(0, 0));
         auto* j = w.Join(def);
         // The two setters break different halves of the same condition: -2 is a valid number but
         // negative, while infinity is not negative but fails b2IsValid.
         j->SetMaxForce(-2.0f);
         j->SetMaxTorque(inf);
         EXPECT_EQ(j->GetMaxForce(), -2.0f);
         EXPECT_EQ(j->GetMaxTorque(), inf);
       },
       {L"b2IsValid(force) && force >= 0.0f", L"b2IsValid(torque) && torque >= 0.0f"}},
      {"motor maxima",
       [nan](JointWorld& w) {
         b2MotorJointDef def;
         def.Initialize(w.ground, w.Box(0, 0));
         auto* j = w.Join(def);
         j->SetMaxForce(nan);
         j->SetMaxTorque(-1.0f);
         EXPECT_EQ(j->GetMaxTorque(), -1.0f);
       },
       {L"b2IsValid(force) && force >= 0.0f", L"b2IsValid(torque) && torque >= 0.0f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JointWorld w;
    // Made after the world, so that only checks raised by the case itself are recorded.
    AssertRecorder recorder;
    c.act(w);
    std::vector<std::wstring> failed;
    for (const RecordedCheck& check : recorder.Checks())
      if (!check.ok) failed.push_back(check.text);
    // Comparing whole vectors fixes the number and the order of failures too: an extra, repeated
    // or absent report fails the case.
    EXPECT_EQ(failed, c.failures);
  }
}

// The range of 0.06 rad is below twice the angular slop, 4 degrees or about 0.0698 rad, so the
// solver treats both limits as one fixed angle. The motor is skipped in that state, which is why
// its torque is exactly 0 although it may use 1000. The initial spin of 5 rad/s shows that the
// lock really stops the body.
TEST(PhysicsEngineJointKinds, RevoluteLimitsCloserThanFourDegreesLockTheAngleAndStopTheMotor) {
  JointWorld w;
  b2Body* wheel = w.Box(0, 5);
  wheel->SetAngularVelocity(5.0f);
  b2RevoluteJointDef def = Pin(w.ground, wheel, b2Vec2(0, 5));
  def.enableLimit = true;
  def.lowerAngle = 0.0f;
  def.upperAngle = 0.06f;  // 3.4 degrees
  def.enableMotor = true;
  def.motorSpeed = 10.0f;
  def.maxMotorTorque = 1000.0f;
  auto* j = w.Join(def);
  w.Step(30);
  EXPECT_EQ(j->GetLimitState(), e_equalLimits);
  EXPECT_NEAR(j->GetJointAngle(), 0.0f, 0.01f);
  EXPECT_EQ(j->GetMotorTorque(60.0f), 0.0f);
}

TEST(PhysicsEngineJointKinds, RevoluteStateFollowsTheAngleAtAndBetweenTheLimits) {
  // The joint's angle is the body's angle; the limits are [-0.5, 0.5].
  const std::pair<float32, b2LimitState> cases[] = {
      {-0.5f, e_atLowerLimit}, {0.5f, e_atUpperLimit}, {0.0f, e_inactiveLimit}, {-0.7f, e_atLowerLimit}};
  for (auto [angle, state] : cases) {
    SCOPED_TRACE(angle);
    JointWorld w;
    w.t.world.SetGravity(b2Vec2(0, 0));
    b2Body* body = w.Box(0, 5);
    b2RevoluteJointDef def = Pin(w.ground, body, b2Vec2(0, 5));
    def.enableLimit = true;
    def.lowerAngle = -0.5f;
    def.upperAngle = 0.5f;
    auto* j = w.Join(def);
    // Turned only after the joint was made, since the reference angle is taken at creation. The
    // pin is at the body's centre and gravity is off, so nothing moves the angle before the step
    // reads it. An angle exactly on a limit already counts as being at that limit, and -0.7 lies
    // beyond it.
    body->SetTransform(b2Vec2(0, 5), angle);
    w.Step();
    EXPECT_EQ(j->GetLimitState(), state);
  }
}

TEST(PhysicsEngineJointKinds, RevoluteBetweenBodiesThatCannotTurnSolvesNoMotorAndNoLimit) {
  JointWorld w;
  b2BodyDef bd;
  bd.type = b2_dynamicBody;
  bd.fixedRotation = true;
  bd.position.Set(0, 5);
  b2Body* body = w.t.world.CreateBody(&bd);
  w.t.Box(body, "fixed");
  // The pin sits 1 m to the side of the centre, so the weight would turn the body if it could
  // turn. The ground and a body with fixed rotation both have zero inverse inertia, which leaves
  // the motor and the limit nothing to act on.
  b2RevoluteJointDef def = Pin(w.ground, body, b2Vec2(1, 5));
  def.enableMotor = true;
  def.maxMotorTorque = 100.0f;
  def.motorSpeed = 3.0f;
  def.enableLimit = true;
  def.lowerAngle = 0.5f;  // the present angle 0 lies outside: would act if solved
  def.upperAngle = 1.0f;
  auto* j = w.Join(def);
  w.Step(10);
  EXPECT_EQ(j->GetLimitState(), e_inactiveLimit);
  EXPECT_EQ(j->GetMotorTorque(60.0f), 0.0f);
  EXPECT_EQ(j->GetReactionTorque(60.0f), 0.0f);
  EXPECT_NEAR(j->GetReactionForce(60.0f).y, body->GetMass() * 10.0f, 0.05f);  // the pin still holds
}

// The plank's centre is 1 m to the right of the pin, so its weight turns it clockwise onto the
// lower limit, left at its default of 0. The motor saturates at -2 in the same direction, and the
// limit has to carry weight times 1 m plus 2. The z part of GetImpulse is the limit's share alone.
TEST(PhysicsEngineJointKinds, RevoluteLimitImpulseSurvivesARepeatedEnableAndTheReactionTorqueLeavesTheMotorOut) {
  JointWorld w;
  b2Body* plank = w.Box(1, 5);
  b2RevoluteJointDef def = Pin(w.ground, plank, b2Vec2(0, 5));
  def.enableLimit = true;  // held level by the lower limit 0
  def.upperAngle = 1.0f;
  def.enableMotor = true;
  def.maxMotorTorque = 2.0f;
  def.motorSpeed = -1.0f;  // pushes down onto the limit as well
  auto* j = w.Join(def);
  w.Step(60);
  EXPECT_EQ(j->GetLimitState(), e_atLowerLimit);
  float32 limitImpulse = j->GetImpulse().z;
  EXPECT_GT(limitImpulse, 0.0f);
  EXPECT_NEAR(j->GetMotorTorque(60.0f), -2.0f, 1e-4f);
  // The limit carries the weight's torque and the motor's; the reaction names the limit only.
  float32 weight = plank->GetMass() * 10.0f;
  EXPECT_NEAR(j->GetReactionTorque(60.0f), weight * 1.0f + 2.0f, 0.05f);
  Sleep(j);
  // Repeating the present flag must keep the accumulated impulse, which the next step uses as its
  // starting guess. Changing the flag clears it, as the second call shows.
  j->EnableLimit(true);
  EXPECT_EQ(j->GetImpulse().z, limitImpulse);
  j->EnableLimit(false);
  EXPECT_EQ(j->GetImpulse().z, 0.0f);
}

TEST(PhysicsEngineJointKinds, PrismaticEdgeCases) {
  {
    SCOPED_TRACE("limits closer than 0.01 m lock the translation and stop the motor");
    JointWorld w;
    b2Body* box = w.Box(0, 5);
    b2PrismaticJointDef def = Rail(w.ground, box, b2Vec2(0, 5), b2Vec2(1, 0));
    def.enableLimit = true;
    def.lowerTranslation = 0.0f;
    // Below 0.01 m, twice the linear slop of 0.005, so the two limits act as a single fixed
    // position.
    def.upperTranslation = 0.008f;
    def.enableMotor = true;
    def.motorSpeed = 5.0f;
    def.maxMotorForce = 1000.0f;
    auto* j = w.Join(def);
    w.Step(30);
    EXPECT_EQ(j->GetLimitState(), e_equalLimits);
    EXPECT_NEAR(j->GetJointTranslation(), 0.0f, 1e-3f);
    EXPECT_EQ(j->GetMotorForce(60.0f), 0.0f);
  }
  {
    SCOPED_TRACE("a zero axis stays zero");
    JointWorld w;
    b2PrismaticJointDef def;
    def.bodyA = w.ground;
    def.bodyB = w.Box(0, 5);
    // Set by hand because the default axis is not zero. Normalising a vector of zero length leaves
    // it as it is instead of dividing by its length, and the steps must then still yield finite
    // positions.
    def.localAxisA.SetZero();
    auto* j = w.Join(def);
    EXPECT_EQ(j->GetLocalAxisA(), b2Vec2(0, 0));
    w.Step(5);
    EXPECT_TRUE(def.bodyB->GetPosition().IsValid());
  }
  {
    SCOPED_TRACE("bodies that cannot turn keep the mass matrix invertible");
    JointWorld w;
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.fixedRotation = true;
    bd.position.Set(0, 5);
    b2Body* box = w.t.world.CreateBody(&bd);
    w.t.Box(box, "fixed");
    // With no inverse inertia on either side, the angular entry on the mass matrix's diagonal
    // would be 0. The solver has to handle that, or the sideways constraint would fail and x would
    // drift or become NaN.
    auto* j = w.Join(Rail(w.ground, box, b2Vec2(0, 5), b2Vec2(0, 1)));
    w.Step(30);
    EXPECT_NEAR(box->GetPosition().x, 0.0f, 1e-5f);
    EXPECT_LT(box->GetPosition().y, 5.0f);  // falls along the vertical rail
    EXPECT_TRUE(j->GetReactionForce(60.0f).IsValid());
  }
}

TEST(PhysicsEngineJointKinds, SoftDistanceJointsNeverCorrectPositionsAndCoincidentAnchorsDoNothing) {
  {
    JointWorld w;
    w.t.world.SetGravity(b2Vec2(0, 0));
    b2Body* a = w.Box(0, 0);
    b2Body* b = w.Box(5, 0);
    b2DistanceJointDef def;
    def.Initialize(a, b, a->GetPosition(), b->GetPosition());
    // Set after Initialize, which would otherwise store the present distance of 5 m. At 1 Hz the
    // spring accelerates the gap by about (2π)² × 3 = 118 m/s², which closes roughly 0.03 m in one
    // step and leaves about 4.97 m. A single rigid correction of 0.2 m would already fall below
    // the 4.9 checked here.
    def.length = 2.0f;  // stretched by 3 m
    def.frequencyHz = 1.0f;
    auto* j = w.Join(def);
    w.Step();
    // A rigid joint would pull up to 0.2 m per position iteration; the spring only by the
    // velocity it gave the bodies in one step.
    EXPECT_GT((b->GetPosition() - a->GetPosition()).Length(), 4.9f);
    EXPECT_LT(j->GetReactionForce(60.0f).x, 0.0f);  // pulls B back towards A
  }
  {
    JointWorld w;
    b2Body* a = w.Box(0, 0);
    b2Body* b = w.Box(0, 0);
    b2DistanceJointDef def;
    // Coincident anchors give the joint no direction to push in, so it must apply nothing even
    // though its length is wrong by 1 m. The boxes overlap completely, but jointed bodies do not
    // collide by default, so no contact disturbs the free fall.
    def.Initialize(a, b, b2Vec2(0, 0), b2Vec2(0, 0));
    def.length = 1.0f;
    auto* j = w.Join(def);
    w.Step();
    EXPECT_EQ(j->GetReactionForce(60.0f), b2Vec2(0, 0));
    EXPECT_NEAR(b->GetLinearVelocity().y, -10.0f * kDt, 1e-6f);  // free fall only
  }
}

TEST(PhysicsEngineJointKinds, RopeOnlyEverPulls) {
  JointWorld w;
  b2Body* box = w.Box(0, 5);
  b2RopeJointDef def;
  def.bodyA = w.ground;
  def.bodyB = box;
  def.localAnchorA.Set(0, 10);
  def.localAnchorB.SetZero();
  def.maxLength = 7.0f;  // 2 m of slack at first
  auto* j = w.Join(def);
  // The height follows 5 + 8t - 5t², peaks at 8.2 m, still under the anchor at 10 m, and reaches 3
  // m, where the rope is taut, after about 1.8 s or 109 steps. The first 30 steps are thus well
  // inside the slack part, and 240 steps leave time to settle at 7 m.
  box->SetLinearVelocity(b2Vec2(0, 8));  // thrown up towards the anchor, then falls
  bool pulled = false;
  for (int i = 0; i < 240; ++i) {
    w.Step();
    // A pull has a negative impulse in this joint, so a positive value would mean the rope pushes.
    EXPECT_LE(j->GetImpulse(), 0.0f) << "step " << i;
    if (i < 30) EXPECT_EQ(j->GetImpulse(), 0.0f) << "slack, step " << i;
    pulled = pulled || j->GetImpulse() < 0.0f;
  }
  EXPECT_TRUE(pulled);
  EXPECT_NEAR((j->GetAnchorB() - j->GetAnchorA()).Length(), 7.0f, 0.02f);
}

TEST(PhysicsEngineJointKinds, WeldBetweenBodiesThatCannotTurnHasNoAngularSpring) {
  JointWorld w;
  b2BodyDef bd;
  bd.type = b2_dynamicBody;
  bd.fixedRotation = true;
  bd.position.Set(0, 5);
  b2Body* box = w.t.world.CreateBody(&bd);
  w.t.Box(box, "fixed");
  b2WeldJointDef def;
  def.Initialize(w.ground, box, b2Vec2(0, 5));
  // A frequency above 0 asks for a soft angular part. Neither body has inverse inertia, so there
  // is no angular mass to build a spring from, and both the softness and the torque must come out
  // as exactly 0.
  def.frequencyHz = 4.0f;
  def.dampingRatio = 0.5f;
  auto* j = w.Join(def);
  w.Step();
  EXPECT_EQ(j->GetGamma(), 0.0f);
  EXPECT_EQ(j->GetReactionTorque(60.0f), 0.0f);
}

TEST(PhysicsEngineJointKinds, FrictionAndMotorStayWithinTheirMaxima) {
  struct Case {
    const char* name;
    b2JointType type;
    float32 maxForce, maxTorque;
  };
  const Case cases[] = {{"friction zero", e_frictionJoint, 0.0f, 0.0f},
                        {"friction bounded", e_frictionJoint, 3.0f, 1.0f},
                        {"motor zero", e_motorJoint, 0.0f, 0.0f},
                        {"motor bounded", e_motorJoint, 3.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JointWorld w;
    b2Body* box = w.Box(0, 5);
    box->SetLinearVelocity(b2Vec2(4, 0));
    box->SetAngularVelocity(2.0f);
    b2Joint* j;
    if (c.type == e_frictionJoint) {
      b2FrictionJointDef def;
      def.Initialize(w.ground, box, box->GetPosition());
      def.maxForce = c.maxForce;
      def.maxTorque = c.maxTorque;
      j = w.Join(def);
    } else {
      b2MotorJointDef def;
      def.Initialize(w.ground, box);
      // The box starts at (0, 5), so this target lies 3 m to its left and the motor works against
      // the initial speed of 4 m/s.
      def.linearOffset.Set(-3, 5);
      def.maxForce = c.maxForce;
      def.maxTorque = c.maxTorque;
      j = w.Join(def);
    }
    for (int i = 0; i < 30; ++i) {
      w.Step();
      // The factor allows for rounding only. With a maximum of 0 the bound is exactly 0, so the
      // zero cases get no tolerance.
      EXPECT_LE(j->GetReactionForce(60.0f).Length(), c.maxForce * (1.0f + 1e-5f));
      EXPECT_LE(std::fabs(j->GetReactionTorque(60.0f)), c.maxTorque * (1.0f + 1e-5f));
    }
    if (c.maxForce == 0.0f) {
      EXPECT_EQ(j->GetReactionForce(60.0f), b2Vec2(0, 0));
      EXPECT_NEAR(box->GetLinearVelocity().x, 4.0f, 1e-5f);
    } else {
      EXPECT_NEAR(j->GetReactionForce(60.0f).Length(), c.maxForce, 1e-3f);  // sliding: at its maximum
    }
  }
}

TEST(PhysicsEngineJointKinds, APulleySideShorterThanFiveCentimetresTakesNoImpulse) {
  JointWorld w;
  b2Body* a = w.Box(0, 5);
  b2Body* b = w.Box(4, 5);
  b2PulleyJointDef def;
  // Side A's rope end sits 0.03 m below its ground anchor.
  def.Initialize(a, b, b2Vec2(0, 5.03f), b2Vec2(4, 8), a->GetPosition(), b->GetPosition(), 1.0f);
  w.Join(def);
  w.Step();
  EXPECT_NEAR(a->GetLinearVelocity().y, -10.0f * kDt, 1e-6f);
  EXPECT_EQ(a->GetLinearVelocity().x, 0.0f);
}

TEST(PhysicsEngineJointKinds, AGearKeepsItsCombinationOfAnglesAndSetRatioKeepsTheConstant) {
  JointWorld w;
  w.t.world.SetGravity(b2Vec2(0, 0));
  b2Body* a = w.Box(0, 5);
  b2Body* b = w.Box(4, 5, 1.0f);
  auto* r1 = w.Join(Pin(w.ground, a, b2Vec2(0, 5)));
  auto* r2 = w.Join(Pin(w.ground, b, b2Vec2(4, 5)));
  const float32 ratio = 2.0f;
  b2GearJointDef def;
  def.bodyA = a;
  def.bodyB = b;
  def.joint1 = r1;
  def.joint2 = r2;
  def.ratio = ratio;
  auto* gear = w.Join(def);
  // Both joint angles are 0 at creation, so this sum starts at 0. The gear must hold it there:
  // when the first hinge turns by 1 rad, the second has to turn by -0.5.
  float32 start = r1->GetJointAngle() + ratio * r2->GetJointAngle();
  for (int i = 0; i < 600; ++i) {
    // Applied again before each step because the world clears forces after stepping. The stronger
    // opposite torque in the second half also loads the gear in the other direction.
    a->ApplyTorque(i < 300 ? 20.0f : -35.0f);
    w.Step();
  }
  EXPECT_GT(std::fabs(r1->GetJointAngle()), 1.0f);  // it did turn
  EXPECT_NEAR(r1->GetJointAngle() + ratio * r2->GetJointAngle(), start, 2e-3f);
  float32 constant = gear->GetConstant();
  // The constant was worked out from the old ratio when the gear was made, and SetRatio does not
  // recompute it. The world is not stepped afterwards, since the present angles no longer fit the
  // new ratio.
  gear->SetRatio(3.0f);
  EXPECT_EQ(gear->GetConstant(), constant);
}

TEST(PhysicsEngineJointKinds, AMouseJointWithoutStiffnessOnlyRemovesVelocityAndDampsTheSpin) {
  JointWorld w;
  w.t.world.SetGravity(b2Vec2(0, 0));
  b2Body* box = w.Box(0, 5);
  box->SetAngularVelocity(10.0f);
  b2MouseJointDef def;
  def.bodyA = w.ground;
  def.bodyB = box;
  def.target = box->GetWorldCenter();  // grabbed at its centre: no lever on the spin
  def.maxForce = 1000.0f;
  def.frequencyHz = 0.0f;
  auto* j = w.Join(def);
  j->SetTarget(b2Vec2(5, 5));  // far away, but without stiffness it does not pull
  w.Step(10);
  EXPECT_EQ(j->GetGamma(), 0.0f);
  EXPECT_EQ(j->GetBeta(), 0.0f);
  EXPECT_NEAR(box->GetPosition().x, 0.0f, 1e-6f);
  // The spin is scaled by 0.98 in each step, so after ten steps 10 rad/s has become about 8.17.
  // Holding the box at its centre keeps the linear constraint from adding any torque to that.
  EXPECT_NEAR(box->GetAngularVelocity(), 10.0f * std::pow(0.98f, 10.0f), 1e-4f);
}

TEST(PhysicsEngineJointKinds, AWheelWithoutFrequencyHasNoSuspension) {
  JointWorld w;
  b2Body* wheel = w.Box(0, 4);
  b2WheelJointDef def;
  def.Initialize(w.ground, wheel, wheel->GetPosition(), b2Vec2(0, 1));
  def.frequencyHz = 0.0f;
  auto* j = w.Join(def);
  w.Step(10);
  EXPECT_EQ(j->GetSpringImpulse(), 0.0f);
  // It falls freely along the axis: g dt² (1 + 2 + ... + 10).
  EXPECT_NEAR(j->GetJointTranslation(), -10.0f * kDt * kDt * 55.0f, 1e-4f);
}

// The owner of a gear joint finds and destroys it before a joint or body it holds goes; the
// steps after then touch nothing freed (the sanitizer build checks).
TEST(PhysicsEngineJointKinds, GearJointsAreFoundAndRemovedBeforeWhatTheyHold) {
  JointWorld w;
  b2Body* a = w.Box(0, 5);
  b2Body* b = w.Box(4, 5);
  b2Body* c = w.Box(8, 5);
  auto* r1 = w.Join(Pin(w.ground, a, b2Vec2(0, 5)));
  auto* r2 = w.Join(Pin(w.ground, b, b2Vec2(4, 5)));
  auto* p3 = w.Join(Rail(w.ground, c, b2Vec2(8, 5), b2Vec2(0, 1)));
  // Takes the moving body of each joint as the gear's own body. This relies on the ground being
  // body A of the joints passed in, as it is for all three above.
  auto gear = [&](b2Joint* j1, b2Joint* j2) {
    b2GearJointDef def;
    def.bodyA = j1->GetBodyB();
    def.bodyB = j2->GetBodyB();
    def.joint1 = j1;
    def.joint2 = j2;
    return w.Join(def);
  };
  auto* g12 = gear(r1, r2);
  auto* g23 = gear(r2, p3);
  EXPECT_EQ(w.t.world.FindGearJoint(r1, nullptr), g12);
  EXPECT_EQ(w.t.world.FindGearJoint(p3, nullptr), g23);
  // Both gears hold the ground through their joints; the newer one is returned because it stands
  // nearer the head of the joint list.
  EXPECT_EQ(w.t.world.FindGearJoint(nullptr, w.ground), g23);  // a gear's outer body counts
  EXPECT_EQ(w.t.world.FindGearJoint(nullptr, nullptr), nullptr);
  w.Step(5);

  // The wrapper's order: gears first, then the joint.
  while (b2Joint* g = w.t.world.FindGearJoint(r2, nullptr)) w.t.world.DestroyJoint(g);
  // Both gears use r2, so the loop above has removed two joints. Of the five joints, only r1 and
  // p3 are left after this call.
  w.t.world.DestroyJoint(r2);
  EXPECT_EQ(w.t.world.GetJointCount(), 2);
  w.Step(5);

  auto* g13 = gear(r1, p3);
  while (b2Joint* g = w.t.world.FindGearJoint(nullptr, c)) w.t.world.DestroyJoint(g);
  // The loop stops once no gear reaches body c, and g13 was the only gear left. Its pointer is
  // dangling from here on and must not be followed.
  EXPECT_EQ(w.t.world.FindGearJoint(r1, nullptr), nullptr);
  (void)g13;
  // Destroying a body also destroys the joints attached to it, so p3 goes with c and only r1
  // remains. A gear still holding p3 at this point would refer to freed memory in the next step.
  w.t.world.DestroyBody(c);
  w.Step(5);
  EXPECT_EQ(w.t.world.GetJointCount(), 1);
  EXPECT_TRUE(a->GetPosition().IsValid());
}

}  // namespace

}  // namespace joint_kinds_test
