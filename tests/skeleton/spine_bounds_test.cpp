// Skeleton bounds (box and polygons, point and segment tests, a point on an edge being
// outside) and clipping (areas kept by convex and concave clip polygons, uvs of the pieces).
#include <gtest/gtest.h>

#include <cmath>

#include "skeleton/spine_support.h"

namespace {

TEST(SpineBounds, PolygonsAndBoxOfTheVisibleBoundingBoxes) {
  SpineFixture f("two_pages.atlas", "bounds.json", false);
  ASSERT_NE(f.skeleton, nullptr);
  spSkeleton_updateWorldTransform(f.skeleton);
  spSkeletonBounds* bounds = spSkeletonBounds_create();
  spSkeletonBounds_update(bounds, f.skeleton, true);
  // slot "c" holds no attachment in the setup pose, so "far" is not counted
  ASSERT_EQ(bounds->count, 2);
  EXPECT_EQ(bounds->boundingBoxes[0]->name, "square");
  EXPECT_EQ(bounds->polygons[1].count, 6);
  EXPECT_FLOAT_EQ(bounds->minX, 0);
  EXPECT_FLOAT_EQ(bounds->minY, 0);
  EXPECT_FLOAT_EQ(bounds->maxX, 30);
  EXPECT_FLOAT_EQ(bounds->maxY, 10);

  struct Point {
    float x, y;
    const char* hit;  // null: none
  } points[] = {
      {5, 5, "square"}, {24, 4, "tri"},  {21, 1, "tri"},  {15, 5, nullptr}, {-1, 5, nullptr},
      {10, 5, nullptr},  // on the square's right edge
      {0, 0, nullptr},   // on a corner
      {5, 10, nullptr},  // on the top edge
      {25, 5, nullptr},  // on the triangle's slope
      {20, 5, nullptr},  // on its left edge
  };
  for (const Point& p : points) {
    spBoundingBoxAttachment* hit = spSkeletonBounds_containsPoint(bounds, p.x, p.y);
    EXPECT_STREQ(hit ? hit->name.c_str() : nullptr, p.hit) << p.x << ", " << p.y;
  }
  struct Segment {
    float x1, y1, x2, y2;
    const char* hit;
  } segments[] = {
      {-5, 5, 5, 5, "square"}, {22, -5, 22, 20, "tri"}, {12, 5, 18, 5, nullptr},
      {2, 2, 3, 3, nullptr},  // wholly inside crosses no edge
      {-5, -5, -1, 40, nullptr}, {12, -1, 35, 11, "tri"},
  };
  for (const Segment& s : segments) {
    spBoundingBoxAttachment* hit = spSkeletonBounds_intersectsSegment(bounds, s.x1, s.y1, s.x2, s.y2);
    EXPECT_STREQ(hit ? hit->name.c_str() : nullptr, s.hit) << s.x1 << ", " << s.y1 << " to " << s.x2 << ", " << s.y2;
  }
  EXPECT_TRUE(spSkeletonBounds_aabbContainsPoint(bounds, 15, 5));
  EXPECT_FALSE(spSkeletonBounds_aabbContainsPoint(bounds, 15, 11));
  EXPECT_TRUE(spSkeletonBounds_aabbIntersectsSegment(bounds, 15, -5, 15, 20));
  EXPECT_FALSE(spSkeletonBounds_aabbIntersectsSegment(bounds, 31, -5, 31, 20));

  // the far box once it is worn, moved with the skeleton
  EXPECT_EQ(spSkeleton_setAttachment(f.skeleton, "c", "far"), 1);
  f.skeleton->x = -100;
  spSkeleton_updateWorldTransform(f.skeleton);
  spSkeletonBounds_update(bounds, f.skeleton, true);
  ASSERT_EQ(bounds->count, 3);
  EXPECT_FLOAT_EQ(bounds->minX, -100);
  EXPECT_FLOAT_EQ(bounds->maxY, 110);
  EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, 1, 101), bounds->boundingBoxes[2]);
  EXPECT_EQ(spSkeletonBounds_getPolygon(bounds, bounds->boundingBoxes[2]), &bounds->polygons[2]);
  spSkeletonBounds_dispose(bounds);
}

float ClippedArea(const spSkeletonClipping* clipper) {
  const std::vector<float>& v = clipper->clippedVertices;
  float area = 0;
  for (size_t t = 0; t + 2 < clipper->clippedTriangles.size(); t += 3) {
    int32_t a = clipper->clippedTriangles[t] * 2, b = clipper->clippedTriangles[t + 1] * 2,
            c = clipper->clippedTriangles[t + 2] * 2;
    area += fabsf((v[b] - v[a]) * (v[c + 1] - v[a + 1]) - (v[c] - v[a]) * (v[b + 1] - v[a + 1])) / 2;
  }
  return area;
}

TEST(SpineClipping, ASquareRegionKeepsTheAreaOfItsIntersectionWithTheClipPolygon) {
  SpineFixture f("two_pages.atlas", "clipping.json", false);
  ASSERT_NE(f.skeleton, nullptr);
  spSkeleton_updateWorldTransform(f.skeleton);
  spSlot* clipSlot = spSkeleton_findSlot(f.skeleton, "clip");
  spSlot* picture = spSkeleton_findSlot(f.skeleton, "picture");
  spSlot* after = spSkeleton_findSlot(f.skeleton, "after");
  spRegionAttachment* square = static_cast<spRegionAttachment*>(picture->attachment);
  ASSERT_NE(square, nullptr);
  float world[8];
  spRegionAttachment_computeWorldVertices(square, picture->bone, world, 0, 2);
  static const uint16_t kQuad[] = {0, 1, 2, 2, 3, 0};

  struct Case {
    const char* clip;
    float area;  // of the clip polygon's intersection with the square 0..10 x 0..10
  } cases[] = {
      {"cut", 75},       // under y = 10 - x / 2
      {"reversed", 75},  // the same triangle, clockwise
      {"diamond", 50},   // x >= 5
      {"notch", 75},     // the square less the V above y = max(x, 10 - x)
  };
  spSkeletonClipping* clipper = spSkeletonClipping_create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    spAttachment* clip = spSkeleton_getAttachmentForSlotIndex(f.skeleton, clipSlot->data->index, c.clip);
    ASSERT_NE(clip, nullptr);
    EXPECT_GT(spSkeletonClipping_clipStart(clipper, clipSlot, static_cast<spClippingAttachment*>(clip)), 0);
    EXPECT_TRUE(spSkeletonClipping_isClipping(clipper));
    spSkeletonClipping_clipTriangles(clipper, world, 8, kQuad, 6, square->uvs, 2);
    EXPECT_NEAR(ClippedArea(clipper), c.area, 1e-4);
    // the square spans the region "square" (u 0..0.625, v 0.375..1): uvs follow positions
    for (size_t i = 0; i + 1 < clipper->clippedVertices.size(); i += 2) {
      float x = clipper->clippedVertices[i], y = clipper->clippedVertices[i + 1];
      EXPECT_NEAR(clipper->clippedUVs[i], x / 10 * 0.625f, 1e-5);
      EXPECT_NEAR(clipper->clippedUVs[i + 1], 1 - y / 10 * 0.625f, 1e-5);
    }
    spSkeletonClipping_clipEnd(clipper, after);  // not the end slot
    EXPECT_TRUE(spSkeletonClipping_isClipping(clipper));
    spSkeletonClipping_clipEnd(clipper, picture);
    EXPECT_FALSE(spSkeletonClipping_isClipping(clipper));
  }
  spSkeletonClipping_dispose(clipper);
}

}  // namespace
