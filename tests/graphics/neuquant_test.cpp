// The NeuQuant quantiser: one-colour canvases, the reserved colours, the nearest-entry
// mapping, small canvases and the palette's quality on a smooth image.
#include "graphics/neuquant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

uint32_t Word(int r, int g, int b) { return 0xFF000000u | (uint32_t)b << 16 | (uint32_t)g << 8 | (uint32_t)r; }

int Distance(uint32_t word, const NeuQuantColour& c) {
  return std::abs((int)(word & 0xFF) - c.red) + std::abs((int)((word >> 8) & 0xFF) - c.green) +
         std::abs((int)((word >> 16) & 0xFF) - c.blue);
}

struct Quantised {
  NeuQuantColour palette[kNeuQuantColours];
  std::vector<uint8_t> indices;
};

Quantised Quantise(const std::vector<uint32_t>& pixels) {
  Quantised q;
  q.indices.assign(pixels.size(), 0);
  NeuQuant_Quantise(pixels.data(), (int64_t)pixels.size(), q.palette, q.indices.data());
  return q;
}

double MeanError(const std::vector<uint32_t>& pixels, const Quantised& q) {
  double sum = 0;
  for (size_t i = 0; i < pixels.size(); ++i) sum += Distance(pixels[i], q.palette[q.indices[i]]);
  return sum / (double)pixels.size();
}

// A smooth w x h image: red across, green down, blue along the diagonal.
std::vector<uint32_t> Gradient(int w, int h) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels.push_back(Word(x * 255 / (w - 1), y * 255 / (h - 1), (x + y) * 255 / (w + h - 2)));
  return pixels;
}

TEST(NeuQuant, ACanvasOfOneColourQuantisesToThatColourExactly) {
  const int colours[][3] = {{255, 0, 0}, {0, 0, 0}, {255, 255, 255}, {12, 200, 77}, {128, 128, 128}};
  for (int64_t count : {kNeuQuantMinPixels, (int64_t)4000, (int64_t)499 * 491 * 2})
    for (const auto& c : colours) {
      const Quantised q = Quantise(std::vector<uint32_t>((size_t)count, Word(c[0], c[1], c[2])));
      const NeuQuantColour& shown = q.palette[q.indices[count / 2]];
      EXPECT_EQ(shown.red, c[0]) << count;
      EXPECT_EQ(shown.green, c[1]) << count;
      EXPECT_EQ(shown.blue, c[2]) << count;
      for (uint8_t index : q.indices) ASSERT_EQ(index, q.indices[0]);
    }
}

TEST(NeuQuant, BlackAndWhiteStayAndEveryPixelGetsItsNearestEntry) {
  std::vector<uint32_t> pixels(97 * 61);
  srand(7);
  for (uint32_t& p : pixels) p = Word(rand() % 256, rand() % 256, rand() % 256);
  const Quantised q = Quantise(pixels);
  bool black = false, white = false;
  for (const NeuQuantColour& c : q.palette) {
    black |= c.red == 0 && c.green == 0 && c.blue == 0;
    white |= c.red == 255 && c.green == 255 && c.blue == 255;
  }
  EXPECT_TRUE(black);
  EXPECT_TRUE(white);
  for (size_t i = 0; i < pixels.size(); ++i) {
    int nearest = 1000;
    for (const NeuQuantColour& c : q.palette) nearest = std::min(nearest, Distance(pixels[i], c));
    ASSERT_EQ(Distance(pixels[i], q.palette[q.indices[i]]), nearest) << "pixel " << i;
  }
}

// Below 3,000 pixels the decay comes after every sample; the palette still learns.
TEST(NeuQuant, SmallCanvasesLearnTheirColours) {
  for (int count : {503, 600, 2999}) {
    std::vector<uint32_t> pixels((size_t)count);
    for (int i = 0; i < count; ++i) pixels[i] = i % 3 == 0 ? Word(200, 30, 40) : i % 3 == 1 ? Word(20, 90, 220) : Word(90, 160, 60);
    const Quantised q = Quantise(pixels);
    EXPECT_LT(MeanError(pixels, q), 6.0) << count;
  }
}

// 256 colours spread evenly over this image would be off by about 12; the fixed 3-3-2
// palette is off by about 32.
TEST(NeuQuant, ASmoothImageKeepsItsColoursClose) {
  const std::vector<uint32_t> pixels = Gradient(160, 120);
  const Quantised q = Quantise(pixels);
  EXPECT_LT(MeanError(pixels, q), 25.0);
}

}  // namespace
