/*
 * Checks how an instance's integer bounding box is worked out from its sprite's box, origin,
 * position, scale and angle, and how the point, rectangle, ellipse, line and instance tests use
 * it. The box is refreshed either by a direct call to CInstance_UpdateBBox or by a collision test,
 * which brings it up to date before looking at it. Sprites marked rotatedRect are also tested
 * against the turned box, whose own overlap functions are checked here with plain numbers.
 * Refreshing the box also keeps the instance's entry in the collision tree in step.
 */
#include <cmath>

#include "instance_test_support.h"

namespace {

// l, t, r and b are the sprite's box with its last column and row included, and ox and oy are the
// origin. The angle is in degrees and turns counter-clockwise on screen, where y points down.
struct BoxCase {
  const char* name;
  int32_t l, t, r, b, ox, oy;
  float x, y, xs, ys, angle;
  InstanceBBox expected;
};

}  // namespace

TEST_F(InstanceTest, BoundingBoxCases) {
  // The far edge is r + 1, transformed and rounded, then less one. Scaled by 2, 32 becomes 64 and
  // the right side 63. Mirrored about origin 16, the edges land on 116 and 84, which gives 84..115
  // again. Halves round to even: 0.5 goes to 0, 1.5 to 2, and 10.5 to 10, so the right side is 9.
  // Turned by 90 degrees, the width of 32 runs upwards from 0 to -32 and the height of 16 becomes
  // the columns 0..15.
  const BoxCase cases[] = {
      {"origin 0", 0, 0, 31, 31, 0, 0, 10, 20, 1, 1, 0, {10, 20, 41, 51}},
      {"centred origin", 0, 0, 31, 31, 16, 16, 100, 100, 1, 1, 0, {84, 84, 115, 115}},
      {"mirrored", 0, 0, 31, 31, 16, 16, 100, 100, -1, 1, 0, {84, 84, 115, 115}},
      {"flipped", 0, 0, 31, 31, 16, 16, 100, 100, 1, -1, 0, {84, 84, 115, 115}},
      {"scaled", 0, 0, 31, 31, 0, 0, 0, 0, 2, 0.5f, 0, {0, 0, 63, 15}},
      {"inset box", 4, 2, 27, 13, 0, 0, 0, 0, 1, 1, 0, {4, 2, 27, 13}},
      {"tie to even", 0, 0, 9, 9, 0, 0, 0.5f, 1.5f, 1, 1, 0, {0, 2, 9, 11}},
      {"rotated 90", 0, 0, 31, 15, 0, 0, 0, 0, 1, 1, 90, {0, -32, 15, -1}},
  };
  for (const BoxCase& c : cases) {
    MakeSprite(1, c.l, c.t, c.r, c.b, c.ox, c.oy);
    CInstance* i = Make(-1, c.x, c.y);
    CInstance_SetSpriteIndex(i, 1);
    // The fields are written directly, without the setters, and the update that follows must pick
    // all of them up.
    i->imageXScale = c.xs, i->imageYScale = c.ys, i->imageAngle = c.angle;
    CInstance_UpdateBBox(i, false);
    const InstanceBBox& b = i->bbox;
    EXPECT_EQ(b.left, c.expected.left) << c.name;
    EXPECT_EQ(b.top, c.expected.top) << c.name;
    EXPECT_EQ(b.right, c.expected.right) << c.name;
    EXPECT_EQ(b.bottom, c.expected.bottom) << c.name;
    // The update must clear the dirty flag, which tells the collision tests that the box is
    // current.
    EXPECT_FALSE(i->flags & INSTFLAG_BBOX_DIRTY) << c.name;
  }
}

