// The stepping engine against the published baselines: HelloWorld and the testbed scenes,
// built as the testbed builds them (its own static ground body first), compared step by step
// for the first 120 steps and then by outcome (finals, sleep, penetration, tunnelling).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "baseline_data.h"
#include "test_world.h"

namespace {

using namespace PhysicsEngine;

struct Row {
  float x = 0, y = 0, angle = 0, vx = 0, vy = 0, w = 0;
};

struct Final {
  float x = 0, y = 0, angle = 0;
  bool awake = false;
};

struct Baseline {
  std::map<int, std::vector<Row>> steps;  // step -> rows by body
  std::vector<Final> finals;
  int allAsleepStep = -1;
  int asleepToEndFromStep = -1;
  std::vector<std::pair<int, float>> launches;  // BulletTest: step, x
};

Baseline LoadBaseline(const char* name) {
  Baseline b;
  std::ifstream file(PhysicsBaselinePath(name));
  EXPECT_TRUE(file.good()) << name;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string head;
    in >> head;
    if (head == "#") {
      std::string what;
      in >> what;
      if (what == "launch") {
        int step;
        float x;
        in >> step >> x;
        b.launches.push_back({step, x});
      }
    } else if (head == "final") {
      int body;
      Final f;
      int awake;
      in >> body >> f.x >> f.y >> f.angle >> awake;
      f.awake = awake != 0;
      if ((int)b.finals.size() <= body) b.finals.resize(body + 1);
      b.finals[body] = f;
    } else if (head == "all_asleep_step") {
      in >> b.allAsleepStep;
    } else if (head == "asleep_to_end_from_step") {
      in >> b.asleepToEndFromStep;
    } else if (!head.empty()) {
      int step = std::stoi(head), body;
      Row r;
      in >> body >> r.x >> r.y >> r.angle >> r.vx >> r.vy >> r.w;
      auto& rows = b.steps[step];
      if ((int)rows.size() <= body) rows.resize(body + 1);
      rows[body] = r;
    }
  }
  return b;
}

// A testbed scene: the world as the testbed makes it, the dynamic bodies in creation order and
// what the scene does after each step.
struct Scene {
  b2World world{b2Vec2(0.0f, -10.0f)};
  std::vector<b2Body*> dynamics;
  std::function<void(int step)> afterStep;

  Scene() {
    b2BodyDef def;
    world.CreateBody(&def);  // the testbed's own ground body
  }
  b2Body* Static(b2Vec2 position = b2Vec2(0, 0), float32 angle = 0.0f) {
    b2BodyDef def;
    def.position = position;
    def.angle = angle;
    return world.CreateBody(&def);
  }
  b2Body* Dynamic(b2Vec2 position, bool bullet = false) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = position;
    def.bullet = bullet;
    b2Body* body = world.CreateBody(&def);
    dynamics.push_back(body);
    return body;
  }
  void Edge(b2Body* body, b2Vec2 a, b2Vec2 b) {
    b2EdgeShape edge;
    edge.Set(a, b);
    body->CreateFixture(&edge, 0.0f);
  }
  void Step() { world.Step(1.0f / 60.0f, 8, 3); }
};

void BuildPyramid(Scene* s) {
  s->Edge(s->Static(), b2Vec2(-40, 0), b2Vec2(40, 0));
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);
  b2Vec2 x(-7.0f, 0.75f);
  const b2Vec2 deltaX(0.5625f, 1.25f), deltaY(1.125f, 0.0f);
  for (int i = 0; i < 20; ++i) {
    b2Vec2 y = x;
    for (int j = i; j < 20; ++j) {
      s->Dynamic(y)->CreateFixture(&box, 5.0f);
      y += deltaY;
    }
    x += deltaX;
  }
}

