// Particle scenes against their published baselines, statistically, since the order of the
// contacts changes the exact Gauss-Seidel results: the count exactly, the centroid closely
// over the first 60 steps and loosely after, the bounding box over the first 60 steps only
// (single splashing particles move it later), and the summed momentum within a small part of
// the run's largest momentum (each step's own passes near zero). Every scene is built as the
// reference's testbed builds it: its own empty ground body first, gravity scale 0.4 and
// density 1.2, then Step(1/60, 8, 3).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "physics/engine/baseline_data.h"
#include "physics/engine/revolute_joint.h"
#include "physics/engine/test_world.h"

namespace particle_scene_baseline_test {

using namespace EngineTest;

namespace {

// Steps four particle scenes and compares summary figures of each step with a recorded run. A
// builder function returns a scene holding its world and an optional hook to run after each step.
// The test loads the recorded rows, builds the scene, then advances both together, one row per
// step, comparing count, centroid, bounds and momentum. Row order matters, since rows are matched
// by their position and the step number serves only the messages.
struct Row {
  int step = 0, count = 0;
  double cx, cy, minx, miny, maxx, maxy, px, py;
};

// A missing file gives an empty list and a line that does not parse is dropped; the caller's check
// for 300 rows catches both.
std::vector<Row> ReadRows(const char* name) {
  std::vector<Row> rows;
  std::ifstream file(PhysicsBaselinePath(name));
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    Row r;
    in >> r.step >> r.count >> r.cx >> r.cy >> r.minx >> r.miny >> r.maxx >> r.maxy >> r.px >> r.py;
    if (in) rows.push_back(r);
  }
  return rows;
}

struct Scene {
  // The world lives on the heap, so pointers to its bodies and joints stay valid when a builder
  // returns the scene by value.
  std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
  // Left empty by scenes that need no driving; the test checks for that before calling it.
  std::function<void()> afterStep;

