// Particle systems without a room: the update's formulas and its order of random numbers,
// emission, emitters and their regions, the pending depth queue and the console texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "particle/particle.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "platform/colour.h"
#include "platform/random.h"
#include "support/console_capture.h"
#include "value/error.h"
#include "vm/error.h"

namespace {

// Checks particle systems from the outside: a typical test builds a system and its types, creates
// particles directly or through an emitter, runs updates and reads the records back. The shared
// state is the particle module, the random generator and two error flags, which the fixture resets
// between tests. Exact expectations rest on the seed, so the order of calls that draw numbers
// matters as much as their arguments. The last test runs eight scenarios for thirty updates and
// compares a hash of the particles' state with a stored value.
constexpr uint32_t kSeed = 12345;

class ParticleUpdateTest : public ::testing::Test {
 protected:
  // Seeds after the module's reset, so the first particle a test creates takes the first numbers
  // of a known sequence. Tests that replay those numbers rely on it.
  void SetUp() override {
    ParticleModule_Init();
    Random_Seed(kSeed);
  }
  // A test that sets the quiet flag would otherwise leave it on, and errors that later tests
  // expect to be thrown would merely set the seen flag.
  void TearDown() override {
    ParticleModule_Init();
    g_VMErrorQuiet = g_VMErrorSeen = false;
  }
  // Does not check that the system exists or that i is below the count. Packing moves survivors
  // forward, so after an update the same index, or a reference kept from before, may describe
  // another particle.
  static const CParticle& P(int32_t system, int32_t i) { return ParticleSystem_Get(system)->particles[i]; }
};

TEST_F(ParticleUpdateTest, GravityFromRestTurnsTheParticleDownAndMovesItOnePixel) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  ParticleType_SetGravity(t, 1, 270);
  // The particle starts without speed and gravity adds a vector of length 1 at 270 degrees. Angles
  // turn counter-clockwise while y grows downwards, so 270 points down and y goes from 20 to 21 in
  // the same update.
  Particle_Create(ps, t, 1, 10, 20);
  ParticleSystem_Update(ps);
  EXPECT_NEAR(P(ps, 0).speed, 1, 1e-5);
  EXPECT_NEAR(P(ps, 0).direction, 270, 1e-3);
  EXPECT_NEAR(P(ps, 0).x, 10, 1e-4);
  EXPECT_NEAR(P(ps, 0).y, 21, 1e-4);
  EXPECT_EQ(P(ps, 0).xprev, 10);
}

TEST_F(ParticleUpdateTest, MinAboveMaxDrawsNoNumber) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  // A minimum of 2 above a maximum of 1 is accepted and gives the minimum; equal bounds give their
  // common value.
  ParticleType_SetSize(t, 2, 1, 0, 0);
  ParticleType_SetSpeed(t, 3, 3, 0, 0);
  Particle_Create(ps, t, 1, 0, 0);
  EXPECT_EQ(P(ps, 0).size, 2);
  EXPECT_EQ(P(ps, 0).speed, 3);
  // Only the wiggle phase was drawn: the generator has moved by exactly one number.
  Random_Seed(kSeed);
  // Builds the reference: one draw for the phase, then the number that must follow it. The
  // particle made below starts from the same seed, so an extra draw for its size would make
  // Random_Next() return a later number.
  Random_Int(100000);
  const uint32_t next = Random_Next();
  ParticleModule_Init();
  Random_Seed(kSeed);
  const int32_t ps2 = ParticleSystem_Create(-1, true), t2 = ParticleType_Create();
  ParticleType_SetSize(t2, 2, 1, 0, 0);
  Particle_Create(ps2, t2, 1, 0, 0);
  EXPECT_EQ(Random_Next(), next);
}

