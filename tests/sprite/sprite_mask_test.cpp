// Collision masks and the precise tests: where a room point lands in a mask, the mask kinds,
// stored masks, bounding boxes by mode, PngSuite masks against Pillow's, and two instances
// of a built game whose boxes overlap while their solid pixels may not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_paths.h"
#include "gamebuild.h"
#include "app/game_loop.h"
#include "instance/instance.h"
#include "platform/memory.h"
#include "runner/game_run_support.h"
#include "sprite/sprite.h"
#include "texture/bitmap.h"
#include "texture/bitmap32.h"
#include "texture/image_test_data.h"
#include "texture/png.h"
#include "texture/texture.h"

namespace {

using Alpha = std::function<uint8_t(int32_t frame, int32_t x, int32_t y)>;
using Pixels = std::vector<std::pair<int32_t, int32_t>>;

constexpr int32_t kFullRect[4] = {0, 0, 0, 0};  // ignored outside the manual mode

class SpriteMask : public testing::Test {
 protected:
  void TearDown() override { SpriteTable_Clear(); }

  // A run-time sprite whose frame bitmaps have the given alpha (colour bytes 0x123456).
  static CSprite* BitmapSprite(int32_t index, int32_t w, int32_t h, int32_t frames, const Alpha& alpha,
                               int32_t ox = 0, int32_t oy = 0) {
    CSprite* s = SpriteTable_Define(index, "spr");
    s->Free();
    s->width = w, s->height = h, s->originX = ox, s->originY = oy, s->frameCount = frames;
    s->bitmaps = (CBitmap32**)MemoryManager::Alloc(sizeof(CBitmap32*) * (uint64_t)frames, "test", __LINE__, true);
    for (int32_t f = 0; f < frames; ++f) {
      auto* b = new CBitmap32(w, h, 0);
      uint32_t* p = b->GetData().pixels;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) p[y * w + x] = (uint32_t)alpha(f, x, y) << 24 | 0x123456u;
      s->bitmaps[f] = b;
    }
    s->bitmapCount = frames;
    s->bboxRight = w - 1, s->bboxBottom = h - 1;
    return s;
  }

  // One frame, solid at the listed pixels: a precise mask of the whole frame.
  static CSprite* SolidAt(int32_t index, int32_t w, int32_t h, const Pixels& solid, int32_t ox = 0, int32_t oy = 0) {
    CSprite* s = BitmapSprite(
        index, w, h, 1,
        [&](int32_t, int32_t x, int32_t y) {
          for (auto [sx, sy] : solid)
            if (sx == x && sy == y) return (uint8_t)255;
          return (uint8_t)0;
        },
        ox, oy);
    s->SetCollisionMask(true, SPRITE_BBOX_FULL, kFullRect, SPRITE_MASK_PRECISE, 0);
    return s;
  }

  static std::string Rows(const CSprite* s, int32_t mask) {
    std::string out;
    const uint8_t* m = s->expandedMasks[mask].bytes;
    for (int32_t y = 0; y < s->height; ++y) {
      for (int32_t x = 0; x < s->width; ++x) out += m[y * s->width + x] ? '1' : '0';
      out += '\n';
    }
    return out;
  }
};

constexpr InstanceBBox kAnyBox = {-1000, -1000, 1000, 1000};

