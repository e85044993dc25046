// Bodies and fixtures: mass rules, the collision filter both ways, type and transform
// changes, velocities, forces and impulses, sleep, activity, and refusals inside a step.
#include <gtest/gtest.h>

#include <functional>

#include "physics/engine/test_world.h"

namespace body_test {

using namespace EngineTest;

namespace {

// Checks bodies by building a TestWorld, adding bodies and fixtures through its helpers, then
// changing one thing and reading back getters and raw members such as m_mass and m_invI. Apart
// from one full step that clears forces and one collide pass that fires a callback, the simulation
// is not advanced, because the calls under test take effect at once. Two rules run through the
// expectations: m_I is about the centre of mass, not the body origin, and a dynamic body left
// without mass counts as mass 1 with no rotational inertia.
constexpr float32 kPi = 3.14159265f;

// Compares by component with an absolute tolerance, for centres that come out of a division by the
// mass and may miss the exact value by a rounding error.
void ExpectNear(const b2Vec2& actual, const b2Vec2& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6f);
  EXPECT_NEAR(actual.y, expected.y, 1e-6f);
}

struct MassCase {
  const char* name;
  b2BodyType type;
  int shape;  // 0 none, 1 unit box at the origin, 2 circle of radius 0.5 at (1, 0)
  float32 density;
  bool fixedRotation;
  float32 mass, invMass, I, invI;
  b2Vec2 localCenter;
};

TEST(PhysicsEngineBody, MassFollowsTheFixturesAndTheRules) {
  const float32 circleMass = kPi * 0.25f;
  const float32 circleI = circleMass * 0.125f;  // m r^2 / 2 about its own centre
  const MassCase cases[] = {
      {"dynamic, no fixture", b2_dynamicBody, 0, 0.0f, false, 1.0f, 1.0f, 0.0f, 0.0f, b2Vec2(0, 0)},
      {"dynamic, zero density", b2_dynamicBody, 1, 0.0f, false, 1.0f, 1.0f, 0.0f, 0.0f, b2Vec2(0, 0)},
      {"dynamic box", b2_dynamicBody, 1, 1.0f, false, 1.0f, 1.0f, 1.0f / 6.0f, 6.0f, b2Vec2(0, 0)},
      {"dynamic box, fixed rotation", b2_dynamicBody, 1, 1.0f, true, 1.0f, 1.0f, 0.0f, 0.0f, b2Vec2(0, 0)},
      {"dynamic offset circle", b2_dynamicBody, 2, 1.0f, false, circleMass, 1.0f / circleMass, circleI,
       1.0f / circleI, b2Vec2(1, 0)},
      {"static box", b2_staticBody, 1, 1.0f, false, 0.0f, 0.0f, 0.0f, 0.0f, b2Vec2(0, 0)},
      {"kinematic box", b2_kinematicBody, 1, 1.0f, false, 0.0f, 0.0f, 0.0f, 0.0f, b2Vec2(0, 0)},
  };
  for (const MassCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld t;
    b2BodyDef def;
    def.type = c.type;
    def.fixedRotation = c.fixedRotation;
    // Away from the origin, local and world centres differ: the offset circle's centre is (1, 0)
    // in the body and (3, 3) in the world.
    def.position.Set(2.0f, 3.0f);
    b2Body* body = t.world.CreateBody(&def);
    if (c.shape == 1) {
      b2PolygonShape box;
      box.SetAsBox(0.5f, 0.5f);
      t.Attach(body, box, "a", c.density);
    } else if (c.shape == 2) {
      b2CircleShape circle;
      circle.m_radius = 0.5f;
      circle.m_p.Set(1.0f, 0.0f);
      t.Attach(body, circle, "a", c.density);
    }
    EXPECT_NEAR(body->m_mass, c.mass, 1e-6f);
    // The inverses get wider tolerances because they are larger numbers: the circle's invI is
    // about 10.2, where a float's rounding step is near 1e-6.
    EXPECT_NEAR(body->m_invMass, c.invMass, 1e-5f);
    EXPECT_NEAR(body->m_I, c.I, 1e-6f);
    EXPECT_NEAR(body->m_invI, c.invI, 1e-4f);
    ExpectNear(body->GetLocalCenter(), c.localCenter);
    ExpectNear(body->GetWorldCenter(), b2Vec2(2.0f, 3.0f) + c.localCenter);
  }
}

TEST(PhysicsEngineBody, FixedRotationKeepsTorqueAndAngularImpulsesFromTurningIt) {
  TestWorld t;
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  t.Box(body, "a");
  body->SetAngularVelocity(2.0f);
  // Fixing the rotation must also stop a spin already under way, since with invI at 0 no later
  // impulse could change it.
  body->SetFixedRotation(true);
  EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
  EXPECT_EQ(body->m_I, 0.0f);
  EXPECT_EQ(body->m_invI, 0.0f);
  body->ApplyAngularImpulse(5.0f);
  // The impulse acts 3 to the right of the centre, an angular impulse of 3 * 1 = 3. With invI at 6
  // it would add 18 rad/s; here only the linear part, 1 / mass = 1 upwards, may remain.
  body->ApplyLinearImpulse(b2Vec2(0, 1), b2Vec2(3, 0));
  EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
  EXPECT_EQ(body->GetLinearVelocity(), b2Vec2(0, 1));
  // Clearing the flag recomputes the mass data from the fixtures, so the box's inertia comes back
  // without being set by hand.
  body->SetFixedRotation(false);
  EXPECT_NEAR(body->m_invI, 6.0f, 1e-4f);
}

TEST(PhysicsEngineBody, SetMassDataMovesTheCentreAndKeepsMaterialVelocities) {
  TestWorld t;
  b2Body* body = t.Body(b2_dynamicBody, 1, 0);
  body->SetAngularVelocity(2.0f);
  b2MassData md;
  md.mass = 2.0f;
  md.center.Set(0.0f, 1.0f);
  // The inertia passed in is about the body origin. It has to exceed mass * |center|^2, here 2 *
  // 1, or nothing positive would be left once it is shifted to the centre of mass.
  md.I = 3.0f;
  body->SetMassData(&md);
  EXPECT_EQ(body->m_mass, 2.0f);
  EXPECT_EQ(body->m_invMass, 0.5f);
  EXPECT_EQ(body->m_I, 1.0f);  // 3 - 2 * 1 about the centre of mass
  EXPECT_EQ(body->GetWorldCenter(), b2Vec2(1, 1));
  // The centre moved up by 1 on a body turning at 2 rad/s: it moves at (-2, 0).
  EXPECT_EQ(body->GetLinearVelocity(), b2Vec2(-2, 0));

  // Zero mass falls back to 1 on a dynamic body, the same rule as for a body without fixtures, so
  // the inverse mass stays finite.
  md.mass = 0.0f;
  md.I = 0.0f;
  body->SetMassData(&md);
  EXPECT_EQ(body->m_mass, 1.0f);
  EXPECT_EQ(body->m_I, 0.0f);

  // Mass data is ignored on a body that is not dynamic: the 5 passed in leaves the static body at
  // 0.
  b2Body* ground = t.Body(b2_staticBody, 0, 0);
  md.mass = 5.0f;
  ground->SetMassData(&md);
  EXPECT_EQ(ground->m_mass, 0.0f);
}

TEST(PhysicsEngineBody, ForcesAndImpulsesMoveOnlyDynamicBodiesAndWakeThem) {
  TestWorld t;
  b2Body* ground = t.Body(b2_staticBody, 0, 0);
  b2Body* kinematic = t.Body(b2_kinematicBody, 0, 0);
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  t.Box(body, "a");
  for (b2Body* b : {ground, kinematic, body}) {
    // Putting the body to sleep first makes the later IsAwake checks meaningful: only the calls
    // below can have woken it. It must precede them, because falling asleep also clears the
    // motion.
    b->SetAwake(false);
    b->ApplyForce(b2Vec2(1, 0), b2Vec2(0, 1));
    b->ApplyTorque(1.0f);
    b->ApplyLinearImpulse(b2Vec2(0, 2), b2Vec2(1, 0));
    b->ApplyAngularImpulse(1.0f);
  }
  EXPECT_FALSE(ground->IsAwake());
  EXPECT_FALSE(kinematic->IsAwake());
  EXPECT_EQ(kinematic->GetLinearVelocity(), b2Vec2(0, 0));
  EXPECT_TRUE(body->IsAwake());
  EXPECT_EQ(body->m_force, b2Vec2(1, 0));
  EXPECT_EQ(body->m_torque, 1.0f - 1.0f);  // the force at (0, 1) pushing +x turns it clockwise
  EXPECT_EQ(body->GetLinearVelocity(), b2Vec2(0, 2));
  // The impulse (0, 2) at (1, 0) has an angular part of 1 * 2 = 2, and the direct one adds 1.
  // Multiplied by invI = 6 they give 12 + 6 = 18 rad/s.
  EXPECT_NEAR(body->GetAngularVelocity(), 6.0f * 2.0f + 6.0f, 1e-4f);

  ground->SetLinearVelocity(b2Vec2(1, 1));
  EXPECT_EQ(ground->GetLinearVelocity(), b2Vec2(0, 0));
  // A kinematic body ignores forces but obeys a velocity set directly, and a nonzero one wakes it.
  // Setting zero, as at the end of this block, must leave it asleep.
  kinematic->SetLinearVelocity(b2Vec2(1, 1));
  EXPECT_TRUE(kinematic->IsAwake());
  kinematic->SetAwake(false);
  EXPECT_EQ(kinematic->GetLinearVelocity(), b2Vec2(0, 0));
  kinematic->SetAngularVelocity(0.0f);
  EXPECT_FALSE(kinematic->IsAwake());

  // Forces last one step: the world clears them at its end.
  t.Step();
  EXPECT_EQ(body->m_force, b2Vec2(0, 0));
  EXPECT_EQ(body->m_torque, 0.0f);
}

TEST(PhysicsEngineBody, SetTypeStaticZeroesVelocitiesAndMovesTheProxiesToTheBody) {
  TestWorld t;
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  t.Box(body, "a");
  body->SetLinearVelocity(b2Vec2(3, 4));
  body->SetAngularVelocity(1.0f);
  body->ApplyForce(b2Vec2(1, 1), b2Vec2(0, 0));
  // The sweep's start lags behind, as after a solve.
  body->m_sweep.c0.Set(-5.0f, 0.0f);
  body->SetType(b2_staticBody);
  EXPECT_EQ(body->GetType(), b2_staticBody);
  EXPECT_EQ(body->GetLinearVelocity(), b2Vec2(0, 0));
  EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
  EXPECT_EQ(body->m_force, b2Vec2(0, 0));
  EXPECT_EQ(body->m_mass, 0.0f);
  EXPECT_EQ(body->m_sweep.c0, body->m_sweep.c);
  // Had the proxy box been swept from the stale start at x = -5, its lower bound would lie near
  // -5.5. A bound at -0.5 less the polygon skin shows that the sweep was collapsed before the
  // proxies were updated.
  b2AABB box = body->GetFixtureList()->GetAABB(0);
  EXPECT_NEAR(box.lowerBound.x, -0.5f - b2_polygonRadius, 1e-6f);

  // The way back recomputes mass from the fixture that stayed attached, so the box's density gives
  // 1 again.
  body->SetType(b2_dynamicBody);
  EXPECT_EQ(body->m_mass, 1.0f);
}

TEST(PhysicsEngineBody, SetTransformKeepsVelocitiesAndPlacesTheCentre) {
  TestWorld t;
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  b2CircleShape circle;
  circle.m_radius = 0.5f;
  circle.m_p.Set(1.0f, 0.0f);
  t.Attach(body, circle, "a");
  body->SetLinearVelocity(b2Vec2(1, 2));
  // A quarter turn carries the local centre (1, 0) to (0, 1), so the world centre lands at (5, 6).
  // Position and angle are kept as given and compare exactly; the centre passes through a sine and
  // cosine and needs a tolerance.
  body->SetTransform(b2Vec2(5, 5), 0.5f * kPi);
  EXPECT_EQ(body->GetPosition(), b2Vec2(5, 5));
  EXPECT_EQ(body->GetAngle(), 0.5f * kPi);
  EXPECT_NEAR(body->GetWorldCenter().x, 5.0f, 1e-6f);
  EXPECT_NEAR(body->GetWorldCenter().y, 6.0f, 1e-6f);
  // Both ends of the sweep must jump together, or the teleport would look like motion from the old
  // place to the new one.
  EXPECT_EQ(body->m_sweep.c0, body->m_sweep.c);
  EXPECT_EQ(body->GetLinearVelocity(), b2Vec2(1, 2));
}

TEST(PhysicsEngineBody, SleepingZeroesMotionAndWakingRestartsTheSleepTime) {
  TestWorld t;
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  body->SetLinearVelocity(b2Vec2(1, 0));
  // Written by hand to stand for time spent at rest, so that a reset to 0 can be told from a value
  // that was never touched.
  body->m_sleepTime = 0.3f;
  body->SetAwake(true);
  EXPECT_EQ(body->m_sleepTime, 0.3f);  // already awake: unchanged
  body->SetAwake(false);
  EXPECT_EQ(body->GetLinearVelocity(), b2Vec2(0, 0));
  EXPECT_EQ(body->m_sleepTime, 0.0f);
  // Sleeping has just zeroed the timer, so it is set again; otherwise the reset on waking could
  // not be observed.
  body->m_sleepTime = 0.3f;
  body->SetAwake(true);
  EXPECT_EQ(body->m_sleepTime, 0.0f);
}

// Both fixtures' filter data and the one answer expected whichever fixture is passed first.
struct FilterCase {
  uint32 categoryA, maskA;
  int16 groupA;
  uint32 categoryB, maskB;
  int16 groupB;
  bool collide;
};

// An equal nonzero group decides alone: positive collides, negative does not. Otherwise both masks
// must contain the other's category. With A = 2/1 and B = 1/4, A's mask accepts B (1 & 1), but B's
// mask gives 4 & 2 = 0, so the pair is rejected.
TEST(PhysicsEngineBody, TheDefaultFilterTestsGroupsFirstThenTheBitsBothWays) {
  const FilterCase cases[] = {
      {0x0001, 0xFFFF, 0, 0x0001, 0xFFFF, 0, true},
      {0x0001, 0x0000, 3, 0x0001, 0x0000, 3, true},            // same positive group beats mask 0
      {0x0001, 0xFFFF, -3, 0x0001, 0xFFFF, -3, false},         // same negative group never collides
      {0x0001, 0xFFFF, 3, 0x0001, 0xFFFF, -3, true},           // different groups: the bits
      {0x0001, 0x0000, 3, 0x0001, 0xFFFF, -3, false},
      {0x0002, 0x0001, 0, 0x0001, 0x0002, 0, true},            // each mask meets the other's category
      {0x0002, 0x0001, 0, 0x0001, 0x0004, 0, false},           // B's mask misses A
      {0x0002, 0x0004, 0, 0x0001, 0x0002, 0, false},           // A's mask misses B
      {0x80000000, 0xFFFFFFFF, 0, 0x0001, 0x80000000, 0, true},  // the top bit counts
      {0x80000000, 0xFFFFFFFF, 0, 0x0001, 0x7FFFFFFF, 0, false},
      {0x00010000, 0xFFFFFFFF, 0, 0x0001, 0x0000FFFF, 0, false},  // the default mask stops at bit 15
  };
  TestWorld t;
  b2Body* a = t.Body(b2_dynamicBody, 0, 0);
  b2Body* b = t.Body(b2_dynamicBody, 0, 0);
  b2Fixture* fa = t.Box(a, "a");
  b2Fixture* fb = t.Box(b, "b");
  b2ContactFilter filter;
  for (const FilterCase& c : cases) {
    // Groups switch back to decimal because a negative int16 printed in hex would show its bit
    // pattern instead of -3.
    SCOPED_TRACE(testing::Message() << std::hex << c.categoryA << " " << c.maskA << " " << std::dec << c.groupA
                                    << " / " << std::hex << c.categoryB << " " << c.maskB << " " << std::dec
                                    << c.groupB);
    // The filters are written straight into the fixtures. That is enough here because
    // ShouldCollide is called directly and no contact in the world has to be filtered again.
    fa->m_filter = {c.categoryA, c.maskA, c.groupA};
    fb->m_filter = {c.categoryB, c.maskB, c.groupB};
    EXPECT_EQ(filter.ShouldCollide(fa, fb), c.collide);
    EXPECT_EQ(filter.ShouldCollide(fb, fa), c.collide);
  }
}

TEST(PhysicsEngineBody, DefaultsOfDefinitionsAndFilter) {
  b2Filter filter;
  EXPECT_EQ(filter.categoryBits, 0x00000001u);
  EXPECT_EQ(filter.maskBits, 0x0000FFFFu);
  EXPECT_EQ(filter.groupIndex, 0);
  TestWorld t;
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  b2PolygonShape box;
  box.SetAsBox(1, 1);
  b2Fixture* f = body->CreateFixture(&box, 2.0f);
  EXPECT_EQ(f->GetFriction(), 0.2f);
  EXPECT_EQ(f->GetRestitution(), 0.0f);
  EXPECT_EQ(f->GetDensity(), 2.0f);
  EXPECT_FALSE(f->IsSensor());
  // Equality against the whole flag word also fails if an extra flag is set, which testing the
  // three bits one by one would miss.
  EXPECT_EQ(body->m_flags, b2Body::e_autoSleepFlag | b2Body::e_awakeFlag | b2Body::e_activeFlag);
  EXPECT_EQ(body->m_gravityScale, 1.0f);
}

TEST(PhysicsEngineBody, ShouldCollideNeedsADynamicBodyAndNoForbiddingJoint) {
  TestWorld t;
  b2Body* s = t.Body(b2_staticBody, 0, 0);
  b2Body* k = t.Body(b2_kinematicBody, 0, 0);
  b2Body* d = t.Body(b2_dynamicBody, 0, 0);
  b2Body* d2 = t.Body(b2_dynamicBody, 0, 0);
  EXPECT_FALSE(s->ShouldCollide(k));
  // One kinematic body tested against itself stands for a kinematic pair, since the answer depends
  // on the types.
  EXPECT_FALSE(k->ShouldCollide(k));
  EXPECT_TRUE(s->ShouldCollide(d));
  EXPECT_TRUE(d->ShouldCollide(k));
  EXPECT_TRUE(d->ShouldCollide(d2));
}

TEST(PhysicsEngineBody, DestroyFixtureResetsTheMassAndFreesItsProxies) {
  TestWorld t;
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  b2Fixture* a = t.Box(body, "a");
  b2CircleShape circle;
  circle.m_radius = 0.5f;
  circle.m_p.Set(2, 0);
  b2Fixture* b = t.Attach(body, circle, "b", 1.0f);
  b2Vec2 vs[4] = {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(2, 0), b2Vec2(3, 0)};
  b2ChainShape chain;
  chain.CreateChain(vs, 4);
  b2Fixture* c = t.Attach(body, chain, "c", 0.0f);
  // Proxies are counted per child: the box and circle have one each, and a chain of 4 vertices has
  // 3 edges and so 3 proxies.
  EXPECT_EQ(t.world.GetProxyCount(), 1 + 1 + 3);
  EXPECT_EQ(body->m_fixtureCount, 3);
  body->DestroyFixture(b);
  EXPECT_EQ(body->m_fixtureCount, 2);
  EXPECT_EQ(t.world.GetProxyCount(), 1 + 3);
  // With the circle attached the centre lay at 2 * 0.785 / 1.785, about x = 0.88. Back at the
  // origin, it shows that the mass was recomputed from what remains.
  ExpectNear(body->GetLocalCenter(), b2Vec2(0, 0));
  EXPECT_NEAR(body->m_mass, 1.0f, 1e-6f);
  body->DestroyFixture(c);
  body->DestroyFixture(a);
  EXPECT_EQ(body->GetFixtureList(), nullptr);
  EXPECT_EQ(t.world.GetProxyCount(), 0);
  // This 1 is the fallback for a dynamic body without fixtures and no longer the box's own mass.
  EXPECT_EQ(body->m_mass, 1.0f);
}

TEST(PhysicsEngineBody, DeactivatingRemovesProxiesAndReactivatingMakesThemAgain) {
  TestWorld t;
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  b2Fixture* f = t.Box(body, "a");
  body->SetActive(false);
  EXPECT_EQ(f->m_proxyCount, 0);
  // The proxy array outlives the deactivation and only its count drops to 0, so the slot can still
  // be read and its id shows that it is unused.
  EXPECT_EQ(f->m_proxies[0].proxyId, -1);
  EXPECT_EQ(t.world.GetProxyCount(), 0);
  // A fixture made while inactive gets no proxy either.
  t.Circle(body, "b");
  EXPECT_EQ(t.world.GetProxyCount(), 0);
  body->SetActive(true);
  // Two, because reactivation covers the circle added while inactive as well as the box.
  EXPECT_EQ(t.world.GetProxyCount(), 2);
  EXPECT_EQ(f->m_proxyCount, 1);
}

// Every structural operation tried from inside a contact callback, with what it left behind.
class MeddlingListener : public b2ContactListener {
 public:
  // Empty until a test assigns it, and checked before the call because invoking an empty
  // std::function throws.
  std::function<void()> meddle;
  void BeginContact(b2Contact*) override {
    if (meddle) meddle();
  }
};

TEST(PhysicsEngineBody, StructureChangesInsideAStepAreRefused) {
  TestWorld t;
  MeddlingListener meddler;
  t.world.SetContactListener(&meddler);
  b2Body* ground = t.Body(b2_staticBody, 0, 0);
  t.Box(ground, "g");
  // The ground box reaches up to y = 0.5 and this one down to 0, so they overlap and the collide
  // pass has a contact to begin.
  b2Body* body = t.Body(b2_dynamicBody, 0, 0.5f);
  b2Fixture* f = t.Box(body, "a");

  // Starts non-null on purpose. Finding null afterwards proves both that the callback ran and that
  // CreateFixture refused, whereas a null start would hide a callback that never fired.
  b2Fixture* made = f;
  meddler.meddle = [&] {
    b2PolygonShape box;
    box.SetAsBox(1, 1);
    made = body->CreateFixture(&box, 1.0f);
    body->DestroyFixture(f);
    body->SetTransform(b2Vec2(10, 10), 1.0f);
    body->SetType(b2_kinematicBody);
    b2MassData md;
    md.mass = 7.0f;
    body->SetMassData(&md);
  };
  t.Collide();
  EXPECT_EQ(made, nullptr);
  // A creation and a destruction that both succeeded would also leave one fixture; the null result
  // above rules that out.
  EXPECT_EQ(body->m_fixtureCount, 1);
  EXPECT_EQ(body->GetPosition(), b2Vec2(0, 0.5f));
  EXPECT_EQ(body->GetType(), b2_dynamicBody);
  EXPECT_EQ(body->m_mass, 1.0f);
  EXPECT_FALSE(t.world.IsLocked());
}

}  // namespace

}  // namespace body_test
