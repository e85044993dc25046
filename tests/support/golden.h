// Golden images: what a test drew, read back as RGBA rows (top first), compared with a
// committed PNG of at most 128 x 128 pixels under tests/graphics/golden/.
// - Nearest-sampled, axis-aligned content matches exactly; blended or filtered content may
//   differ by 2 per channel, and a few pixels by more.
// - A mismatch writes NAME.actual.png, NAME.expected.png and NAME.diff.png into the build's
//   golden-output/ folder and names them in the failure.
// - With RUNNER_UPDATE_GOLDENS=1 the golden is written from what was drawn instead, to be
//   looked at before it is committed.
// Mesa's software renderer is pinned (thread count, 128-bit vectors) so that goldens drawn on
// a machine with AVX match on one without.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace TestSupport {

struct GoldenTolerance {
  int perChannel;  // largest difference of a channel that still matches
  int pixels;      // pixels that may differ by more
};

constexpr GoldenTolerance kGoldenExact = {0, 0};
constexpr GoldenTolerance kGoldenBlended = {2, 8};
constexpr int kGoldenMaxSide = 128;

// Call before the first GL context of the process is made.
void PinSoftwareRenderer();

// Compares width x height RGBA pixels with the golden NAME.png.
testing::AssertionResult MatchesGolden(const std::string& name, int width, int height, const uint8_t* rgba,
                                       GoldenTolerance tolerance);

// Writes width x height RGBA pixels (rows top first) as a PNG file.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba);

}  // namespace TestSupport
