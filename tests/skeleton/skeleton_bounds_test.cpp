// Skeleton bounds and hit tests: the posed box, the point, line, rectangle, ellipse, skeleton
// and sprite-mask tests over the bounding-box polygons, containment, and the slots under a point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ds/ds_list.h"
#include "instance/instance.h"
#include "platform/memory.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_support.h"
#include "skeleton/spine.h"
#include "sprite/sprite.h"
#include "value/rvalue.h"

namespace skeleton_bounds_test {

namespace {

const WalkerData::Page kRed = {"walker_red.png", 8, 8};
const WalkerData::Page kBroken = {"not_an_image.bin", 4, 4};

// bounds.json: slot a a 10 x 10 square from the origin, slot b a triangle from x 20 to 30.
class SkeletonBounds : public testing::Test {
 protected:
  // The instance is initialised from this data, so the data is declared first and outlives it.
  WalkerData boxes{SpineTestText("bounds.json"), SpineTestText("walker.atlas"), {kRed}};
  CSpineInstance k;

  void SetUp() override { k.Init(&boxes.data); }
  // The y direction is a setting of the Spine runtime as a whole, not of one instance, so it is
  // put back for tests that follow.
  void TearDown() override {
    k.Free();
    spBone_setYDown(false);
  }
  // The square's y range, [top, top + 10], as the y-down pose gives it.
  float SquareTop() {
    // This is the smallest y over the bounding boxes together, so it is the square's top only
    // while no other shape in bounds.json reaches above the square.
    float minX, minY, maxX, maxY;
    EXPECT_TRUE(k.GetMinMax(&minX, &minY, &maxX, &maxY));
    return minY;
  }
};

TEST_F(SkeletonBounds, WithoutBoundingBoxesThereIsNoOwnBoxAndNothingIsHit) {
  WalkerData walker;
  CSpineInstance w;
  w.Init(&walker.data);
  // Posed first, so that the refusals below come from the lack of bounding boxes and not from a
  // missing pose.
  w.Pose(nullptr, nullptr, 0, 0, 0, 1, 1, 0);
  // The sevens show whether a refused call writes to the box; it must leave it alone.
  InstanceBBox box = {7, 7, 7, 7};
  EXPECT_FALSE(w.GetBoundingBox(&box, 0, 0, 0, 1, 1, 0));
  EXPECT_EQ(box.left, 7);
  float f[4];
  EXPECT_FALSE(w.GetMinMax(&f[0], &f[1], &f[2], &f[3]));
  EXPECT_EQ(w.CountBounds(), 0);
  // The last two ask in both directions, since k does have bounding boxes and only one side lacks
  // them.
  const bool hits[] = {
      w.ContainsPoint(0, 0, 0, 1, 1, 0, 2, 2),
      w.IntersectsLine(0, 0, 0, 1, 1, 0, -50, -50, 50, 50),
      w.IntersectsRectangle(0, 0, 0, 1, 1, 0, -50, -50, 50, 50),
      w.IntersectsEllipse(0, 0, 0, 1, 1, 0, -50, -50, 50, 50),
      w.CollidesWithSkeleton(0, 0, 0, 1, 1, 0, &k, 0, 0, 0, 1, 1, 0),
      k.CollidesWithSkeleton(0, 0, 0, 1, 1, 0, &w, 0, 0, 0, 1, 1, 0),
  };
  // sizeof gives the number of entries here because a bool takes one byte.
  for (size_t i = 0; i < sizeof hits; ++i) EXPECT_FALSE(hits[i]) << "test " << i;
  w.Free();
}

TEST_F(SkeletonBounds, TheBoxRoundsEachEdgeHalfUpTowardZero) {
  k.Pose(nullptr, nullptr, 0, 0, 0, 1, 1, 0);  // bounds from a first pose
  InstanceBBox box;
  // The x of -3.7 moves the shapes, which span 0 to 30, to -3.7 to 26.3. The cast cuts toward
  // zero, so -3.2 gives -3 where rounding down would give -4, and -9.5 gives -9.
  ASSERT_TRUE(k.GetBoundingBox(&box, 0, -3.7f, 0, 1, 1, 0));
  EXPECT_EQ(box.left, -3);        // (int)(-3.7 + 0.5)
  EXPECT_EQ(box.right, 26);       // (int)(26.3 + 0.5)
  EXPECT_EQ(box.top, -9);          // (int)(-10 + 0.5): y down, the square spans -10 to 0
  EXPECT_EQ(box.bottom, 0);
  EXPECT_EQ(k.CountBounds(), 2);
  const char* name = nullptr;
  int32_t points = 0;
  const float* floats = nullptr;
  // Index 1 is the triangle. Its points come back already placed: the first x is 20 less the 3.7
  // of the instance position.
  ASSERT_TRUE(k.GetBoundsPolygon(1, &name, &points, &floats));
  EXPECT_STREQ(name, "tri");
  EXPECT_EQ(points, 3);
  EXPECT_FLOAT_EQ(floats[0], 20 - 3.7f);
  // With two polygons, 2 and -1 are the nearest indices outside the range; both are refused, even
  // with null outputs.
  EXPECT_FALSE(k.GetBoundsPolygon(2, &name, nullptr, nullptr));
  EXPECT_FALSE(k.GetBoundsPolygon(-1, nullptr, nullptr, nullptr));
}

TEST_F(SkeletonBounds, PointLineRectangleAndEllipseTests) {
  // Heights are taken from the posed square, so mid is its middle, 5 below the top, and the cases
  // do not repeat absolute y values.
  const float top = SquareTop(), mid = top + 5;
  struct Case {
    const char* what;
    bool hit;
  };
  // Expected misses are negated, so that each entry must be true. In the corner case the ellipse
  // has its centre at 19, top - 5 and radii 10 and 6. The square's nearest point, 10, top, gives
  // 0.81 + 0.69, which is over 1 and so outside, although the two boxes overlap.
  const Case cases[] = {
      {"point inside the square", k.ContainsPoint(0, 0, 0, 1, 1, 0, 5, mid)},
      {"point between the shapes", !k.ContainsPoint(0, 0, 0, 1, 1, 0, 15, mid)},
      {"point on the square's edge", !k.ContainsPoint(0, 0, 0, 1, 1, 0, 0, mid)},
      {"line across the square", k.IntersectsLine(0, 0, 0, 1, 1, 0, -5, mid, 5, mid)},
      {"line beside it", !k.IntersectsLine(0, 0, 0, 1, 1, 0, -5, top - 1, 50, top - 1)},
      // The diagonal passes between the shapes at y 0: only containment finds them.
      {"rectangle around everything", k.IntersectsRectangle(0, 0, 0, 1, 1, 0, -5, -500, 500, 500)},
      {"rectangle inside the square", k.IntersectsRectangle(0, 0, 0, 1, 1, 0, 4, mid - 1, 6, mid + 1)},
      {"rectangle beside it", !k.IntersectsRectangle(0, 0, 0, 1, 1, 0, 40, -50, 60, 50)},
      {"ellipse over the square", k.IntersectsEllipse(0, 0, 0, 1, 1, 0, -20, top - 20, 20, top + 20)},
      {"ellipse whose corner alone overlaps", !k.IntersectsEllipse(0, 0, 0, 1, 1, 0, 9, top - 11, 29, top + 1)},
      {"turned ellipse over the square", k.IntersectsEllipse(0, 0, 0, 1, 1, 0.5f, -20, top - 20, 20, top + 20)},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.hit) << c.what;
}

TEST_F(SkeletonBounds, SkeletonsCollideByCrossingEdgesOrContainment) {
  // A square from 4 to 6 on both axes. It lies wholly within the one from 0 to 10 and no edges
  // cross, so only a containment test can find it.
  WalkerData small(R"({ "bones": [ { "name": "root" } ], "slots": [ { "name": "s", "bone": "root", "attachment": "b" } ],
    "skins": { "default": { "s": { "b": { "type": "boundingbox", "vertexCount": 4,
    "vertices": [ 4, 4, 6, 4, 6, 6, 4, 6 ] } } } } })",
                   SpineTestText("walker.atlas"), {kRed});
  CSpineInstance inner;
  inner.Init(&small.data);
  CSpineInstance other;
  other.Init(&boxes.data);
  // Moved by 5, the other square spans x 5 to 15 and its edges cross those of the first.
  EXPECT_TRUE(k.CollidesWithSkeleton(0, 0, 0, 1, 1, 0, &other, 0, 5, 0, 1, 1, 0)) << "crossing edges";
  EXPECT_FALSE(k.CollidesWithSkeleton(0, 0, 0, 1, 1, 0, &other, 0, 500, 0, 1, 1, 0)) << "apart";
  EXPECT_TRUE(k.CollidesWithSkeleton(0, 0, 0, 1, 1, 0, &inner, 0, 0, 0, 1, 1, 0)) << "the other inside";
  // The same pair with the roles swapped: containment has to be checked from both sides.
  EXPECT_TRUE(inner.CollidesWithSkeleton(0, 0, 0, 1, 1, 0, &k, 0, 0, 0, 1, 1, 0)) << "inside the other";
  other.Free();
  inner.Free();
}

