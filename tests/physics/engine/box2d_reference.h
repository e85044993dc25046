// The published engine's answers for the cross-checks, behind plain records: this header
// names neither engine, so the test that includes ours never sees the library's headers (the
// library defines our settings' names as macros and gives its classes our classes' names).
#pragma once

#include <initializer_list>

namespace Box2DRef {

constexpr int kMaxVertices = 8;
constexpr int kMaxPoints = 16;
constexpr int kMaxRays = 16;

struct Vec {
  float x = 0.0f, y = 0.0f;
};

struct Ray {
  Vec p1, p2;
  float maxFraction = 1.0f;
};

struct RayHit {
  bool hit = false;
  Vec normal;
  float fraction = 0.0f;
};

// Where the shape stands and what is asked of it.
struct Queries {
  Vec position;
  float angle = 0.0f;
  float density = 1.0f;
  Vec points[kMaxPoints];
  int pointCount = 0;
  Ray rays[kMaxRays];
  int rayCount = 0;
};

struct Answers {
  // The polygon as built (circle: count 0).
  int count = 0;
  Vec vertices[kMaxVertices];
  Vec normals[kMaxVertices];
  Vec centroid;
  float radius = 0.0f;
  // Mass data at the density.
  float mass = 0.0f;
  Vec center;
  float I = 0.0f;
  Vec aabbLower, aabbUpper;
  bool inside[kMaxPoints] = {};
  RayHit hits[kMaxRays];
};

// A polygon built by Set from the points.
void Polygon(const Vec* points, int count, const Queries& queries, Answers* answers);
// A polygon built by SetAsBox with centre and angle.
void Box(float hx, float hy, Vec center, float angle, const Queries& queries, Answers* answers);
void Circle(Vec center, float radius, const Queries& queries, Answers* answers);

// A convex vertex set with a skin radius, placed by position and the rotation's sine and cosine.
struct Convex {
  Vec vertices[kMaxVertices];
  int count = 0;
  float radius = 0.0f;
  Vec position;
  float s = 0.0f, c = 1.0f;
};

struct DistanceAnswer {
  Vec pointA, pointB;
  float distance = 0.0f;
  int iterations = 0;
  bool overlap = false;  // the library's overlap test of the two as polygons (or circles)
};

// b2Distance with an empty cache and radii, and b2TestOverlap of the shapes the sets make.
void Distance(const Convex& a, const Convex& b, DistanceAnswer* answer);

// Boxes (half size `size`) and circles (radius `size`) of density 1 let fall into an open
// static box, stepped at 60 Hz with 8 velocity and 3 position iterations.
struct DropBody {
  bool circle = false;
  Vec position;
  float angle = 0.0f;
  float size = 0.5f;
};

struct Drop {
  static constexpr int kMaxBodies = 256;
  static constexpr int kMaxSteps = 600;
  DropBody bodies[kMaxBodies];
  int bodyCount = 0;
  float halfWidth = 10.0f;  // of the floor, the walls stand outside it
  float height = 20.0f;     // of the walls
  int steps = 0;
};

// BeginContact and EndContact calls in each step.
struct DropCounts {
  int begins[Drop::kMaxSteps] = {};
  int ends[Drop::kMaxSteps] = {};
};

void RunDrop(const Drop& drop, DropCounts* counts);

// The drop written once for both engines: E names one engine's types (World, BodyDef,
// FixtureDef, Polygon, Circle, Vec2, Listener, Contact) and its dynamic body type. Each side
// makes its E with BOX2DREF_ENGINE, where its own engine's names are in scope.
#define BOX2DREF_ENGINE(Name)                              \
  struct Name {                                            \
    using World = b2World;                                 \
    using BodyDef = b2BodyDef;                             \
    using FixtureDef = b2FixtureDef;                       \
    using Polygon = b2PolygonShape;                        \
    using Circle = b2CircleShape;                          \
    using Vec2 = b2Vec2;                                   \
    using Listener = b2ContactListener;                    \
    using Contact = b2Contact;                             \
    using RevoluteDef = b2RevoluteJointDef;                \
    using PrismaticDef = b2PrismaticJointDef;              \
    using PulleyDef = b2PulleyJointDef;                    \
    using GearDef = b2GearJointDef;                        \
    static constexpr b2BodyType kDynamic = b2_dynamicBody; \
  };

template <class E>
void RunDropIn(const Drop& drop, DropCounts* counts) {
  using Vec2 = typename E::Vec2;
  class Counter : public E::Listener {
   public:
    void BeginContact(typename E::Contact*) override { ++begins; }
    void EndContact(typename E::Contact*) override { ++ends; }
    int begins = 0, ends = 0;
  };

  typename E::World world(Vec2(0.0f, -10.0f));
  Counter counter;
  world.SetContactListener(&counter);

  typename E::BodyDef groundDef;
  auto* ground = world.CreateBody(&groundDef);
  typename E::Polygon wall;
  wall.SetAsBox(drop.halfWidth, 0.5f, Vec2(0.0f, -0.5f), 0.0f);
  ground->CreateFixture(&wall, 0.0f);
  for (float side : {-1.0f, 1.0f}) {
    wall.SetAsBox(0.5f, 0.5f * drop.height, Vec2(side * (drop.halfWidth + 0.5f), 0.5f * drop.height), 0.0f);
    ground->CreateFixture(&wall, 0.0f);
  }

  for (int i = 0; i < drop.bodyCount; ++i) {
    const DropBody& d = drop.bodies[i];
    typename E::BodyDef def;
    def.type = E::kDynamic;
    def.position = Vec2(d.position.x, d.position.y);
    def.angle = d.angle;
    auto* body = world.CreateBody(&def);
    typename E::FixtureDef fd;
    fd.density = 1.0f;
    fd.friction = 0.6f;
    typename E::Circle circle;
    typename E::Polygon box;
    if (d.circle) {
      circle.m_radius = d.size;
      fd.shape = &circle;
    } else {
      box.SetAsBox(d.size, d.size);
      fd.shape = &box;
    }
    body->CreateFixture(&fd);
  }

  for (int s = 0; s < drop.steps && s < Drop::kMaxSteps; ++s) {
    counter.begins = counter.ends = 0;
    world.Step(1.0f / 60.0f, 8, 3);
    counts->begins[s] = counter.begins;
    counts->ends[s] = counter.ends;
  }
}

// Joints holding bodies at rest under gravity, stepped 120 times at 60 Hz: a pendulum on a
// revolute joint, a plank held level by a revolute joint whose limits are equal, a box resting
// on a prismatic joint's lower limit, two boxes balanced on a pulley, and two weighted wheels
// on revolute joints coupled by a gear. The reactions at 60 Hz after the last step, in that
// order (revolute, revolute, prismatic, pulley, the wheels' two revolute joints, the gear).
struct JointReactions {
  static constexpr int kCount = 7;
  Vec force[kCount];
  float torque[kCount] = {};
};

void RunJointsAtRest(JointReactions* out);

template <class E>
void RunJointsAtRestIn(JointReactions* out) {
  using Vec2 = typename E::Vec2;
  typename E::World world(Vec2(0.0f, -10.0f));
  typename E::BodyDef groundDef;
  auto* ground = world.CreateBody(&groundDef);
  auto dynamic = [&](Vec2 at) {
    typename E::BodyDef def;
    def.type = E::kDynamic;
    def.position = at;
    return world.CreateBody(&def);
  };
  typename E::Polygon box;
  decltype(world.CreateJoint(nullptr)) joints[JointReactions::kCount];

  box.SetAsBox(0.5f, 0.5f);
  auto* bob = dynamic(Vec2(0.0f, 8.0f));
  bob->CreateFixture(&box, 2.0f);
  typename E::RevoluteDef pendulum;
  pendulum.Initialize(ground, bob, Vec2(0.0f, 10.0f));
  joints[0] = world.CreateJoint(&pendulum);

  box.SetAsBox(2.0f, 0.25f);
  auto* plank = dynamic(Vec2(12.0f, 10.0f));
  plank->CreateFixture(&box, 1.0f);
  typename E::RevoluteDef hinge;
  hinge.Initialize(ground, plank, Vec2(10.0f, 10.0f));
  hinge.enableLimit = true;
  joints[1] = world.CreateJoint(&hinge);

  box.SetAsBox(0.5f, 0.5f);
  auto* slider = dynamic(Vec2(20.0f, 10.0f));
  slider->CreateFixture(&box, 3.0f);
  typename E::PrismaticDef rail;
  rail.Initialize(ground, slider, Vec2(20.0f, 10.0f), Vec2(0.0f, 1.0f));
  rail.enableLimit = true;
  rail.lowerTranslation = 0.0f;
  rail.upperTranslation = 2.0f;
  joints[2] = world.CreateJoint(&rail);

  box.SetAsBox(0.5f, 1.0f);
  auto* left = dynamic(Vec2(30.0f, 5.0f));
  left->CreateFixture(&box, 2.0f);
  auto* right = dynamic(Vec2(34.0f, 5.0f));
  right->CreateFixture(&box, 2.0f);
  typename E::PulleyDef pulley;
  pulley.Initialize(left, right, Vec2(30.0f, 12.0f), Vec2(34.0f, 12.0f), Vec2(30.0f, 6.0f), Vec2(34.0f, 6.0f), 1.0f);
  joints[3] = world.CreateJoint(&pulley);

  box.SetAsBox(0.25f, 0.25f, Vec2(1.0f, 0.0f), 0.0f);
  decltype(world.CreateJoint(nullptr)) axles[2];
  for (int i = 0; i < 2; ++i) {
    auto* wheel = dynamic(Vec2(40.0f + 4.0f * i, 10.0f));
    wheel->CreateFixture(&box, 2.0f);
    typename E::RevoluteDef axle;
    axle.Initialize(ground, wheel, wheel->GetPosition());
    axles[i] = joints[4 + i] = world.CreateJoint(&axle);
  }
  typename E::GearDef gear;
  gear.bodyA = axles[0]->GetBodyB();
  gear.bodyB = axles[1]->GetBodyB();
  gear.joint1 = axles[0];
  gear.joint2 = axles[1];
  gear.ratio = 1.0f;
  joints[6] = world.CreateJoint(&gear);

  for (int step = 0; step < 120; ++step) world.Step(1.0f / 60.0f, 8, 3);
  for (int i = 0; i < JointReactions::kCount; ++i) {
    Vec2 f = joints[i]->GetReactionForce(60.0f);
    out->force[i] = Vec{f.x, f.y};
    out->torque[i] = joints[i]->GetReactionTorque(60.0f);
  }
}

}  // namespace Box2DRef