void BuildVerticalStack(Scene* s) {
  b2Body* ground = s->Static();
  s->Edge(ground, b2Vec2(-40, 0), b2Vec2(40, 0));
  s->Edge(ground, b2Vec2(20, 0), b2Vec2(20, 20));
  const float32 xs[5] = {0.0f, -10.0f, -5.0f, 5.0f, 10.0f};
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);
  b2FixtureDef fd;
  fd.shape = &box;
  fd.density = 1.0f;
  fd.friction = 0.3f;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 16; ++i) s->Dynamic(b2Vec2(xs[j], 0.752f + 1.54f * i))->CreateFixture(&fd);
  s->afterStep = [s](int step) {
    if (step != 300) return;
    b2CircleShape circle;
    circle.m_radius = 0.25f;
    b2FixtureDef bullet;
    bullet.shape = &circle;
    bullet.density = 20.0f;
    bullet.restitution = 0.05f;
    b2Body* body = s->Dynamic(b2Vec2(-31.0f, 5.0f), true);
    body->CreateFixture(&bullet);
    body->SetLinearVelocity(b2Vec2(400.0f, 0.0f));
  };
}

void BuildVaryingRestitution(Scene* s) {
  s->Edge(s->Static(), b2Vec2(-40, 0), b2Vec2(40, 0));
  b2CircleShape circle;
  circle.m_radius = 1.0f;
  b2FixtureDef fd;
  fd.shape = &circle;
  fd.density = 1.0f;
  const float32 restitution[7] = {0.0f, 0.1f, 0.3f, 0.5f, 0.75f, 0.9f, 1.0f};
  for (int i = 0; i < 7; ++i) {
    fd.restitution = restitution[i];
    s->Dynamic(b2Vec2(-10.0f + 3.0f * i, 20.0f))->CreateFixture(&fd);
  }
}

void BuildVaryingFriction(Scene* s) {
  s->Edge(s->Static(), b2Vec2(-40, 0), b2Vec2(40, 0));
  b2PolygonShape shape;
  struct Plank {
    float32 hx, hy, x, y, angle;
  };
  const Plank planks[] = {{13.0f, 0.25f, -4.0f, 22.0f, -0.25f}, {0.25f, 1.0f, 10.5f, 19.0f, 0.0f},
                          {13.0f, 0.25f, 4.0f, 14.0f, 0.25f},   {0.25f, 1.0f, -10.5f, 11.0f, 0.0f},
                          {13.0f, 0.25f, -4.0f, 6.0f, -0.25f}};
  for (const Plank& p : planks) {
    shape.SetAsBox(p.hx, p.hy);
    s->Static(b2Vec2(p.x, p.y), p.angle)->CreateFixture(&shape, 0.0f);
  }
  shape.SetAsBox(0.5f, 0.5f);
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.density = 25.0f;
  const float32 friction[5] = {0.75f, 0.5f, 0.35f, 0.1f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    fd.friction = friction[i];
    s->Dynamic(b2Vec2(-15.0f + 4.0f * i, 28.0f))->CreateFixture(&fd);
  }
}

// The static edge with a thin box standing on it, shared by BulletTest and ContinuousTest.
void BuildFloorWithPost(Scene* s) {
  b2Body* ground = s->Static();
  s->Edge(ground, b2Vec2(-10, 0), b2Vec2(10, 0));
  b2PolygonShape post;
  post.SetAsBox(0.2f, 1.0f, b2Vec2(0.5f, 1.0f), 0.0f);
  ground->CreateFixture(&post, 0.0f);
}

void BuildBulletTest(Scene* s, const Baseline* baseline) {
  BuildFloorWithPost(s);
  b2PolygonShape box;
  box.SetAsBox(2.0f, 0.1f);
  b2Body* board = s->Dynamic(b2Vec2(0.0f, 4.0f));
  board->CreateFixture(&box, 1.0f);
  box.SetAsBox(0.25f, 0.25f);
  b2Body* bullet = s->Dynamic(b2Vec2(0.20352793f, 10.0f), true);
  bullet->CreateFixture(&box, 100.0f);
  bullet->SetLinearVelocity(b2Vec2(0.0f, -50.0f));
  s->afterStep = [board, bullet, baseline](int step) {
    for (auto [at, x] : baseline->launches) {
      if (at != step) continue;
      board->SetTransform(b2Vec2(0.0f, 4.0f), 0.0f);
      board->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
      board->SetAngularVelocity(0.0f);
      bullet->SetTransform(b2Vec2(x, 10.0f), 0.0f);
      bullet->SetLinearVelocity(b2Vec2(0.0f, -50.0f));
      bullet->SetAngularVelocity(0.0f);
    }
  };
}

