// The room's physics world: sub-steps per frame, the contact stack and its readers, collision
// categories, fixture templates and the bodies instances get in rooms that use physics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/game_loop.h"
#include "support/console_capture.h"
#include "runner/game_run_support.h"
#include "instance/instance_lists.h"
#include "physics/engine/contact.h"
#include "physics/engine/polygon_shape.h"
#include "physics/physics_assert.h"
#include "physics/physics_world.h"
#include "runner/path.h"
#include "runner/commands.h"
#include "runner/physics_hooks.h"
#include "linux/builtin_var_modules.h"
#include "value/builtin_vars.h"
#include "value/error.h"
#include "value/gc_thread.h"
#include "value/gc.h"
#include "value/value_test_support.h"

namespace physics_world_test {

namespace {

using namespace PhysicsEngine;
using namespace game_run_test;
using Lines = std::vector<std::string>;

// half is half the side, in engine units. The world owns the body and frees it, and CreateFixture
// copies the shape, so the local box may go out of scope.
b2Body* AddBox(b2World* world, b2BodyType type, float x, float y, float half, void* userData = nullptr) {
  b2BodyDef def;
  def.type = type;
  def.position = b2Vec2(x, y);
  def.userData = userData;
  b2Body* body = world->CreateBody(&def);
  b2PolygonShape box;
  box.SetAsBox(half, half);
  body->CreateFixture(&box, 1.0f);
  return body;
}

// --- sub-steps ---------------------------------------------------------------------------

struct StepCase {
  int32_t updateSpeed, fps;
  std::vector<float> steps;  // the bare engine's steps that one frame must equal
};

// The ratio gives the steps: 90 / 60 = 1.5 means one full step of 1/90 and then half a step,
// 0.5/90, while 30 / 60 is just a half step. A speed of 0, or a frame rate of 0 or less, takes no
// step.
TEST(PhysicsWorldStep, AFrameIsTheEngineStepsOfUpdateSpeedOverFps) {
  const StepCase cases[] = {
      {60, 60, {1.0f / 60}},
      {120, 60, {1.0f / 120, 1.0f / 120}},
      {30, 60, {0.5f / 30}},
      {90, 60, {1.0f / 90, 0.5f / 90}},
      {0, 60, {}},
      {60, 0, {}},
      {60, -1, {}},
  };
  for (const StepCase& c : cases) {
    CPhysicsWorld* w = PhysicsWorld_Create(c.updateSpeed, 0.1f);
    // The reference must have the same gravity as a new physics world, here (0, 10), or the
    // positions below would differ.
    b2World bare(b2Vec2(0, 10));
    b2Body* body = AddBox(w->world, b2_dynamicBody, 1, 1, 0.5f);
    b2Body* reference = AddBox(&bare, b2_dynamicBody, 1, 1, 0.5f);
    // The sideways speed makes x show how much time has passed, while the fall in y also depends
    // on how that time was cut into steps.
    body->SetLinearVelocity(b2Vec2(3, 0));
    reference->SetLinearVelocity(b2Vec2(3, 0));
    PhysicsWorld_Step(w, c.fps, false);
    for (float dt : c.steps) bare.Step(dt, 10, 10);
    // Equality is exact on purpose. The same steps in the same order give the same floats, whereas
    // one step of 1/60 in place of two of 1/120 would put y elsewhere.
    EXPECT_EQ(body->GetPosition().x, reference->GetPosition().x) << c.updateSpeed << " at " << c.fps;
    EXPECT_EQ(body->GetPosition().y, reference->GetPosition().y) << c.updateSpeed << " at " << c.fps;
    PhysicsWorld_Destroy(w);
  }
}

TEST(PhysicsWorldStep, GravityWakesSleepingDynamicBodiesOnlyWhenNonZero) {
  CPhysicsWorld* w = PhysicsWorld_Create(60, 0.1f);
  b2Body* body = AddBox(w->world, b2_dynamicBody, 0, 0, 0.5f);
  body->SetAwake(false);
  PhysicsWorld_SetGravity(w, 0, 0);
  EXPECT_FALSE(body->IsAwake());
  // NaN compares unequal to 0, so it counts as a gravity that is not zero and wakes the body.
  PhysicsWorld_SetGravity(w, 0, NAN);
  EXPECT_TRUE(body->IsAwake());
  PhysicsWorld_Destroy(w);
}

// --- contact stack -----------------------------------------------------------------------

// Two overlapping boxes, stepped once so that the engine has their contact.
struct TouchingPair {
  // Members are initialised in the order they are declared, so w must stay above a and b, which
  // are built in its world. The boxes reach 1 unit from their centres, so 1.9 apart they overlap
  // by 0.1.
  CPhysicsWorld* w = PhysicsWorld_Create(60, 0.1f);
  b2Body* a = AddBox(w->world, b2_staticBody, 0, 0, 1);
  b2Body* b = AddBox(w->world, b2_dynamicBody, 0, 1.9f, 1);
  TouchingPair() {
    w->world->Step(1.0f / 60, 10, 10);
    // Contacts recorded during the step itself are dropped, so a test counts just the ones it
    // adds.
    w->contacts.count = 0;
  }
  ~TouchingPair() { PhysicsWorld_Destroy(w); }
  // The world holds a single pair, so the head of the list is its contact, or null if the boxes
  // did not meet.
  b2Contact* Contact() { return w->world->GetContactList(); }
};

TEST(PhysicsContactStack, ReportsOfOnePairMergeAndTheNinthIsDroppedWithAWarning) {
  TouchingPair pair;
  ASSERT_NE(pair.Contact(), nullptr);
  CaptureLog log;
  // The nine reports are for the same two fixtures and so share one record. Eight fill its
  // manifolds; the ninth changes nothing but the log.
  for (int k = 0; k < 9; ++k) PhysicsContactStack_Add(pair.w, pair.Contact());
  ASSERT_EQ(pair.w->contacts.count, 1);
  EXPECT_EQ(pair.w->contacts.records[0].manifoldCount, kPhysicsMaxManifolds);
  EXPECT_EQ(log.lines, Lines{"WARNING: Too many manifolds in collision\n"});
  PhysicsContactStack_ForgetFixture(pair.w, pair.a->GetFixtureList());
  // Which box the engine calls A is not fixed here, so either side may be the one set to null.
  EXPECT_EQ(pair.w->contacts.records[0].fixtureA == nullptr || pair.w->contacts.records[0].fixtureB == nullptr, true);
  // A forgotten record is no match: the pair starts a record of its own.
  PhysicsContactStack_Add(pair.w, pair.Contact());
  EXPECT_EQ(pair.w->contacts.count, 2);
  // A forgotten record still takes its place on the stack and is popped like the other. Null comes
  // once the stack is empty.
  EXPECT_NE(PhysicsContactStack_Pop(pair.w), nullptr);
  EXPECT_NE(PhysicsContactStack_Pop(pair.w), nullptr);
  EXPECT_EQ(PhysicsContactStack_Pop(pair.w), nullptr);
}

TEST(PhysicsContactStack, ManyPairsGrowTheStackAndKeepTheirOrder) {
  CPhysicsWorld* w = PhysicsWorld_Create(60, 0.1f);
  // Boxes 2 wide stand 3 apart, so neighbours never touch and each of the 40 positions gives one
  // contact.
  for (int k = 0; k < 40; ++k) {
    AddBox(w->world, b2_staticBody, 3.0f * (float)k, 0, 1);
    AddBox(w->world, b2_dynamicBody, 3.0f * (float)k, 1.9f, 1);
  }
  w->world->Step(1.0f / 60, 10, 10);
  w->contacts.count = 0;
  std::vector<b2Contact*> order;
  for (b2Contact* c = w->world->GetContactList(); c; c = c->GetNext()) order.push_back(c);
  ASSERT_EQ(order.size(), 40u);
  // The first pass adds 40 records, which makes the stack grow. The second must find each pair
  // again in the grown stack and merge, so the count stays at 40 with two manifolds each.
  for (int pass = 0; pass < 2; ++pass)
    for (b2Contact* c : order) PhysicsContactStack_Add(w, c);
  ASSERT_EQ(w->contacts.count, 40);
  for (size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(w->contacts.records[k].fixtureA, order[k]->GetFixtureA());
    EXPECT_EQ(w->contacts.records[k].manifoldCount, 2);
  }
  PhysicsWorld_Destroy(w);
}

TEST(PhysicsCollisionReaders, PointsWalkTheManifoldsOfTheCurrentRecordOnly) {
  TouchingPair pair;
  CInstance* self = reinterpret_cast<CInstance*>(&pair);  // compared, never read
  pair.a->m_userData = self;
  // The record is built by hand with one point in each manifold, so point index 1 can be reached
  // only by going on to the second manifold.
  PhysicsContactRecord r{};
  r.manifoldCount = 2;
  r.fixtureA = pair.a->GetFixtureList();
  r.fixtureB = pair.b->GetFixtureList();
  r.manifolds[0].pointCount = 1;
  r.manifolds[1].pointCount = 1;
  // The normal comes first, then the points in engine units. The readers divide by the scale of
  // 0.1, so (1, 2) comes out as (10, 20).
  r.worldManifolds[0] = {0, -1, {{1.0f, 2.0f}, {0, 0}}};
  r.worldManifolds[1] = {1, 0, {{3.0f, 4.0f}, {0, 0}}};
  float x = -7, y = -7;
  EXPECT_EQ(PhysicsWorld_GetCollisionPointCount(pair.w, self), 0);  // outside the event
  EXPECT_FALSE(PhysicsWorld_GetCollisionPoint(pair.w, self, 0, &x, &y));
  pair.w->currentContact = &r;
  EXPECT_EQ(PhysicsWorld_GetCollisionPointCount(pair.w, self), 2);
  ASSERT_TRUE(PhysicsWorld_GetCollisionPoint(pair.w, self, 0, &x, &y));
  EXPECT_FLOAT_EQ(x, 10.0f);
  EXPECT_FLOAT_EQ(y, 20.0f);
  ASSERT_TRUE(PhysicsWorld_GetCollisionPoint(pair.w, self, 1, &x, &y));
  EXPECT_FLOAT_EQ(x, 30.0f);
  EXPECT_FLOAT_EQ(y, 40.0f);
  // A point index also selects the normal: index 1 uses the second manifold's (1, 0). A direction
  // has no unit, so it is not scaled.
  ASSERT_TRUE(PhysicsWorld_GetCollisionNormal(pair.w, self, 1, &x, &y));
  EXPECT_EQ(x, 1.0f);
  EXPECT_FALSE(PhysicsWorld_GetCollisionPoint(pair.w, self, 2, &x, &y));
  EXPECT_FALSE(PhysicsWorld_GetCollisionPoint(pair.w, self, -1, &x, &y));
  EXPECT_EQ(PhysicsWorld_GetCollisionPointCount(pair.w, reinterpret_cast<CInstance*>(&r)), 0);  // not in the pair
  // r goes out of scope before pair, whose destructor then destroys the world. The pointers to r
  // and to self are taken out first, so the world holds neither by then.
  pair.w->currentContact = nullptr;
  pair.a->m_userData = nullptr;
}

// --- fixture templates -------------------------------------------------------------------

struct Template {
  // Owns one template and deletes it by id when the scope ends, so none stays behind in the table
  // after a failed assertion.
  CPhysicsFixture* f = CPhysicsFixture_Create();
  ~Template() { CPhysicsFixture_Delete(f->id); }
};

TEST(PhysicsFixture, PolygonPointsAreCheckedOneByOne) {
  Template t;
  CPhysicsFixture_SetPolygon(t.f);
  // Clockwise on screen (y down): a regular octagon.
  for (int k = 0; k < 8; ++k) {
    // The points lie on a unit circle, 45 degrees apart. With y pointing down, a growing angle
    // runs clockwise, the order that is accepted.
    float a = (float)k * b2_pi / 4;
    EXPECT_TRUE(CPhysicsFixture_AddPoint(t.f, std::cos(a), std::sin(a))) << k;
  }
  EXPECT_FALSE(CPhysicsFixture_AddPoint(t.f, 0.5f, 0.5f));  // the ninth
  EXPECT_EQ(t.f->pointCount, 8);

  Template anticlockwise;
  CPhysicsFixture_SetPolygon(anticlockwise.f);
  EXPECT_TRUE(CPhysicsFixture_AddPoint(anticlockwise.f, 0, 0));
  EXPECT_TRUE(CPhysicsFixture_AddPoint(anticlockwise.f, 0, 1));
  // Two points have no turning direction, so the order shows with the third. From (0, 0) to (0, 1)
  // to (1, 1) the cross product is 0 * 0 - 1 * 1 = -1, and a negative turn is refused.
  EXPECT_EQ(RaisedMessage([&] { CPhysicsFixture_AddPoint(anticlockwise.f, 1, 1); }),
            "ERROR: The polygon shape for fixture " + std::to_string(anticlockwise.f->id) +
                " is concave or ordered anti-clockwise");

  Template concave;
  CPhysicsFixture_SetPolygon(concave.f);
  for (b2Vec2 p : {b2Vec2(0, 0), b2Vec2(2, 0), b2Vec2(2, 2)}) EXPECT_TRUE(CPhysicsFixture_AddPoint(concave.f, p.x, p.y));
  {
    VMErrorQuietScope quiet;
    EXPECT_FALSE(CPhysicsFixture_AddPoint(concave.f, 1.5f, 0.5f));  // inside: concave
  }
  EXPECT_EQ(concave.f->pointCount, 4);  // kept, so later points are tested with it
  {
    VMErrorQuietScope quiet;
    // After the first three points alone, (0, 2) would complete a square and be accepted. It fails
    // because (1.5, 0.5) stayed in the outline.
    EXPECT_FALSE(CPhysicsFixture_AddPoint(concave.f, 0, 2));
  }

  Template none;
  EXPECT_EQ(RaisedMessage([&] { CPhysicsFixture_AddPoint(none.f, 0, 0); }),
            "physics_fixture_add_point called without shape having been set");
  CPhysicsFixture_SetCircle(none.f, 1);
  // A circle has a shape but takes no points, so the answer is false. The message above is for a
  // template with no shape set.
  EXPECT_FALSE(CPhysicsFixture_AddPoint(none.f, 0, 0));
}

TEST(PhysicsFixture, ChainCapacityGrowsByHalves) {
  Template t;
  CPhysicsFixture_SetChain(t.f, false);
  std::vector<int32_t> capacities;
  for (int k = 0; k < 20; ++k) {
    CPhysicsFixture_AddPoint(t.f, (float)k, 0);
    // Notes a capacity only when it differs from the last, so 20 points leave the four sizes. Each
    // is 3/2 of the one before: 8, 12, 18, 27.
    if (capacities.empty() || capacities.back() != t.f->pointCapacity) capacities.push_back(t.f->pointCapacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{8, 12, 18, 27}));
}

TEST(PhysicsFixture, TemplatesHaveIncreasingIdsAndDeletionForgetsThem) {
  Template a, b;
  // The members of one declaration are built from left to right, so a takes its id just before b.
  EXPECT_EQ(b.f->id, a.f->id + 1);
  EXPECT_EQ(CPhysicsFixture_Find(a.f->id), a.f);
  EXPECT_EQ(a.f->definition.friction, 0.2f);
  EXPECT_EQ(a.f->definition.filter.maskBits, 0xFFFFu);
  EXPECT_FALSE(CPhysicsFixture_Delete(-5));
}

// --- rooms, instances and bodies ---------------------------------------------------------

class PhysicsRun : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    BuiltinVarModules_Init();
    // Installed before a test loads and starts its game, because the bodies are made when the room
    // starts.
    Physics_InstallRunnerHooks();
  }
  void TearDown() override {
    // The game is torn down while the physics hooks are still in place; the empty set follows
    // afterwards.
    GameRun::TearDown();
    Runner_SetPhysicsHooks(RunnerPhysicsHooks());
    SpriteTable_Clear();
  }
  // Call between Load and Run_Start: an instance without a sprite gets no body. The box edges are
  // inclusive, so 0 to 19 covers the 20 pixels of the width.
  static void BoxSprite() {
    CSprite* s = SpriteTable_Define(0, "box");
    s->bboxLeft = s->bboxTop = 0;
    s->bboxRight = s->bboxBottom = 19;
    s->width = s->height = 20;
    s->frameCount = 1;
  }
  // Defined further down, since it needs the game text that follows the class.
  void StartBoxOnFloor();
  // Null once the instance has left the map, which tests of destruction rely on.
  static CInstance* I(int32_t id) { return InstanceMap_Find(id); }
  static CPhysicsWorld* World() { return g_RunRoom->physicsWorld; }
  // Counts trace lines equal to the whole text, event name and instance id, so events of other
  // instances of the object do not count.
  static int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : Trace()) n += l == line;
    return n;
  }
};