TEST_F(SkeletonBounds, TheMaskTestWrapsTheFrameIntoTheMaskCount) {
  const float top = SquareTop();
  // A 20 x 20 sprite with four masks, only the last one solid, placed over the square.
  CSprite sprite;
  // 20 x 20 pixels at one byte each give the 400 bytes per mask used below.
  sprite.width = sprite.height = 20;
  sprite.frameCount = 4;
  sprite.expandedMaskCount = 4;
  sprite.expandedMasks = (SpriteMask*)MemoryManager::Alloc(4 * sizeof(SpriteMask), __FILE__, __LINE__, true);
  for (int m = 0; m < 4; ++m) {
    sprite.expandedMasks[m].byteSize = 400;
    sprite.expandedMasks[m].bytes = (uint8_t*)MemoryManager::Alloc(400, __FILE__, __LINE__, true);
    if (m == 3) memset(sprite.expandedMasks[m].bytes, 1, 400);
  }
  sprite.masksExpanded = true;
  // The edges are inclusive: -5 to 14 is 20 pixels, the sprite's width, and covers the square from
  // 0 to 10.
  const InstanceBBox box = {-5, (int32_t)top - 5, 14, (int32_t)top + 14};
  struct Case {
    float frame;
    bool hit;
  };
  // The frame is wrapped into 0 to 3, where only mask 3 is solid: -1 and 7 both become 3, and -2
  // becomes 2. A plain C++ remainder would leave -1 negative and index before the first mask.
  const Case cases[] = {{-1, true}, {3, true}, {7, true}, {0, false}, {-2, false}};
  for (const Case& c : cases)
    EXPECT_EQ(k.CollidesWithSpriteMask(&sprite, box, c.frame, 0, 0, 0, 1, 1, 0, -5, top - 5, 1, 1, 0), c.hit)
        << "frame " << c.frame;
  // Without masks every pixel of the frame counts; a frame beside the skeleton misses.
  sprite.FreeMasks();
  // Frame 0 missed above because its mask was empty; now it hits, since there is no mask left to
  // rule pixels out.
  EXPECT_TRUE(k.CollidesWithSpriteMask(&sprite, box, 0, 0, 0, 0, 1, 1, 0, -5, top - 5, 1, 1, 0));
  // Starts at x 40, past the triangle's end at 30, so it misses even with each pixel counting.
  const InstanceBBox beside = {40, (int32_t)top - 5, 59, (int32_t)top + 14};
  EXPECT_FALSE(k.CollidesWithSpriteMask(&sprite, beside, 0, 0, 0, 0, 1, 1, 0, 40, top - 5, 1, 1, 0));
}

