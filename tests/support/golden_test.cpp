// The golden-image comparison itself: tolerances, and the files a mismatch leaves behind.
#include "test_paths.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 32;

// The committed first-pixels golden: black with an orange 8 x 8 square at (12, 20).
std::vector<uint8_t> FirstPixels() {
  std::vector<uint8_t> rgba((size_t)kSide * kSide * 4);
  for (int k = 0; k < kSide * kSide; ++k) {
    const int x = k % kSide, y = k / kSide;
    const bool inside = x >= 12 && x < 20 && y >= 20 && y < 28;
    // Alpha is 0xFF inside and outside the square, so the background is opaque black and not
    // transparent.
    const uint8_t pixel[4] = {(uint8_t)(inside ? 0xFF : 0), (uint8_t)(inside ? 0xA0 : 0),
                              (uint8_t)(inside ? 0x20 : 0), 0xFF};
    memcpy(&rgba[(size_t)k * 4], pixel, 4);
  }
  return rgba;
}

// These compare against a committed golden: a run that rewrites goldens must not touch it.
#define SKIP_WHILE_UPDATING()                                                           \
  do {                                                                                  \
    if (getenv("RUNNER_UPDATE_GOLDENS")) GTEST_SKIP() << "goldens are being rewritten"; \
  } while (0)

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(Golden, ToleranceAllowsSmallChannelDifferencesAndAFewPixelsMore) {
  // Skips for any value of the variable, even one that would not switch the comparison to writing.
  SKIP_WHILE_UPDATING();
  std::vector<uint8_t> rgba = FirstPixels();
  EXPECT_TRUE(TestSupport::MatchesGolden("first_pixels", kSide, kSide, rgba.data(), TestSupport::kGoldenExact));
  // Byte 0 is the red of pixel (0, 0), which is black in the golden, so the difference is exactly
  // 2: too much for a tolerance of 0, accepted by 2.
  rgba[0] = 2;  // off by 2 in one channel
  EXPECT_FALSE(TestSupport::MatchesGolden("first_pixels", kSide, kSide, rgba.data(), TestSupport::kGoldenExact));
  EXPECT_TRUE(TestSupport::MatchesGolden("first_pixels", kSide, kSide, rgba.data(), {2, 0}));
  // The earlier change stays in the buffer. Pixel (1, 0) now differs by 200, so one pixel is over
  // the channel limit: an allowance of 0 pixels fails and 1 passes.
  rgba[4] = 200;  // and one pixel far off
  EXPECT_FALSE(TestSupport::MatchesGolden("first_pixels", kSide, kSide, rgba.data(), {2, 0}));
  EXPECT_TRUE(TestSupport::MatchesGolden("first_pixels", kSide, kSide, rgba.data(), {2, 1}));
}

TEST(Golden, AMismatchLeavesTheActualTheExpectedAndADiff) {
  SKIP_WHILE_UPDATING();
  const std::string out = std::string(RUNNER_BINARY_DIR) + "/golden-output/first_pixels.";
  // Images left by an earlier run would satisfy the existence checks below, so they are removed
  // first.
  for (const char* kind : {"actual", "expected", "diff"}) remove((out + kind + ".png").c_str());
  std::vector<uint8_t> rgba = FirstPixels();
  // The green byte of pixel (5, 5), outside the orange square, where the golden holds 0. Its index
  // is 165, which the message must turn back into 5,5.
  rgba[(5 * kSide + 5) * 4 + 1] = 0x80;
  testing::AssertionResult result =
      TestSupport::MatchesGolden("first_pixels", kSide, kSide, rgba.data(), TestSupport::kGoldenExact);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("1 pixels differ"), std::string::npos) << result.message();
  EXPECT_NE(std::string(result.message()).find("first at 5,5"), std::string::npos) << result.message();
  for (const char* kind : {"actual", "expected", "diff"}) EXPECT_TRUE(Exists(out + kind + ".png")) << kind;
  // Three failures that end before any pixel is compared: the stored image is 32 rows high and not
  // 16, the named file is missing, and a width of 256 exceeds the limit of 128.
  EXPECT_FALSE(TestSupport::MatchesGolden("first_pixels", kSide, kSide / 2, rgba.data(), TestSupport::kGoldenExact));
  EXPECT_FALSE(TestSupport::MatchesGolden("no_such_golden", 4, 4, rgba.data(), TestSupport::kGoldenExact));
  EXPECT_FALSE(TestSupport::MatchesGolden("first_pixels", 256, 4, rgba.data(), TestSupport::kGoldenExact));
}

}  // namespace
