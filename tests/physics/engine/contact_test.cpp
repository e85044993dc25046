// Contacts and the contact manager, driven through world steps that collide but move
// nothing: begin and end in the right steps, sensors, the pairs that never collide, the
// kinds' fixture order, duplicate pairs, material mixing, filter changes, sleep and activity.
#include <gtest/gtest.h>

#include "physics/engine/contact_kinds.h"
#include "physics/engine/test_world.h"

namespace contact_test {

using namespace EngineTest;

namespace {

// Builds small worlds and checks their contact list and the events the listener logged. Each
// logged line starts with the number of the step it belongs to, and reading Events empties the
// log, so a test sees just what happened since its last read. Collide runs the narrow phase and
// leaves bodies where they are; Step also pairs up proxies that changed, but after its own narrow
// phase, so such a contact begins only at the next Collide. Changes made between steps carry the
// number of the step before them.
TEST(PhysicsEngineContact, BeginAndEndFireInTheStepsTheOverlapStartsAndStops) {
  TestWorld t;
  b2Body* ground = t.Body(b2_staticBody, 0, 0);
  t.Box(ground, "g");
  b2Body* body = t.Body(b2_dynamicBody, 5, 0);
  t.Box(body, "a");
  t.Collide();
  EXPECT_EQ(t.Events(), Lines{});
  EXPECT_EQ(t.world.GetContactCount(), 0);

  // Centres 0.9 apart with half sizes of 0.5 give an overlap of 0.1, enough for a two-point
  // manifold once the narrow phase runs.
  body->SetTransform(b2Vec2(0, 0.9f), 0.0f);
  EXPECT_EQ(t.world.GetContactCount(), 1);  // made at once, not touching yet
  EXPECT_FALSE(t.world.GetContactList()->IsTouching());
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"2 begin g a", "2 presolve g a"}));
  EXPECT_EQ(t.world.GetContactList()->GetManifold()->pointCount, 2);
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"3 presolve g a"}));

  // Moving the body away does not end the contact by itself. The next Collide finds the boxes
  // apart, logs the end because the pair was touching, and drops the contact.
  body->SetTransform(b2Vec2(5, 0), 0.0f);
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"4 end g a"}));
  EXPECT_EQ(t.world.GetContactCount(), 0);
  EXPECT_EQ(body->GetPosition(), b2Vec2(5, 0));
}

// A new fixture is paired before the narrow phase of the following step, so its begin is stamped
// 2. A pair made by a refilter, by contrast, has to wait one step longer.
TEST(PhysicsEngineContact, AFixtureMadeBeforeAStepTouchesInThatStep) {
  TestWorld t;
  b2Body* ground = t.Body(b2_staticBody, 0, 0);
  t.Box(ground, "g");
  t.Collide();
  b2Body* body = t.Body(b2_dynamicBody, 0, 0.5f);
  t.Circle(body, "c");
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"2 begin g c", "2 presolve g c"}));
}

TEST(PhysicsEngineContact, ASensorBeginsAndEndsWithoutPointsOrPreSolve) {
  TestWorld t;
  b2Body* ground = t.Body(b2_staticBody, 0, 0);
  b2Fixture* sensor = t.Box(ground, "s", 1.0f);
  sensor->SetSensor(true);
  b2Body* body = t.Body(b2_dynamicBody, 0, 0);
  t.Circle(body, "c", 0.25f);
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"1 begin s c"}));
  b2Contact* c = t.world.GetContactList();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->IsTouching());
  // Touching without points: a sensor reports the overlap of the shapes but has no manifold, so
  // there is nothing to pre-solve and the second Collide logs nothing.
  EXPECT_EQ(c->GetManifold()->pointCount, 0);
  t.Collide();
  EXPECT_EQ(t.Events(), Lines{});

  body->SetTransform(b2Vec2(1.3f, 0), 0.0f);  // boxes still overlap, shapes apart
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"3 end s c"}));
  // Touching and being in the list are separate states. The circle's left edge is at 1.3 - 0.25 =
  // 1.05, past the sensor's edge at 1.0, so the end fires, yet the contact lives on while the
  // broad-phase boxes meet.
  EXPECT_EQ(t.world.GetContactCount(), 1);
}

struct NoContactCase {
  const char* name;
  b2BodyType typeA, typeB;
  int shapeA, shapeB;  // 0 box, 1 edge, 2 chain
  bool sameBody;
};