// Copies a list's texts for comparison. An unknown id gives an empty vector, just like an empty
// list, and an entry that is not text shows as "?".
std::vector<std::string> ListTexts(int32_t id) {
  std::vector<std::string> out;
  CDS_List* list = DsList_Get(id);
  for (int32_t i = 0; list && i < list->Size(); ++i) {
    const char* text = RValue_Text(list->GetPtr(i));
    out.push_back(text ? text : "?");
  }
  return out;
}

// drawing.json: regions back (x 2 to 6), glow (x 4 to 8, drawn after back) and plain (18 to 22).
TEST(SkeletonSlotSearch, SlotsUnderAPointComeTopmostFirstAndAnEdgeIsOutside) {
  WalkerData d(SpineTestText("drawing.json"), SpineTestText("drawing.atlas"), {kRed, kBroken});
  const int32_t list = DsList_Create();
  struct Case {
    float x;
    std::vector<std::string> slots;
  };
  // At x 5 both back (2 to 6) and glow (4 to 8) are under the point, and glow comes first because
  // it is drawn later. x 2 lies exactly on the edge of back and finds nothing; 12 falls in the gap
  // before plain.
  const Case cases[] = {{5, {"glow", "back"}}, {3, {"back"}}, {2, {}}, {20, {"plain"}}, {12, {}}};
  for (const Case& c : cases) {
    // The same list is used for each case and compared whole, so a search must replace what the
    // previous one left, even when it finds nothing.
    d.data.FindSlotsAt(nullptr, nullptr, nullptr, list, 0, 0, 0, 1, 1, 0, c.x, 0.5f);
    EXPECT_EQ(ListTexts(list), c.slots) << "x " << c.x;
  }
  DsList_Destroy(list);
}

}  // namespace

}  // namespace skeleton_bounds_test