// The particle is created from the fixture's seed and the same seed is then replayed by hand. A
// draw moved, added or dropped in the creation code puts the later values out of step.
TEST_F(ParticleUpdateTest, InitDrawsItsNumbersInOrder) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  ParticleType_SetSpeed(t, 1, 3, 0, 0);
  ParticleType_SetDirection(t, 0, 90, 0, 0);
  ParticleType_SetOrientation(t, 10, 20, 0, 0, false);
  ParticleType_SetLife(t, 10, 30);
  ParticleType_SetSize(t, 1, 2, 0, 0);
  ParticleType_SetSprite(t, -1, true, false, true);
  Particle_Create(ps, t, 1, 0, 0);
  Random_Seed(kSeed);
  // Initialisers in one declaration run left to right, which keeps the order speed, direction,
  // angle. A range is min + (max - min) * r: with r = 0.25, speed 1 to 3 gives 1.5 and direction 0
  // to 90 gives 22.5.
  const double speed = 1 + 2 * Random_Real(1), dir = 90 * Random_Real(1), ang = 10 + 10 * Random_Real(1);
  // Life is cut to a whole number, not rounded: r = 0.49 gives 19.8 and so 19.
  const int32_t life = (int32_t)(10 + 20 * Random_Real(1));
  const double size = 1 + Random_Real(1);
  const int32_t frame = (int32_t)Random_Int(10000), phase = (int32_t)Random_Int(100000);
  const CParticle& p = P(ps, 0);
  EXPECT_FLOAT_EQ(p.speed, (float)speed);
  EXPECT_FLOAT_EQ(p.direction, (float)dir);
  EXPECT_FLOAT_EQ(p.angle, (float)ang);
  EXPECT_EQ(p.life, life);
  EXPECT_FLOAT_EQ(p.size, (float)size);
  EXPECT_EQ(p.frameOffset, frame);
  EXPECT_EQ(p.wigglePhase, phase);
}

// A negative number is a chance: -4 creates one particle in about one death out of four, so 400
// deaths give about 100. The exact 98 also depends on the numbers drawn while creating the 400, so
// a change there can move it.
TEST_F(ParticleUpdateTest, DeathNumberMinusFourCreatesOneInAboutAQuarterOfTheDeaths) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create(), d = ParticleType_Create();
  ParticleType_SetLife(t, 1, 1);
  // Life 5 carries the new particles past this update, so the count holds those born from the
  // deaths and nothing else.
  ParticleType_SetLife(d, 5, 5);
  ParticleType_SetDeath(t, -4, d);
  Particle_Create(ps, t, 400, 0, 0);
  ParticleSystem_Update(ps);
  // The seeded count, and about a quarter.
  EXPECT_EQ(Particle_Count(ps), 98);
  for (int32_t i = 0; i < Particle_Count(ps); ++i) EXPECT_EQ(P(ps, i).type, d);
}

// One chance in one must succeed each time; five bursts in a row could show a miss that a single
// one would hide.
TEST_F(ParticleUpdateTest, BurstOfMinusOneMakesExactlyOne) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  const int32_t e = ParticleEmitter_Create(ps);
  for (int n = 1; n <= 5; ++n) {
    ParticleEmitter_Burst(ps, e, t, -1);
    EXPECT_EQ(Particle_Count(ps), n);
  }
}

TEST_F(ParticleUpdateTest, SameTypeStepEmissionRaisesTheErrorAndCreatesNothing) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  // Setting a type as its own step type is accepted; the error comes when a particle is about to
  // spawn.
  ParticleType_SetStep(t, 1, t);
  Particle_Create(ps, t, 3, 0, 0);
  try {
    // The throw leaves the pass at the first particle, after its age went from 0 to 1 and before
    // the others were reached.
    ParticleSystem_Update(ps);
    ADD_FAILURE() << "no error";
  } catch (const KXVLLException& e) {
    EXPECT_STREQ(VM_ErrorMessageOf(&e.Value()), "Error: a particle cannot spawn another of the same type");
  }
  EXPECT_EQ(Particle_Count(ps), 3);
  // Quietly, every particle raises it and lives on.
  g_VMErrorQuiet = true;
  // In quiet mode the error sets the seen flag and the pass goes on, so particle 0 ages from 1 to
  // 2 and particle 2 from 0 to 1.
  ParticleSystem_Update(ps);
  EXPECT_TRUE(g_VMErrorSeen);
  EXPECT_EQ(Particle_Count(ps), 3);
  EXPECT_EQ(P(ps, 0).age, 2);  // the first update stopped at the first particle
  EXPECT_EQ(P(ps, 2).age, 1);
}

