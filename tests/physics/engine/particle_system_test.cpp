// The particle system's records: buffer creation, growth and limits, supplied buffers, the
// settings and derived masses, marking for destruction, the world's locked refusals, group
// statistics and unlinking, and the collision energy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/engine/draw.h"
#include "physics/engine/test_world.h"

namespace particle_system_test {

using namespace EngineTest;

namespace {

// As the references are bound to members of t, t has to be declared before them. The tests use
// world for the public calls and ps to look at the records behind them.
struct ParticleWorld {
  TestWorld t;
  b2World& world = t.world;
  b2ParticleSystem& ps = t.world.m_particleSystem;

  // A colour or user data left at its default adds no buffer of its own, which several tests use
  // to control which optional buffers exist.
  int32 Add(float32 x, float32 y, b2ParticleColor color = {}, void* userData = nullptr) {
    b2ParticleDef def;
    def.position.Set(x, y);
    def.color = color;
    def.userData = userData;
    return world.CreateParticle(def);
  }
};

TEST(PhysicsEngineParticleSystem, TheFirstParticleMakesTheBuffersItNeeds) {
  // Lends its address as a non-null user data pointer; its value is never read.
  static int tag;
  struct Case {
    const char* name;
    // Zero means no maximum, as the rows with capacity 256 show.
    int32 maxCount;
    b2ParticleColor color;
    void* userData;
    // The first allocation has room for 256 particles or for the maximum count, whichever is
    // smaller: 100 gives 100, while 1000 still gives 256.
    int32 capacity;
    // Whether the optional buffers should exist after one particle. A colour counts as given when
    // any channel is nonzero, alpha included.
    bool colors, userData_;
  };
  const Case cases[] = {
      {"plain", 0, {}, nullptr, 256, false, false},
      {"coloured", 0, {1, 0, 0, 0}, nullptr, 256, true, false},
      {"alpha only", 0, {0, 0, 0, 9}, nullptr, 256, true, false},
      {"user data", 0, {}, &tag, 256, false, true},
      {"small maximum", 100, {}, nullptr, 100, false, false},
      {"large maximum", 1000, {}, nullptr, 256, false, false},
  };
  for (const Case& c : cases) {
    ParticleWorld p;
    // Has to come before the first particle, because that is when the capacity is chosen.
    p.world.SetParticleMaxCount(c.maxCount);
    ASSERT_EQ(p.Add(1, 2, c.color, c.userData), 0) << c.name;
    EXPECT_EQ(p.ps.m_internalAllocatedCapacity, c.capacity) << c.name;
    EXPECT_NE(p.ps.m_flagsBuffer.data, nullptr) << c.name;
    EXPECT_NE(p.ps.m_positionBuffer.data, nullptr) << c.name;
    EXPECT_NE(p.ps.m_velocityBuffer.data, nullptr) << c.name;
    EXPECT_NE(p.ps.m_accumulationBuffer, nullptr) << c.name;
    EXPECT_NE(p.ps.m_groupBuffer, nullptr) << c.name;
    // These two are left out of the first allocation, so code that needs them has to request them
    // first.
    EXPECT_EQ(p.ps.m_accumulation2Buffer, nullptr) << c.name;
    EXPECT_EQ(p.ps.m_depthBuffer, nullptr) << c.name;
    EXPECT_EQ(p.ps.m_colorBuffer.data != nullptr, c.colors) << c.name;
    EXPECT_EQ(p.ps.m_userDataBuffer.data != nullptr, c.userData_) << c.name;
    EXPECT_EQ(p.world.GetParticlePositionBuffer()[0], b2Vec2(1, 2)) << c.name;
    EXPECT_EQ(p.world.GetParticleGroupBuffer()[0], nullptr) << c.name;
    EXPECT_EQ(p.ps.m_proxyCount, 1) << c.name;
  }
}

TEST(PhysicsEngineParticleSystem, ColoursAndUserDataStartZeroedWhenRequestedLate) {
  ParticleWorld p;
  p.Add(0, 0);
  p.Add(1, 0);
  // Asking for the buffer creates it, with a zeroed entry for the particles that were added
  // without a colour.
  const b2ParticleColor* colors = p.world.GetParticleColorBuffer();
  ASSERT_NE(colors, nullptr);
  EXPECT_TRUE(colors[0].IsZero() && colors[1].IsZero());
  EXPECT_EQ(p.world.GetParticleColorBuffer(), colors);  // an existing buffer comes back as it is
  int32 i = p.Add(2, 0, {10, 20, 30, 40});
  EXPECT_EQ(p.world.GetParticleColorBuffer()[i].b, 30);
  // User data behaves the same way: the request creates the buffer and the older particles read as
  // null.
  EXPECT_EQ(p.world.GetParticleUserDataBuffer()[1], nullptr);
}

TEST(PhysicsEngineParticleSystem, GrowthDoublesAndKeepsTheParticles) {
  ParticleWorld p;
  p.world.GetParticleColorBuffer();  // no particles yet: nothing to make
  EXPECT_EQ(p.ps.m_colorBuffer.data, nullptr);
  // One more than the first capacity of 256, so the last call forces a growth. The alpha of 1
  // keeps the colour nonzero at i = 0, so the colour buffer exists from the start and has to be
  // carried over.
  for (int32 i = 0; i < 257; ++i) ASSERT_EQ(p.Add((float32)i, 0, {(uint8)i, 0, 0, 1}), i);
  EXPECT_EQ(p.ps.m_internalAllocatedCapacity, 512);
  EXPECT_EQ(p.ps.m_proxyCapacity, 512);
  for (int32 i = 0; i < 257; ++i) {
    EXPECT_EQ(p.world.GetParticlePositionBuffer()[i].x, (float32)i);
    // The cast wraps at 256, so the last particle is expected to have red 0, matching what was
    // stored.
    EXPECT_EQ(p.world.GetParticleColorBuffer()[i].r, (uint8)i);
  }
}

TEST(PhysicsEngineParticleSystem, TheMaximumCountRefusesOnlyWhenGrowthIsNeeded) {
  ParticleWorld ten;
  ten.world.SetParticleMaxCount(10);
  // The buffers are allocated for exactly 10, so the eleventh particle is the first to need growth
  // and is refused.
  for (int32 i = 0; i < 10; ++i) ASSERT_EQ(ten.Add(0, 0), i);
  EXPECT_EQ(ten.Add(0, 0), b2_invalidParticleIndex);
  EXPECT_EQ(ten.world.GetParticleCount(), 10);

  // Set below the count after the buffers have room: creation carries on until they are full.
  ParticleWorld late;
  for (int32 i = 0; i < 3; ++i) late.Add(0, 0);
  // The first particle already made room for 256, and the maximum is looked at again only when
  // that room runs out.
  late.world.SetParticleMaxCount(2);
  for (int32 i = 3; i < 256; ++i) ASSERT_EQ(late.Add(0, 0), i);
  // Growth would be to 512, but the maximum of 2 cuts that to less than the present capacity, so
  // there is no slot to give.
  EXPECT_EQ(late.Add(0, 0), b2_invalidParticleIndex);
  EXPECT_EQ(late.world.GetParticleCount(), 256);
  EXPECT_EQ(late.ps.m_internalAllocatedCapacity, 256);
}

TEST(PhysicsEngineParticleSystem, SuppliedBuffersAreUsedAndLimitGrowth) {
  ParticleWorld p;
  b2Vec2 positions[4];
  // Supplied before any particle exists, so the capacity of all the buffers is held to 4 from the
  // first allocation.
  p.world.SetParticlePositionBuffer(positions, 4);
  // The positions start at 1 so that a written entry cannot be mistaken for a zero.
  for (int32 i = 0; i < 4; ++i) ASSERT_EQ(p.Add((float32)i + 1, 0), i);
  EXPECT_EQ(p.Add(9, 9), b2_invalidParticleIndex);
  EXPECT_EQ(p.ps.m_internalAllocatedCapacity, 4);
  EXPECT_EQ(positions[3], b2Vec2(4, 0));
  // The system works directly in the caller's array and does not copy from it, so the array has to
  // last as long as the particles are used.
  EXPECT_EQ(p.world.GetParticlePositionBuffer(), positions);
}

TEST(PhysicsEngineParticleSystem, ASuppliedBufferTooSmallForTheParticlesIsRefused) {
  ParticleWorld p;
  for (int32 i = 0; i < 3; ++i) p.Add(0, 0);
  uint32 flags[2];
  // Two entries cannot hold three particles. The next call is refused as well, since a null buffer
  // with a nonzero capacity contradicts itself.
  p.world.SetParticleFlagsBuffer(flags, 2);
  p.world.SetParticleFlagsBuffer(nullptr, 8);
  EXPECT_NE(p.world.GetParticleFlagsBuffer(), flags);
  // A refusal leaves no trace: a capacity recorded here without its buffer would wrongly limit
  // later creation.
  EXPECT_EQ(p.ps.m_flagsBuffer.userSuppliedCapacity, 0);

  // Supplied after the buffers grew to 256: creation stops at its capacity, not at 256.
  b2Vec2 velocities[5];
  // Five is enough for the three particles present, so this one is accepted and leaves room for
  // indices 3 and 4.
  p.world.SetParticleVelocityBuffer(velocities, 5);
  EXPECT_EQ(p.Add(0, 0), 3);
  EXPECT_EQ(p.Add(0, 0), 4);
  EXPECT_EQ(p.Add(0, 0), b2_invalidParticleIndex);
}

TEST(PhysicsEngineParticleSystem, SettingsAndTheirDerivedValues) {
  ParticleWorld p;
  // The radius sets three stored values at once: the diameter, its inverse and its square. Powers
  // of two keep them exact, so plain equality is enough.
  p.world.SetParticleRadius(0.5f);
  EXPECT_EQ(p.ps.m_particleDiameter, 1.0f);
  EXPECT_EQ(p.ps.m_inverseDiameter, 1.0f);
  EXPECT_EQ(p.ps.m_squaredDiameter, 1.0f);
  EXPECT_EQ(p.world.GetParticleRadius(), 0.5f);
  // A particle's mass is the density times the square of three quarters of the diameter: 0.75 x
  // 0.75 = 0.5625 at density 1.
  EXPECT_EQ(p.ps.GetParticleMass(), 0.5625f);
  EXPECT_EQ(p.ps.GetParticleInvMass(), 1.777777f);  // the fixed constant, not 1 / 0.5625
  EXPECT_NE(p.ps.GetParticleInvMass(), 1.0f / 0.5625f);

  p.world.SetParticleRadius(0.25f);
  p.world.SetParticleDensity(2.0f);
  EXPECT_EQ(p.ps.m_inverseDiameter, 2.0f);
  EXPECT_EQ(p.ps.m_squaredDiameter, 0.25f);
  EXPECT_EQ(p.ps.m_inverseDensity, 0.5f);
  // The diameter is now 0.5, so the side is 0.375 and the mass 2 x 0.140625 = 0.28125.
  EXPECT_EQ(p.ps.GetParticleMass(), 2.0f * 0.375f * 0.375f);

  p.world.SetParticleGravityScale(0.4f);
  p.world.SetParticleDamping(0.2f);
  EXPECT_EQ(p.world.GetParticleGravityScale(), 0.4f);
  EXPECT_EQ(p.world.GetParticleDamping(), 0.2f);
  EXPECT_EQ(p.ps.m_pressureStrength, 0.05f);  // the fixed strengths stay
}

TEST(PhysicsEngineParticleSystem, DestroyParticleOnlyMarksUntilTheNextSolve) {
  ParticleWorld p;
  p.Add(0, 0);
  p.Add(1, 0);
  p.world.DestroyParticle(0);
  p.world.DestroyParticle(1, true);
  p.world.DestroyParticle(2, true);  // out of range: nothing
  // Negative indices are ignored in the same way.
  p.world.DestroyParticle(-1);
  EXPECT_EQ(p.world.GetParticleCount(), 2);
  // Equality, not a bit test, so that a stray listener flag would be noticed on the particle
  // destroyed without one.
  EXPECT_EQ(p.world.GetParticleFlagsBuffer()[0], (uint32)b2_zombieParticle);
  EXPECT_EQ(p.world.GetParticleFlagsBuffer()[1], (uint32)(b2_zombieParticle | b2_destructionListenerParticle));
}

TEST(PhysicsEngineParticleSystem, ALockedWorldRefusesCreationWithAnInvalidIndex) {
  ParticleWorld p;
  p.Add(0, 0);
  // Gives the search in the shape current proxies to work with, so that the zero result below is
  // due to the lock and not to a particle it could not find.
  p.ps.UpdateContacts(false);
  b2CircleShape circle;
  // Large enough to cover the particle at the origin; in an unlocked world it would be destroyed.
  circle.m_radius = 2.0f;
  b2Transform xf;
  xf.SetIdentity();
  // Sets the lock bit by hand, in place of calling from inside a step.
  p.world.m_flags |= b2World::e_locked;
  EXPECT_EQ(p.Add(0, 0), b2_invalidParticleIndex);
  EXPECT_EQ(p.world.DestroyParticlesInShape(circle, xf), 0);
  p.world.m_flags &= ~b2World::e_locked;
  EXPECT_EQ(p.world.GetParticleCount(), 1);
  // A count of destroyed particles could be zero by mistake, so the flags are checked too: nothing
  // was marked.
  EXPECT_EQ(p.world.GetParticleFlagsBuffer()[0], 0u);
}

// Keeps the group pointers for comparison. A group is destroyed after its goodbye, so a stored
// pointer must not be followed.
class GroupGoodbyes : public b2DestructionListener {
 public:
  void SayGoodbye(b2Joint*) override {}
  void SayGoodbye(b2Fixture*) override {}
  void SayGoodbye(b2ParticleGroup* group) override { groups.push_back(group); }
  std::vector<b2ParticleGroup*> groups;
};

TEST(PhysicsEngineParticleSystem, GroupStatisticsAreComputedOncePerTimestamp) {
  ParticleWorld p;
  b2ParticleDef def;
  def.position.Set(-1, 0);
  def.velocity.Set(0, -1);
  p.world.CreateParticle(def);
  def.position.Set(1, 0);
  def.velocity.Set(0, 1);
  p.world.CreateParticle(def);
  b2ParticleGroupDef gd;
  // The position and angle are stored in the group and do not move particles that already exist,
  // so the centre below is still the origin.
  gd.position.Set(3, 4);
  gd.angle = 0.5f;
  b2ParticleGroup* g = p.ps.InsertGroup(0, 2, gd);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetParticleCount(), 2);
  EXPECT_EQ(g->GetPosition(), b2Vec2(3, 4));
  EXPECT_FLOAT_EQ(g->GetAngle(), 0.5f);

