// The joint framework with a probe kind in the factory's rows: unknown types, one body twice,
// the body and world lists, collision between connected bodies, destruction with a body,
// drawing by kind and the dump's order.
#include <gtest/gtest.h>

#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "physics/engine/assert_recorder.h"
#include "physics/engine/draw.h"
#include "physics/engine/test_world.h"

namespace joint_test {

using namespace EngineTest;

namespace {

// Checks how the world creates, links, solves, draws, dumps and destroys joints, using a probe
// joint that counts its solver calls and answers as told. A ProbeKinds guard puts the probe into
// the factory's rows, then Join fills a definition and the world constructs the joint through that
// row. The guard is declared ahead of the TestWorld, so the world goes first and the former rows
// come back last. The rows and s_dumped outlive a single test, hence the restoring and the
// clearing before use.
std::vector<int32> s_dumped;

// Anchors at the bodies' origins offset by one metre up; answers what it is told.
class ProbeJoint : public b2Joint {
 public:
  explicit ProbeJoint(const b2JointDef* def) : b2Joint(def) {}
  // Placement new allocates nothing, so the caller's block must hold sizeof(ProbeJoint) bytes, the
  // size registered beside this function.
  static b2Joint* Construct(void* mem, const b2JointDef* def) { return new (mem) ProbeJoint(def); }

  b2Vec2 GetAnchorA() const override { return m_bodyA->GetPosition() + b2Vec2(0, 1); }
  b2Vec2 GetAnchorB() const override { return m_bodyB->GetPosition() + b2Vec2(0, 1); }
  b2Vec2 GetReactionForce(float32) const override { return b2Vec2(); }
  float32 GetReactionTorque(float32) const override { return 0.0f; }
  void Dump() override { s_dumped.push_back(m_index); }
  void InitVelocityConstraints(const b2SolverData&) override { ++initCalls; }
  void SolveVelocityConstraints(const b2SolverData&) override { ++velocityCalls; }
  bool SolvePositionConstraints(const b2SolverData&) override {
    ++positionCalls;
    return positionAnswer;
  }

  int initCalls = 0, velocityCalls = 0, positionCalls = 0;
  bool positionAnswer = true;
};

// The probe kind in the rows of the given types for the guard's lifetime.
class ProbeKinds {
 public:
  // Saves the row that SetKind replaced at the same position as its type, so the destructor can
  // pair them. List a type once only: a repeat would save the probe's own row and put that back
  // last.
  explicit ProbeKinds(std::initializer_list<b2JointType> types) : m_types(types) {
    for (b2JointType type : m_types) {
      m_previous.push_back(b2Joint::SetKind(type, {(int32)sizeof(ProbeJoint), ProbeJoint::Construct}));
    }
  }
  ~ProbeKinds() {
    for (size_t i = 0; i < m_types.size(); ++i) b2Joint::SetKind(m_types[i], m_previous[i]);
  }

