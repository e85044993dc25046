// The particle step: its stages at their edges, and whole runs that must keep a liquid in its
// container and conserve what an isolated liquid conserves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/engine/test_world.h"

namespace particle_solve_test {

using namespace EngineTest;

namespace {

// Builds the step by hand for tests that call the particle solver directly, so inv_dt has to agree
// with dt: 0.1 gives 10. A dt of zero gives an inv_dt of zero instead of a division by zero.
b2TimeStep StepOf(float32 dt) {
  b2TimeStep step;
  step.dt = dt;
  step.inv_dt = dt > 0.0f ? 1.0f / dt : 0.0f;
  step.velocityIterations = 1;
  step.positionIterations = 1;
  return step;
}

// The two references point into t, so t must stay the first member: members are initialised in
// declaration order. A copy would still refer to the original's world.
struct SolveWorld {
  TestWorld t;
  b2World& world = t.world;
  b2ParticleSystem& ps = t.world.m_particleSystem;

  // Returns the new particle's index, which counts up from 0 in the order of the calls; the tests
  // rely on that when they name particles by number.
  int32 Add(float32 x, float32 y, uint32 flags = 0, b2ParticleColor color = {}) {
    b2ParticleDef def;
    def.position.Set(x, y);
    def.flags = flags;
    def.color = color;
    return world.CreateParticle(def);
  }
};

// Records the particle indices in the order the solver reports them. The joint and fixture
// overloads do nothing because these tests have neither to destroy.
class IndexGoodbyes : public b2DestructionListener {
 public:
  void SayGoodbye(b2Joint*) override {}
  void SayGoodbye(b2Fixture*) override {}
  void SayGoodbye(int32 index) override { indices.push_back(index); }
  std::vector<int32> indices;
};

TEST(PhysicsEngineParticleSolve, AnEmptySystemOnlyAdvancesTheTimestamp) {
  SolveWorld w;
  // A nonzero marker: a solve that went on to rebuild the flag union from no particles would leave
  // 0 here.
  w.ps.m_allParticleFlags = 7;
  w.ps.Solve(StepOf(0.1f));
  EXPECT_EQ(w.ps.m_timestamp, 1);
  EXPECT_EQ(w.ps.m_allParticleFlags, 7u);
  EXPECT_EQ(w.ps.GetParticleContactCount(), 0);
}

TEST(PhysicsEngineParticleSolve, AFallingParticleNeverExceedsOneDiameterPerStep) {
  SolveWorld w;
  w.Add(0, 0);
  const b2TimeStep step = StepOf(0.1f);
  // With the default diameter of 1 the limit is 1 / 0.1 = 10. Gravity adds 1 per step, so the
  // particle gets there after about ten of the fifty steps and is held there for the rest.
  const float32 limit = w.ps.m_particleDiameter * step.inv_dt;
  float32 fastest = 0.0f;
  for (int i = 0; i < 50; ++i) {
    b2Vec2 before = w.world.GetParticlePositionBuffer()[0];
    w.ps.Solve(step);
    fastest = std::max(fastest, w.world.GetParticleVelocityBuffer()[0].Length());
    // The factor just above one leaves room for float rounding in the clamped velocity and the
    // position update.
    EXPECT_LE(b2Distance(before, w.world.GetParticlePositionBuffer()[0]), w.ps.m_particleDiameter * 1.0001f);
  }
  EXPECT_LE(fastest, limit * 1.0001f);
  EXPECT_GT(fastest, limit * 0.999f);  // the limit was reached
}

TEST(PhysicsEngineParticleSolve, DestroyedParticlesAreRemovedAndTheRestRenumbered) {
  SolveWorld w;
  IndexGoodbyes goodbyes;
  w.world.SetDestructionListener(&goodbyes);
  // Two units between neighbours is twice the diameter, so no contact pushes them and the
  // positions can be compared exactly after the solve.
  for (int32 i = 0; i < 3; ++i) w.Add(2.0f * i, 0);
  b2ParticleGroupDef def;
  // Groups particles that already exist, over the half-open index range 0 to 3.
  b2ParticleGroup* group = w.ps.InsertGroup(0, 3, def);
  // The second argument asks for the listener to be told. The particle is still there until the
  // solve below removes it.
  w.world.DestroyParticle(0, true);
  // Without this the survivors would fall during the solve and the exact positions below would not
  // hold.
  w.world.SetGravity(b2Vec2(0, 0));
  w.ps.Solve(StepOf(0.1f));
  ASSERT_EQ(w.world.GetParticleCount(), 2);
  // The index reported is the one the particle had before the others were renumbered.
  EXPECT_EQ(goodbyes.indices, std::vector<int32>{0});
  EXPECT_EQ(w.world.GetParticlePositionBuffer()[0], b2Vec2(2, 0));
  EXPECT_EQ(w.world.GetParticlePositionBuffer()[1], b2Vec2(4, 0));
  // The group's range shrinks from 0..3 to 0..2 as its members move down, so the group pointer
  // stays usable across the removal.
  EXPECT_EQ(group->GetBufferIndex(), 0);
  EXPECT_EQ(group->GetParticleCount(), 2);
  EXPECT_EQ(w.ps.m_proxyCount, 2);

  // Without the listener flag nobody hears of it.
  w.world.DestroyParticle(1);
  w.ps.Solve(StepOf(0.1f));
  EXPECT_EQ(goodbyes.indices.size(), 1u);
  EXPECT_EQ(w.world.GetParticleCount(), 1);
}

TEST(PhysicsEngineParticleSolve, AGroupLeftEmptyGoesOnlyWhenItWasToGoAutomatically) {
  // Both runs empty the group in the same way; the flag in the definition alone decides whether
  // the group outlives its last particle.
  for (bool automatic : {true, false}) {
    SolveWorld w;
    w.Add(0, 0);
    // Particle 0 belongs to no group and survives, so the system is not empty when the group
    // becomes so.
    w.Add(5, 0);
    b2ParticleGroupDef def;
    def.destroyAutomatically = automatic;
    b2ParticleGroup* group = w.ps.InsertGroup(1, 2, def);
    w.world.DestroyParticle(1);
    w.ps.Solve(StepOf(0.1f));
    EXPECT_EQ(w.world.GetParticleGroupCount(), automatic ? 0 : 1) << automatic;
    // With automatic destruction the group is gone by now and the pointer must not be followed. A
    // group that is kept is reset to an empty range starting at 0.
    if (!automatic) {
      EXPECT_EQ(group->GetBufferIndex(), 0);
      EXPECT_EQ(group->GetParticleCount(), 0);
    }
  }
}

TEST(PhysicsEngineParticleSolve, PairsTriadsAndContactsTouchingARemovedParticleGo) {
  SolveWorld w;
  for (int32 i = 0; i < 4; ++i) w.Add(0.5f * i, 0, b2_springParticle);
  // The buffer starts with no room, so a count of 0 already counts as full and gets it allocated.
  // The buffer and its capacity are passed by address because both change.
  w.ps.GrowRecordsIfFull(&w.ps.m_pairBuffer, 0, &w.ps.m_pairCapacity);
  // Records are written by hand since adding single particles creates no pairs or triads. The
  // first two values are the particle indices.
  w.ps.m_pairBuffer[0] = {0, 1, b2_springParticle, 1.0f, 0.5f};
  w.ps.m_pairBuffer[1] = {2, 3, b2_springParticle, 1.0f, 0.5f};
  w.ps.m_pairCount = 2;
  w.ps.GrowRecordsIfFull(&w.ps.m_triadBuffer, 0, &w.ps.m_triadCapacity);
  w.ps.m_triadBuffer[0].indexA = 1;
  w.ps.m_triadBuffer[0].indexB = 2;
  w.ps.m_triadBuffer[0].indexC = 3;
  w.ps.m_triadCount = 1;
  // Particle 1 is in the first pair and in the triad, but not in the second pair.
  w.world.DestroyParticle(1);
  // Runs the removal stage alone, so no force or movement stage touches the hand-made records.
  w.ps.SolveZombie();
  ASSERT_EQ(w.ps.m_pairCount, 1);
  // The surviving pair moves to slot 0 and its indices 2 and 3 become 1 and 2, because both
  // particles moved down by one.
  EXPECT_EQ(w.ps.m_pairBuffer[0].indexA, 1);
  EXPECT_EQ(w.ps.m_pairBuffer[0].indexB, 2);
  EXPECT_EQ(w.ps.m_triadCount, 0);
}

TEST(PhysicsEngineParticleSolve, AWallParticleStaysPutUnderGravity) {
  SolveWorld w;
  w.Add(1, 2, b2_wallParticle);
  // Half a second of free fall would lower an ordinary particle by about 1.3, so an unchanged
  // position shows that gravity was cancelled and not just small.
  for (int i = 0; i < 30; ++i) w.world.Step(1.0f / 60.0f, 1, 1);
  EXPECT_EQ(w.world.GetParticlePositionBuffer()[0], b2Vec2(1, 2));
}

TEST(PhysicsEngineParticleSolve, ColourMixingMovesHalfwayOnlyBetweenTwoMixingParticles) {
  struct Case {
    uint32 flagsA, flagsB;
    // Expected reds from a start of 0 and 255. Half the difference is 127.5 and the whole number
    // 127 is moved: one side gains it and the other loses it, giving 127 and 128, so their sum
    // stays 255. With one mixing particle nothing moves.
    uint8 redA, redB;
  };
  const Case cases[] = {
      {b2_colorMixingParticle, b2_colorMixingParticle, 127, 128},
      {b2_colorMixingParticle, 0, 0, 255},
  };
  for (const Case& c : cases) {
    SolveWorld w;
    w.world.SetGravity(b2Vec2(0, 0));
    // The alpha of 255 makes even this black count as a colour, so the first particle already
    // creates the colour buffer. Equal alphas also mean that mixing has nothing to move there.
    w.Add(0, 0, c.flagsA, {0, 0, 0, 255});
    // Half a diameter away, which gives exactly one contact for the mixing to work on.
    w.Add(0.5f, 0, c.flagsB, {255, 0, 0, 255});
    w.ps.Solve(StepOf(1.0f / 60.0f));
    ASSERT_EQ(w.world.GetParticleContactCount(), 1);
    EXPECT_EQ(w.world.GetParticleColorBuffer()[0].r, c.redA);
    EXPECT_EQ(w.world.GetParticleColorBuffer()[1].r, c.redB);
    EXPECT_EQ(w.world.GetParticleColorBuffer()[0].a, 255);
  }
}

TEST(PhysicsEngineParticleSolve, IsolatedParticlesFeelNoPressureAndCloseOnesArePushedApart) {
  SolveWorld w;
  w.world.SetGravity(b2Vec2(0, 0));
  w.Add(0, 0);
  // Ten diameters apart, so there is no contact and the velocities stay exactly zero.
  w.Add(10, 0);
  w.ps.Solve(StepOf(1.0f / 60.0f));
  EXPECT_EQ(w.world.GetParticleVelocityBuffer()[0], b2Vec2(0, 0));
  EXPECT_EQ(w.world.GetParticleVelocityBuffer()[1], b2Vec2(0, 0));

  // A crowd: the middle one is pressed from both sides and stays, the outer ones leave.
  SolveWorld crowd;
  crowd.world.SetGravity(b2Vec2(0, 0));
  // Positions run from -0.2 to 0.2, so even the outermost two are within one diameter and every
  // pair touches. The crowding raises the pressure.
  for (int32 i = 0; i < 5; ++i) crowd.Add(0.1f * (float32)(i - 2), 0);
  crowd.ps.Solve(StepOf(1.0f / 60.0f));
  const b2Vec2* v = crowd.world.GetParticleVelocityBuffer();
  EXPECT_LT(v[0].x, 0.0f);
  EXPECT_GT(v[4].x, 0.0f);
}

// A particle at rest near a fixture and near nothing else feels only that body contact's
// pressure, so one step leaves it the velocity -M⁻¹ V w m (P w) n, where V = dt / (density x
// diameter) and P = strength x (density x c²) with c = diameter / dt. At this radius and
// density the association shows: (strength x density x c) x c rounds one unit lower.
TEST(PhysicsEngineParticleSolve, AParticleNearAFixtureIsPushedByTheStrengthTimesTheCriticalPressure) {
  SolveWorld w;
  w.world.SetGravity(b2Vec2(0, 0));
  // Set before the particle and its contacts exist, since the diameter of 0.1 that follows from it
  // decides what counts as touching.
  w.world.SetParticleRadius(0.05f);
  w.world.SetParticleDensity(1.0f);
  w.t.Box(w.t.Body(b2_staticBody, 0, 0), "ground", 0.5f);
  // Close enough to the box to be within one diameter of it, which gives the one body contact
  // asserted below.
  w.Add(0.0f, 0.56f);
  w.ps.UpdateContacts(false);  // the body-contact search reads the proxies' cells
  const b2TimeStep step = StepOf(1.0f / 60.0f);
  w.ps.Solve(step);
  ASSERT_EQ(w.world.GetParticleContactCount(), 0);
  ASSERT_EQ(w.world.GetParticleBodyContactCount(), 1);
  const b2ParticleBodyContact& k = w.world.GetParticleBodyContacts()[0];
  // The critical velocity, one diameter per step: 0.1 x 60 = 6. The pressure on the next line is
  // then 0.05 x 36 = 1.8 before weighting.
  const float32 c = w.ps.m_particleDiameter * step.inv_dt;
  const float32 pressure = 0.05f * (1.0f * (c * c));
  const float32 velocityPerPressure = step.dt / (1.0f * w.ps.m_particleDiameter);
  // The factors are multiplied in this order on purpose: the result is compared with exact
  // equality, and regrouping float products can change the last bit.
  const b2Vec2 f = velocityPerPressure * k.weight * k.mass * (pressure * k.weight) * k.normal;
  // The normal points from the particle to the body, so the minus sign turns the push away from
  // the box.
  const b2Vec2 want = -(w.ps.GetParticleInvMass() * f);
  EXPECT_EQ(w.world.GetParticleVelocityBuffer()[0], want);
  EXPECT_GT(want.y, 0.0f);  // away from the box
}

TEST(PhysicsEngineParticleSolve, TheWorldStepSolvesTheParticlesOnlyForPositiveTime) {
  SolveWorld w;
  w.Add(0, 0);
  w.world.Step(0.0f, 1, 1);
  EXPECT_EQ(w.ps.m_timestamp, 0);
  w.world.Step(0.1f, 1, 1);
  EXPECT_EQ(w.ps.m_timestamp, 1);
  // Gravity of 10 over 0.1 s gives -1, and the position then moves by the new velocity, -1 x 0.1.
  // Moving before accelerating would leave the position at 0.
  EXPECT_FLOAT_EQ(w.world.GetParticleVelocityBuffer()[0].y, -1.0f);
  EXPECT_FLOAT_EQ(w.world.GetParticlePositionBuffer()[0].y, -0.1f);
}

TEST(PhysicsEngineParticleSolve, ARigidGroupTurnsAsOne) {
  SolveWorld w;
  w.world.SetGravity(b2Vec2(0, 0));
  b2PolygonShape box;
  box.SetAsBox(1, 1);
  b2ParticleGroupDef def;
  def.shape = &box;
  def.groupFlags = b2_rigidParticleGroup;
  def.angularVelocity = 1.0f;
  b2ParticleGroup* group = w.world.CreateParticleGroup(def);
  // The fill places particles three quarters of a diameter apart, at -0.75, 0 and 0.75 on both
  // axes, hence 3 x 3. The literal 9 used below depends on this being asserted first.
  ASSERT_EQ(group->GetParticleCount(), 9);
  // A copy is needed because the steps change the position buffer in place.
  std::vector<b2Vec2> start(w.world.GetParticlePositionBuffer(), w.world.GetParticlePositionBuffer() + 9);
  // Ten steps of 0.1 s at 1 radian per second make the expected turn of 1 radian; the tolerance
  // allows for the error of stepping.
  for (int i = 0; i < 10; ++i) w.world.Step(0.1f, 1, 1);
  EXPECT_NEAR(group->GetAngle(), 1.0f, 0.02f);
  // Distances within the group are kept.
  const b2Vec2* x = w.world.GetParticlePositionBuffer();
  for (int32 i = 1; i < 9; ++i) EXPECT_NEAR(b2Distance(x[0], x[i]), b2Distance(start[0], start[i]), 1e-3f) << i;
}

// A box of liquid of half extents 10 x 10 falls for 210 steps of 0.01 s.
struct Container {
  const char* name;
  // Null stands for no container at all. The body passed in is static and sits at the origin, so
  // shape coordinates are world coordinates.
  void (*build)(b2World& world, b2Body* ground);
  float32 bound;  // no particle may go further out on either axis
};

void Boxes(b2World&, b2Body* ground) {
  b2PolygonShape box;
  const b2Vec2 centres[4] = {{0, -11}, {0, 11}, {-11, 0}, {11, 0}};
  for (const b2Vec2& c : centres) {
    // A centre on the vertical axis gives a floor or ceiling 24 wide and 2 high, and the other two
    // become walls. Centres 11 out with a half thickness of 1 put the inner faces at 10, and the
    // half length of 12 closes the corners.
    box.SetAsBox(c.x == 0 ? 12.0f : 1.0f, c.y == 0 ? 12.0f : 1.0f, c, 0);
    b2FixtureDef fd;
    fd.shape = &box;
    ground->CreateFixture(&fd);
  }
}

void Circles(b2World&, b2Body* ground) {
  // Eight circles of radius sqrt(200) around the box, overlapping their neighbours: the
  // pockets between them reach a little beyond the box, never further than 20.
  b2CircleShape circle;
  // About 14.14, the distance from (20, 20) to the box corner (10, 10), so the diagonal circles
  // pass exactly through the corners.
  circle.m_radius = std::sqrt(200.0f);
  // The circles on the axes sit one radius beyond the box, so they touch the middle of its sides
  // at 10.
  const float32 side = 10.0f + circle.m_radius;
  const b2Vec2 centres[8] = {{side, 0}, {-side, 0}, {0, side}, {0, -side}, {20, 20}, {-20, 20}, {20, -20}, {-20, -20}};
  for (const b2Vec2& c : centres) {
    circle.m_p = c;
    b2FixtureDef fd;
    fd.shape = &circle;
    ground->CreateFixture(&fd);
  }
}

void Edges(b2World&, b2Body* ground) {
  const b2Vec2 corners[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
  for (int i = 0; i < 4; ++i) {
    b2EdgeShape edge;
    // The modulo joins the last corner back to the first; without it the loop would read past the
    // array and leave the left side open.
    edge.Set(corners[i], corners[(i + 1) % 4]);
    b2FixtureDef fd;
    fd.shape = &edge;
    ground->CreateFixture(&fd);
  }
}

void ChainLoop(b2World&, b2Body* ground) {
  const b2Vec2 corners[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
  b2ChainShape chain;
  // The loop closes itself, so the first corner is not repeated. The outline is the same as in
  // Edges, but held by one fixture in place of four.
  chain.CreateLoop(corners, 4);
  b2FixtureDef fd;
  fd.shape = &chain;
  ground->CreateFixture(&fd);
}

TEST(PhysicsEngineParticleSolve, ContainersKeepAFallingLiquidInside) {
  const Container containers[] = {
      {"none", nullptr, 10.0f},
      {"four boxes", Boxes, 10.0f},
      {"eight circles", Circles, 20.0f},
      {"four edges", Edges, 10.0f},
      {"chain loop", ChainLoop, 10.0f},
  };
  for (const Container& c : containers) {
    TestWorld t;
    b2World& world = t.world;
    if (c.build) c.build(world, t.Body(b2_staticBody, 0, 0));
    b2PolygonShape box;
    box.SetAsBox(10, 10);
    b2ParticleGroupDef def;
    def.shape = &box;
    // The fill gives about 27 particles per axis. Without this check an empty group would pass
    // both branches below, as 0 would equal 0.
    ASSERT_GT(world.CreateParticleGroup(def)->GetParticleCount(), 600) << c.name;
    // In 2.1 s a free fall covers about 22 units, more than the height of the block.
    for (int i = 0; i < 210; ++i) world.Step(0.01f, 1, 1);
    const b2Vec2* x = world.GetParticlePositionBuffer();
    int32 outside = 0;
    for (int32 i = 0; i < world.GetParticleCount(); ++i) {
      if (std::fabs(x[i].x) > c.bound || std::fabs(x[i].y) > c.bound) ++outside;
    }
    if (c.build) {
      EXPECT_EQ(outside, 0) << c.name;
    } else {
      // The control run: with nothing to hold it the whole block falls past the bound, which shows
      // that the zero counts of the other runs come from the containers.
      EXPECT_EQ(outside, world.GetParticleCount()) << c.name;
    }
  }
}

TEST(PhysicsEngineParticleSolve, TwoCollidingBlocksConserveMomentumAndLoseEnergy) {
  TestWorld t;
  b2World& world = t.world;
  world.SetGravity(b2Vec2(0, 0));
  b2PolygonShape box;
  box.SetAsBox(10, 10);
  for (float32 side : {-1.0f, 1.0f}) {
    b2ParticleGroupDef def;
    def.shape = &box;
    // The blocks span -20 to 0 and 0 to 20, so they meet at x = 0 from the start. Velocities of +1
    // and -1 drive them together, with a total momentum of about zero but not zero energy.
    def.position.Set(10.0f * side, 0);
    def.linearVelocity.Set(-side, 0);
    world.CreateParticleGroup(def);
  }
  struct Totals {
    b2Vec2 centre, momentum;
    float32 angularMomentum = 0.0f, energy = 0.0f;
  };
  // Fetches the buffers anew on each call, so the same lambda measures the state before and after
  // the steps.
  auto totals = [&] {
    Totals s;
    const float32 m = world.m_particleSystem.GetParticleMass();
    const int32 n = world.GetParticleCount();
    const b2Vec2* x = world.GetParticlePositionBuffer();
    const b2Vec2* v = world.GetParticleVelocityBuffer();
    for (int32 i = 0; i < n; ++i) {
      s.centre += x[i];
      s.momentum += m * v[i];
      // Taken about the world origin, which is a fixed point, so before and after are comparable.
      s.angularMomentum += m * b2Cross(x[i], v[i]);
      s.energy += 0.5f * m * b2Dot(v[i], v[i]);
    }
    // The particles have equal mass, so the mean position is the centre of mass.
    s.centre *= 1.0f / (float32)n;
    return s;
  };
  const Totals before = totals();
  for (int i = 0; i < 200; ++i) world.Step(0.01f, 1, 1);
  const Totals after = totals();
  // The centre may stay put only because the total momentum starts at about zero; blocks with a
  // net drift would move it.
  EXPECT_LT(b2Distance(before.centre, after.centre), 0.001f);
  EXPECT_LT(b2Distance(before.momentum, after.momentum), 0.001f);
  EXPECT_LT(std::fabs(before.angularMomentum - after.angularMomentum), 0.001f);
  EXPECT_LE(after.energy, before.energy);
}

}  // namespace

}  // namespace particle_solve_test