  // The first statistics call computes the whole set and remembers the timestamp; the calls after
  // it read the stored values.
  EXPECT_EQ(g->GetMass(), 2 * 0.5625f);
  EXPECT_EQ(g->GetCenter(), b2Vec2(0, 0));
  EXPECT_EQ(g->GetLinearVelocity(), b2Vec2(0, 0));
  // Both particles are at distance 1 from the centre, so the inertia equals the total mass, 1.125.
  EXPECT_FLOAT_EQ(g->GetInertia(), 2 * 0.5625f);
  // Angular momentum over inertia: both particles contribute m x 1, which gives 2m / 2m = 1.
  EXPECT_FLOAT_EQ(g->GetAngularVelocity(), 1.0f);  // counter-clockwise spin

  p.world.GetParticlePositionBuffer()[0].Set(5, 5);
  EXPECT_EQ(g->GetCenter(), b2Vec2(0, 0));  // stale until the next solve
  // Stands in for a solve, which advances the timestamp and so makes the stored statistics out of
  // date.
  ++p.ps.m_timestamp;
  // The centre of (5, 5) and (1, 0) is (3, 2.5).
  EXPECT_FLOAT_EQ(g->GetCenter().x, 3.0f);
  EXPECT_FLOAT_EQ(g->GetCenter().y, 2.5f);