// Points are in pixels from the instance's position. The floor's top edge lies at y 200 and the
// box is 20 high, so it comes to rest at y 180. Density 0 makes a body static. The ring is a
// sensor of radius 10 around (100, 160), in the way of the fall.
constexpr const char* kBoxOnFloor = R"(.game name=t format=1
.object floor sprite=0 physics=1 density=0 shape=1 points=0,0,200,0,200,20,0,20
.object box sprite=0 physics=1 density=0.5 restitution=0 shape=1 points=0,0,20,0,20,20,0,20
.event collision floor
.object ring sprite=0 physics=1 density=0 sensor=1 shape=0 points=10,10,10,0
.event collision box
.room r0 speed=60 physics=1 gravityx=0.5 gravityy=10.9 scale=0.1
.instance floor x=0 y=200 id=100001
.instance box x=90 y=100 id=100002
.instance ring x=90 y=150 id=100003
)";

// A failed ASSERT here leaves just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop as well.
void PhysicsRun::StartBoxOnFloor() {
  ASSERT_TRUE(Load(kBoxOnFloor));
  BoxSprite();
  Run_Start();
}

TEST_F(PhysicsRun, ABoxFallsOntoTheFloorAndRestsThereWithItsEventsEveryFrame) {
  ASSERT_NO_FATAL_FAILURE(StartBoxOnFloor());
  ASSERT_NE(World(), nullptr);
  EXPECT_EQ(World()->world->GetGravity().x, 0.0f);  // whole numbers: 0.5 -> 0, 10.9 -> 10
  EXPECT_EQ(World()->world->GetGravity().y, 10.0f);
  ASSERT_NE(I(100002)->physicsObject, nullptr);
  EXPECT_EQ(I(100002)->physicsObject->body->GetType(), b2_dynamicBody);
  EXPECT_EQ(I(100001)->physicsObject->body->GetType(), b2_staticBody);
  // The box has 80 pixels to fall, 8 units. At gravity 10 that takes about the square root of 1.6,
  // or 1.26 seconds, some 76 frames, so 100 leave time to settle.
  Frames(100);
  EXPECT_NEAR(I(100002)->y, 180.0f, 0.5f);
  EXPECT_NEAR(I(100002)->imageAngle, 0.0f, 0.01f);
  EXPECT_EQ(Count("Object_ring_Collision_box 100003"), 1);  // a sensor: once, when it begins
  // Clearing the trace drops the events of the landing, so five frames at rest must account for
  // exactly five events.
  ClearTrace();
  Frames(5);
  EXPECT_EQ(Count("Object_box_Collision_floor 100002"), 5);
}