// A pair needs two different bodies, at least one of them dynamic, and a contact kind for its two
// shape types; edges and chains have none among themselves. Each row breaks one of these rules.
TEST(PhysicsEngineContact, PairsThatNeverGetAContact) {
  const NoContactCase cases[] = {
      {"fixtures of one body", b2_dynamicBody, b2_dynamicBody, 0, 0, true},
      {"two static bodies", b2_staticBody, b2_staticBody, 0, 0, false},
      {"static and kinematic", b2_staticBody, b2_kinematicBody, 0, 0, false},
      {"two kinematic bodies", b2_kinematicBody, b2_kinematicBody, 0, 0, false},
      {"two edges", b2_dynamicBody, b2_dynamicBody, 1, 1, false},
      {"edge and chain", b2_dynamicBody, b2_dynamicBody, 1, 2, false},
      {"chain and edge", b2_dynamicBody, b2_dynamicBody, 2, 1, false},
      {"two chains", b2_dynamicBody, b2_dynamicBody, 2, 2, false},
  };
  for (const NoContactCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld t;
    b2Body* a = t.Body(c.typeA, 0, 0);
    // Both bodies sit at the origin, so the shapes overlap and distance cannot be why a contact is
    // missing.
    b2Body* b = c.sameBody ? a : t.Body(c.typeB, 0, 0);
    int shapes[2] = {c.shapeA, c.shapeB};
    b2Body* bodies[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
      if (shapes[i] == 0) t.Box(bodies[i], "x");
      if (shapes[i] == 1) t.Edge(bodies[i], "x");
      if (shapes[i] == 2) t.Chain(bodies[i], "x");
    }
    t.Collide();
    // Step looks for pairs again after its narrow phase, so the rules are checked there as well as
    // in Collide.
    t.Step();
    EXPECT_EQ(t.world.GetContactCount(), 0);
    EXPECT_EQ(t.Events(), Lines{});
  }
}

// indexA is the child of fixture A expected in the contact: 1 for the chain's second segment, 0
// for shapes with a single child.
struct KindCase {
  int first, second;  // 0 circle, 1 polygon, 2 edge, 3 chain; `first` is made first
  const char* fixtureA;
  int32 indexA;
};

// In mixed pairs the polygon comes before the circle, and the edge or chain before either,
// whichever was made first. For {0, 1} the circle is made first, yet the polygon, "second",
// becomes fixture A. Two shapes of one type keep the order they were made in.
TEST(PhysicsEngineContact, TheKindPutsItsFirstShapeTypeAsFixtureA) {
  const KindCase cases[] = {
      {0, 0, "first", 0},  {0, 1, "second", 0}, {1, 0, "first", 0}, {1, 1, "first", 0},
      {0, 2, "second", 0}, {2, 1, "first", 0},  {1, 2, "second", 0}, {0, 3, "second", 1},
      {3, 1, "first", 1},
  };
  for (const KindCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.first << " with " << k.second);
    TestWorld t;
    const char* names[2] = {"first", "second"};
    int shapes[2] = {k.first, k.second};
    // The chain's second segment runs from (0, 0) to (1, 0); the others sit over it.
    b2Body* bodies[2] = {t.Body(b2_dynamicBody, 0.8f, 0.3f), t.Body(b2_dynamicBody, 0.8f, 0.3f)};
    for (int i = 0; i < 2; ++i) {
      b2Body* b = bodies[i];
      // Edges and chains go back to the origin, where their points line up with the circle or box
      // at (0.8, 0.3). That shape spans x 0.3 to 1.3 and reaches down to y -0.2, so it crosses the
      // second chain segment only and the count stays at one.
      if (shapes[i] == 2 || shapes[i] == 3) b->SetTransform(b2Vec2(0, 0), 0.0f);
      if (shapes[i] == 0) t.Circle(b, names[i], 0.5f);
      if (shapes[i] == 1) t.Box(b, names[i], 0.5f);
      if (shapes[i] == 2) t.Edge(b, names[i]);
      if (shapes[i] == 3) t.Chain(b, names[i]);
    }
    t.Collide();
    ASSERT_EQ(t.world.GetContactCount(), 1);
    b2Contact* c = t.world.GetContactList();
    EXPECT_EQ(NameOf(c->GetFixtureA()), k.fixtureA);
    EXPECT_EQ(c->GetChildIndexA(), k.indexA);
    EXPECT_EQ(c->GetChildIndexB(), 0);
    EXPECT_TRUE(c->IsTouching());
  }
}