// Where a point of the room lands in the mask of an instance.
TEST_F(SpriteMask, PointSamplesThroughThePixelCentre) {
  struct Case {
    const char* name;
    Pixels solid;
    int32_t ox, oy, px, py;
    float angle;
    bool hit;
  };
  const Case cases[] = {
      {"own pixel reads byte (0, 0)", {{0, 0}}, 0, 0, 10, 10, 0, true},
      {"one left is column -1", {{0, 0}}, 0, 0, 9, 10, 0, false},
      {"one right is column 1", {{0, 0}}, 0, 0, 11, 10, 0, false},
      {"column 1 one right", {{1, 0}}, 0, 0, 11, 10, 0, true},
      {"origin shifts the mask", {{4, 4}}, 4, 4, 10, 10, 0, true},
      // (x + 1, y) at 90 degrees: dx 1.5, dy 0.5 give column floor(4 - 0.5), row floor(4 + 1.5).
      {"turned 90: column 3, row 5", {{3, 5}}, 4, 4, 11, 10, 90, true},
      {"turned 90: not column 4", {{4, 5}}, 4, 4, 11, 10, 90, false},
      {"turned 90: not row 4", {{3, 4}}, 4, 4, 11, 10, 90, false},
  };
  for (const Case& c : cases) {
    const CSprite* s = SolidAt(0, 8, 8, c.solid, c.ox, c.oy);
    EXPECT_EQ(s->CollidesWithPoint(0, kAnyBox, 10, 10, c.px, 1, 1, c.angle, c.py), c.hit) << c.name;
  }
}

TEST_F(SpriteMask, ShapeMasksFillTheirBox) {
  CSprite* s = BitmapSprite(0, 4, 4, 1, [](int32_t, int32_t, int32_t) { return (uint8_t)0; });
  s->SetCollisionMask(true, SPRITE_BBOX_FULL, kFullRect, SPRITE_MASK_ELLIPSE, 0);
  // Centre (1, 1), radii 1.5: (3, 1) gives (2 / 1.5)^2 = 1.78, (2, 2) gives 0.44 + 0.44.
  EXPECT_EQ(Rows(s, 0),
            "1110\n"
            "1110\n"
            "1110\n"
            "0000\n");
  const int32_t row1[4] = {2, 1, 4, 1};
  CSprite* r = BitmapSprite(1, 6, 3, 1, [](int32_t, int32_t, int32_t) { return (uint8_t)255; });
  r->SetCollisionMask(true, SPRITE_BBOX_MANUAL, row1, SPRITE_MASK_RECTANGLE, 0);
  EXPECT_EQ(Rows(r, 0),
            "000000\n"
            "001110\n"
            "000000\n");
  CSprite* d = BitmapSprite(2, 5, 5, 1, [](int32_t, int32_t, int32_t) { return (uint8_t)0; });
  d->SetCollisionMask(true, SPRITE_BBOX_FULL, kFullRect, SPRITE_MASK_DIAMOND, 0);
  EXPECT_EQ(Rows(d, 0),
            "00100\n"
            "01110\n"
            "11111\n"
            "01110\n"
            "00100\n");
}

TEST_F(SpriteMask, StoredMasksExpandOnTheFirstTest) {
  // Ten pixels a row take two bytes; pixel 9 is bit 6 of the second.
  static const uint8_t kStored[] = {0x00, 0x40, 0x80, 0x00};
  CSprite* s = SpriteTable_Define(0, "stored");
  s->width = 10, s->height = 2, s->frameCount = 1, s->precise = true;
  s->storedMasks = kStored;
  s->maskCount = 1;
  EXPECT_FALSE(s->masksExpanded);
  EXPECT_TRUE(s->CollidesWithPoint(0, kAnyBox, 0, 0, 9, 1, 1, 0, 0));
  ASSERT_TRUE(s->masksExpanded);
  EXPECT_EQ(Rows(s, 0),
            "0000000001\n"
            "1000000000\n");
  EXPECT_FALSE(s->CollidesWithPoint(0, kAnyBox, 0, 0, 8, 1, 1, 0, 0));
  // Set again on a sprite of the file: the masks go and come back from the stored rows.
  TexturePageEntry entry = {};
  s->pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*), "test", __LINE__, true);
  s->pageEntries[0] = &entry;
  s->pageEntryCount = 1;
  s->SetCollisionMask(true, SPRITE_BBOX_FULL, kFullRect, SPRITE_MASK_RECTANGLE, 0);
  EXPECT_FALSE(s->masksExpanded);
  EXPECT_EQ(s->bboxRight, 0);  // the box of a file sprite stays
  EXPECT_TRUE(s->CollidesWithPoint(0, kAnyBox, 0, 0, 0, 1, 1, 0, 1));
  EXPECT_FALSE(s->CollidesWithPoint(0, kAnyBox, 0, 0, 1, 1, 1, 0, 1));
}