 private:
  std::vector<b2JointType> m_types;
  std::vector<b2JointKind> m_previous;
};

// The result is null when the factory refuses the type. By default the joint is a revolute one
// that forbids collision between its two bodies.
b2Joint* Join(b2World& world, b2Body* a, b2Body* b, b2JointType type = e_revoluteJoint, bool collide = false) {
  b2JointDef def;
  def.type = type;
  def.bodyA = a;
  def.bodyB = b;
  def.collideConnected = collide;
  return world.CreateJoint(&def);
}

// A refused type passes the lock check, records one failed check and yields null, leaving the
// world's count and the body's list untouched. The loop takes bare numbers without a kind as well
// as a named type whose row was emptied by hand.
TEST(PhysicsEngineJoint, TypesWithoutAKindAreRefusedAsFalse) {
  ProbeKinds probe{e_revoluteJoint};
  b2JointKind wheel = b2Joint::SetKind(e_wheelJoint, {});  // a row left empty
  TestWorld t;
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  b2Body* b = t.Body(b2_dynamicBody, 1, 0);
  for (int32 type : {0, 12, -1, (int32)e_wheelJoint}) {
    SCOPED_TRACE(type);
    AssertRecorder recorder;
    EXPECT_EQ(Join(t.world, a, b, (b2JointType)type), nullptr);
    EXPECT_EQ(recorder.Checks(), (std::vector<RecordedCheck>{{true, L"IsLocked() == false"}, {false, L"false"}}));
  }
  EXPECT_EQ(t.world.GetJointCount(), 0);
  EXPECT_EQ(a->GetJointList(), nullptr);
  // The guard does not cover this row. The checks above are EXPECTs, so the test still reaches
  // this line after a failure.
  b2Joint::SetKind(e_wheelJoint, wheel);
}

// The failed check does not stop creation, so both edges of the joint belong to the same body.
// Destroying it must take out both, or the list would not end up null.
TEST(PhysicsEngineJoint, OneBodyTwiceIsReportedAndStillJoined) {
  ProbeKinds probe{e_revoluteJoint};
  TestWorld t;
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  AssertRecorder recorder;
  b2Joint* j = Join(t.world, a, a);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(recorder.Failures(), 1);
  EXPECT_EQ(recorder.Checks().back(), (RecordedCheck{false, L"def->bodyA != def->bodyB"}));
  EXPECT_EQ(t.world.GetJointCount(), 1);
  t.world.DestroyJoint(j);
  EXPECT_EQ(t.world.GetJointCount(), 0);
  EXPECT_EQ(a->GetJointList(), nullptr);
}

// New joints go to the front of the world's list and of each body's list, so after ab and ac body
// a reads ac, ab. Destroying ac removes the head: ab moves up with a null prev, c's list empties
// and a wakes.
TEST(PhysicsEngineJoint, AJointIsLinkedIntoBothBodiesAndUnlinkedWakingThem) {
  ProbeKinds probe{e_revoluteJoint};
  TestWorld t;
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  b2Body* b = t.Body(b2_staticBody, 1, 0);
  b2Body* c = t.Body(b2_dynamicBody, 2, 0);
  a->SetAwake(false);
  b2Joint* ab = Join(t.world, a, b);
  b2Joint* ac = Join(t.world, a, c);
  EXPECT_FALSE(a->IsAwake());  // creating wakes nobody
  EXPECT_EQ(t.world.GetJointList(), ac);
  EXPECT_EQ(a->GetJointList()->joint, ac);
  EXPECT_EQ(a->GetJointList()->other, c);
  EXPECT_EQ(a->GetJointList()->next->joint, ab);
  EXPECT_EQ(b->GetJointList()->other, a);
  EXPECT_EQ(ab->m_edgeA.other, b);
  EXPECT_EQ(ab->m_edgeB.other, a);
  EXPECT_TRUE(ab->IsActive());
  b->SetActive(false);
  EXPECT_FALSE(ab->IsActive());

  AssertRecorder recorder;
  t.world.DestroyJoint(ac);
  EXPECT_EQ(recorder.Checks(), (std::vector<RecordedCheck>{{true, L"IsLocked() == false"}, {true, L"m_jointCount > 0"}}));
  EXPECT_TRUE(a->IsAwake());
  EXPECT_EQ(a->GetJointList()->joint, ab);
  EXPECT_EQ(a->GetJointList()->prev, nullptr);
  EXPECT_EQ(c->GetJointList(), nullptr);
  EXPECT_EQ(t.world.GetJointList(), ab);
  EXPECT_EQ(ab->GetNext(), nullptr);
}

// The number before each event counts Collide and Step calls together: the Step and the quiet
// Collide take 4 and 5, so the contact returns at 6. One forbidding joint ends the contact even
// with an allowing joint between the same bodies.
TEST(PhysicsEngineJoint, AJointThatForbidsCollisionSuppressesContactsUntilItGoes) {
  ProbeKinds probe{e_revoluteJoint};
  TestWorld t;
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  t.Box(a, "a");
  b2Body* b = t.Body(b2_dynamicBody, 0, 0.5f);
  t.Box(b, "b");
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"1 begin a b", "1 presolve a b"}));

  b2Joint* allowing = Join(t.world, a, b, e_revoluteJoint, true);
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"2 presolve a b"}));

  b2Joint* forbidding = Join(t.world, a, b);
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"3 end a b"}));
  t.Step();
  t.Collide();
  EXPECT_EQ(t.world.GetContactCount(), 0);
  EXPECT_EQ(t.Events(), Lines{});

  t.world.DestroyJoint(forbidding);
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"6 begin a b", "6 presolve a b"}));
  t.world.DestroyJoint(allowing);
  t.Collide();
  EXPECT_EQ(t.world.GetContactCount(), 1);
}

class GoodbyeRecorder : public b2DestructionListener {
 public:
  Lines lines;
  void SayGoodbye(b2Joint* j) override { lines.push_back("joint " + std::to_string(j->GetType())); }
  void SayGoodbye(b2Fixture* f) override { lines.push_back("fixture " + NameOf(f)); }
};

// Body a's list is newest first, so the weld joint (8) is reported before the revolute one (1),
// although a is its second body. The joint between b and c survives as the sole entry in both
// their lists.
TEST(PhysicsEngineJoint, DestroyingABodyDestroysItsJointsFirst) {
  ProbeKinds probe{e_revoluteJoint, e_weldJoint};
  TestWorld t;
  GoodbyeRecorder goodbyes;
  t.world.SetDestructionListener(&goodbyes);
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  t.Box(a, "a");
  b2Body* b = t.Body(b2_dynamicBody, 5, 0);
  b2Body* c = t.Body(b2_dynamicBody, 9, 0);
  Join(t.world, a, b, e_revoluteJoint);
  Join(t.world, c, a, e_weldJoint);
  b2Joint* kept = Join(t.world, b, c, e_revoluteJoint);
  t.world.DestroyBody(a);
  EXPECT_EQ(goodbyes.lines, (Lines{"joint 8", "joint 1", "fixture a"}));
  EXPECT_EQ(t.world.GetJointCount(), 1);
  EXPECT_EQ(t.world.GetJointList(), kept);
  EXPECT_EQ(b->GetJointList()->joint, kept);
  EXPECT_EQ(b->GetJointList()->next, nullptr);
  EXPECT_EQ(c->GetJointList()->next, nullptr);
}