// The circle is made first and on the dynamic body, so neither creation order nor body type can
// explain the polygon ending up as fixture A.
TEST(PhysicsEngineContact, ACirclePolygonPairIsAPolygonAndCircleContact) {
  TestWorld t;
  t.Circle(t.Body(b2_dynamicBody, 0, 0), "c");
  t.Box(t.Body(b2_staticBody, 0, 0.5f), "p");
  t.Collide();
  b2Contact* c = t.world.GetContactList();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(dynamic_cast<b2PolygonAndCircleContact*>(c), nullptr);
  EXPECT_EQ(NameOf(c->GetFixtureA()), "p");
  // Each node names the body on the other side, so the nodes must follow the fixtures when the
  // kind swaps them.
  EXPECT_EQ(c->m_nodeA.other, c->GetFixtureB()->GetBody());
  EXPECT_EQ(c->m_nodeB.other, c->GetFixtureA()->GetBody());
}

TEST(PhysicsEngineContact, APairReportedTwiceMakesOneContact) {
  TestWorld t;
  b2Fixture* a = t.Box(t.Body(b2_dynamicBody, 0, 0), "a");
  b2Fixture* b = t.Box(t.Body(b2_dynamicBody, 0, 0.5f), "b");
  t.Collide();
  ASSERT_EQ(t.world.GetContactCount(), 1);
  b2ContactManager& cm = t.world.m_contactManager;
  // The pair already has a contact; adding it again in either order must find that one and do
  // nothing.
  cm.AddPair(&a->m_proxies[0], &b->m_proxies[0]);
  cm.AddPair(&b->m_proxies[0], &a->m_proxies[0]);
  // Both proxies queued: the broad phase finds the pair from each side.
  a->TouchProxies(&cm.m_broadPhase);
  b->TouchProxies(&cm.m_broadPhase);
  cm.FindNewContacts();
  EXPECT_EQ(t.world.GetContactCount(), 1);
  t.Collide();
  // A second contact for the pair would show here as a doubled begin or presolve line.
  EXPECT_EQ(t.Events(), (Lines{"1 begin a b", "1 presolve a b", "2 presolve a b"}));
}

TEST(PhysicsEngineContact, FrictionMixesAsTheGeometricMeanAndRestitutionAsTheLarger) {
  struct Mix {
    float32 frictionA, frictionB, restitutionA, restitutionB, friction, restitution;
  };
  // First row: sqrt(0.5 * 0.08) = sqrt(0.04) = 0.2 and max(0.2, 0.5) = 0.5. In the second, one
  // frictionless side makes the whole pair frictionless.
  const Mix cases[] = {{0.5f, 0.08f, 0.2f, 0.5f, 0.2f, 0.5f}, {0.0f, 0.9f, 0.7f, 0.0f, 0.0f, 0.7f}};
  for (const Mix& m : cases) {
    TestWorld t;
    b2Fixture* a = t.Box(t.Body(b2_dynamicBody, 0, 0), "a");
    b2Fixture* b = t.Box(t.Body(b2_staticBody, 0, 0.5f), "b");
    // Set before Collide makes the contact, so the mix is taken from these values.
    a->m_friction = m.frictionA;
    b->m_friction = m.frictionB;
    a->m_restitution = m.restitutionA;
    b->m_restitution = m.restitutionB;
    t.Collide();
    b2Contact* c = t.world.GetContactList();
    ASSERT_NE(c, nullptr);
    // The square root may round, hence a tolerance; restitution is one of the two inputs unchanged
    // and can be compared exactly.
    EXPECT_NEAR(c->GetFriction(), m.friction, 1e-7f);
    EXPECT_EQ(c->GetRestitution(), m.restitution);
    EXPECT_EQ(c->GetTangentSpeed(), 0.0f);
  }
}

TEST(PhysicsEngineContact, AFilterChangeTakesEffectAtTheNextStep) {
  TestWorld t;
  b2Fixture* a = t.RestingPair()->GetFixtureList();

  b2Filter none;
  none.maskBits = 0;
  a->SetFilterData(none);
  // SetFilterData leaves the contact in place; the next step filters it again, ends it and removes
  // it.
  EXPECT_EQ(t.world.GetContactCount(), 1);
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"2 end g a"}));
  EXPECT_EQ(t.world.GetContactCount(), 0);

  a->SetFilterData(b2Filter());
  // Step 3 makes the contact too late to test it, so the begin is stamped 4.
  t.Step();
  EXPECT_EQ(t.world.GetContactCount(), 1);
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"4 begin g a", "4 presolve g a"}));
}