void BuildContinuousTest(Scene* s) {
  BuildFloorWithPost(s);
  b2PolygonShape box;
  box.SetAsBox(2.0f, 0.1f);
  b2Body* body = s->Dynamic(b2Vec2(0.0f, 20.0f));
  body->CreateFixture(&box, 1.0f);
  body->SetLinearVelocity(b2Vec2(0.0f, -100.0f));
  body->SetAngularVelocity(4.22223663f);
}

bool AllAsleep(const Scene& s) {
  for (b2Body* b : s.dynamics)
    if (b->IsAwake()) return false;
  return true;
}

// The deepest overlap among the touching contacts, from their manifolds as the position
// solver measures it.
float32 DeepestPenetration(b2World& world) {
  float32 deepest = 0.0f;
  for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) {
    if (!c->IsTouching()) continue;
    const b2Manifold* m = c->GetManifold();
    const b2Transform& xfA = c->GetFixtureA()->GetBody()->GetTransform();
    const b2Transform& xfB = c->GetFixtureB()->GetBody()->GetTransform();
    float32 radii = c->GetFixtureA()->GetShape()->m_radius + c->GetFixtureB()->GetShape()->m_radius;
    for (int32 j = 0; j < m->pointCount; ++j) {
      float32 separation = 0.0f;
      if (m->type == b2Manifold::e_circles) {
        separation = b2Distance(b2Mul(xfA, m->localPoint), b2Mul(xfB, m->points[0].localPoint)) - radii;
      } else if (m->type == b2Manifold::e_faceA) {
        b2Vec2 n = b2Mul(xfA.q, m->localNormal);
        separation = b2Dot(b2Mul(xfB, m->points[j].localPoint) - b2Mul(xfA, m->localPoint), n) - radii;
      } else {
        b2Vec2 n = b2Mul(xfB.q, m->localNormal);
        separation = b2Dot(b2Mul(xfA, m->points[j].localPoint) - b2Mul(xfB, m->localPoint), n) - radii;
      }
      deepest = std::max(deepest, -separation);
    }
  }
  return deepest;
}

struct RunResult {
  int allAsleepStep = -1;
  std::vector<Final> finals;
  float32 finalPenetration = 0.0f;
  float32 lowestY = 1e9f;  // the lowest origin any dynamic body reached above the floor
};

// Steps the scene to `steps` (and on to `sleepSearchSteps` for the first all-asleep step),
// checking the first 120 steps against the baseline's rows.
// The floor spans x in [-floorHalfWidth, floorHalfWidth]; a body off its ends may fall freely.
RunResult RunScene(Scene* s, const Baseline& b, int steps, float32 posTol, float32 velTol, bool relativeVel,
                   float32 floorHalfWidth, int sleepSearchSteps = 0) {
  RunResult r;
  int failures = 0;
  for (int step = 1; step <= std::max(steps, sleepSearchSteps); ++step) {
    s->Step();
    if (s->afterStep) s->afterStep(step);
    for (b2Body* body : s->dynamics)
      if (std::fabs(body->GetPosition().x) < floorHalfWidth) r.lowestY = std::min(r.lowestY, body->GetPosition().y);
    if (r.allAsleepStep < 0 && AllAsleep(*s)) r.allAsleepStep = step;
    if (step == steps) {
      for (b2Body* body : s->dynamics)
        r.finals.push_back({body->GetPosition().x, body->GetPosition().y, body->GetAngle(), body->IsAwake()});
      r.finalPenetration = DeepestPenetration(s->world);
    }
    auto it = b.steps.find(step);
    if (it == b.steps.end() || failures > 5) continue;
    for (size_t i = 0; i < it->second.size() && i < s->dynamics.size(); ++i) {
      const Row& want = it->second[i];
      b2Body* body = s->dynamics[i];
      b2Vec2 p = body->GetPosition(), v = body->GetLinearVelocity();
      float32 w = body->GetAngularVelocity();
      auto vtol = [&](float32 ref) { return relativeVel ? velTol * std::max(1.0f, std::fabs(ref)) : velTol; };
      bool ok = std::fabs(p.x - want.x) <= posTol && std::fabs(p.y - want.y) <= posTol &&
                std::fabs(body->GetAngle() - want.angle) <= posTol && std::fabs(v.x - want.vx) <= vtol(want.vx) &&
                std::fabs(v.y - want.vy) <= vtol(want.vy) && std::fabs(w - want.w) <= vtol(want.w);
      if (!ok) {
        ++failures;
        ADD_FAILURE() << "step " << step << " body " << i << ": got " << p.x << " " << p.y << " " << body->GetAngle()
                      << " " << v.x << " " << v.y << " " << w << ", want " << want.x << " " << want.y << " "
                      << want.angle << " " << want.vx << " " << want.vy << " " << want.w;
      }
    }
  }
  return r;
}

