// Particle types: the table's slot reuse, what a clear keeps, the setters and bad indices.
#include <gtest/gtest.h>

#include "particle/particle.h"
#include "particle/particle_type.h"

namespace {

// Exercises the table of particle types through its indices: creating, destroying, clearing and
// setting, with ParticleType_Get to read the fields back. An index is a slot number that is handed
// out again after a destroy, so the expected indices hold only from an empty table. The fixture
// therefore resets the module before each test, and again afterwards to leave no types behind.
class ParticleTypeTest : public ::testing::Test {
 protected:
  void SetUp() override { ParticleModule_Init(); }
  void TearDown() override { ParticleModule_Init(); }
};

TEST_F(ParticleTypeTest, ANewTypeTakesTheLowestEmptySlot) {
  const int32_t a = ParticleType_Create(), b = ParticleType_Create(), c = ParticleType_Create();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(c, 2);
  ParticleType_Destroy(b);
  EXPECT_FALSE(ParticleType_Exists(b));
  // Counts live types, not slots: the table still reaches up to index 2.
  EXPECT_EQ(ParticleType_Count(), 2);
  // The gap at 1 is filled first; with 0 to 2 taken, the next type gets 3.
  EXPECT_EQ(ParticleType_Create(), b);
  EXPECT_EQ(ParticleType_Create(), 3);
  EXPECT_EQ(ParticleType_Count(), 4);
}

TEST_F(ParticleTypeTest, ClearKeepsAdditiveAndColourParametersFourToSix) {
  const int32_t t = ParticleType_Create();
  // Six different values show which colour parameters a clear resets: the first three turn white,
  // while 4, 5 and 6 stay.
  const int32_t rgb[] = {1, 2, 3, 4, 5, 6};
  ParticleType_SetColour(t, PCOLOUR_RGB, rgb, 6);
  ParticleType_SetBlend(t, true);
  ParticleType_SetSize(t, 3, 4, 5, 6);
  ParticleType_SetGravity(t, 2, 90);
  // Each value here differs from its default, so the checks below can tell a reset field from one
  // never touched.
  ParticleType_SetSprite(t, 7, false, true, true);
  ParticleType_Clear(t);
  const CParticleType* p = ParticleType_Get(t);
  EXPECT_TRUE(p->additive);
  EXPECT_EQ(p->colourMode, PCOLOUR_ONE);
  const int32_t expected[] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 4, 5, 6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(p->colour[k], expected[k]) << k;
  EXPECT_EQ(p->size.min, 1);
  EXPECT_EQ(p->size.incr, 0);
  EXPECT_EQ(p->gravity, 0);
  EXPECT_EQ(p->gravityDir, 270);
  EXPECT_EQ(p->sprite, -1);
  EXPECT_TRUE(p->animate);
  EXPECT_FALSE(p->randomImage);
  EXPECT_EQ(p->lifeMin, 100);
}

TEST_F(ParticleTypeTest, ANewTypeHasTheDefaults) {
  const CParticleType* p = ParticleType_Get(ParticleType_Create());
  // A clear keeps the additive flag and the later colours, so creation has to give them their
  // first values itself.
  EXPECT_FALSE(p->additive);
  EXPECT_EQ(p->colour[3], 0);
  EXPECT_EQ(p->colour[0], 0xFFFFFF);
  EXPECT_EQ(p->alpha3, 1);
  EXPECT_EQ(p->xscale, 1);
}

TEST_F(ParticleTypeTest, AlphaSettersSpreadOverTheThreeAlphas) {
  const int32_t t = ParticleType_Create();
  const CParticleType* p = ParticleType_Get(t);
  ParticleType_SetAlpha2(t, 1, 0);
  EXPECT_FLOAT_EQ(p->alpha1, 1);
  // The middle alpha is the mean of the two given, (1 + 0) / 2 = 0.5.
  EXPECT_FLOAT_EQ(p->alpha2, 0.5f);
  EXPECT_FLOAT_EQ(p->alpha3, 0);
  ParticleType_SetAlpha1(t, 0.25f);
  EXPECT_FLOAT_EQ(p->alpha1, 0.25f);
  // A single alpha fills all three, replacing the 0 left by the call before.
  EXPECT_FLOAT_EQ(p->alpha3, 0.25f);
}

TEST_F(ParticleTypeTest, ShapeAfterSpriteDrawsTheShapeAgain) {
  const int32_t t = ParticleType_Create();
  ParticleType_SetSprite(t, 3, true, false, false);
  ParticleType_SetShape(t, 5);
  // Sprite -1 means none; setting a shape drops the sprite.
  EXPECT_EQ(ParticleType_Get(t)->sprite, -1);
  EXPECT_EQ(ParticleType_Get(t)->shape, 5);
}

TEST_F(ParticleTypeTest, SettersOnBadIndicesDoNothing) {
  const int32_t t = ParticleType_Create();
  ParticleType_Destroy(ParticleType_Create());
  // Three ways to be bad: below the table, a slot emptied just above, and far past the end.
  for (int32_t bad : {-1, 1, 50}) {
    ParticleType_SetShape(bad, 3);
    ParticleType_SetLife(bad, 1, 2);
    ParticleType_Clear(bad);
    ParticleType_Destroy(bad);
    EXPECT_EQ(ParticleType_Get(bad), nullptr);
  }
  EXPECT_EQ(ParticleType_Get(t)->shape, 0);
  // Destroying an empty slot must not lower the count.
  EXPECT_EQ(ParticleType_Count(), 1);
}

}  // namespace