TEST_F(SpriteMask, WithoutMasksTheBoxStandsAndWithoutFramesNothingIsHit) {
  CSprite* s = SpriteTable_Define(0, "plain");
  s->width = s->height = 4, s->frameCount = 1;
  CSprite* other = SolidAt(1, 4, 4, {});
  EXPECT_TRUE(s->CollidesWithPoint(0, kAnyBox, 0, 0, 100, 1, 1, 0, 100));
  EXPECT_TRUE(s->CollidesWithRectangle(0, kAnyBox, 0, 0, 50, 50, 60, 60, 1, 1, 0));
  EXPECT_TRUE(s->CollidesWithEllipse(0, kAnyBox, 0, 0, 50, 50, 60, 60, 1, 1, 0));
  EXPECT_TRUE(s->CollidesWithLine(0, kAnyBox, 0, 0, 50, 1, 1, 0, 50, 60, 70));
  // Sprite against sprite asks the pixels of both frames: an empty mask on the other side.
  EXPECT_FALSE(s->CollidesWithSprite(0, {0, 0, 3, 3}, 0, 0, other, 1, 1, 0, 1, 1, 0, 0, {0, 0, 3, 3}, 0, 0));
  EXPECT_TRUE(s->CollidesWithSprite(0, {0, 0, 3, 3}, 0, 0, s, 1, 1, 0, 1, 1, 0, 0, {0, 0, 3, 3}, 0, 0));
  CSprite* masked = SolidAt(2, 4, 4, {{0, 0}});
  masked->frameCount = 0;
  EXPECT_FALSE(masked->CollidesWithPoint(0, kAnyBox, 0, 0, 0, 1, 1, 0, 0));
  EXPECT_FALSE(masked->CollidesWithSprite(0, kAnyBox, 0, 0, s, 1, 1, 0, 1, 1, 0, 0, kAnyBox, 0, 0));
  EXPECT_FALSE(s->CollidesWithSprite(0, kAnyBox, 0, 0, nullptr, 1, 1, 0, 1, 1, 0, 0, kAnyBox, 0, 0));
}

// A scale of 0 hits nothing; a flat ellipse is the line or point it is: no division by zero.
TEST_F(SpriteMask, FlatScalesAndFlatEllipses) {
  const CSprite* s = SolidAt(0, 8, 8, {{2, 0}, {2, 1}, {2, 2}, {3, 5}});
  const CSprite* dot = SolidAt(1, 1, 1, {{0, 0}});
  EXPECT_FALSE(s->CollidesWithPoint(0, kAnyBox, 0, 0, 2, 0, 1, 0, 0));
  EXPECT_FALSE(s->CollidesWithRectangle(0, kAnyBox, 0, 0, 0, 0, 7, 7, 1, 0, 0));
  EXPECT_FALSE(s->CollidesWithSprite(0, kAnyBox, 0, 0, dot, 1, 1, 0, 0, 1, 0, 0, kAnyBox, 2, 0));
  EXPECT_FALSE(s->CollidesWithSprite(0, kAnyBox, 0, 0, dot, 0, 1, 0, 1, 1, 0, 0, kAnyBox, 2, 0));
  EXPECT_TRUE(s->CollidesWithSprite(0, kAnyBox, 0, 0, dot, 1, 1, 0, 1, 1, 0, 0, kAnyBox, 2, 0));
  // Bounds one pixel across have a radius of 0 there: the centre line, as long as the other
  // radius reaches; one pixel both ways is the point.
  const InstanceBBox box = {0, 0, 7, 7};
  for (float scale : {1.0f, 2.0f})
    for (int32_t a = 0; a < 8; ++a)
      for (int32_t b = 0; b < 8; ++b) {
        const int32_t reach = b / 2 * 2;
        EXPECT_EQ(s->CollidesWithEllipse(0, box, 0, 0, a, 0, a, b, scale, scale, 0),
                  s->CollidesWithRectangle(0, box, 0, 0, a, 0, a, reach, scale, scale, 0))
            << a << " " << b << " at " << scale;
        EXPECT_EQ(s->CollidesWithEllipse(0, box, 0, 0, 0, a, b, a, scale, scale, 0),
                  s->CollidesWithRectangle(0, box, 0, 0, 0, a, reach, a, scale, scale, 0))
            << a << " " << b << " at " << scale;
        EXPECT_EQ(s->CollidesWithEllipse(0, box, 0, 0, a, b, a, b, scale, scale, 0),
                  s->CollidesWithRectangle(0, box, 0, 0, a, b, a, b, scale, scale, 0))
            << a << " " << b << " at " << scale;
      }
}