  // The radius has to be set here, before a group is added, because it fixes the lattice spacing
  // and with it the particle count.
  Scene(float32 radius, float32 damping) {
    b2BodyDef bd;
    world->CreateBody(&bd);
    world->SetParticleGravityScale(0.4f);
    world->SetParticleDensity(1.2f);
    world->SetParticleRadius(radius);
    world->SetParticleDamping(damping);
  }
  b2Body* Body(b2BodyType type, b2Vec2 position) {
    b2BodyDef bd;
    bd.type = type;
    bd.position = position;
    return world->CreateBody(&bd);
  }
  // The shape is given in the group's own frame, which is turned by angle and then moved to
  // position.
  void Group(const b2Shape& shape, uint32 flags, uint32 groupFlags, b2Vec2 position = b2Vec2(0, 0),
             float32 angle = 0.0f, float32 angularVelocity = 0.0f) {
    b2ParticleGroupDef def;
    def.shape = &shape;
    def.flags = flags;
    def.groupFlags = groupFlags;
    def.position = position;
    def.angle = angle;
    def.angularVelocity = angularVelocity;
    world->CreateParticleGroup(def);
  }
};

void AddQuad(b2Body* body, b2Vec2 a, b2Vec2 b, b2Vec2 c, b2Vec2 d) {
  const b2Vec2 corners[4] = {a, b, c, d};
  b2PolygonShape quad;
  // Used for static bodies, so the zero density given to the fixture does not matter.
  quad.Set(corners, 4);
  body->CreateFixture(&quad, 0.0f);
}

Scene DamBreak() {
  Scene s(0.15f, 0.2f);
  const b2Vec2 tank[4] = {b2Vec2(-20, 0), b2Vec2(20, 0), b2Vec2(20, 40), b2Vec2(-20, 40)};
  // A chain has edges but no inside, so the tank is hollow; a polygon of the same corners would be
  // solid.
  b2ChainShape loop;
  loop.CreateLoop(tank, 4);
  s.Body(b2_staticBody, b2Vec2(0, 0))->CreateFixture(&loop, 0.0f);
  b2PolygonShape block;
  // Covers x from -20 to -4 and y from 0.1 to 20.1: a column against the left wall, just clear of
  // the floor.
  block.SetAsBox(8.0f, 10.0f, b2Vec2(-12.0f, 10.1f), 0.0f);
  s.Group(block, 0, 0);
  return s;
}

// A floor with a sloping wall on each side, three solid groups dropped into it (a circle at
// (0, 30), a circle at (-10, 30), a 20 x 10 box at (10, 40) turned by -0.5 and spinning), and
// a heavy circle body falling on them from (0, 80).
Scene ThreeSolidGroups(uint32 circleAFlags, uint32 otherFlags, uint32 groupFlags) {
  Scene s(0.3f, 1.0f);
  b2Body* ground = s.Body(b2_staticBody, b2Vec2(0, 0));
  AddQuad(ground, b2Vec2(-40, -10), b2Vec2(40, -10), b2Vec2(40, 0), b2Vec2(-40, 0));
  // The walls start at y = -1, one unit down into the floor, so that no gap opens at the corners.
  // Their tops rise from 20 at the inner edge to 30 at the outer.
  AddQuad(ground, b2Vec2(-40, -1), b2Vec2(-20, -1), b2Vec2(-20, 20), b2Vec2(-40, 30));
  AddQuad(ground, b2Vec2(20, -1), b2Vec2(40, -1), b2Vec2(40, 30), b2Vec2(20, 20));
  b2CircleShape circle;
  circle.m_radius = 5.0f;
  // The circles are placed through their own centres, with the group position left at the origin.
  circle.m_p.Set(0, 30);
  s.Group(circle, circleAFlags, groupFlags);
  circle.m_p.Set(-10, 30);
  s.Group(circle, otherFlags, groupFlags);
  b2PolygonShape box;
  // The box is centred on its own origin, so the turn and the spin act about its middle.
  box.SetAsBox(10.0f, 5.0f);
  s.Group(box, otherFlags, groupFlags, b2Vec2(10, 40), -0.5f, 2.0f);
  b2CircleShape ball;
  ball.m_radius = 5.0f;
  // The body itself sits at the origin; the offset of the circle puts the ball at height 80.
  ball.m_p.Set(0, 80);
  s.Body(b2_dynamicBody, b2Vec2(0, 0))->CreateFixture(&ball, 0.5f);
  return s;
}

Scene ElasticParticles() {
  // The first circle gets springs between its particles, while the second circle and the box get
  // elastic triangles.
  return ThreeSolidGroups(b2_springParticle, b2_elasticParticle, b2_solidParticleGroup);
}

Scene RigidParticles() { return ThreeSolidGroups(0, 0, b2_rigidParticleGroup | b2_solidParticleGroup); }

// A closed 40 x 20 box of four walls rocked about its centre (0, 10) by a motor whose speed
// follows 0.05 pi cos(t), with an 18 x 18 block of water inside.
Scene WaveMachine() {
  Scene s(0.15f, 0.2f);
  b2Body* ground = s.Body(b2_staticBody, b2Vec2(0, 0));
  b2BodyDef bd;
  bd.type = b2_dynamicBody;
  // Keeps the box from falling asleep, also while the motor speed passes through zero.
  bd.allowSleep = false;
  bd.position.Set(0.0f, 10.0f);
  b2Body* box = s.world->CreateBody(&bd);
  b2PolygonShape wall;
  // The walls are given relative to the body's centre at (0, 10), so the floor at -10 lies at y =
  // 0 in the world.
  wall.SetAsBox(0.5f, 10.0f, b2Vec2(20.0f, 0.0f), 0.0f);
  box->CreateFixture(&wall, 5.0f);
  wall.SetAsBox(0.5f, 10.0f, b2Vec2(-20.0f, 0.0f), 0.0f);
  box->CreateFixture(&wall, 5.0f);
  wall.SetAsBox(20.0f, 0.5f, b2Vec2(0.0f, 10.0f), 0.0f);
  box->CreateFixture(&wall, 5.0f);
  wall.SetAsBox(20.0f, 0.5f, b2Vec2(0.0f, -10.0f), 0.0f);
  box->CreateFixture(&wall, 5.0f);
  b2RevoluteJointDef jd;
  jd.bodyA = ground;
  jd.bodyB = box;
  // Both anchors name the world point (0, 10), so the joint starts out satisfied.
  jd.localAnchorA.Set(0.0f, 10.0f);
  jd.localAnchorB.Set(0.0f, 0.0f);
  jd.referenceAngle = 0.0f;
  // Equals the hook's formula at time zero and drives the first step, which runs before the hook
  // is first called.
  jd.motorSpeed = 0.05f * b2_pi;
  // Large enough for the motor to keep its speed against the weight of the sloshing water.
  jd.maxMotorTorque = 1e7f;
  jd.enableMotor = true;
  auto* motor = (b2RevoluteJoint*)s.world->CreateJoint(&jd);
  b2PolygonShape water;
  water.SetAsBox(9.0f, 9.0f, b2Vec2(0.0f, 10.0f), 0.0f);
  s.Group(water, 0, 0);
  // The clock must outlive this function, and std::function needs a copyable callable; a shared
  // pointer meets both needs, and copies of the hook share one time.
  auto time = std::make_shared<float32>(0.0f);
  s.afterStep = [motor, time] {
    *time += 1.0f / 60.0f;
    motor->SetMotorSpeed(0.05f * std::cos(*time) * b2_pi);
  };
  return s;
}

struct SceneCase {
  const char* file;
  // Builders are stored as functions so that each world is made only when its test runs.
  Scene (*build)();
};

// GoogleTest finds this by argument lookup and prints the file name in place of the raw bytes.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.file; }

class PhysicsEngineParticleSceneBaseline : public testing::TestWithParam<SceneCase> {};

TEST_P(PhysicsEngineParticleSceneBaseline, FollowsTheBaselineStatistically) {
  const SceneCase& c = GetParam();
  const std::vector<Row> rows = ReadRows(c.file);
  ASSERT_EQ(rows.size(), 300u) << PhysicsBaselinePath(c.file);
  double largestMomentum = 0.0;
  // The run's peak sets the scale for the momentum check, as a share of each row's own value would
  // shrink to nothing near zero.
  for (const Row& r : rows) largestMomentum = std::max(largestMomentum, std::hypot(r.px, r.py));

  Scene s = c.build();
  b2World& world = *s.world;
  // Read after the build, because the mass follows from the radius and density set there. One
  // value serves all particles, so velocities can be summed first and multiplied later.
  const double mass = world.m_particleSystem.GetParticleMass();
  int failedSteps = 0;
  // Stops after five bad steps, so a run that has drifted away does not flood the log.
  for (int step = 0; step < 300 && failedSteps < 5; ++step) {
    world.Step(1.0f / 60.0f, 8, 3);
    // Sets the speed for the next step only; the positions compared below are already final.
    if (s.afterStep) s.afterStep();
    const Row& r = rows[(size_t)step];
    const int32 n = world.GetParticleCount();
    // Fatal, because the sums below are divided by n and mean nothing for a different number of
    // particles.
    ASSERT_EQ(n, r.count) << "step " << r.step;
    const b2Vec2* x = world.GetParticlePositionBuffer();
    const b2Vec2* v = world.GetParticleVelocityBuffer();
    double cx = 0, cy = 0, px = 0, py = 0;
    // Starts far outside the scenes, so the first particle replaces all four bounds.
    double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
    for (int32 i = 0; i < n; ++i) {
      cx += x[i].x;
      cy += x[i].y;
      px += v[i].x;
      py += v[i].y;
      minx = std::min(minx, (double)x[i].x);
      miny = std::min(miny, (double)x[i].y);
      maxx = std::max(maxx, (double)x[i].x);
      maxy = std::max(maxy, (double)x[i].y);
    }
    const double centroidTolerance = step < 60 ? 0.05 : 0.25;
    bool ok = std::fabs(cx / n - r.cx) <= centroidTolerance && std::fabs(cy / n - r.cy) <= centroidTolerance;
    if (step < 60)
      ok = ok && std::fabs(minx - r.minx) <= 0.05 && std::fabs(miny - r.miny) <= 0.05 &&
           std::fabs(maxx - r.maxx) <= 0.05 && std::fabs(maxy - r.maxy) <= 0.05;
    // Measures the length of the momentum error, not the difference of the lengths. With a peak of
    // 200, an error of 10 or more fails.
    ok = ok && std::hypot(mass * px - r.px, mass * py - r.py) < 0.05 * largestMomentum;
    if (!ok) {
      ++failedSteps;
      ADD_FAILURE() << c.file << " step " << r.step << ": centroid " << cx / n << " " << cy / n << " want " << r.cx
                    << " " << r.cy << "; box " << minx << " " << miny << " " << maxx << " " << maxy << " want "
                    << r.minx << " " << r.miny << " " << r.maxx << " " << r.maxy << "; momentum " << mass * px
                    << " " << mass * py << " want " << r.px << " " << r.py << " (largest " << largestMomentum << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, PhysicsEngineParticleSceneBaseline,
                         testing::Values(SceneCase{"dam_break.txt", DamBreak},
                                         SceneCase{"elastic_particles.txt", ElasticParticles},
                                         SceneCase{"rigid_particles.txt", RigidParticles},
                                         SceneCase{"wave_machine.txt", WaveMachine}),
                         [](const testing::TestParamInfo<SceneCase>& info) {
                           // Parameter names become part of the test name, where GoogleTest
                           // advises against underscores: "wave_machine.txt" turns into
                           // "wavemachine".
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

}  // namespace

}  // namespace particle_scene_baseline_test