TEST_F(ParticleUpdateTest, AnErrorInTheStepPassStillRemovesTheDead) {
  const int32_t ps = ParticleSystem_Create(-1, true), dying = ParticleType_Create(), loop = ParticleType_Create();
  ParticleType_SetLife(dying, 1, 1);
  ParticleType_SetDeath(dying, 1, loop);
  ParticleType_SetStep(loop, 1, loop);
  Particle_Create(ps, dying, 1, 0, 0);
  Particle_Create(ps, loop, 1, 0, 0);
  // The death turns {dying, loop} into {dying, loop, loop}, then the step pass throws on a loop
  // particle. Packing must still run to leave {loop, loop}.
  EXPECT_THROW(ParticleSystem_Update(ps), KXVLLException);
  // The dying particle is gone and its death particle kept: no second death next time.
  ASSERT_EQ(Particle_Count(ps), 2);
  EXPECT_EQ(P(ps, 0).type, loop);
  EXPECT_EQ(P(ps, 1).type, loop);
}

TEST_F(ParticleUpdateTest, StepEmissionAppendsParticlesThatAgeInTheSamePass) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create(), child = ParticleType_Create();
  ParticleType_SetStep(t, 2, child);
  Particle_Create(ps, t, 1, 5, 6);
  // The pass runs up to the current count, not the one it began with: particle 0 appends 1 and 2
  // at its own position, and both then age from 0 to 1. It ends because child has no step type.
  ParticleSystem_Update(ps);
  ASSERT_EQ(Particle_Count(ps), 3);
  EXPECT_EQ(P(ps, 1).type, child);
  EXPECT_EQ(P(ps, 1).age, 1);
  EXPECT_EQ(P(ps, 2).x, 5);
}

TEST_F(ParticleUpdateTest, PackingKeepsTheOrderOfSurvivors) {
  const int32_t ps = ParticleSystem_Create(-1, true);
  const int32_t shortLived = ParticleType_Create(), longLived = ParticleType_Create();
  ParticleType_SetLife(shortLived, 1, 1);
  // Even i live on and odd i die, so the survivors started at x 0, 2 and 4, which xprev still
  // holds after one update.
  for (int i = 0; i < 6; ++i) Particle_Create(ps, i % 2 ? shortLived : longLived, 1, (float)i, 0);
  ParticleSystem_Update(ps);
  ASSERT_EQ(Particle_Count(ps), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(P(ps, i).xprev, (float)(2 * i));
}

// Most particles keep their direction from one update to the next; whatever turns one, its
// type's increment or a write to the record, the next move follows the new direction.
TEST_F(ParticleUpdateTest, ATurnBetweenUpdatesMovesAlongTheNewDirection) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  ParticleType_SetSpeed(t, 2, 2, 0, 0);
  Particle_Create(ps, t, 1, 0, 0);
  struct Step {
    const char* turn;
    std::function<void()> before;
    float dx, dy;
  };
  // The rows build on each other, since the particle is not recreated. An increment of 90 already
  // shows in the update that first applies it, and stopping it leaves the particle at 90, which is
  // up: (0, -2) at speed 2.
  const Step steps[] = {
      {"none", [] {}, 2, 0},
      {"the type's increment", [&] { ParticleType_SetDirection(t, 0, 0, 90, 0); }, 0, -2},
      {"the increment stopped", [&] { ParticleType_SetDirection(t, 0, 0, 0, 0); }, 0, -2},
      {"the record written", [&] { ParticleSystem_Get(ps)->particles[0].direction = 180; }, -2, 0},
      {"back to 0", [&] { ParticleSystem_Get(ps)->particles[0].direction = 0; }, 2, 0},
  };
  for (const Step& step : steps) {
    step.before();
    // Moves are compared rather than positions, so an error in one step does not carry into the
    // next check.
    const float x = P(ps, 0).x, y = P(ps, 0).y;
    ParticleSystem_Update(ps);
    EXPECT_NEAR(P(ps, 0).x - x, step.dx, 1e-5) << step.turn;
    EXPECT_NEAR(P(ps, 0).y - y, step.dy, 1e-5) << step.turn;
  }
}