TEST_F(PhysicsRun, PhysicsVariablesConvertUnitsAndReportTheirTwoMessages) {
  ASSERT_NO_FATAL_FAILURE(StartBoxOnFloor());
  CInstance* box = I(100002);
  auto get = [&](const char* name) {
    RValue v;
    RValue_SetUndefined(&v);
    BuiltinVar_Get(BuiltinVar_Find(name))->getter(box, -1, &v);
    return v;
  };
  auto set = [&](CInstance* i, const char* name, double value) {
    RValue v;
    RValue_SetReal(&v, value);
    return RaisedMessage([&] { BuiltinVar_Get(BuiltinVar_Find(name))->setter(i, -1, &v); });
  };
  // The body is moved directly, so the getter has to read the body and not the instance's own
  // position: 3 units are 30 pixels.
  box->physicsObject->body->SetTransform(b2Vec2(3, 1), 0);
  EXPECT_FLOAT_EQ((float)get("phy_position_x").real, 30.0f);
  EXPECT_EQ(set(box, "phy_position_x", 50), "");
  EXPECT_FLOAT_EQ(box->physicsObject->body->GetPosition().x, 5.0f);
  EXPECT_EQ(set(box, "phy_linear_velocity_x", 120), "");
  // phy_speed is in pixels a step and phy_linear_velocity in pixels a second. At 60 steps a
  // second, 120 becomes 2.
  EXPECT_FLOAT_EQ((float)get("phy_speed_x").real, (float)get("phy_linear_velocity_x").real / 60);
  EXPECT_EQ(set(box, "phy_rotation", 90), "");
  EXPECT_NEAR(get("phy_rotation").real, 90, 1e-4);
  // Asleep, the body has no motion of its own during the frame, so the image angle read below is
  // the rotation alone. It has the opposite sign: 90 becomes -90.
  box->physicsObject->body->SetAwake(false);
  EXPECT_EQ(get("phy_sleeping").real, 1);
  Frames(1);
  EXPECT_NEAR(box->imageAngle, -90.0f, 1e-3f);

  CInstance* plain = box;
  CPhysicsObject* saved = plain->physicsObject;
  // The body, and later the world, are detached by hand and put back at the end, so teardown finds
  // both. Without either, getters answer undefined silently and setters raise; each case has its
  // own message.
  plain->physicsObject = nullptr;
  EXPECT_EQ(RValue_Kind(&static_cast<const RValue&>(get("phy_mass"))), VALUE_UNDEFINED);
  EXPECT_EQ(set(plain, "phy_linear_damping", 1),
            "Can not set the physics property for object \"box\", as physics have not been enabled for this object.");
  plain->physicsObject = saved;
  CPhysicsWorld* world = g_RunRoom->physicsWorld;
  g_RunRoom->physicsWorld = nullptr;
  EXPECT_EQ(set(box, "phy_position_x", 1), "Can not set any physics properties as physics has not been in this room.");
  EXPECT_EQ(RValue_Kind(&static_cast<const RValue&>(get("phy_position_x"))), VALUE_UNDEFINED);
  g_RunRoom->physicsWorld = world;
}