void ExpectFinalsNear(const RunResult& r, const Baseline& b, float32 tol) {
  ASSERT_EQ(r.finals.size(), b.finals.size());
  for (size_t i = 0; i < r.finals.size(); ++i) {
    EXPECT_NEAR(r.finals[i].x, b.finals[i].x, tol) << "body " << i;
    EXPECT_NEAR(r.finals[i].y, b.finals[i].y, tol) << "body " << i;
    EXPECT_NEAR(r.finals[i].angle, b.finals[i].angle, tol) << "body " << i;
    EXPECT_EQ(r.finals[i].awake, b.finals[i].awake) << "body " << i;
  }
}

TEST(PhysicsEngineSolverBaseline, HelloWorldFollowsTheBaselineAndComesToRest) {
  std::ifstream file(PhysicsBaselinePath("helloworld_position_angle.txt"));
  ASSERT_TRUE(file.good());
  b2World world(b2Vec2(0.0f, -10.0f));
  b2BodyDef groundDef;
  groundDef.position.Set(0.0f, -10.0f);
  b2PolygonShape groundBox;
  groundBox.SetAsBox(50.0f, 10.0f);
  world.CreateBody(&groundDef)->CreateFixture(&groundBox, 0.0f);
  b2BodyDef bodyDef;
  bodyDef.type = b2_dynamicBody;
  bodyDef.position.Set(0.0f, 4.0f);
  b2Body* body = world.CreateBody(&bodyDef);
  b2PolygonShape box;
  box.SetAsBox(1.0f, 1.0f);
  b2FixtureDef fd;
  fd.shape = &box;
  fd.density = 1.0f;
  fd.friction = 0.3f;
  body->CreateFixture(&fd);

  std::string line;
  int step = 0;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    float x, y, angle;
    in >> x >> y >> angle;
    world.Step(1.0f / 60.0f, 6, 2);
    ++step;
    ASSERT_NEAR(body->GetPosition().x, x, 1e-4f) << "step " << step;
    ASSERT_NEAR(body->GetPosition().y, y, 1e-4f) << "step " << step;
    ASSERT_NEAR(body->GetAngle(), angle, 1e-4f) << "step " << step;
  }
  EXPECT_EQ(step, 60);
  EXPECT_LT(std::fabs(body->GetPosition().x), 0.01f);
  EXPECT_LT(std::fabs(body->GetPosition().y - 1.01f), 0.01f);
  EXPECT_LT(std::fabs(body->GetAngle()), 0.01f);
}

TEST(PhysicsEngineSolverBaseline, PyramidFollowsTheBaselineThenRestsAndSleeps) {
  Baseline b = LoadBaseline("pyramid.txt");
  Scene s;
  BuildPyramid(&s);
  // Velocities of the stack move by up to 6e-3 between float-rounding builds of the reference.
  RunResult r = RunScene(&s, b, 900, 1e-3f, 1e-2f, false, 40.0f);
  ExpectFinalsNear(r, b, 1e-2f);
  EXPECT_LE(r.finalPenetration, 3.0f * b2_linearSlop);
  ASSERT_GT(b.allAsleepStep, 0);
  EXPECT_NEAR(r.allAsleepStep, b.allAsleepStep, 0.15 * b.allAsleepStep);
}