TEST_F(InstanceTest, BoxWithoutSpriteIsThePositionTruncated) {
  MakeSprite(1, 0, 0, 7, 7)->precise = true;
  CInstance* i = Make(-1, -3.7f, 8.9f);
  CInstance_SetSpriteIndex(i, 1);
  CInstance_UpdateBBox(i, false);
  EXPECT_TRUE(i->flags & INSTFLAG_PRECISE);
  // Sprite 5 does not exist. The box shrinks to a single point, and the precise flag taken over
  // from sprite 1 must go as well.
  CInstance_SetSpriteIndex(i, 5);
  CInstance_UpdateBBox(i, false);
  // Without a sprite the position is cut off towards zero, so -3.7 gives -3 and 8.9 gives 8. The
  // boxes of sprites are rounded instead.
  EXPECT_EQ(i->bbox.left, -3);
  EXPECT_EQ(i->bbox.right, -3);
  EXPECT_EQ(i->bbox.top, 8);
  EXPECT_EQ(i->bbox.bottom, 8);
  EXPECT_FALSE(i->flags & (INSTFLAG_PRECISE | INSTFLAG_BBOX_DIRTY));
  i->x = NAN;
  i->y = 1e30f;
  CInstance_UpdateBBox(i, false);  // saturates, never traps
  // In C++ a plain cast of NaN or 1e30 to a 32-bit integer is undefined, so the conversion has to
  // settle on fixed results: 0 for NaN and the largest integer for values too big.
  EXPECT_EQ(i->bbox.left, 0);
  EXPECT_EQ(i->bbox.top, INT32_MAX);
}

TEST_F(InstanceTest, MaskIndexGivesTheCollisionArea) {
  MakeSprite(1, 0, 0, 7, 7);
  MakeSprite(2, 0, 0, 1, 1);
  CInstance* i = Make(-1);
  CInstance_SetSpriteIndex(i, 1);
  CInstance_SetMaskIndex(i, 2);
  EXPECT_TRUE(CInstance_CollidePoint(i, false, 1, 1));
  // (2, 1) lies inside the sprite's 8 x 8 box but outside the mask's 2 x 2 box, so the mask has
  // replaced the sprite's area and not added to it.
  EXPECT_FALSE(CInstance_CollidePoint(i, false, 2, 1));
}

TEST_F(InstanceTest, PointTestEdges) {
  MakeSprite(1, 0, 0, 31, 31);
  CInstance* i = Make(-1, 10, 20);
  CInstance_SetSpriteIndex(i, 1);
  EXPECT_TRUE(CInstance_CollidePoint(i, true, 41, 51));    // right and bottom are inside
  // A pixel covers the whole unit up to the next integer, so a box ending at 41 takes in 41.9 and
  // stops just short of 42.
  EXPECT_TRUE(CInstance_CollidePoint(i, true, 41.9f, 20));
  EXPECT_FALSE(CInstance_CollidePoint(i, true, 42, 30));   // right + 1 is outside
  EXPECT_FALSE(CInstance_CollidePoint(i, true, 9.9f, 30));
  EXPECT_FALSE(CInstance_CollidePoint(i, true, 20, 52));
  // The box is unchanged and still contains the point; a sprite without frames cannot be hit at
  // all.
  SpriteTable_Get(1)->frameCount = 0;
  EXPECT_FALSE(CInstance_CollidePoint(i, false, 20, 30));  // no frames
}

TEST_F(InstanceTest, DestroyedInstancesCollideWithNothing) {
  MakeSprite(1, 0, 0, 31, 31);
  CInstance* a = Make(-1, 0, 0);
  CInstance* b = Make(-1, 8, 8);
  CInstance_SetSpriteIndex(a, 1);
  CInstance_SetSpriteIndex(b, 1);
  // The two boxes overlap, so the refusals below can come only from the destroyed flag.
  ASSERT_TRUE(CInstance_CollideInstance(a, b, false, true));
  a->flags |= INSTFLAG_DESTROYED;
  EXPECT_FALSE(CInstance_CollidePoint(a, false, 5, 5));
  EXPECT_FALSE(CInstance_CollideRectangle(a, false, 0, 0, 40, 40));
  EXPECT_FALSE(CInstance_CollideEllipse(a, false, 0, 0, 40, 40));
  EXPECT_FALSE(CInstance_CollideLine(a, false, 0, 0, 40, 40));
  // The flag must count on either side of the pair, whichever instance does the asking.
  EXPECT_FALSE(CInstance_CollideInstance(a, b, false, true));
  EXPECT_FALSE(CInstance_CollideInstance(b, a, false, true));
  EXPECT_FALSE(CInstance_CollideInstance(b, b, false, true));  // never with itself
}