TEST_F(PhysicsRun, BodiesFollowTheirTemplatesTypesAndLocalIds) {
  ASSERT_NO_FATAL_FAILURE(StartBoxOnFloor());
  CPhysicsWorld* w = World();
  CInstance* floor = I(100001);
  CPhysicsObject* o = floor->physicsObject;
  Template t;
  CPhysicsFixture_SetBox(t.f, 0.5f, 0.5f);
  // The fixture from the object's own shape has local id 0, so the first binding gets 1. Ids are
  // not used again: after 1 is removed the next is 3, and an id kept by a game cannot come to mean
  // another fixture.
  EXPECT_EQ(PhysicsWorld_BindFixture(w, t.f, floor, false, 0, 0), 1);
  EXPECT_EQ(PhysicsWorld_BindFixture(w, t.f, floor, false, 0, 0), 2);
  EXPECT_TRUE(PhysicsObject_RemoveFixture(o, 1));
  EXPECT_FALSE(PhysicsObject_RemoveFixture(o, 1));
  EXPECT_EQ(PhysicsWorld_BindFixture(w, t.f, floor, false, 0, 0), 3);
  // A density above 0 would make a new body dynamic. The type is settled with the first fixture,
  // and this body already has some.
  t.f->definition.density = 2;  // a body that has fixtures keeps its type
  PhysicsWorld_BindFixture(w, t.f, floor, false, 0, 0);
  EXPECT_EQ(o->body->GetType(), b2_staticBody);

  // Forces leave a static body alone and asleep; a velocity makes it kinematic.
  o->body->SetAwake(false);
  PhysicsObject_ApplyForce(o, 0, 0, 10, 10);
  PhysicsObject_ApplyImpulse(o, 0, 0, 10, 10);
  PhysicsObject_ApplyTorque(o, 5);
  EXPECT_FALSE(o->body->IsAwake());
  EXPECT_EQ(o->body->m_force.x, 0.0f);
  // Setting a velocity wakes the body even when it is zero, but the type changes just for a
  // velocity that moves it.
  PhysicsObject_SetLinearVelocity(o, 0, 0);
  EXPECT_EQ(o->body->GetType(), b2_staticBody);
  EXPECT_TRUE(o->body->IsAwake());
  PhysicsObject_SetLinearVelocity(o, 1, 0);
  EXPECT_EQ(o->body->GetType(), b2_kinematicBody);

  Template two;
  CPhysicsFixture_SetPolygon(two.f);
  CPhysicsFixture_AddPoint(two.f, 0, 0);
  // Two points are accepted one by one; the lack of a third shows when the fixture is bound, and
  // the message then names the object.
  CPhysicsFixture_AddPoint(two.f, 1, 0);
  EXPECT_EQ(RaisedMessage([&] { PhysicsWorld_BindFixture(w, two.f, floor, false, 0, 0); }),
            "Too few vertices in polygon shape fixture for floor");
}

