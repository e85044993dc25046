// The stepping engine against the published baselines: HelloWorld and the testbed scenes,
// built as the testbed builds them (its own static ground body first), compared step by step
// for the first 120 steps and then by outcome (finals, sleep, penetration, tunnelling).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "baseline_scene.h"

namespace solver_baseline_test {

namespace {

using namespace BaselineScene;

// Row i holds 20 - i boxes, 210 in all. Each row starts half a column spacing further right
// (0.5625 of 1.125) and 1.25 higher, so the unit boxes begin with gaps of 0.25 between rows and
// above the ground and settle during the first steps.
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

// Five columns of sixteen unit boxes, 1.54 apart, so each column first drops together. The middle
// column is made first, so creation order is not left to right.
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
  // Runs after the builder has returned, so it captures the scene pointer by value and makes its
  // own shape and fixture definition. The step test fires the bullet once, 21 m to the left of the
  // nearest column.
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

// The balls stand 3 apart with radius 1, so they do not touch while they bounce straight up and
// down.
void BuildVaryingRestitution(Scene* s) {
  s->Edge(s->Static(), b2Vec2(-40, 0), b2Vec2(40, 0));
  b2CircleShape circle;
  circle.m_radius = 1.0f;
  b2FixtureDef fd;
  fd.shape = &circle;
  fd.density = 1.0f;
  const float32 restitution[7] = {0.0f, 0.1f, 0.3f, 0.5f, 0.75f, 0.9f, 1.0f};
  for (int i = 0; i < 7; ++i) {
    // One definition serves all seven balls, as CreateFixture takes its values at the call.
    fd.restitution = restitution[i];
    s->Dynamic(b2Vec2(-10.0f + 3.0f * i, 20.0f))->CreateFixture(&fd);
  }
}

// The ramps tilt by turns: an angle of -0.25 descends to the right and 0.25 to the left. The two
// small upright planks at x = 10.5 and -10.5 stand beyond the lower ends of the first two ramps.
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
  // Friction falls as x grows, so on the first ramp, which descends to the right, the most
  // slippery box starts lowest and has no slower one ahead of it.
  const float32 friction[5] = {0.75f, 0.5f, 0.35f, 0.1f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    fd.friction = friction[i];
    s->Dynamic(b2Vec2(-15.0f + 4.0f * i, 28.0f))->CreateFixture(&fd);
  }
}

// The static edge with a thin box standing on it, shared by BulletTest and ContinuousTest.
void BuildFloorWithPost(Scene* s) {
  // The post is a second fixture on the ground body and covers x from 0.3 to 0.7 and y from 0 to
  // 2. The floor ends at x = -10 and 10, so bodies can slide off it.
  b2Body* ground = s->Static();
  s->Edge(ground, b2Vec2(-10, 0), b2Vec2(10, 0));
  b2PolygonShape post;
  post.SetAsBox(0.2f, 1.0f, b2Vec2(0.5f, 1.0f), 0.0f);
  ground->CreateFixture(&post, 0.0f);
}

// The callback keeps the baseline pointer and reads the launches while the scene runs, so the
// baseline must outlive the run.
void BuildBulletTest(Scene* s, const Baseline* baseline) {
  BuildFloorWithPost(s);
  b2PolygonShape box;
  box.SetAsBox(2.0f, 0.1f);
  b2Body* board = s->Dynamic(b2Vec2(0.0f, 4.0f));
  board->CreateFixture(&box, 1.0f);
  // The shape can be reused because the board's fixture holds its own clone.
  box.SetAsBox(0.25f, 0.25f);
  b2Body* bullet = s->Dynamic(b2Vec2(0.20352793f, 10.0f), true);
  bullet->CreateFixture(&box, 100.0f);
  bullet->SetLinearVelocity(b2Vec2(0.0f, -50.0f));
  s->afterStep = [board, bullet, baseline](int step) {
    for (auto [at, x] : baseline->launches) {
      if (at != step) continue;
      // Both bodies get position, angle and both velocities back, since any leftover motion would
      // carry into the next launch; just the bullet's x differs, as taken from the baseline.
      board->SetTransform(b2Vec2(0.0f, 4.0f), 0.0f);
      board->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
      board->SetAngularVelocity(0.0f);
      bullet->SetTransform(b2Vec2(x, 10.0f), 0.0f);
      bullet->SetLinearVelocity(b2Vec2(0.0f, -50.0f));
      bullet->SetAngularVelocity(0.0f);
    }
  };
}

// At 100 m/s the board covers about 1.7 m in a sixtieth of a second, over eight times its 0.2 m
// thickness, so checking overlap at the end of a step alone could miss the floor.
void BuildContinuousTest(Scene* s) {
  BuildFloorWithPost(s);
  b2PolygonShape box;
  box.SetAsBox(2.0f, 0.1f);
  b2Body* body = s->Dynamic(b2Vec2(0.0f, 20.0f));
  body->CreateFixture(&box, 1.0f);
  body->SetLinearVelocity(b2Vec2(0.0f, -100.0f));
  body->SetAngularVelocity(4.22223663f);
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
    // Blank and comment lines are skipped before stepping, so each data line stands for exactly
    // one step.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    float x, y, angle;
    in >> x >> y >> angle;
    // Steps first and compares after, so the first data line is the state after step 1, not the
    // starting pose.
    world.Step(1.0f / 60.0f, 6, 2);
    ++step;
    // Asserts instead of expecting: each step builds on the last, so the first step that differs
    // is the one worth seeing.
    ASSERT_NEAR(body->GetPosition().x, x, 1e-4f) << "step " << step;
    ASSERT_NEAR(body->GetPosition().y, y, 1e-4f) << "step " << step;
    ASSERT_NEAR(body->GetAngle(), angle, 1e-4f) << "step " << step;
  }
  // Without this a file that is cut short or holds no data would pass.
  EXPECT_EQ(step, 60);
  EXPECT_LT(std::fabs(body->GetPosition().x), 0.01f);
  // The ground's top is at y = 0 and the box's half height is 1; the rest is the small gap kept at
  // the contact.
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
  // The baseline must hold a sleep step, as the tolerance below is a share of it: a step of 400
  // would allow 340 to 460.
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
  // Captures the local vectors by reference, which holds because the run ends inside this test. It
  // replaces any callback already set; this scene's builder sets none, unlike the vertical
  // stack's.
  s.afterStep = [&](int) {
    for (int i = 0; i < 7; ++i) {
      b2Body* body = s.dynamics[i];
      // Starting height would otherwise count as the peak. A ball dropped from rest first moves
      // upwards when it bounces, so heights count from then on.
      if (body->GetLinearVelocity().y > 0.0f) bounced[i] = true;
      if (bounced[i]) peak[i] = std::max(peak[i], body->GetPosition().y);
    }
  };
  RunResult r = RunScene(&s, b, 600, 1e-3f, 1e-3f, false, 40.0f);
  ExpectFinalsNear(r, b, 1e-2f);
  // Dropped 19 m onto the ground, a ball with restitution e rises about e² × 19 m.
  const float32 restitution[7] = {0.0f, 0.1f, 0.3f, 0.5f, 0.75f, 0.9f, 1.0f};
  // Starts at 0.3, since the first two balls should rise just 0 and 0.19 m, far below the 1.9 m
  // tolerance.
  for (int i = 2; i < 7; ++i) {
    // A ball on the ground has its centre at 1, its radius. With restitution 0.5 the rise should
    // be about 4.75 m.
    float32 rise = peak[i] - 1.0f;
    EXPECT_NEAR(rise, restitution[i] * restitution[i] * 19.0f, 0.1f * 19.0f) << "ball " << i;
    // Needed beside the wide tolerance: ball 2 should rise 1.71 m, so the check above would accept
    // no bounce at all.
    EXPECT_GT(peak[i], peak[i - 1]) << "ball " << i;
  }
}

// Finals are in creation order, from friction 0.75 down to 0, so each box must end no higher than
// the one before it; the 1e-3 slack lets boxes at equal height pass.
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
  // Without launches the callback would do nothing and the bullet would fall just once.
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
  // The last argument, 9.5, lies just inside this floor's ends at 10, where scenes with the wide
  // ground pass 40.
  RunResult r = RunScene(&s, b, 600, 1e-3f, 1e-3f, false, 9.5f);
  // It slides off the floor's end and falls, as in the reference.
  ExpectFinalsNear(r, b, 1e-2f);
  EXPECT_GE(r.lowestY, 0.0f);
}

}  // namespace

}  // namespace solver_baseline_test