class SegmentCounter : public b2Draw {
 public:
  int segments = 0, others = 0;
  void DrawPolygon(const b2Vec2*, int32, const b2Color&) override { ++others; }
  void DrawSolidPolygon(const b2Vec2*, int32, const b2Color&) override { ++others; }
  void DrawCircle(const b2Vec2&, float32, const b2Color&) override { ++others; }
  void DrawSolidCircle(const b2Vec2&, float32, const b2Vec2&, const b2Color&) override { ++others; }
  void DrawParticles(const b2Vec2*, float32, const b2ParticleColor*, int32) override { ++others; }
  void DrawSegment(const b2Vec2&, const b2Vec2&, const b2Color& c) override {
    ++segments;
    EXPECT_EQ(c.r, 0.5f);
    EXPECT_EQ(c.g, 0.8f);
  }
  void DrawTransform(const b2Transform&) override { ++others; }
};

TEST(PhysicsEngineJoint, JointsAreDrawnByKind) {
  ProbeKinds probe{e_revoluteJoint, e_distanceJoint, e_mouseJoint};
  const std::pair<b2JointType, int> cases[] = {{e_revoluteJoint, 3}, {e_distanceJoint, 1}, {e_mouseJoint, 0}};
  for (const auto& [type, segments] : cases) {
    TestWorld t;
    Join(t.world, t.Body(b2_dynamicBody, 0, 0), t.Body(b2_staticBody, 1, 0), type);
    SegmentCounter draw;
    // Only the joint bit is set, so anything drawn besides joints would show up in others.
    draw.SetFlags(b2Draw::e_jointBit);
    t.world.SetDebugDraw(&draw);
    t.world.DrawDebugData();
    EXPECT_EQ(draw.segments, segments) << type;
    EXPECT_EQ(draw.others, 0);
  }
}

// Numbers follow the world's list, newest first: the last revolute joint gets 0, the gear joint 1
// and the first revolute joint 2. The gear joint is dumped after the rest, hence 0, 2, 1.
TEST(PhysicsEngineJoint, TheDumpNumbersJointsAndPutsGearJointsLast) {
  ProbeKinds probe{e_revoluteJoint, e_gearJoint};
  TestWorld t;
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  b2Body* b = t.Body(b2_dynamicBody, 1, 0);
  Join(t.world, a, b, e_revoluteJoint);
  Join(t.world, a, b, e_gearJoint);
  Join(t.world, a, b, e_revoluteJoint);
  s_dumped.clear();
  t.world.Dump();
  EXPECT_EQ(s_dumped, (std::vector<int32>{0, 2, 1}));
}

// One joint answering false stops no other joint's correction in that iteration.
TEST(PhysicsEngineJoint, EveryJointSolvesItsPositionsInEveryIterationAfterAFalse) {
  ProbeKinds probe{e_revoluteJoint};
  TestWorld t;
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  b2Body* b = t.Body(b2_dynamicBody, 3, 0);
  b2Body* c = t.Body(b2_dynamicBody, 6, 0);
  auto* failing = (ProbeJoint*)Join(t.world, a, b);
  auto* other = (ProbeJoint*)Join(t.world, b, c);
  // The shared body b puts both joints in one island. A false keeps the position iterations
  // running, so each of the three must reach both joints.
  failing->positionAnswer = false;
  t.world.Step(1.0f / 60.0f, 8, 3);
  for (ProbeJoint* j : {failing, other}) {
    EXPECT_EQ(j->initCalls, 1);
    EXPECT_EQ(j->velocityCalls, 8);
    EXPECT_EQ(j->positionCalls, 3);
  }
}

// Body a still falls, which shows that the step ran and that only the joint and the inactive body
// were left out.
TEST(PhysicsEngineJoint, AJointToAnInactiveBodyIsLeftOutOfTheIsland) {
  ProbeKinds probe{e_revoluteJoint};
  TestWorld t;
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  b2Body* b = t.Body(b2_dynamicBody, 3, 0);
  auto* joint = (ProbeJoint*)Join(t.world, a, b);
  b->SetActive(false);
  t.world.Step(1.0f / 60.0f, 8, 3);
  EXPECT_EQ(joint->initCalls, 0);
  EXPECT_EQ(b->GetPosition().y, 0.0f);
  EXPECT_LT(a->GetPosition().y, 0.0f);
}

}  // namespace

}  // namespace joint_test