TEST_F(PhysicsRun, TheOverlapTestPlacesTheFirstBodyAtTheTrialPose) {
  ASSERT_NO_FATAL_FAILURE(StartBoxOnFloor());
  CPhysicsWorld* w = World();
  CInstance *floor = I(100001), *box = I(100002);
  EXPECT_FALSE(PhysicsWorld_TestOverlap(w, box, floor, 9, 10, 0));
  // The pose is in engine units, with the position at the box's top left corner. The floor starts
  // at y 20: from 19.5 the box reaches 21.5 and overlaps, from 17.5 it ends at 19.5 and does not.
  EXPECT_TRUE(PhysicsWorld_TestOverlap(w, box, floor, 9, 19.5f, 0));
  EXPECT_FALSE(PhysicsWorld_TestOverlap(w, box, floor, 9, 17.5f, 0));
  // Turned by 45 degrees, the far corner hangs 2 * sqrt(2), about 2.83, below the position: 17.5 +
  // 2.83 = 20.33, past the floor's edge at 20.
  EXPECT_TRUE(PhysicsWorld_TestOverlap(w, box, floor, 9, 17.5f, b2_pi / 4));  // the corner reaches down
}

TEST_F(PhysicsRun, UpdateSpeedZeroStillSyncsAndAPausedWorldFiresNoEvents) {
  ASSERT_NO_FATAL_FAILURE(StartBoxOnFloor());
  Frames(100);
  CInstance* box = I(100002);
  World()->updateSpeed = 0;
  // The body is moved behind the instance's back. With no engine step taken, the new y of 100 can
  // come only from the sync that follows.
  box->physicsObject->body->SetTransform(b2Vec2(9, 10), 0);
  ClearTrace();
  Frames(1);
  EXPECT_NEAR(box->y, 100.0f, 1e-3f);  // synchronised without an engine step
  World()->updateSpeed = 60;
  World()->paused = true;
  // This would be y 179.5, close above the floor. A paused world does not sync either, so the
  // instance keeps the 100 from before.
  box->physicsObject->body->SetTransform(b2Vec2(9, 17.95f), 0);
  ClearTrace();
  Frames(3);
  EXPECT_EQ(Count("Object_box_Collision_floor 100002"), 0);
  EXPECT_NEAR(box->y, 100.0f, 1e-3f);
}

