// The particle shapes' fallback pictures: built-in images 1 to 14, 64 x 64 "RAW " images,
// white, the shape in the alpha channel with the extents and strengths of the shape table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "graphics/builtin_images.h"
#include "particle/particle_shapes.h"
#include "platform/bytes.h"

namespace particle_shapes_test {

namespace {

constexpr int kSide = 64;
constexpr int kHeader = 16;

struct Box {
  int left = kSide, right = -1, top = kSide, bottom = -1, count = 0;
  void Add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    ++count;
  }
};

struct Picture {
  const uint8_t* texels;
  uint8_t Alpha(int x, int y) const { return texels[(y * kSide + x) * 4 + 3]; }
  uint8_t MaxAlpha() const {
    uint8_t m = 0;
    for (int k = 0; k < kSide * kSide; ++k) m = std::max(m, texels[k * 4 + 3]);
    return m;
  }
  Box Where(uint8_t atLeast) const {
    Box b;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (Alpha(x, y) >= atLeast) b.Add(x, y);
    return b;
  }
};

Picture Shape(int shape) {
  BuiltinImages_Init(BuiltinImages_Table());
  const uint8_t* data = BuiltinImages_GetData(kBuiltinImageFirstParticle + shape);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(BuiltinImages_GetSize(kBuiltinImageFirstParticle + shape), kHeader + kSide * kSide * 4);
  EXPECT_EQ(memcmp(data, "RAW ", 4), 0);
  EXPECT_EQ(Bytes_U32(data + 4), (uint32_t)kSide);
  EXPECT_EQ(Bytes_U32(data + 8), (uint32_t)kSide);
  EXPECT_EQ(Bytes_U32(data + 12), 0u);
  return {data + kHeader};
}

TEST(ParticleShapes, EveryPictureIsWhiteWithTheShapeInItsAlpha) {
  for (int s = 0; s < kParticleShapeCount; ++s) {
    const Picture p = Shape(s);
    for (int k = 0; k < kSide * kSide; ++k)
      ASSERT_TRUE(p.texels[k * 4] == 255 && p.texels[k * 4 + 1] == 255 && p.texels[k * 4 + 2] == 255) << s;
  }
}

TEST(ParticleShapes, OpaquePartsLieWithinTheirExtents) {
  struct Case {
    int shape, left, right, top, bottom;
  };
  // The opaque texels' box: exact for the pixel, square and line, within it for the others.
  const Case exact[] = {{0, 30, 34, 30, 34}, {2, 3, 60, 3, 60}, {3, 4, 59, 30, 34}};
  for (const Case& c : exact) {
    const Box b = Shape(c.shape).Where(255);
    EXPECT_EQ(b.left, c.left) << c.shape;
    EXPECT_EQ(b.right, c.right) << c.shape;
    EXPECT_EQ(b.top, c.top) << c.shape;
    EXPECT_EQ(b.bottom, c.bottom) << c.shape;
  }
  EXPECT_EQ(Shape(0).Where(255).count, 13);
  const Case within[] = {{1, 4, 60, 4, 60}, {13, 6, 57, 3, 60}, {9, 4, 55, 3, 57}, {10, 1, 62, 1, 62}};
  for (const Case& c : within) {
    const Box b = Shape(c.shape).Where(1);
    EXPECT_GE(b.left, c.left) << c.shape;
    EXPECT_LE(b.right, c.right) << c.shape;
    EXPECT_GE(b.top, c.top) << c.shape;
    EXPECT_LE(b.bottom, c.bottom) << c.shape;
  }
  // The line's soft edges reach rows 27 and 37.
  const Box line = Shape(3).Where(1);
  EXPECT_EQ(line.top, 27);
  EXPECT_EQ(line.bottom, 37);
}

TEST(ParticleShapes, StrengthsFollowTheShapeTable) {
  struct Case {
    int shape, maxAlpha, centre;  // centre -1: not checked
  };
  const Case cases[] = {{4, 222, -1}, {5, 206, 0}, {6, 239, 0},  {7, 238, 238},
                        {8, 255, 255}, {11, 92, -1}, {12, 205, 205}};
  for (const Case& c : cases) {
    const Picture p = Shape(c.shape);
    EXPECT_EQ(p.MaxAlpha(), c.maxAlpha) << c.shape;
    if (c.centre >= 0) EXPECT_EQ(p.Alpha(32, 32), c.centre) << c.shape;
  }
  // The flare glows faintly over the whole square.
  const Picture flare = Shape(8);
  EXPECT_NEAR(flare.Alpha(0, 0), 10, 3);
  EXPECT_NEAR(flare.Alpha(0, 32), 10, 3);
  // The explosion is mostly 100 or more where it is not empty.
  const Picture explosion = Shape(10);
  int weak = 0, any = 0;
  for (int k = 0; k < kSide * kSide; ++k) {
    const uint8_t a = explosion.texels[k * 4 + 3];
    any += a > 0, weak += a > 0 && a < 100;
  }
  EXPECT_LT(weak * 10, any);
}

}  // namespace

}  // namespace particle_shapes_test