TEST(PhysicsEngineSolverBaseline, VerticalStackFollowsTheBaselineThenRestsAndSleepsAfterItsBullet) {
  Baseline b = LoadBaseline("vertical_stack.txt");
  Scene s;
  BuildVerticalStack(&s);
  RunResult r = RunScene(&s, b, 900, 1e-3f, 1e-3f, false, 40.0f, 1500);
  // After the bullet the stacks are chaotic: only the outcome is compared.
  ASSERT_EQ(r.finals.size(), b.finals.size());
  EXPECT_LE(r.finalPenetration, 3.0f * b2_linearSlop);
  EXPECT_GE(r.lowestY, 0.0f);
  ASSERT_GT(b.allAsleepStep, 0);
  EXPECT_NEAR(r.allAsleepStep, b.allAsleepStep, 0.15 * b.allAsleepStep);
}

TEST(PhysicsEngineSolverBaseline, VaryingRestitutionBouncesByRestitution) {
  Baseline b = LoadBaseline("varying_restitution.txt");
  Scene s;
  BuildVaryingRestitution(&s);
  // The highest point after the first bounce, per ball.
  std::vector<float32> peak(7, 0.0f);
  std::vector<bool> bounced(7, false);
  s.afterStep = [&](int) {
    for (int i = 0; i < 7; ++i) {
      b2Body* body = s.dynamics[i];
      if (body->GetLinearVelocity().y > 0.0f) bounced[i] = true;
      if (bounced[i]) peak[i] = std::max(peak[i], body->GetPosition().y);
    }
  };
  RunResult r = RunScene(&s, b, 600, 1e-3f, 1e-3f, false, 40.0f);
  ExpectFinalsNear(r, b, 1e-2f);
  // Dropped 19 m onto the ground, a ball with restitution e rises about e² × 19 m.
  const float32 restitution[7] = {0.0f, 0.1f, 0.3f, 0.5f, 0.75f, 0.9f, 1.0f};
  for (int i = 2; i < 7; ++i) {
    float32 rise = peak[i] - 1.0f;
    EXPECT_NEAR(rise, restitution[i] * restitution[i] * 19.0f, 0.1f * 19.0f) << "ball " << i;
    EXPECT_GT(peak[i], peak[i - 1]) << "ball " << i;
  }
}

TEST(PhysicsEngineSolverBaseline, VaryingFrictionSlidesInFrictionOrder) {
  Baseline b = LoadBaseline("varying_friction.txt");
  Scene s;
  BuildVaryingFriction(&s);
  RunResult r = RunScene(&s, b, 600, 1e-3f, 1e-3f, false, 40.0f);
  ExpectFinalsNear(r, b, 1e-2f);
  // The least friction slides furthest down the ramps.
  for (int i = 1; i < 5; ++i) EXPECT_LE(r.finals[i].y, r.finals[i - 1].y + 1e-3f) << "box " << i;
}

TEST(PhysicsEngineSolverBaseline, BulletTestRepeatsItsLaunchesWithoutTunnelling) {
  Baseline b = LoadBaseline("bullet_test.txt");
  ASSERT_EQ(b.launches.size(), 9u);
  Scene s;
  BuildBulletTest(&s, &b);
  // The bullet's impact speeds vary most between rounding builds: velocities relatively.
  RunResult r = RunScene(&s, b, 590, 1e-3f, 2e-2f, true, 9.5f);
  ExpectFinalsNear(r, b, 1e-2f);
  EXPECT_GE(r.lowestY, 0.0f);
}

TEST(PhysicsEngineSolverBaseline, ContinuousTestLandsWithoutTunnelling) {
  Baseline b = LoadBaseline("continuous_test.txt");
  Scene s;
  BuildContinuousTest(&s);
  RunResult r = RunScene(&s, b, 600, 1e-3f, 1e-3f, false, 9.5f);
  // It slides off the floor's end and falls, as in the reference.
  ExpectFinalsNear(r, b, 1e-2f);
  EXPECT_GE(r.lowestY, 0.0f);
}

}  // namespace