TEST_F(PhysicsRun, AnInstanceDestroyedInItsEventLosesItsBodyAtTheNextStep) {
  ASSERT_NO_FATAL_FAILURE(StartBoxOnFloor());
  Frames(100);
  CInstance* box = I(100002);
  // The handler just sets the flag, as the event runs while the contacts are being handled. The
  // body is left to the next step.
  On("Object_box_Collision_floor", [](CInstance* self) { self->flags |= INSTFLAG_DESTROYED; });
  int32_t bodies = World()->world->GetBodyCount();
  ClearTrace();
  Frames(1);
  EXPECT_EQ(Count("Object_box_Collision_floor 100002"), 1);
  EXPECT_EQ(World()->world->GetBodyCount(), bodies);  // kept until the next step
  // The step removes the body before contacts are reported again, so the event count stays at 1.
  Frames(1);
  EXPECT_EQ(World()->world->GetBodyCount(), bodies - 1);
  EXPECT_EQ(Count("Object_box_Collision_floor 100002"), 1);
  (void)box;
}

// A box destroyed in a paused world keeps its body (no step removes it) until the collector
// frees the instance. With the collector's thread on, the body goes in the sweep, on the game
// thread, before the step returns; the thread only frees the instance's storage.
TEST_F(PhysicsRun, TheBodyOfAnInstanceCollectedInAPausedWorldGoesOnTheGameThread) {
  ASSERT_NO_FATAL_FAILURE(StartBoxOnFloor());
  Frames(2);
  World()->paused = true;
  int32_t bodies = World()->world->GetBodyCount();
  // The frame's own collection could free the instance already: the step below must be the one.
  GC_SetEnabled(false);
  // Destroying the instance and running a frame takes it out of the map, but the paused world
  // makes no step and so keeps the body.
  Instance_Destroy(I(100002));
  Frames(1);
  GC_SetEnabled(true);
  EXPECT_EQ(I(100002), nullptr);
  EXPECT_EQ(World()->world->GetBodyCount(), bodies);
  ASSERT_TRUE(GC_StartThread());
  GC_Step(4);
  // Compared before waiting for the thread: the body must already be gone when GC_Step returns,
  // which shows that the calling thread removed it.
  EXPECT_EQ(World()->world->GetBodyCount(), bodies - 1);
  GC_WaitForThread();
  GC_ProcessDecrefLists();
  GC_StopThread();
  World()->paused = false;
  // The world steps again after the pause. The count must hold, as the body may not be removed a
  // second time.
  Frames(2);
  EXPECT_EQ(World()->world->GetBodyCount(), bodies - 1);
}

// --- categories --------------------------------------------------------------------------

std::string CategoryGame(int objects, const std::string& extra) {
  std::string s = ".game name=t format=1\n";
  // Each object collides with itself and with no other, so each one needs a category of its own.
  // This is how the test uses up the slots.
  for (int k = 0; k < objects; ++k) s += ".object o" + std::to_string(k) + "\n.event collision o" + std::to_string(k) + "\n";
  return s + extra + ".room r0 physics=1\n";
}

