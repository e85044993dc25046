// The halving routines against a 2 x 2 box filter computed here, over 4- and 3-byte pixels.
#include "texture/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/console_capture.h"

namespace image_test {

namespace {

// Bytes that differ from pixel to pixel and channel to channel, up to 255.
std::vector<uint8_t> Pattern(int width, int height, int bytes) {
  std::vector<uint8_t> p((size_t)width * height * bytes);
  // Index 0 gives 255 and index 1 gives 292 - 256 = 36. High values next to low ones make many
  // block sums exceed 255, which shows up a routine that adds in 8 bits.
  for (size_t i = 0; i < p.size(); ++i) p[i] = (uint8_t)((i * 37 + (i / 7) * 11 + 255) % 256);
  return p;
}

// The plain reference: each channel of each output pixel is summed by itself, with no packing of
// channels into words. The halved sides round down, so an odd last row or column would be dropped.
std::vector<uint8_t> BoxFilter(const std::vector<uint8_t>& src, int width, int height, int bytes) {
  std::vector<uint8_t> out((size_t)(width / 2) * (height / 2) * bytes);
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x)
      for (int c = 0; c < bytes; ++c) {
        // Returns int so that four bytes add up to as much as 1020 without wrapping.
        auto at = [&](int sx, int sy) { return (int)src[((size_t)sy * width + sx) * bytes + c]; };
        const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
        out[((size_t)y * (width / 2) + x) * bytes + c] = (uint8_t)(sum / 4);
      }
  return out;
}

struct Size {
  int width, height;
};
// Even sides throughout, including the smallest results: 2 x 2 becomes a single pixel, 8 x 2 one
// row of four, and 2 x 6 one column of three.
constexpr Size kSizes[] = {{2, 2}, {8, 2}, {2, 6}, {16, 10}, {64, 64}};

TEST(ImageHalving, DownsampleIsTheBoxFilterOfEveryTwoByTwoBlock) {
  for (const Size& s : kSizes) {
    std::vector<uint8_t> src = Pattern(s.width, s.height, 4);
    std::vector<uint8_t> want = BoxFilter(src, s.width, s.height, 4);
    std::vector<uint32_t> pixels(src.size() / 4);
    // Copied into 32-bit words rather than cast, which gives the routine properly aligned pixels.
    memcpy(pixels.data(), src.data(), src.size());
    std::vector<uint32_t> dst(want.size() / 4);
    Image_Downsample(s.width / 2, s.height / 2, dst.data(), s.width, s.height, pixels.data());
    EXPECT_EQ(memcmp(dst.data(), want.data(), want.size()), 0) << s.width << "x" << s.height;
    // Comes last because it overwrites its own source. The halved image lies packed at the front,
    // so the comparison covers want.size() bytes and ignores the rest.
    Image_Downsample(s.width / 2, s.height / 2, pixels.data(), s.width, s.height, pixels.data());  // in place
    EXPECT_EQ(memcmp(pixels.data(), want.data(), want.size()), 0) << s.width << "x" << s.height << " in place";
  }
}

TEST(ImageHalving, HalfTextureRGBIsTheBoxFilterOfThreeBytePixelsAndLogsItsCall) {
  for (const Size& s : kSizes) {
    std::vector<uint8_t> src = Pattern(s.width, s.height, 3);
    std::vector<uint8_t> want = BoxFilter(src, s.width, s.height, 3);
    std::vector<uint8_t> dst(want.size());
    // Lives for one size, so exactly one line is expected of each call.
    CaptureLog log;
    HalfTextureRGB(s.width / 2, s.height / 2, dst.data(), s.width, s.height, src.data());
    EXPECT_EQ(dst, want) << s.width << "x" << s.height;
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 tests for a beginning. The text is compared up to "0x" because the
    // addresses after it change from run to run.
    EXPECT_EQ(log.lines[0].rfind("HalfTextureRGB( " + std::to_string(s.width / 2) + ", " +
                                     std::to_string(s.height / 2) + ", 0x",
                                 0),
              0u)
        << log.lines[0];
  }
}

TEST(ImageHalving, AnEmptyDestinationWritesNothing) {
  uint8_t src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t dst[12] = {};
  // Zero in either direction and a negative width, which would become a huge count if it were
  // taken as unsigned.
  for (const Size& d : {Size{0, 1}, Size{1, 0}, Size{-1, 1}}) {
    Image_Downsample(d.width, d.height, (uint32_t*)dst, 2, 2, (const uint32_t*)src);
    HalfTextureRGB(d.width, d.height, dst, 2, 2, src);
  }
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 12), std::vector<uint8_t>(12, 0));
}

}  // namespace

}  // namespace image_test