TEST(PhysicsEngineContact, DeactivatingABodyEndsItsContacts) {
  TestWorld t;
  b2Body* body = t.RestingPair();
  body->SetActive(false);
  // Stamped 1 because the contact is destroyed inside SetActive, without waiting for a step.
  EXPECT_EQ(t.Events(), (Lines{"1 end g a"}));
  EXPECT_EQ(t.world.GetContactCount(), 0);
  EXPECT_EQ(body->GetContactList(), nullptr);
  t.Collide();
  EXPECT_EQ(t.Events(), Lines{});

  body->SetActive(true);
  t.Step();
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"4 begin g a", "4 presolve g a"}));
}

TEST(PhysicsEngineContact, ASleepingPairKeepsItsTouchingStateUntilWoken) {
  TestWorld t;
  b2Body* body = t.RestingPair();
  body->SetAwake(false);
  body->SetTransform(b2Vec2(0, 1.05f), 0.0f);  // apart, but the fat boxes still meet
  // With one body static and the other asleep, the pair is not updated, so it still counts as
  // touching despite a gap of 1.05 - 1.0 = 0.05. Waking the body lets step 3 notice.
  t.Collide();
  EXPECT_EQ(t.Events(), Lines{});
  EXPECT_TRUE(t.world.GetContactList()->IsTouching());
  body->SetAwake(true);
  t.Collide();
  EXPECT_EQ(t.Events(), (Lines{"3 end g a"}));
}

TEST(PhysicsEngineContact, SetTypeDestroysTheContactsAndPairsAgainForTheNewType) {
  TestWorld t;
  b2Body* body = t.RestingPair();
  body->SetType(b2_staticBody);
  // The old contact goes at once, inside SetType. As a static body it may not pair with the static
  // ground; made dynamic again, it is paired by the next Step without having moved.
  EXPECT_EQ(t.Events(), (Lines{"1 end g a"}));
  t.Step();
  EXPECT_EQ(t.world.GetContactCount(), 0);
  body->SetType(b2_dynamicBody);
  t.Step();
  EXPECT_EQ(t.world.GetContactCount(), 1);
}

TEST(PhysicsEngineContact, DestroyingAFixtureOrABodyEndsItsTouchingContacts) {
  TestWorld t;
  b2Body* ground = t.Body(b2_staticBody, 0, 0);
  t.Box(ground, "g");
  b2Body* body = t.Body(b2_dynamicBody, 0, 0.5f);
  b2Fixture* a = t.Box(body, "a");
  t.Circle(body, "c", 0.25f);
  t.Box(t.Body(b2_dynamicBody, 4, 0), "far");
  t.Collide();
  // Drops the begin and presolve lines, so the later reads hold only the ends.
  t.Events();
  body->DestroyFixture(a);
  EXPECT_EQ(t.Events(), (Lines{"1 end g a"}));
  // Only the contact of the destroyed fixture goes; the circle on the same body still touches the
  // ground.
  EXPECT_EQ(t.world.GetContactCount(), 1);
  t.world.DestroyBody(body);
  EXPECT_EQ(t.Events(), (Lines{"1 end g c"}));
  EXPECT_EQ(t.world.GetContactCount(), 0);
  EXPECT_EQ(ground->GetContactList(), nullptr);
  // Three bodies were made; the ground and the far one remain.
  EXPECT_EQ(t.world.GetBodyCount(), 2);
}

TEST(PhysicsEngineContact, ANullListenerSilencesEveryEvent) {
  TestWorld t;
  t.world.SetContactListener(nullptr);
  t.Box(t.Body(b2_staticBody, 0, 0), "g");
  b2Body* body = t.Body(b2_dynamicBody, 0, 0.5f);
  t.Box(body, "a");
  t.Collide();
  // Contacts are still updated with no listener, and destroying a touching one must cope with the
  // null as well.
  EXPECT_TRUE(t.world.GetContactList()->IsTouching());
  t.world.DestroyBody(body);
  EXPECT_EQ(t.Events(), Lines{});
}

}  // namespace

}  // namespace contact_test