TEST_F(PhysicsRun, CategoriesAreOneBitPerOwnerAndMasksLinkPartners) {
  ASSERT_TRUE(Load(CategoryGame(33, R"(.object a
.event collision b
.object b
.object parent
.event collision a
.object child parent=parent
.object other_child parent=parent
.event collision b
.object lonely
)")));
  Run_Start();
  CPhysicsWorld* w = World();
  int32_t a = Object_Find("a"), b = Object_Find("b"), parent = Object_Find("parent");
  int32_t child = Object_Find("child"), otherChild = Object_Find("other_child");
  // An object that takes part in no collision event uses no category and gets -1.
  EXPECT_EQ(PhysicsWorld_CategoryForObject(w, Object_Find("lonely")), -1);
  int32_t self0 = PhysicsWorld_CategoryForObject(w, Object_Find("o0"));
  EXPECT_EQ(self0, 0);
  EXPECT_EQ(w->categories[0].mask, w->categories[0].bits);  // collides with itself
  int32_t ca = PhysicsWorld_CategoryForObject(w, a);
  // Only a has the event, yet the masks must name each other on both sides, because the engine
  // asks both before it lets two fixtures meet.
  int32_t cb = PhysicsWorld_CategoryForObject(w, b);  // b has no event of its own
  EXPECT_NE(ca, cb);
  EXPECT_EQ(w->categories[ca].mask & w->categories[cb].bits, w->categories[cb].bits);
  EXPECT_EQ(w->categories[cb].mask & w->categories[ca].bits, w->categories[ca].bits);
  int32_t cp = PhysicsWorld_CategoryForObject(w, parent);
  // The parent's pair count decides: one pair shares the parent's slot, two do not.
  EXPECT_EQ(PhysicsWorld_FindCategoryOwner(w, child, 1), parent);
  EXPECT_EQ(PhysicsWorld_FindCategoryOwner(w, otherChild, 2), otherChild);
  // Slots so far: o0 has 0, a 1, b 2 and parent 3. The loop gives o1 to o28 the slots 4 to 31,
  // which is why o5 is found at 8 below.
  for (int k = 1; k < 29; ++k) PhysicsWorld_CategoryForObject(w, Object_Find(("o" + std::to_string(k)).c_str()));
  EXPECT_EQ(PhysicsWorld_FindCategory(w, Object_Find("o28")), 31);
  EXPECT_EQ((uint32_t)w->categories[31].bits, 0x80000000u);
  // The last bit is the sign bit of a 32-bit integer. Widened to 64 bits it is negative, with the
  // upper half filled with ones, so a comparison must allow for more than the low 32 bits.
  EXPECT_EQ(w->categories[31].bits, (int64_t)(int32_t)0x80000000u);
  EXPECT_EQ(RaisedMessage([&] { PhysicsWorld_CategoryForObject(w, Object_Find("o29")); }),
            "Unable to assign a collision category for object o29.\nConsider using parenting to reduce collision "
            "overheads where possible.");
  EXPECT_EQ(PhysicsWorld_CategoryForObject(w, Object_Find("o5")), 8);  // owners keep binding
  (void)cp;
}

}  // namespace

namespace {

TEST_F(PhysicsRun, ObjectShapesFollowTheInstanceScales) {
  ASSERT_TRUE(Load(R"(.game name=t format=1
.object wedge sprite=0 physics=1 density=0 shape=2 points=0,0,20,0,0,10
.object ring sprite=0 physics=1 density=0 shape=0 points=10,10,10,0
.object bare physics=1 density=0 shape=1 points=0,0,20,0,20,20,0,20
.room r0 physics=1 scale=0.1
.instance wedge x=0 y=0 id=100001
.instance ring x=100 y=0 id=100002
.instance bare x=200 y=0 id=100003
)"));
  BoxSprite();
  Run_Start();
  EXPECT_EQ(I(100003)->physicsObject, nullptr);  // no sprite, no body
  auto polygon = [](CInstance* i) {
    return static_cast<b2PolygonShape*>(i->physicsObject->body->GetFixtureList()->GetShape());
  };
  CInstance* wedge = I(100001);
  ASSERT_NE(wedge->physicsObject, nullptr);
  // Mirroring reverses the order of the points, and a polygon in the wrong order is refused. They
  // have to be taken backwards to give a body at all.
  wedge->imageXScale = -1;
  CInstance_RecreatePhysicsBody(wedge, g_RunRoom);
  ASSERT_NE(wedge->physicsObject, nullptr);  // reversed, the mirrored points stay clockwise
  b2PolygonShape* p = polygon(wedge);
  ASSERT_EQ(p->m_count, 3);
  float minX = 0;
  for (int k = 0; k < 3; ++k) minX = std::fmin(minX, p->m_vertices[k].x);
  // The wedge is 20 pixels wide; times -1 and the scale of 0.1 its far point lies at -2.
  EXPECT_FLOAT_EQ(minX, -2.0f);

  CInstance* ring = I(100002);
  ring->imageXScale = ring->imageYScale = 2;
  CInstance_RecreatePhysicsBody(ring, g_RunRoom);
  ASSERT_NE(ring->physicsObject, nullptr);
  // The radius is in engine units, 10 * 2 * 0.1 = 2, while the offset stays in pixels: the centre
  // 10, scaled by 2, with its sign changed.
  EXPECT_FLOAT_EQ(ring->physicsObject->body->GetFixtureList()->GetShape()->m_radius, 2.0f);
  EXPECT_FLOAT_EQ(ring->physicsObject->offsetX, -20.0f);
  ring->imageYScale = 1;
  EXPECT_EQ(RaisedMessage([&] { CInstance_RecreatePhysicsBody(ring, g_RunRoom); }),
            "Image scale for physics object using circle collision should not vary across axes: ring\n");
  // The old body is gone even though no new one could be made, so a failed recreation leaves the
  // instance without physics.
  EXPECT_EQ(ring->physicsObject, nullptr);
}

TEST_F(PhysicsRun, ARoomWithoutPhysicsGivesNoBodiesAndNoErrors) {
  ASSERT_TRUE(Load(R"(.game name=t format=1
.object wedge sprite=0 physics=1 density=1 shape=2 points=0,0,20,0,0,10
.room r0
.instance wedge x=0 y=0 id=100001
)"));
  BoxSprite();
  Run_Start();
  EXPECT_EQ(g_RunRoom->physicsWorld, nullptr);
  EXPECT_EQ(I(100001)->physicsObject, nullptr);
  // The object asks for physics and has density 1, but without a world nothing makes it fall, and
  // a frame must run without a body.
  Frames(1);
  EXPECT_EQ(I(100001)->y, 0.0f);
}

}  // namespace

namespace {

TEST_F(PhysicsRun, APausedWorldStillCarriesAStaticBodyAlongItsPath) {
  ASSERT_TRUE(Load(R"(.game name=t format=1
.path line kind=0 closed=0
.point 0 0
.point 400 0
.object mover sprite=0 physics=1 density=0 shape=1 points=0,0,20,0,20,20,0,20
.event collision faller
.object faller sprite=0 physics=1 density=1 shape=1 points=0,0,20,0,20,20,0,20
.room r0 speed=60 physics=1 scale=0.1
.instance mover x=0 y=100 id=100001
.instance faller x=0 y=70 id=100002
)"));
  BoxSprite();
  Run_Start();
  CInstance* mover = I(100001);
  // The path moves the instance 0.5 pixels a frame: five frames give x 2.5, and the static body is
  // placed at 0.25 units to match.
  CInstance_StartPath(mover, 0, true, 0, 0.5f, 1, 0);
  World()->paused = true;
  ClearTrace();
  Frames(5);
  EXPECT_FLOAT_EQ(mover->x, 2.5f);
  EXPECT_FLOAT_EQ(mover->physicsObject->body->GetPosition().x, 0.25f);
  EXPECT_FLOAT_EQ(I(100002)->y, 70.0f);  // no engine step, no sync
  EXPECT_EQ(Count("Object_mover_Collision_faller 100001"), 0);
  World()->paused = false;
  // The faller's lower edge is at y 90 and the mover's upper edge at 100. The 35 frames give it
  // time to cross the gap while the mover is still below it.
  Frames(35);
  EXPECT_GT(Count("Object_mover_Collision_faller 100001"), 0);  // it meets the moving body
}

}  // namespace

namespace {

TEST(PhysicsAssert, TheFirstFailureIsRaisedOnceTheEngineCallIsOver) {
  b2AssertHandler saved = b2_assertHandler;
  PhysicsAssert_InstallHandler();
  EXPECT_EQ(b2_assertHandler, &PhysicsAssert_Report);
  // A condition that holds leaves nothing pending, so the raise that follows finds no message.
  PhysicsAssert_Report(true, L"held");
  EXPECT_EQ(RaisedMessage([] { PhysicsAssert_RaisePending(); }), "");
  PhysicsAssert_Report(false, L"m_count >= 3");
  PhysicsAssert_Report(false, L"second");  // the engine carries on; only the first is kept
  // The report itself raises nothing; it keeps the text, and raising adds a space after it.
  // Raising also clears it, so the next call gives an empty message and a new failure can be kept.
  EXPECT_EQ(RaisedMessage([] { PhysicsAssert_RaisePending(); }), "m_count >= 3 ");
  EXPECT_EQ(RaisedMessage([] { PhysicsAssert_RaisePending(); }), "");
  // A real engine check: a body made while the world is locked is refused and reported.
  CPhysicsWorld* w = PhysicsWorld_Create(60, 0.1f);
  // The lock flag is set by hand to make the engine's own check fail. It is cleared again before
  // the world is destroyed, since an engine world refuses changes while locked.
  w->world->m_flags |= b2World::e_locked;
  b2BodyDef def;
  EXPECT_EQ(w->world->CreateBody(&def), nullptr);
  w->world->m_flags &= ~b2World::e_locked;
  EXPECT_EQ(RaisedMessage([] { PhysicsAssert_RaisePending(); }), "IsLocked() == false ");
  PhysicsWorld_Destroy(w);
  b2_assertHandler = saved;
}

}  // namespace

}  // namespace physics_world_test