// The wiggles read their wave from a table over one period: the same floats as the formula,
// below 0 and past a period too.
TEST_F(ParticleUpdateTest, TheWiggleTablesHoldTheWavesFloats) {
  auto check = [](auto wiggle, int32_t period) {
    // For period 16 this runs n from -32 to 47. The remainder of a negative number is negative in
    // C++, so a plain n % period would index before the table for n = -1.
    for (int32_t n = -2 * period; n < 3 * period; ++n) EXPECT_EQ(wiggle(n), Particle_WiggleAt(n, period)) << n;
    EXPECT_EQ(wiggle(0), -1.0f);
    EXPECT_EQ(wiggle(period / 4), 0.0f);
    EXPECT_EQ(wiggle(period / 2), 1.0f);
    EXPECT_EQ(wiggle(period), -1.0f);
  };
  // The period is a template argument here, so each table needs its own lambda.
  check([](int32_t n) { return Particle_Wiggle<16>(n); }, 16);
  check([](int32_t n) { return Particle_Wiggle<20>(n); }, 20);
  check([](int32_t n) { return Particle_Wiggle<24>(n); }, 24);
}

TEST_F(ParticleUpdateTest, DepthTwiceInOneStepQueuesOnce) {
  const int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true);
  // A system has one place in the queue however often its depth changes: two calls for a and one
  // for b give 2 entries, and a keeps its last value, 20.
  ParticleSystem_SetDepth(a, 10);
  ParticleSystem_SetDepth(a, 20);
  ParticleSystem_SetDepth(b, 5);
  EXPECT_EQ(ParticleSystems_PendingCount(), 2);
  EXPECT_EQ(ParticleSystem_Get(a)->depth, 20);
  ParticleSystems_AttachPending();
  EXPECT_EQ(ParticleSystems_PendingCount(), 0);
}

TEST_F(ParticleUpdateTest, AStreamOnADestroyedEmitterEmitsNothing) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  const int32_t e = ParticleEmitter_Create(ps);
  EXPECT_EQ(ParticleEmitter_LiveCount(), 1);
  ParticleEmitter_Destroy(ps, e);
  EXPECT_EQ(ParticleEmitter_LiveCount(), 0);
  // The number is stored in the destroyed emitter's slot, but the update passes over emitters that
  // are not in use.
  ParticleEmitter_Stream(ps, e, t, 5);
  EXPECT_EQ(ParticleSystem_Get(ps)->emitters[e].streamNumber, 5);
  ParticleSystem_Update(ps);
  EXPECT_EQ(Particle_Count(ps), 0);
  EXPECT_EQ(ParticleEmitter_Create(ps), e);  // the slot is reused
  ParticleEmitter_Stream(ps, e, t, 5);
  ParticleSystem_Update(ps);
  EXPECT_EQ(Particle_Count(ps), 5);
}