  EXPECT_EQ(p.ps.InsertGroup(1, 3, gd), nullptr);  // beyond the particles
}

TEST(PhysicsEngineParticleSystem, DestroyingAGroupSaysGoodbyeAndUngroupsItsParticles) {
  ParticleWorld p;
  for (int32 i = 0; i < 4; ++i) p.Add((float32)i, 0);
  b2ParticleGroupDef gd;
  b2ParticleGroup* first = p.ps.InsertGroup(0, 2, gd);
  b2ParticleGroup* second = p.ps.InsertGroup(2, 4, gd);
  // New groups go to the head of the list, so the last one inserted comes first.
  EXPECT_EQ(p.world.GetParticleGroupList(), second);
  EXPECT_EQ(p.world.GetParticleGroupBuffer()[3], second);

  // Marks the particles of this group and leaves the group itself in place; particle 1, just
  // outside the range, stays unmarked.
  p.world.DestroyParticlesInGroup(second, true);
  EXPECT_EQ(p.world.GetParticleFlagsBuffer()[1], 0u);
  EXPECT_EQ(p.world.GetParticleFlagsBuffer()[2], (uint32)(b2_zombieParticle | b2_destructionListenerParticle));

  GroupGoodbyes goodbyes;
  p.world.SetDestructionListener(&goodbyes);
  // Removes the group at once but not its particles, which is why the count is still 4 at the end
  // although two of them are marked.
  p.ps.DestroyParticleGroup(second);
  EXPECT_EQ(goodbyes.groups, std::vector<b2ParticleGroup*>{second});
  EXPECT_EQ(p.world.GetParticleGroupCount(), 1);
  EXPECT_EQ(p.world.GetParticleGroupList(), first);
  // The remaining group was second in the list and has to become its head, with no link left to
  // the destroyed one.
  EXPECT_EQ(first->m_prev, nullptr);
  EXPECT_EQ(first->m_next, nullptr);
  EXPECT_EQ(p.world.GetParticleGroupBuffer()[2], nullptr);
  EXPECT_EQ(p.world.GetParticleGroupBuffer()[1], first);
  EXPECT_EQ(p.world.GetParticleCount(), 4);
}

TEST(PhysicsEngineParticleSystem, CollisionEnergyCountsOnlyApproachingContacts) {
  struct Case {
    float32 vx;
    // At speeds of +1 and -1 the closing speed is 2, so the energy is half the particle mass times
    // 2 squared, 0.5 x 0.5625 x 4 = 1.125. Separating or resting pairs count as zero.
    float32 energy;
  };
  // Two particles half a diameter apart moving at +/-vx towards each other.
  for (Case c : {Case{1.0f, 0.5f * 0.5625f * 4.0f}, Case{-1.0f, 0.0f}, Case{0.0f, 0.0f}}) {
    ParticleWorld p;
    b2ParticleDef def;
    def.velocity.Set(c.vx, 0);
    p.world.CreateParticle(def);
    def.position.Set(0.5f, 0);
    def.velocity.Set(-c.vx, 0);
    p.world.CreateParticle(def);
    // The energy is summed over the stored contacts, so they must be built first; without this the
    // sum would be zero in all cases.
    p.ps.UpdateContacts(false);
    ASSERT_EQ(p.world.GetParticleContactCount(), 1);
    // The contact normal comes from the fast inverse square root.
    EXPECT_NEAR(p.world.ComputeParticleCollisionEnergy(), c.energy, 5e-3f) << c.vx;
  }
}

class ParticleDraw : public b2Draw {
 public:
  void DrawPolygon(const b2Vec2*, int32, const b2Color&) override {}
  void DrawSolidPolygon(const b2Vec2*, int32, const b2Color&) override { ++shapes; }
  void DrawCircle(const b2Vec2&, float32, const b2Color&) override {}
  void DrawSolidCircle(const b2Vec2&, float32, const b2Vec2&, const b2Color&) override {}
  // Copies what it was given so that the test can look at it after the draw. The pointers are
  // compared, not followed.
  void DrawParticles(const b2Vec2* c, float32 r, const b2ParticleColor* colors, int32 n) override {
    centers = c;
    radius = r;
    colored = colors != nullptr;
    count = n;
  }
  void DrawSegment(const b2Vec2&, const b2Vec2&, const b2Color&) override {}
  void DrawTransform(const b2Transform&) override {}
  // Adds up over the calls and is not reset between them, unlike the particle values, which are
  // overwritten.
  int shapes = 0;
  const b2Vec2* centers = nullptr;
  float32 radius = 0;
  bool colored = false;
  // The value -1 means that DrawParticles was not called, which a count of 0 could not tell apart
  // from a call without particles.
  int32 count = -1;
};

TEST(PhysicsEngineParticleSystem, ParticlesAreDrawnWithTheShapesAndTheirColoursOnlyWhenTheyHaveSome) {
  ParticleWorld p;
  ParticleDraw draw;
  // Particles have no flag of their own here: the shape flag turns them on.
  draw.SetFlags(b2Draw::e_shapeBit);
  p.world.SetDebugDraw(&draw);
  p.world.DrawDebugData();
  EXPECT_EQ(draw.count, -1);  // no particles: no call

  p.t.Box(p.t.Body(b2_staticBody, 0, 0), "g");
  p.world.SetParticleRadius(0.25f);
  p.Add(0, 0);
  p.Add(1, 0);
  p.world.DrawDebugData();
  // The box did not exist at the first draw, so this one call accounts for the whole count.
  EXPECT_EQ(draw.shapes, 1);
  EXPECT_EQ(draw.count, 2);
  EXPECT_EQ(draw.radius, 0.25f);
  EXPECT_EQ(draw.centers, p.world.GetParticlePositionBuffer());
  EXPECT_FALSE(draw.colored);
  // Drawing must not create the colour buffer as a side effect, which asking for it through the
  // world's getter would do.
  EXPECT_EQ(p.ps.m_colorBuffer.data, nullptr);

  // One coloured particle creates the buffer for all three, so colours are passed from here on.
  p.Add(2, 0, {1, 2, 3, 4});
  p.world.DrawDebugData();
  EXPECT_TRUE(draw.colored);

  // Puts the marker back, so that a call made under the joint flag would show.
  draw.count = -1;
  draw.SetFlags(b2Draw::e_jointBit);
  p.world.DrawDebugData();
  EXPECT_EQ(draw.count, -1);
}

}  // namespace

}  // namespace particle_system_test