TEST_F(SpriteMask, AHorizontalLineIsTheOnePixelHighRectangle) {
  const CSprite* s = SolidAt(0, 8, 8, {{1, 1}, {5, 2}, {6, 6}, {0, 7}}, 3, 2);
  for (float angle : {0.0f, 30.0f, 90.0f})
    for (float scale : {1.0f, 1.5f})
      for (int32_t y = -8; y < 16; ++y)
        for (int32_t x1 = -8; x1 < 16; x1 += 3) {
          const int32_t x2 = x1 + 5;
          EXPECT_EQ(s->CollidesWithLine(0, kAnyBox, 4, 4, x1, scale, scale, angle, y, x2, y),
                    s->CollidesWithRectangle(0, kAnyBox, 4, 4, x1, y, x2, y, scale, scale, angle));
        }
}

// Sloped lines sample one point a column (or a row when steep).
TEST_F(SpriteMask, SlopedLinesSampleTheirPoints) {
  const CSprite* s = SolidAt(0, 8, 8, {{4, 2}});
  const InstanceBBox box = {0, 0, 7, 7};
  EXPECT_TRUE(s->CollidesWithLine(0, box, 0, 0, 0, 1, 1, 0, 0, 8, 4));    // y = x / 2 passes (4, 2)
  EXPECT_FALSE(s->CollidesWithLine(0, box, 0, 0, 0, 1, 1, 0, 1, 8, 5));   // one row lower
  EXPECT_TRUE(s->CollidesWithLine(0, box, 0, 0, 3, 1, 1, 0, 0, 5, 4));    // steep: x = 3 + j / 2
  EXPECT_FALSE(s->CollidesWithLine(0, box, 0, 0, 0, 1, 1, 0, 0, 2, 7));
}

TEST_F(SpriteMask, SpriteAgainstSprite) {
  const CSprite* column = SolidAt(0, 4, 4, {{1, 0}, {1, 1}, {1, 2}, {1, 3}});
  const CSprite* dot = SolidAt(1, 1, 1, {{0, 0}});
  auto hits = [&](int32_t i, float xs, float angle, int32_t j = 11) {
    const InstanceBBox a = {-100, -100, 100, 100}, b = {i, j, i, j};
    return column->CollidesWithSprite(0, a, 10, 10, dot, xs, 1, angle, 1, 1, 0, 0, b, i, j);
  };
  EXPECT_TRUE(hits(11, 1, 0));
  EXPECT_FALSE(hits(10, 1, 0));
  EXPECT_FALSE(hits(12, 1, 0));
  // Mirrored, column c is sampled at i - x + 1 = -c: i = 8 for column 1.
  EXPECT_TRUE(hits(8, -1, 0));
  EXPECT_FALSE(hits(9, -1, 0));
  EXPECT_FALSE(hits(7, -1, 0));
  // Doubled, column 1 covers 12 and 13.
  EXPECT_FALSE(hits(11, 2, 0));
  EXPECT_TRUE(hits(12, 2, 0));
  EXPECT_TRUE(hits(13, 2, 0));
  EXPECT_FALSE(hits(14, 2, 0));
  // Turned 180 degrees: the column lies left of and above the position.
  EXPECT_TRUE(hits(8, 1, 180, 9));
  EXPECT_FALSE(hits(8, 1, 180, 11));
  EXPECT_FALSE(hits(11, 1, 180, 9));
}