TEST_F(ParticleUpdateTest, BadIndicesWriteTheirConsoleTexts) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  CaptureLog log;
  // A failed check ends the call with one text. The third call lacks both the system and the
  // emitter and reports just the system, so that is checked first.
  Particle_Create(ps + 1, t, 1, 0, 0);
  Particle_CreateColour(ps, t + 5, 0, 1, 0, 0);
  ParticleEmitter_Stream(ps + 3, 0, t, 1);
  ParticleEmitter_Stream(ps, 0, t, 1);
  const std::vector<std::string> expected = {
      "part_particles_create :: particle system does not exist!\n",
      "part_particles_create :: particle type does not exist!\n",
      "part_emitter_stream :: particle system does not exist!\n",
      "part_emitter_stream :: specified emitter does not exist\n",
  };
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(Particle_Count(ps), 0);
  EXPECT_EQ(Particle_Count(77), 0);
}

TEST_F(ParticleUpdateTest, RegionsKeepTheirPointsInsideTheirShapes) {
  struct Case {
    int32_t shape, distribution;
  };
  const Case cases[] = {{PREGION_RECTANGLE, PDISTR_LINEAR}, {PREGION_ELLIPSE, PDISTR_GAUSSIAN},
                        {PREGION_DIAMOND, PDISTR_INVGAUSSIAN}, {PREGION_LINE, PDISTR_LINEAR},
                        {PREGION_ELLIPSE, PDISTR_INVGAUSSIAN}, {PREGION_LINE, PDISTR_GAUSSIAN}};
  for (const Case& c : cases) {
    // Starting over gives each case an empty system, so the 300 counted below come from its own
    // burst.
    ParticleModule_Init();
    const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_SetRegion(ps, e, 100, 200, 50, 250, c.shape, c.distribution);
    ParticleEmitter_Burst(ps, e, t, 300);
    ASSERT_EQ(Particle_Count(ps), 300);
    for (int32_t i = 0; i < 300; ++i) {
      // Maps x 100 to 200 and y 50 to 250 onto the unit square, so (150, 150) becomes (0.5, 0.5).
      // The ellipse is then a circle of radius 0.5, whose square is 0.25, and the line runs from
      // the minimum corner to the maximum corner. The 1e-5 below allows for float rounding.
      const float fx = (P(ps, i).x - 100) / 100, fy = (P(ps, i).y - 50) / 200;
      EXPECT_TRUE(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1);
      if (c.shape == PREGION_ELLIPSE) EXPECT_LE((fx - 0.5) * (fx - 0.5) + (fy - 0.5) * (fy - 0.5), 0.25 + 1e-5);
      if (c.shape == PREGION_DIAMOND) EXPECT_LE(std::fabs(fx - 0.5) + std::fabs(fy - 0.5), 0.5 + 1e-5);
      if (c.shape == PREGION_LINE) EXPECT_NEAR(fx, fy, 1e-5);
    }
  }
}

TEST_F(ParticleUpdateTest, AlphaAndTwoColoursFollowTheLife) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  ParticleType_SetLife(t, 10, 10);
  // Alpha takes its three values over two halves of the life, while the two colours mix over the
  // whole of it. At age 3 of 10 alpha is 1 - 0.6 * 0.5 = 0.7 and the colour is 0.3 of the way.
  ParticleType_SetAlpha3(t, 1, 0.5f, 0);
  const int32_t colours[] = {0x000000, 0x0000FF};
  ParticleType_SetColour(t, PCOLOUR_TWO, colours, 2);
  Particle_Create(ps, t, 1, 0, 0);
  for (int i = 0; i < 3; ++i) ParticleSystem_Update(ps);
  EXPECT_FLOAT_EQ(P(ps, 0).alpha, 0.7f);  // t = 0.6 of the way to the middle
  EXPECT_EQ(P(ps, 0).colour, Colour_Merge(0, 0xFF, 0.3f));
  for (int i = 0; i < 5; ++i) ParticleSystem_Update(ps);
  EXPECT_NEAR(P(ps, 0).alpha, 0.2f, 1e-6);  // age 8: (2 - 1.6) * 0.5
  // Ages 9 and 10: a particle whose age reaches its life is removed in that same update.
  ParticleSystem_Update(ps);
  ParticleSystem_Update(ps);
  EXPECT_EQ(Particle_Count(ps), 0);
}

