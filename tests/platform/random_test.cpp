/*
 * Checks the seeded generator against fixed values, then its replay, its ranges and its scaling to
 * real numbers. The generator keeps one state between calls, so each test seeds it before drawing.
 * Within a test the order of draws matters, as every draw moves that state on.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> Draws(int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(Random_Next());
  return out;
}

}  // namespace

// Reference values from an independent implementation of the generator.
TEST(Random, SeededSequencesAreFixed) {
  EXPECT_EQ(Random_Seed(0), 0u);
  EXPECT_EQ(Random_GetSeed(), 0u);
  EXPECT_EQ(Draws(6), (std::vector<uint32_t>{0xcf0c5fec, 0xe6e40fce, 0x4d8d590e, 0xee447205, 0x8ca676e8, 0x53ea9f82}));
  Random_Seed(0);
  EXPECT_EQ(Draws(40).back(), 0x12275446u);  // past the first full turn of the state
  EXPECT_EQ(Random_Seed(12345), 12345u);
  EXPECT_EQ(Random_GetSeed(), 12345u);
  EXPECT_EQ(Draws(4), (std::vector<uint32_t>{0x9f2e1bc8, 0xea6d9b00, 0x3610b680, 0x57740f7f}));
}

TEST(Random, ReseedingReplaysTheSequence) {
  Random_Seed(777);
  std::vector<uint32_t> first = Draws(50);
  Random_Seed(777);
  EXPECT_EQ(Draws(50), first);
}

TEST(Random, RangesOfIntAndReal) {
  Random_Seed(1);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_LT(Random_Int(6), 6u);
    EXPECT_LT(Random_Int(-6), 6u);
    double r = Random_Real(1.0);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
  }
  // Both signs take the same draw modulo |n|.
  Random_Seed(9);
  uint32_t positive = Random_Int(6);
  Random_Seed(9);
  EXPECT_EQ(Random_Int(-6), positive);
  Random_Seed(9);
  uint32_t draw = Random_Next();
  Random_Seed(9);
  // The size of the lowest int, 2147483648, does not fit an int, so it has to be formed as an
  // unsigned value.
  EXPECT_EQ(Random_Int(-2147483647 - 1), draw % 2147483648u);
  // Zero gives 0 and must not reach the modulo.
  EXPECT_EQ(Random_Int(0), 0u);
}

TEST(Random, RealScalesTheDrawByTwoToTheMinus32) {
  Random_Seed(0);
  // The first draw after seed 0 is about 0.8088 of the full range, so the result is near 8.088.
  EXPECT_DOUBLE_EQ(Random_Real(10.0), 0xcf0c5fec * 10.0 / 4294967296.0);
}