TEST_F(SpriteMask, BoundingBoxByMode) {
  CSprite* s = BitmapSprite(0, 32, 16, 1, [](int32_t, int32_t, int32_t) { return (uint8_t)255; });
  const int32_t wide[4] = {-5, 3, 500, 7};
  s->SetCollisionMask(true, SPRITE_BBOX_MANUAL, wide, SPRITE_MASK_RECTANGLE, 0);
  EXPECT_EQ((std::vector<int32_t>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
            (std::vector<int32_t>{0, 3, 31, 7}));
  EXPECT_EQ(s->bboxMode, SPRITE_BBOX_MANUAL);
  const int32_t manual[4] = {1, 2, 3, 4};
  s->SetBBox(manual);
  EXPECT_EQ(s->bboxRight, 3);
  // Automatic: the pixels above the tolerance over every frame.
  CSprite* a = BitmapSprite(1, 8, 8, 2, [](int32_t f, int32_t x, int32_t y) {
    return (uint8_t)(f == 0 && x == 2 && y == 5 ? 200 : f == 1 && x == 6 && y == 1 ? 100 : 0);
  });
  a->SetCollisionMask(true, SPRITE_BBOX_AUTOMATIC, kFullRect, SPRITE_MASK_PRECISE, 0);
  EXPECT_EQ((std::vector<int32_t>{a->bboxLeft, a->bboxTop, a->bboxRight, a->bboxBottom}),
            (std::vector<int32_t>{2, 1, 6, 5}));
  a->SetCollisionMask(true, SPRITE_BBOX_AUTOMATIC, kFullRect, SPRITE_MASK_PRECISE, 150u << 24);
  EXPECT_EQ((std::vector<int32_t>{a->bboxLeft, a->bboxTop, a->bboxRight, a->bboxBottom}),
            (std::vector<int32_t>{2, 5, 2, 5}));
  a->SetCollisionMask(true, SPRITE_BBOX_AUTOMATIC, kFullRect, SPRITE_MASK_PRECISE, 250u << 24);
  EXPECT_EQ((std::vector<int32_t>{a->bboxLeft, a->bboxTop, a->bboxRight, a->bboxBottom}),
            (std::vector<int32_t>{0, 0, 0, 0}));
  // The bbox mode's own recomputation: full, then the opaque pixels of the bitmaps.
  a->SetBBoxMode(SPRITE_BBOX_FULL);
  EXPECT_EQ((std::vector<int32_t>{a->bboxLeft, a->bboxTop, a->bboxRight, a->bboxBottom}),
            (std::vector<int32_t>{0, 0, 7, 7}));
  a->SetBBoxMode(SPRITE_BBOX_AUTOMATIC);
  EXPECT_EQ((std::vector<int32_t>{a->bboxLeft, a->bboxTop, a->bboxRight, a->bboxBottom}),
            (std::vector<int32_t>{2, 1, 6, 5}));
  EXPECT_EQ(a->maxRadius, 12);  // ceil(sqrt(8^2 + 8^2))
  a->SetBBox(manual);           // not manual: nothing
  EXPECT_EQ(a->bboxLeft, 2);
}

// One mask for all frames is the union of every frame.
TEST_F(SpriteMask, OneMaskForAllFramesIsTheirUnion) {
  CSprite* s = BitmapSprite(0, 3, 1, 3, [](int32_t f, int32_t x, int32_t) { return (uint8_t)(f == x ? 255 : 0); });
  s->SetCollisionMask(false, SPRITE_BBOX_FULL, kFullRect, SPRITE_MASK_PRECISE, 0);
  for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(Rows(s, f), "111\n") << f;
  s->SetCollisionMask(true, SPRITE_BBOX_FULL, kFullRect, SPRITE_MASK_PRECISE, 0);
  EXPECT_EQ(Rows(s, 1), "010\n");
  // Frames past the mask count wrap, as do negative ones.
  EXPECT_TRUE(s->CollidesWithPoint(4, kAnyBox, 0, 0, 1, 1, 1, 0, 0));
  EXPECT_TRUE(s->CollidesWithPoint(-1, kAnyBox, 0, 0, 2, 1, 1, 0, 0));
  EXPECT_FALSE(s->CollidesWithPoint(-1, kAnyBox, 0, 0, 1, 1, 1, 0, 0));
}

// Run-time frames trimmed to their pixels; a second automatic build trims the untrimmed frame
// again rather than moving the source a second time.
TEST_F(SpriteMask, TrimmingTwiceStartsFromTheUntrimmedFrame) {
  CSprite* s = BitmapSprite(0, 8, 8, 2, [](int32_t f, int32_t x, int32_t y) {
    return (uint8_t)(f == 0 && x >= 2 && x <= 4 && y >= 3 && y <= 6 ? 255 : 0);
  });
  s->BuildFrameEntries();
  s->pageEntries[0]->sourceX = 16;  // as if the frame sat at (16, 0) of its page
  for (int pass = 0; pass < 2; ++pass) {
    s->SetCollisionMask(true, SPRITE_BBOX_AUTOMATIC, kFullRect, SPRITE_MASK_PRECISE, 0);
    const TexturePageEntry& e = *s->pageEntries[0];
    EXPECT_EQ((std::vector<int32_t>{e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight, e.targetX, e.targetY,
                                    e.targetWidth, e.targetHeight, e.boundingWidth}),
              (std::vector<int32_t>{18, 3, 3, 4, 2, 3, 3, 4, 8}))
        << "pass " << pass;
    const TexturePageEntry& empty = *s->pageEntries[1];
    EXPECT_EQ((std::vector<int32_t>{empty.sourceX, empty.sourceWidth, empty.targetX, empty.targetWidth}),
              (std::vector<int32_t>{0, 8, 0, 1}));
  }
  const SpriteFrameRect r = s->GetFrameRect(0);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{2, 3, 5, 7}));
}