TEST_F(ParticleUpdateTest, EmittersReuseSlotsAndCountWhileInUse) {
  const int32_t ps = ParticleSystem_Create(-1, true);
  EXPECT_EQ(ParticleEmitter_Create(ps + 1), -1);
  const int32_t a = ParticleEmitter_Create(ps), b = ParticleEmitter_Create(ps);
  EXPECT_EQ(b, 1);
  // Clearing resets the region but leaves the emitter in use, so the live count stays at 2.
  ParticleEmitter_SetRegion(ps, a, 1, 2, 3, 4, 1, 1);
  ParticleEmitter_Clear(ps, a);
  EXPECT_EQ(ParticleSystem_Get(ps)->emitters[a].xmax, 0);
  EXPECT_TRUE(ParticleEmitter_Exists(ps, a));
  EXPECT_EQ(ParticleEmitter_LiveCount(), 2);
  ParticleEmitter_DestroyAll(ps);
  EXPECT_EQ(ParticleEmitter_LiveCount(), 0);
  EXPECT_FALSE(ParticleEmitter_Exists(ps, a));
  // Leaves one emitter alive so that destroying the system has to release it; otherwise the live
  // count would stay at 1.
  ParticleEmitter_Create(ps);
  ParticleSystem_Destroy(ps);
  EXPECT_EQ(ParticleEmitter_LiveCount(), 0);
  EXPECT_EQ(ParticleSystem_Count(), 0);
}

// --- goldens: every particle's state after each of 30 updates, hashed per scenario ------------
// The hashes were taken from this implementation once its single steps had been checked
// against the formulas by the tests above; they pin the order of random numbers and every
// formula together.

uint64_t Mix(uint64_t h, const void* data, size_t n) {
  // This is 64-bit FNV-1a, with h carrying the hash so far, so the order of calls matters too.
  // Floats are hashed by their bits: a change in the last bit of a result breaks a golden.
  const uint8_t* p = (const uint8_t*)data;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

uint64_t Run30(int32_t ps) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (int u = 0; u < 30; ++u) {
    ParticleSystem_Update(ps);
    const CParticleSystem* s = ParticleSystem_Get(ps);
    // The count goes in first, so an update that leaves no particles still changes the hash.
    h = Mix(h, &s->count, sizeof s->count);
    for (int32_t i = 0; i < s->count; ++i) {
      const CParticle& p = s->particles[i];
      // Copying the fields into an array keeps padding and the record's other members out of the
      // hash. Age and life show just through their effect on these values.
      const float f[] = {p.x, p.y, p.speed, p.direction, p.angle, p.alpha, p.size};
      h = Mix(h, f, sizeof f);
      h = Mix(h, &p.colour, sizeof p.colour);
    }
  }
  return h;
}

// In a scenario, setup configures type t, with u as the spawned type where one is needed, and
// fills ps; hash is what Run30 must then return.
struct Golden {
  const char* name;
  std::function<void(int32_t ps, int32_t t, int32_t u)> setup;
  uint64_t hash;
};

