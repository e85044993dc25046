// Building groups: the lattice fill with its transform and velocities, springs and
// triangles between neighbours, surface depths, and joining two groups.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/engine/test_world.h"

namespace particle_group_build_test {

using namespace EngineTest;

namespace {

// Checks how particle groups are built and joined, mostly on small lattices whose results can be
// worked out by hand. The fixture wraps a test world, gives short access to its particle system
// and builds box groups; tests that need other shapes, strengths or spins fill in a definition
// themselves. With the default radius, neighbouring lattice points are 0.75 apart, and the
// expected counts and positions rest on that step. Many tests then read the system's pair, triad
// and depth buffers directly.
struct GroupWorld {
  TestWorld t;
  // Both references point into t, which must stay declared before them because members are
  // initialised in declaration order.
  b2World& world = t.world;
  b2ParticleSystem& ps = t.world.m_particleSystem;

  b2ParticleGroup* Box(float32 halfX, float32 halfY, uint32 flags = 0, uint32 groupFlags = 0, b2Vec2 at = {}) {
    b2PolygonShape box;
    box.SetAsBox(halfX, halfY);
    b2ParticleGroupDef def;
    // The shape is a local, so the definition may be used only within this call.
    def.shape = &box;
    def.flags = flags;
    def.groupFlags = groupFlags;
    def.position = at;
    return world.CreateParticleGroup(def);
  }
};

TEST(PhysicsEngineParticleGroups, ABoxIsFilledOnTheLattice) {
  GroupWorld w;
  b2ParticleGroup* group = w.Box(1, 1);
  ASSERT_EQ(group->GetParticleCount(), 9);
  EXPECT_EQ(group->GetBufferIndex(), 0);
  const b2Vec2* x = w.world.GetParticlePositionBuffer();
  // The multiples of 0.75 within -1 .. 1. Rows run along x first: particle 5 has column 5 % 3 = 2
  // and row 5 / 3 = 1, so it lies at (0.75, 0).
  const float32 expected[3] = {-0.75f, 0.0f, 0.75f};
  for (int32 i = 0; i < 9; ++i) {
    EXPECT_FLOAT_EQ(x[i].x, expected[i % 3]) << i;
    EXPECT_FLOAT_EQ(x[i].y, expected[i / 3]) << i;
    EXPECT_EQ(w.world.GetParticleGroupBuffer()[i], group);
  }
}

TEST(PhysicsEngineParticleGroups, TheTransformPlacesTheLatticeAndTheSpinGivesVelocities) {
  GroupWorld w;
  b2PolygonShape box;
  box.SetAsBox(1, 1);
  b2ParticleGroupDef def;
  def.shape = &box;
  def.position.Set(10, 0);
  def.angle = b2_pi / 2;
  def.linearVelocity.Set(1, 2);
  def.angularVelocity = 1.0f;
  b2ParticleGroup* group = w.world.CreateParticleGroup(def);
  ASSERT_EQ(group->GetParticleCount(), 9);
  EXPECT_EQ(group->GetPosition(), b2Vec2(10, 0));
  const b2Vec2* x = w.world.GetParticlePositionBuffer();
  const b2Vec2* v = w.world.GetParticleVelocityBuffer();
  int32 found = 0;
  for (int32 i = 0; i < 9; ++i) {
    // The quarter turn takes the lattice point (0.75, 0) to (0, 0.75), which is (10, 0.75) in the
    // world. Spin 1 about the group's position adds (-0.75, 0) to the linear velocity (1, 2),
    // giving (0.25, 2).
    if (std::fabs(x[i].x - 10.0f) < 1e-5f && std::fabs(x[i].y - 0.75f) < 1e-5f) {
      ++found;
      EXPECT_NEAR(v[i].x, 1.0f - 0.75f, 1e-5f);
      EXPECT_NEAR(v[i].y, 2.0f, 1e-5f);
    }
  }
  // Without this count the test would pass even if no particle matched the position above.
  EXPECT_EQ(found, 1);
}

TEST(PhysicsEngineParticleGroups, EmptyAndPartialGroups) {
  // No shape.
  GroupWorld w;
  // Takes indices 0 to 8, so the empty group below has to start at 9 rather than 0.
  w.Box(1, 1);
  b2ParticleGroupDef none;
  none.position.Set(3, 3);
  b2ParticleGroup* empty = w.world.CreateParticleGroup(none);
  EXPECT_EQ(empty->GetBufferIndex(), 9);
  EXPECT_EQ(empty->GetParticleCount(), 0);
  // With no particles to average, the position is the origin and not the (3, 3) of the definition.
  EXPECT_EQ(empty->GetPosition(), b2Vec2(0, 0));

  // A circle between lattice points.
  b2CircleShape small;
  // The nearest lattice point is the origin, about 0.42 away and well outside the radius of 0.1.
  small.m_p.Set(0.3f, 0.3f);
  small.m_radius = 0.1f;
  b2ParticleGroupDef missing;
  missing.shape = &small;
  // Spring, elastic and solid flags ask for pairs, triads and depths, so building these must also
  // cope with zero particles.
  missing.flags = b2_elasticParticle | b2_springParticle;
  missing.groupFlags = b2_solidParticleGroup;
  EXPECT_EQ(w.world.CreateParticleGroup(missing)->GetParticleCount(), 0);
  EXPECT_EQ(w.ps.m_triadCount, 0);

  // A full system.
  GroupWorld full;
  // The box would hold nine particles; the group is still returned, with the five that fit.
  full.world.SetParticleMaxCount(5);
  EXPECT_EQ(full.Box(1, 1)->GetParticleCount(), 5);

  // Refused while locked.
  w.world.m_flags |= b2World::e_locked;
  EXPECT_EQ(w.Box(1, 1), nullptr);
  w.world.m_flags &= ~b2World::e_locked;
}

TEST(PhysicsEngineParticleGroups, SpringGroupsPairNeighboursAtTheirRestLength) {
  struct Case {
    float32 halfX;
    int32 particles, pairs;
  };
  // Half widths that hold one and two lattice points along x.
  const Case cases[] = {{0.1f, 1, 0}, {0.5f, 2, 1}};
  for (const Case& c : cases) {
    GroupWorld w;
    b2PolygonShape box;
    // The wider box is shifted to span -0.125 .. 0.875 and so holds x = 0 and x = 0.75; the narrow
    // one holds only x = 0. The half height of 0.1 leaves a single row.
    box.SetAsBox(c.halfX, 0.1f, b2Vec2(c.halfX > 0.3f ? 0.375f : 0.0f, 0), 0);
    b2ParticleGroupDef def;
    def.shape = &box;
    def.flags = b2_springParticle;
    def.strength = 0.5f;
    ASSERT_EQ(w.world.CreateParticleGroup(def)->GetParticleCount(), c.particles) << c.halfX;
    ASSERT_EQ(w.ps.m_pairCount, c.pairs) << c.halfX;
    if (c.pairs == 1) {
      EXPECT_EQ(w.ps.m_pairBuffer[0].indexA, 0);
      EXPECT_EQ(w.ps.m_pairBuffer[0].indexB, 1);
      EXPECT_FLOAT_EQ(w.ps.m_pairBuffer[0].distance, 0.75f);
      EXPECT_EQ(w.ps.m_pairBuffer[0].strength, 0.5f);
      EXPECT_EQ(w.ps.m_pairBuffer[0].flags, (uint32)b2_springParticle);
    }
  }
}

TEST(PhysicsEngineParticleGroups, ElasticGroupsAreTriangulatedWithShortSides) {
  GroupWorld w;
  w.Box(2, 2, b2_elasticParticle);
  const int32 n = w.world.GetParticleCount();
  ASSERT_EQ(n, 25);
  // A 5 x 5 lattice has 4 x 4 squares of two triangles each.
  EXPECT_EQ(w.ps.m_triadCount, 32);
  const b2Vec2* x = w.world.GetParticlePositionBuffer();
  for (int32 k = 0; k < w.ps.m_triadCount; ++k) {
    const b2ParticleTriad& t = w.ps.m_triadBuffer[k];
    // The limit is a squared length, so sides must be shorter than 2. The lattice's own sides are
    // 0.75 and its diagonals about 1.06.
    EXPECT_LT(b2DistanceSquared(x[t.indexA], x[t.indexB]), 4.0f);
    EXPECT_LT(b2DistanceSquared(x[t.indexB], x[t.indexC]), 4.0f);
    EXPECT_LT(b2DistanceSquared(x[t.indexC], x[t.indexA]), 4.0f);
    // The triad stores its corners as offsets from their common centre, which is why they add up
    // to zero.
    b2Vec2 sum = t.pa + t.pb + t.pc;
    EXPECT_NEAR(sum.Length(), 0.0f, 1e-5f);
  }
  // A deformed elastic block is pulled back towards its shape.
  w.world.SetGravity(b2Vec2(0, 0));
  b2Vec2* pos = w.world.GetParticlePositionBuffer();
  // Particle 0 is the lower left corner and particle 1 its right neighbour, so this widens their
  // gap from 0.75 to 1.05.
  pos[0] += b2Vec2(-0.3f, 0);
  const float32 stretched = b2Distance(pos[0], pos[1]);
  w.world.Step(1.0f / 60.0f, 1, 1);
  w.world.Step(1.0f / 60.0f, 1, 1);
  EXPECT_LT(b2Distance(pos[0], pos[1]), stretched);
}

TEST(PhysicsEngineParticleGroups, SolidGroupDepthsGrowInwards) {
  GroupWorld w;
  w.Box(3, 3, 0, b2_solidParticleGroup);
  const int32 n = w.world.GetParticleCount();
  ASSERT_EQ(n, 81);  // -3 .. 3 in steps of 0.75 (the box's skin takes in the upper side)
  const float32* depth = w.ps.m_depthBuffer;
  ASSERT_NE(depth, nullptr);
  const b2Vec2* x = w.world.GetParticlePositionBuffer();
  auto depthAt = [&](float32 px, float32 py) {
    for (int32 i = 0; i < n; ++i) {
      if (b2DistanceSquared(x[i], b2Vec2(px, py)) < 1e-6f) return depth[i];
    }
    // No real depth is negative, so a missing particle fails the checks below.
    return -1.0f;
  };
  EXPECT_EQ(depthAt(-3, 0), 0.0f);
  const float32 stride = 0.75f;
  float32 previous = 0.0f;
  // Walks from the second column to the centre and no further, as depth falls again towards the
  // far side. Each column must add between 0.375 and 1.125 to the one before.
  for (float32 px : {-2.25f, -1.5f, -0.75f, 0.0f}) {
    float32 d = depthAt(px, 0);
    EXPECT_GT(d - previous, 0.5f * stride) << px;
    EXPECT_LT(d - previous, 1.5f * stride) << px;
    previous = d;
  }
}

TEST(PhysicsEngineParticleGroups, JoiningMovesBNextToAAndKeepsTheOthersInOrder) {
  GroupWorld w;
  for (int32 i = 0; i < 20; ++i) {
    b2ParticleDef def;
    // The spacing makes x a label: a particle found at x = 3k began at index k, whatever its index
    // is now.
    def.position.Set(3.0f * (float32)i, 0);
    w.world.CreateParticle(def);
  }
  b2ParticleGroupDef def;
  // Groups are laid over existing particles, leaving 5 to 9 without one, so the test also covers
  // loose particles between the two joined groups.
  b2ParticleGroup* a = w.ps.InsertGroup(0, 5, def);
  b2ParticleGroup* b = w.ps.InsertGroup(10, 15, def);
  b2ParticleGroup* other = w.ps.InsertGroup(15, 20, def);
  w.world.JoinParticleGroups(a, b);
  EXPECT_EQ(w.world.GetParticleGroupCount(), 2);
  EXPECT_EQ(a->GetBufferIndex(), 10);
  EXPECT_EQ(a->GetParticleCount(), 10);
  EXPECT_EQ(other->GetBufferIndex(), 5);
  EXPECT_EQ(other->GetParticleCount(), 5);
  const b2Vec2* x = w.world.GetParticlePositionBuffer();
  // Original indices in their new order. The loose particles and the other group slide down to 0
  // .. 9 with their order kept, then a's old five and b's five fill 10 .. 19 as one range.
  const int32 order[20] = {5, 6, 7, 8, 9, 15, 16, 17, 18, 19, 0, 1, 2, 3, 4, 10, 11, 12, 13, 14};
  for (int32 i = 0; i < 20; ++i) {
    EXPECT_EQ(x[i].x, 3.0f * (float32)order[i]) << i;
    EXPECT_EQ(w.world.GetParticleGroupBuffer()[i], i >= 10 ? a : (i >= 5 ? other : nullptr)) << i;
  }
}

TEST(PhysicsEngineParticleGroups, JoiningSpringGroupsPairsOnlyAcrossTheSeam) {
  GroupWorld w;
  // Two particles per group, 0.75 apart, the groups 0.75 apart.
  b2PolygonShape pairShape;
  pairShape.SetAsBox(0.5f, 0.1f, b2Vec2(0.375f, 0), 0);
  b2ParticleGroupDef def;
  def.shape = &pairShape;
  def.flags = b2_springParticle;
  b2ParticleGroup* a = w.world.CreateParticleGroup(def);
  // The particles now lie at x = 0 and 0.75 in a, and 1.5 and 2.25 in b.
  def.position.Set(1.5f, 0);
  def.strength = 0.25f;
  b2ParticleGroup* b = w.world.CreateParticleGroup(def);
  ASSERT_EQ(a->GetParticleCount(), 2);
  ASSERT_EQ(b->GetParticleCount(), 2);
  ASSERT_EQ(w.ps.m_pairCount, 2);
  w.world.JoinParticleGroups(a, b);
  EXPECT_EQ(w.world.GetParticleGroupCount(), 1);
  EXPECT_EQ(a->GetParticleCount(), 4);
  // The one new pair links 0.75 with 1.5. The pairs inside each group must not be made a second
  // time.
  ASSERT_EQ(w.ps.m_pairCount, 3);
  // The seam's pair is appended last and takes b's strength of 0.25, not the default that a was
  // built with.
  EXPECT_EQ(w.ps.m_pairBuffer[2].strength, 0.25f);
  const b2Vec2* x = w.world.GetParticlePositionBuffer();
  for (int32 k = 0; k < 3; ++k) {
    const b2ParticlePair& pair = w.ps.m_pairBuffer[k];
    EXPECT_FLOAT_EQ(b2Distance(x[pair.indexA], x[pair.indexB]), 0.75f) << k;
  }
}

}  // namespace

namespace {

TEST(PhysicsEngineParticleGroups, ATallThinElasticGroupOutgrowsTheFillQueueSafely) {
  // Two columns give a grid three cells wide, so the queue (36 tasks) cannot even hold the
  // 108 particles' first tasks.
  GroupWorld w;
  b2PolygonShape column;
  column.SetAsBox(0.5f, 20.0f, b2Vec2(0.375f, 0), 0);
  b2ParticleGroupDef def;
  def.shape = &column;
  def.flags = b2_elasticParticle;
  b2ParticleGroup* group = w.world.CreateParticleGroup(def);
  ASSERT_GT(group->GetParticleCount(), 100);
  for (int32 k = 0; k < w.ps.m_triadCount; ++k) {
    const b2ParticleTriad& t = w.ps.m_triadBuffer[k];
    // The group is the first in its world, so its particles start at index 0 and valid corners lie
    // below its particle count.
    for (int32 i : {t.indexA, t.indexB, t.indexC}) {
      EXPECT_GE(i, 0);
      EXPECT_LT(i, group->GetParticleCount());
    }
  }
}

}  // namespace

}  // namespace particle_group_build_test