TEST_F(SpriteMask, MasksFromBitmapsNeedAPreciseTransparentSprite) {
  CSprite* s = BitmapSprite(0, 2, 1, 1, [](int32_t, int32_t x, int32_t) { return (uint8_t)(x ? 1 : 0); });
  s->precise = false;
  s->BuildMasksFromBitmaps();
  EXPECT_FALSE(s->masksExpanded);
  s->precise = true;
  s->BuildMasksFromBitmaps();
  ASSERT_TRUE(s->masksExpanded);
  EXPECT_EQ(Rows(s, 0), "01\n");  // any alpha above 0
  s->transparent = false;
  s->BuildMasksFromBitmaps();
  EXPECT_FALSE(s->masksExpanded);
}

TEST_F(SpriteMask, FrameRectAndBitmapCopies) {
  CSprite* s = BitmapSprite(0, 4, 4, 2, [](int32_t f, int32_t x, int32_t y) {
    return (uint8_t)(f == 1 && x == 1 && y == 2 ? 255 : 0);
  });
  const SpriteFrameRect r = s->GetFrameRect(1);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{1, 2, 1, 2}));
  const SpriteFrameRect none = s->GetFrameRect(2);
  EXPECT_EQ((std::vector<int32_t>{none.left, none.top, none.right, none.bottom}), (std::vector<int32_t>{0, 0, 0, 0}));
  TBitmap* copy = s->GetFrameBitmap(1);
  ASSERT_NE(copy, nullptr);
  uint8_t* row = nullptr;
  int stride = 0;
  copy->LockRows(2, &row, &stride);
  ASSERT_NE(row, nullptr);
  uint32_t pixel;
  memcpy(&pixel, row + 4, 4);
  EXPECT_EQ(pixel, 0xFF123456u);
  delete copy;
  EXPECT_EQ(s->GetFrameBitmap(-1), nullptr);
  EXPECT_EQ(s->GetFrameBitmap(2), nullptr);
  s->kind = SPRITE_KIND_SKELETAL;
  EXPECT_EQ(s->GetFrameBitmap(0), nullptr);
  EXPECT_EQ(s->GetFrameRect(1).right, 0);
}