TEST_F(ParticleUpdateTest, ThirtyUpdatesMatchTheirGoldens) {
  // The colour setups capture these arrays by reference, so the arrays must live until the loop
  // below has run them.
  const int32_t rgb[] = {10, 200, 0, 255, 40, 41}, hsv[] = {0, 255, 100, 200, 255, 255};
  const int32_t three[] = {0x0000FF, 0x00FF00, 0xFF0000}, mix[] = {0x102030, 0xF0E0D0};
  const Golden goldens[] = {
      {"gravity", [](int32_t ps, int32_t t, int32_t) {
         ParticleType_SetGravity(t, 0.5f, 250);
         ParticleType_SetSpeed(t, 1, 4, -0.05f, 0);
         ParticleType_SetDirection(t, 0, 360, 0, 0);
         Particle_Create(ps, t, 8, 100, 100);
       }, 0xd6500d942ea17badull},
      {"wiggles", [](int32_t ps, int32_t t, int32_t) {
         ParticleType_SetSpeed(t, 2, 2, 0, 1.5f);
         ParticleType_SetDirection(t, 45, 45, 1, 30);
         ParticleType_SetOrientation(t, 0, 90, 2, 10, true);
         ParticleType_SetSize(t, 0.5f, 1, 0.01f, 0.2f);
         Particle_Create(ps, t, 5, 0, 0);
       }, 0x5957a8f4ad798178ull},
      {"colour rgb", [&](int32_t ps, int32_t t, int32_t) {
         ParticleType_SetColour(t, PCOLOUR_RGB, rgb, 6);
         Particle_Create(ps, t, 6, 0, 0);
       }, 0xd0147075f1696ba1ull},
      {"colour hsv", [&](int32_t ps, int32_t t, int32_t) {
         ParticleType_SetColour(t, PCOLOUR_HSV, hsv, 6);
         Particle_Create(ps, t, 6, 0, 0);
       }, 0x94a622a88866eedull},
      {"colour three and alpha3", [&](int32_t ps, int32_t t, int32_t) {
         ParticleType_SetColour(t, PCOLOUR_THREE, three, 3);
         ParticleType_SetLife(t, 20, 40);
         ParticleType_SetAlpha3(t, 0.2f, 1, 0);
         Particle_Create(ps, t, 6, 0, 0);
       }, 0xf4a3150c22f35b99ull},
      {"colour mix and alpha2", [&](int32_t ps, int32_t t, int32_t) {
         ParticleType_SetColour(t, PCOLOUR_MIX, mix, 2);
         ParticleType_SetAlpha2(t, 1, 0);
         ParticleType_SetLife(t, 25, 25);
         Particle_Create(ps, t, 6, 0, 0);
       }, 0xf0f295fffaa7a8fdull},
      {"step and death", [](int32_t ps, int32_t t, int32_t u) {
         ParticleType_SetLife(t, 5, 12);
         ParticleType_SetSpeed(t, 1, 1, 0, 0);
         ParticleType_SetDirection(t, 0, 360, 0, 0);
         // Spawning u rather than t avoids the same-type error, and u has no step type, so the
         // chain ends with it.
         ParticleType_SetStep(t, -3, u);
         ParticleType_SetDeath(t, 2, u);
         ParticleType_SetLife(u, 4, 4);
         Particle_Create(ps, t, 4, 50, 50);
       }, 0x86d4acf712b581d1ull},
      {"streams in every region", [](int32_t ps, int32_t t, int32_t) {
         ParticleType_SetLife(t, 10, 10);
         // Four shapes by three distributions give twelve emitters: nine emit 1 per update and the
         // three of shape 3 take the negative-number path.
         for (int32_t shape = 0; shape < 4; ++shape)
           for (int32_t distr = 0; distr < 3; ++distr) {
             const int32_t e = ParticleEmitter_Create(ps);
             ParticleEmitter_SetRegion(ps, e, 0, 64, 0, 32, shape, distr);
             ParticleEmitter_Stream(ps, e, t, shape == 3 ? -2 : 1);
           }
       }, 0xe9dfe7db892517c1ull},
  };
  for (const Golden& g : goldens) {
    // Creation draws numbers, so the reset and the seed come before it; a scenario's hash then
    // does not depend on those run earlier.
    ParticleModule_Init();
    Random_Seed(kSeed);
    const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create(), u = ParticleType_Create();
    g.setup(ps, t, u);
    const uint64_t h = Run30(ps);
    EXPECT_EQ(h, g.hash) << g.name << ": 0x" << std::hex << h;
  }
}

}  // namespace