TEST_F(InstanceTest, RectangleEllipseAndLineTests) {
  MakeSprite(1, 0, 0, 9, 9);
  CInstance* i = Make(-1, 100, 100);  // box 100..109
  CInstance_SetSpriteIndex(i, 1);
  EXPECT_TRUE(CInstance_CollideRectangle(i, false, 120, 120, 109, 109));  // corners in any order
  EXPECT_FALSE(CInstance_CollideRectangle(i, false, 110, 90, 130, 120));
  // The box's last column reaches up to 110, so a rectangle starting at 109.5 still meets it,
  // while the one above that starts at 110 does not.
  EXPECT_TRUE(CInstance_CollideRectangle(i, false, 109.5f, 90, 130, 120));
  // Ellipse around the box's corner: the corner (100, 100) lies outside the ellipse.
  EXPECT_FALSE(CInstance_CollideEllipse(i, false, 80, 80, 101, 101));
  // This ellipse has its centre at 93 and a radius of 13, and the corner is about 9.9 away. In the
  // case above the centre is 90.5 and the radius 10.5, but the corner is about 13.4 away.
  EXPECT_TRUE(CInstance_CollideEllipse(i, false, 80, 80, 106, 106));
  EXPECT_TRUE(CInstance_CollideEllipse(i, false, 104, 80, 106, 120));  // centre in the columns
  // Flat ellipses are rectangles; a rounded radius of 0 is flat too.
  EXPECT_TRUE(CInstance_CollideEllipse(i, false, 105, 90, 105.2f, 120));
  // The height is 1, so the vertical radius of 0.5 rounds to 0 and the shape is tested as a
  // rectangle. A true ellipse of this size would miss the corner at (100, 100).
  EXPECT_TRUE(CInstance_CollideEllipse(i, false, 80, 99, 101, 100));
  // Lines: through the box, above it, and one that the clipping keeps above.
  EXPECT_TRUE(CInstance_CollideLine(i, false, 90, 105, 120, 105));
  EXPECT_FALSE(CInstance_CollideLine(i, false, 90, 95, 120, 95));
  // The line ends at y = 101, so its bounds do overlap the box, but within the box's columns it
  // gets no lower than about y = 80.
  EXPECT_FALSE(CInstance_CollideLine(i, false, 80, 60, 140, 101));
  EXPECT_FALSE(CInstance_CollideLine(i, false, 140, 120, 80, 80));  // passes just above the corner
  // At x = 109 the line above is at about y = 99.3, just over the box's top edge at 100. This
  // steeper one is at about 104.2 there and so passes through the box.
  EXPECT_TRUE(CInstance_CollideLine(i, false, 140, 130, 80, 80));
}

TEST_F(InstanceTest, RotatedBoxesThatOnlyTouchDoNotCollide) {
  // A box is four x values followed by the four matching y values, going round its corners. Unlike
  // the integer boxes, where the last pixel counts as inside, shared edges do not count as overlap
  // here.
  RotatedBox a{{0, 10, 10, 0}, {0, 0, 10, 10}};
  RotatedBox touching{{10, 20, 20, 10}, {0, 0, 10, 10}};
  RotatedBox overlapping{{9, 19, 19, 9}, {0, 0, 10, 10}};
  RotatedBox diamond{{15, 20, 15, 10}, {0, 5, 10, 5}};  // its left tip touches a's right edge
  EXPECT_FALSE(RotatedBox_Overlaps(&a, &touching));
  EXPECT_TRUE(RotatedBox_Overlaps(&a, &overlapping));
  EXPECT_FALSE(RotatedBox_Overlaps(&a, &diamond));
  EXPECT_TRUE(RotatedBox_ContainsPoint(&a, 5, 5));
  EXPECT_FALSE(RotatedBox_ContainsPoint(&a, 10, 5));  // strictly inside only
  EXPECT_TRUE(RotatedBox_OverlapsSegment(&a, -5, -5, 15, 15));
  EXPECT_FALSE(RotatedBox_OverlapsSegment(&a, 11, -5, 30, 15));
  // With a horizontal radius of 5 the ellipse reaches from 14 back to 9, past the box's edge at
  // 10. With 4 it ends exactly on the edge, which is not an overlap.
  EXPECT_TRUE(RotatedBox_OverlapsCircle(&a, 14, 5, 5, 2));
  EXPECT_FALSE(RotatedBox_OverlapsCircle(&a, 14, 5, 4, 2));  // touching
  // Degenerate ellipses are the segment or point they collapse to.
  EXPECT_TRUE(RotatedBox_OverlapsCircle(&a, 5, 20, 0, 15));
  // With no width the ellipse is an upright segment from y = 15 to 25, below the box. A radius of
  // 15 stretches it from 5 to 35 and into the box.
  EXPECT_FALSE(RotatedBox_OverlapsCircle(&a, 5, 20, 0, 5));
  EXPECT_TRUE(RotatedBox_OverlapsCircle(&a, 5, 5, 0, 0));
  RotatedBox flat{{0, 0, 0, 0}, {0, 0, 10, 10}};  // no area: no NaN axis
  EXPECT_FALSE(RotatedBox_ContainsPoint(&flat, 0, 5));
}