// Pillow's mask of the image: "W H" then a row of 0 and 1 per line; empty when Pillow is not
// there.
std::string PillowMask(const std::string& image, int tolerance) {
  const std::string command = "/usr/bin/python3 " + std::string(RUNNER_SOURCE_DIR) + "/tests/sprite/pil_mask.py " +
                              image + " " + std::to_string(tolerance) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return pclose(pipe) == 0 ? out : "";
}

TEST_F(SpriteMask, PngSuiteMasksMatchPillowsPixels) {
  const std::string folder = ImageTest::PngSuiteFolder();
  REQUIRE_OR_SKIP(!folder.empty(), "PngSuite");
  REQUIRE_OR_SKIP(!PillowMask(folder + "/basn6a08.png", 0).empty(), "Pillow (python3-pil)");
  // An 8-bit alpha ramp, a palette with alpha, and a colour key.
  for (const char* name : {"basn6a08", "tm3n3p02", "tbrn2c08"}) {
    const std::string path = folder + "/" + name + ".png";
    std::vector<uint8_t> png = ImageTest::ReadFile(path);
    int w = 0, h = 0;
    uint8_t* rgba = PNG_DecodeRGBA(png.data(), (int)png.size(), &w, &h, false);
    ASSERT_NE(rgba, nullptr) << name;
    CSprite* s = BitmapSprite(0, w, h, 1, [&](int32_t, int32_t x, int32_t y) { return rgba[(y * w + x) * 4 + 3]; });
    PNG_FreeDecoded(rgba);
    for (int tolerance : {0, 128}) {
      s->SetCollisionMask(true, SPRITE_BBOX_FULL, kFullRect, SPRITE_MASK_PRECISE, (uint32_t)tolerance << 24);
      EXPECT_EQ(std::to_string(w) + " " + std::to_string(h) + "\n" + Rows(s, 0), PillowMask(path, tolerance))
          << name << " at tolerance " << tolerance;
    }
  }
}

class SpriteMaskRun : public game_run_test::GameRun {};

// Two precise sprites of a built game, each with one solid pixel in a 4 x 4 frame: their
// instances' boxes overlap, their pixels meet only once one moves by a pixel.
TEST_F(SpriteMaskRun, InstancesCollideWhereTheirSolidPixelsMeet) {
  ASSERT_TRUE(Load(R"(.game name=t format=2
.tpage page=0 w=4 h=4
.sprite corner w=4 h=4 bbox=2 left=0 top=0 right=3 bottom=3 collision=1 frames=0 masks=1 pixel=0,0
.sprite far w=4 h=4 bbox=2 left=0 top=0 right=3 bottom=3 collision=1 frames=0 masks=1 pixel=3,3
.object a sprite=0
.object b sprite=1
.room r0
.instance a x=100 y=100 id=100001
.instance b x=98 y=98 id=100002
)"));
  Run_Start();
  CInstance* a = InstanceMap_Find(100001);
  CInstance* b = InstanceMap_Find(100002);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // b's solid pixel is at (101, 101), a's at (100, 100).
  EXPECT_TRUE(CInstance_CollideInstance(a, b, false, true));
  EXPECT_FALSE(CInstance_CollideInstance(a, b, true, true));
  b->x = 97, b->y = 97;
  b->flags |= INSTFLAG_BBOX_DIRTY;
  EXPECT_TRUE(CInstance_CollideInstance(a, b, true, true));
  EXPECT_TRUE(CInstance_CollidePoint(a, true, 100, 100));
  EXPECT_FALSE(CInstance_CollidePoint(a, true, 101, 100));
}

}  // namespace