TEST_F(InstanceTest, RotatedRectangleSpritesUseTheTurnedBox) {
  // The 20 x 20 square turns about its centre, so at 45 degrees its tips lie 10 * sqrt(2), about
  // 14.14, from the position.
  CSprite* s = MakeSprite(1, 0, 0, 19, 19, 10, 10);
  s->rotatedRect = true;
  CInstance* i = Make(-1, 100, 100);
  CInstance_SetSpriteIndex(i, 1);
  CInstance_SetImageAngle(i, 45);
  CInstance_UpdateBBox(i, false);
  // The integer box holds the corner region, the turned square does not.
  ASSERT_LE(i->bbox.left, 87);
  // A point is inside the diamond while its x and y distances from the centre add up to less than
  // 14.14. Here they add up to 25, although the integer box contains the point.
  EXPECT_FALSE(CInstance_CollidePoint(i, false, 87.5f, 87.5f));
  EXPECT_TRUE(CInstance_CollidePoint(i, false, 100, 100));
  EXPECT_FALSE(CInstance_CollideRectangle(i, false, 86, 86, 88, 88));
  // The corner (96, 96) is 4 + 4 = 8 away by the same measure, well inside.
  EXPECT_TRUE(CInstance_CollideRectangle(i, false, 95, 95, 96, 96));

  CInstance* other = Make(-1, 100 + 28.5f, 100);
  CInstance_SetSpriteIndex(other, 1);
  CInstance_SetImageAngle(other, 45);
  EXPECT_FALSE(CInstance_CollideInstance(i, other, false, true));  // diamonds tip to tip, apart
  // Two tips of 14.14 reach 28.28 together, so centres 28.5 apart leave a small gap and centres 27
  // apart overlap.
  CInstance_SetPosition(other, 100 + 27.0f, 100);
  EXPECT_TRUE(CInstance_CollideInstance(i, other, false, true));
}

TEST_F(InstanceTest, UpdatingTheBoxRefreshesTheTreeEntry) {
  MakeSprite(1, 0, 0, 7, 7);
  MakeObject(1, 1, OBJECT_NEW | OBJECT_COLLIDES);
  MakeObject(2, 1, OBJECT_NEW);
  CInstance* colliding = Make(1, 5, 5);
  CInstance* plain = Make(2, 5, 5);
  // An instance of a colliding object waits for the tree from its creation, while one of a plain
  // object is not queued at all.
  EXPECT_TRUE(CollisionTree_IsDirty(colliding));
  EXPECT_FALSE(CollisionTree_IsDirty(plain));
  // A collision test refreshes the box first, and that refresh is what puts the colliding instance
  // into the tree.
  CInstance_CollidePoint(colliding, false, 6, 6);
  CInstance_CollidePoint(plain, false, 6, 6);
  InstanceBBox entry;
  ASSERT_TRUE(RTree_GetEntry(colliding, &entry));
  // The right edge is 5 + 7 = 12. After the move to x = 10, the same entry must read 17, or
  // searches in the tree would look in the old place.
  EXPECT_EQ(entry.right, 12);
  EXPECT_TRUE(colliding->flags & INSTFLAG_IN_COLLISION_TREE);
  EXPECT_FALSE(RTree_GetEntry(plain, &entry));
  CInstance_SetPosition(colliding, 10, 5);
  CInstance_UpdateBBox(colliding, true);
  ASSERT_TRUE(RTree_GetEntry(colliding, &entry));
  EXPECT_EQ(entry.right, 17);
  // With this switch on, the next update adds even an instance whose object is not marked as
  // colliding.
  g_CollisionAllInstances = true;
  CInstance_SetPosition(plain, 6, 5);
  CInstance_UpdateBBox(plain, true);
  EXPECT_TRUE(RTree_GetEntry(plain, &entry));
}
