// Bounding box and collision tests of an instance. Each test goes from cheap to exact:
// the integer box, then the rotated box for rotated-rectangle sprites, then, only for
// precise requests on precise instances, the sprite's masks or the skeleton's polygons.
//
// Boxes are inclusive room pixels; rounding is to nearest, ties to even, from 32-bit float.
// Conversions to integers saturate (NaN gives 0), so no coordinate can wrap or trap.
#include <cmath>
#include <cstdint>

#include "instance/collision_tree.h"
#include "instance/instance_internal.h"
#include "value/profiler.h"

namespace {

// Clamps before the cast because converting a float outside the int32_t range is undefined in C++.
// Inside the limits the cast drops the fraction, so 2.9 gives 2 and -2.9 gives -2.
int32_t Saturate(float v) {
  // NaN compares false with both limits below and would otherwise reach the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;  // the largest float below 2^31
  if (v <= -2147483648.0f) return INT32_MIN;
  return (int32_t)v;
}

// Used where a coordinate must land on the closest pixel: 2.5 gives 2, 3.5 gives 4 and -1.6 gives
// -2, where Trunc would give -1.
int32_t Nearest(float v) { return Saturate(rintf(v)); }
int32_t Trunc(float v) { return Saturate(v); }

bool IsDestroyed(const CInstance* instance) { return (instance->flags & INSTFLAG_DESTROYED) != 0; }

// Whether the query rectangle misses the integer box (or the instance is destroyed).
bool RejectRectangle(const CInstance* instance, float x1, float y1, float x2, float y2) {
  const InstanceBBox& b = instance->bbox;
  // The corners may come in either order; doubles keep the + 1 below exact even when an edge is
  // INT32_MAX.
  double minX = fminf(x1, x2), maxX = fmaxf(x1, x2), minY = fminf(y1, y2), maxY = fmaxf(y1, y2);
  // A pixel column n covers n up to but not including n + 1. With right = 107, a query starting at
  // 107.9 still meets the box and one starting at 108 misses it.
  return minX >= (double)b.right + 1 || (double)b.left > maxX || minY >= (double)b.bottom + 1 ||
         (double)b.top > maxY || IsDestroyed(instance);
}

// The collision sprite when it exists and has frames.
bool UsableSprite(const CInstance* instance, LookSprite* out) {
  return Instance_CollisionSprite(instance, out) && out->frameCount > 0;
}

// The precise tests of the look's owners; the sprite module fills maskHits with its sprites,
// the skeleton module skeletonHits with its skeletons.
bool MaskHits(const LookSprite& sprite, const CInstance* instance, const LookProbe<int32_t>& probe) {
  const InstanceLook& look = Instance_Look();
  // Without a hook the answer is true, so the result of the box tests stands.
  return !look.maskHits || look.maskHits(sprite.sprite, instance, probe);
}

bool SkeletonHits(CInstance* instance, const LookProbe<float>& probe) {
  const InstanceLook& look = Instance_Look();
  return !look.skeletonHits || look.skeletonHits(instance, probe);
}

// Edges are inclusive, so boxes sharing one column or row overlap: right = 10 meets left = 10 but
// not left = 11.
bool BoxesOverlap(const InstanceBBox& a, const InstanceBBox& b) {
  return a.right >= b.left && b.right >= a.left && a.bottom >= b.top && b.bottom >= a.top;
}

// The shadow of a shape on one axis, as filled by Project.
struct Interval {
  float lo;
  float hi;
};

// Touching ends count as separated, so rotated boxes that only share an edge do not collide,
// unlike the inclusive integer boxes.
bool Separated(Interval a, Interval b) { return a.hi <= b.lo || a.lo >= b.hi; }

// Unit normal of the edge from (x0, y0) to (x1, y1), in float; false for a zero-length edge,
// which gives no axis.
bool EdgeNormal(double x0, double y0, double x1, double y1, float* nx, float* ny) {
  // Subtracts in double before narrowing, which keeps small edges accurate far from the room's
  // origin. An edge from (0, 0) to (3, 4) has length 5 and normal (-0.8, 0.6).
  float dx = (float)(x1 - x0), dy = (float)(y1 - y0);
  float length = sqrtf(dx * dx + dy * dy);
  // Written as a negated comparison so that a NaN length is refused along with zero.
  if (!(length > 0.0f) || std::isinf(length)) return false;
  *nx = -dy / length;
  *ny = dx / length;
  return true;
}

// Takes the smallest and largest dot product of the points with the axis. The order of the points
// does not matter, and the results are distances only when the axis has unit length, as EdgeNormal
// provides.
Interval Project(const double* xs, const double* ys, int32_t n, float nx, float ny) {
  // Starts inverted so that the first point sets both ends.
  Interval r = {INFINITY, -INFINITY};
  for (int32_t i = 0; i < n; ++i) {
    float p = (float)xs[i] * nx + (float)ys[i] * ny;
    r.lo = fminf(r.lo, p);
    r.hi = fmaxf(r.hi, p);
  }
  return r;
}

// Separated on the normal of the box's edge from corner i to corner i + 1.
bool SeparatedOnBoxAxis(const RotatedBox* box, int32_t i, const double* xs, const double* ys, int32_t n) {
  float nx, ny;
  // A collapsed edge proves no gap, so it answers "not separated" and leaves the decision to the
  // other axes. i + 1 must stay within the four corners; callers pass 0 and 1.
  if (!EdgeNormal(box->x[i], box->y[i], box->x[i + 1], box->y[i + 1], &nx, &ny)) return false;
  return Separated(Project(box->x, box->y, 4, nx, ny), Project(xs, ys, n, nx, ny));
}

RotatedBox RectangleCorners(float x1, float y1, float x2, float y2) {
  return RotatedBox{{x1, x2, x1, x2}, {y1, y1, y2, y2}};
}

}  // namespace

// Any mask index from 0 up replaces the sprite entirely: if that index yields no sprite,
// spriteIndex is not tried instead.
bool Instance_CollisionSprite(const CInstance* instance, LookSprite* out) {
  return Instance_LookSprite(instance->maskIndex >= 0 ? instance->maskIndex : instance->spriteIndex, out);
}

int32_t CInstance_CollisionFrameCount(const CInstance* instance) {
  LookSprite sprite;
  return Instance_CollisionSprite(instance, &sprite) ? sprite.frameCount : 0;
}

namespace {

// The posed skeleton's bounds as the box, when the instance has a skeleton that gives some;
// the box and its flags are otherwise left alone.
bool BoxFromSkeleton(CInstance* instance) {
  const InstanceLook& look = Instance_Look();
  if (!instance->skeleton || !look.skeletonBox) return false;
  // Filled as a local first, so a hook that returns false cannot leave the instance with a
  // half-written box.
  InstanceBBox box;
  if (!look.skeletonBox(instance, &box)) return false;
  instance->bbox = box;
  // The box is now current, and the precise bit lets rectangle, ellipse and line queries go on to
  // SkeletonHits whatever the sprite's own setting.
  instance->flags = (instance->flags & ~INSTFLAG_BBOX_DIRTY) | INSTFLAG_PRECISE;
  return true;
}

// The box of the collision sprite's rectangle as the instance places it; false without a
// sprite, when the box is the position alone.
bool FrameBox(CInstance* instance) {
  LookSprite shape;
  const LookSprite* sprite = Instance_CollisionSprite(instance, &shape) ? &shape : nullptr;
  InstanceBBox& b = instance->bbox;
  float x = instance->x, y = instance->y;
  if (!sprite) {
    // Equal inclusive edges make a box of one pixel; x = 12.7 gives column 12 because this case
    // truncates rather than rounds.
    b.left = b.right = Trunc(x);
    b.top = b.bottom = Trunc(y);
    instance->flags &= ~(INSTFLAG_PRECISE | INSTFLAG_BBOX_DIRTY);
    return false;
  }
  float l = (float)sprite->bboxLeft, t = (float)sprite->bboxTop, r = (float)sprite->bboxRight,
        bo = (float)sprite->bboxBottom;
  float ox = (float)sprite->originX, oy = (float)sprite->originY;
  float xs = instance->imageXScale, ys = instance->imageYScale, angle = instance->imageAngle;
  // Unrotated boxes round the left edge first and add the scaled width to that rounded value, so
  // the width does not vary with the fraction in x.
  if (angle == 0.0f) {
    // For columns 0 to 15, origin 8, scale 1 and x = 100, left is 92 and right is 16 + 92 = 108,
    // which the final - 1 turns into the inclusive 107.
    b.left = Nearest((l - ox) * xs + x);
    b.right = Nearest((r - l + 1.0f) * xs + (float)b.left);
    // A negative scale runs the box backwards. With scale -1 the same sprite gives left 108 and
    // right 92; swapping before the - 1 yields 92 to 107 again. Subtracting first would shift the
    // wrong edge.
    if (b.right < b.left) std::swap(b.left, b.right);
    b.top = Nearest((t - oy) * ys + y);
    b.bottom = Nearest((bo - t + 1.0f) * ys + (float)b.top);
    if (b.bottom < b.top) std::swap(b.top, b.bottom);
    b.right -= 1;
    b.bottom -= 1;
  } else {
    // Angles are in degrees and turn counter-clockwise on screen, where y grows downwards: an
    // offset (u, v) lands at (u * c + v * s, v * c - u * s).
    float c = cosf(angle * kInstancePi / 180.0f), s = sinf(kInstancePi * angle / 180.0f);
    // Scaled offsets of the rectangle's sides from the origin; the + 1 moves the far side to the
    // outer edge of its last pixel.
    float L = (fminf(l, r) - ox) * xs, R = (fmaxf(l, r) + 1.0f - ox) * xs;
    float T = (fminf(t, bo) - oy) * ys, B = (fmaxf(t, bo) + 1.0f - oy) * ys;
    // Each extreme of the turned rectangle is the sum of the extremes of its u and v terms, so the
    // four corners need not be built. With offsets -8 to 8 by -4 to 4, angle 90 and position (100,
    // 50), the box is columns 96 to 103 and rows 42 to 57.
    b.left = Nearest(fminf(T * s, B * s) + (fminf(L * c, R * c) + x));
    b.right = Nearest(fmaxf(T * s, B * s) + (fmaxf(L * c, R * c) + x)) - 1;
    b.top = Nearest(fminf(T * c, B * c) + y - fmaxf(L * s, R * s));
    b.bottom = Nearest(fmaxf(T * c, B * c) + y - fminf(L * s, R * s)) - 1;
  }
  // The precise bit mirrors the collision sprite, so a mask decides it when one is set.
  if (sprite->precise)
    instance->flags |= INSTFLAG_PRECISE;
  else
    instance->flags &= ~(INSTFLAG_PRECISE | INSTFLAG_BBOX_DIRTY);
  instance->flags &= ~INSTFLAG_BBOX_DIRTY;
  return true;
}

}  // namespace

void Instance_RefreshBBox(CInstance* instance) {
  // Must come first, since BoxFromSkeleton gives up on an instance whose skeleton has not been
  // made.
  Instance_EnsureSkeleton(instance);
  // A skeleton's bounds are fetched on each call whatever the dirty bit says; the bit only governs
  // the sprite's rectangle.
  if (BoxFromSkeleton(instance)) return;
  if (instance->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(instance, true);
}

void CInstance_UpdateBBox(CInstance* instance, bool updateTree) {
  ProfileScope profile(PROFILE_STAGE, PROFILE_COMPUTE_BOUNDING_BOX);
  // Kept before the box is overwritten because the tree update needs the box the instance had
  // until now.
  InstanceBBox old = instance->bbox;
  // Whoever rebuilds the box, a skeleton's bounds are the box, not the sprite's rectangle.
  Instance_EnsureSkeleton(instance);
  // FrameBox runs only when the skeleton gives no bounds.
  if (!BoxFromSkeleton(instance) && !FrameBox(instance)) return;
  if (updateTree) RTree_UpdateInstance(instance, old);
}

// Places the same rectangle as FrameBox but keeps its four turned corners unrounded. They go round
// the perimeter, so corners 0-1 and 1-2 are adjacent edges, which the axis tests rely on. Without
// a collision sprite the box stays all zero.
void CInstance_GetRotatedBox(CInstance* instance, RotatedBox* out) {
  *out = RotatedBox{};
  LookSprite shape;
  if (!Instance_CollisionSprite(instance, &shape)) return;
  const LookSprite* sprite = &shape;
  float l = (float)sprite->bboxLeft, t = (float)sprite->bboxTop, r = (float)sprite->bboxRight,
        bo = (float)sprite->bboxBottom;
  float ox = (float)sprite->originX, oy = (float)sprite->originY;
  float xs = instance->imageXScale, ys = instance->imageYScale;
  float L = (fminf(l, r) - ox) * xs, R = (fmaxf(l, r) + 1.0f - ox) * xs;
  float T = (fminf(t, bo) - oy) * ys, B = (fmaxf(t, bo) + 1.0f - oy) * ys;
  // The angle is negated here, so s has the opposite sign to the one in FrameBox and the formulas
  // below change sign with it; the rotation is the same.
  float c = cosf(-instance->imageAngle * kInstancePi / 180.0f), s = sinf(-instance->imageAngle * kInstancePi / 180.0f);
  // The half-pixel shift puts whole coordinates at pixel centres. Columns 92 to 107 become edges
  // 91.5 and 107.5, so 92 and 107 lie strictly inside and 91 and 108 outside.
  float X = instance->x - 0.5f, Y = instance->y - 0.5f;
  const float us[4] = {L, R, R, L}, vs[4] = {T, T, B, B};
  for (int32_t i = 0; i < 4; ++i) {
    out->x[i] = us[i] * c + X - vs[i] * s;
    out->y[i] = us[i] * s + (vs[i] * c + Y);
  }
}

// Separating-axis test: a gap on any one axis proves the shapes apart, so the first gap ends it.
// Axes are taken from both boxes because neither one's edges alone can show every gap.
bool RotatedBox_Overlaps(const RotatedBox* a, const RotatedBox* b) {
  for (int32_t i = 0; i < 2; ++i)
    if (SeparatedOnBoxAxis(a, i, b->x, b->y, 4)) return false;
  for (int32_t i = 0; i < 2; ++i)
    if (SeparatedOnBoxAxis(b, i, a->x, a->y, 4)) return false;
  return true;
}

bool RotatedBox_ContainsPoint(const RotatedBox* box, double px, double py) {
  for (int32_t i = 0; i < 2; ++i) {
    float nx, ny;
    if (!EdgeNormal(box->x[i], box->y[i], box->x[i + 1], box->y[i + 1], &nx, &ny)) return false;  // no area
    Interval r = Project(box->x, box->y, 4, nx, ny);
    float p = (float)px * nx + (float)py * ny;
    // Points on the edge are outside, and a NaN coordinate fails the comparison and counts as a
    // miss.
    if (!(p > r.lo && p < r.hi)) return false;
  }
  return true;
}

// Stretches x by ry / rx so that the ellipse becomes a circle of radius ry, whose shadow on any
// unit axis is its centre plus or minus ry. A true result means that neither edge normal of the
// stretched box shows a gap.
bool RotatedBox_OverlapsCircle(const RotatedBox* box, double cx, double cy, double rx, double ry) {
  rx = fabs(rx);
  ry = fabs(ry);
  // A flat ellipse is the segment it collapses to.
  if (rx == 0.0 && ry == 0.0) return RotatedBox_ContainsPoint(box, cx, cy);
  if (rx == 0.0) return RotatedBox_OverlapsSegment(box, cx, cy - ry, cx, cy + ry);
  if (ry == 0.0) return RotatedBox_OverlapsSegment(box, cx - rx, cy, cx + rx, cy);
  // With rx = 20 and ry = 10, k is 0.5 and a centre at x = 40 moves to 20. Box and centre must be
  // scaled alike.
  double k = ry / rx;
  RotatedBox scaled = *box;
  for (double& x : scaled.x) x *= k;
  double px = cx * k;
  for (int32_t i = 0; i < 2; ++i) {
    float nx, ny;
    // Normals come from the scaled corners, since stretching one direction does not keep a turned
    // box's angles square.
    if (!EdgeNormal(scaled.x[i], scaled.y[i], scaled.x[i + 1], scaled.y[i + 1], &nx, &ny)) continue;
    float p = (float)px * nx + (float)cy * ny;
    Interval circle = {p - (float)ry, p + (float)ry};
    if (Separated(Project(scaled.x, scaled.y, 4, nx, ny), circle)) return false;
  }
  return true;
}

bool RotatedBox_OverlapsSegment(const RotatedBox* box, double x1, double y1, double x2, double y2) {
  const double sx[2] = {x1, x2}, sy[2] = {y1, y2};
  for (int32_t i = 0; i < 2; ++i)
    if (SeparatedOnBoxAxis(box, i, sx, sy, 2)) return false;
  // The segment's own normal catches a line passing diagonally by a corner, which overlaps the box
  // on both box axes. A segment of zero length has no normal and is settled by the box axes alone.
  float nx, ny;
  if (EdgeNormal(x1, y1, x2, y2, &nx, &ny) &&
      Separated(Project(box->x, box->y, 4, nx, ny), Project(sx, sy, 2, nx, ny)))
    return false;
  return true;
}

bool CInstance_CollidePoint(CInstance* instance, bool precise, float px, float py) {
  Instance_RefreshBBox(instance);
  const InstanceBBox& b = instance->bbox;
  if ((double)px >= (double)b.right + 1 || (double)px < b.left) return false;
  if ((double)py >= (double)b.bottom + 1 || (double)py < b.top || IsDestroyed(instance)) return false;
  LookSprite sprite;
  if (!UsableSprite(instance, &sprite)) return false;
  if (sprite.rotatedRect) {
    RotatedBox box;
    CInstance_GetRotatedBox(instance, &box);
    if (!RotatedBox_ContainsPoint(&box, px, py)) return false;
  }
  // This query reads the sprite's own precise setting rather than the instance's bit, which a
  // skeleton's bounds switch on.
  if (!precise || !sprite.precise) return true;
  if (instance->skeleton) return SkeletonHits(instance, {LookProbeKind::Point, instance->x, instance->y, px, py, 0, 0});
  return MaskHits(sprite, instance,
                  {LookProbeKind::Point, Nearest(instance->x), Nearest(instance->y), Nearest(px), Nearest(py), 0, 0});
}

bool CInstance_CollideRectangle(CInstance* instance, bool precise, float x1, float y1, float x2, float y2) {
  Instance_RefreshBBox(instance);
  if (RejectRectangle(instance, x1, y1, x2, y2)) return false;
  LookSprite sprite;
  if (!UsableSprite(instance, &sprite)) return false;
  if (sprite.rotatedRect) {
    RotatedBox box, query = RectangleCorners(x1, y1, x2, y2);
    CInstance_GetRotatedBox(instance, &box);
    if (!RotatedBox_Overlaps(&box, &query)) return false;
  }
  // Uses the instance's bit, which RefreshBBox has just brought up to date and which is also set
  // for skeleton bounds.
  if (!precise || !(instance->flags & INSTFLAG_PRECISE)) return true;
  if (instance->skeleton)
    return SkeletonHits(instance, {LookProbeKind::Rectangle, instance->x, instance->y, x1, y1, x2, y2});
  // Masks get ordered, rounded corners; the skeleton probe above keeps the caller's floats and
  // order.
  return MaskHits(sprite, instance,
                  {LookProbeKind::Rectangle, Nearest(instance->x), Nearest(instance->y), Nearest(fminf(x1, x2)),
                   Nearest(fminf(y1, y2)), Nearest(fmaxf(x1, x2)), Nearest(fmaxf(y1, y2))});
}

namespace {

// Whether any corner of the box lies in the integer ellipse (centre cx, cy; radii gx, gy > 0).
bool EllipseHoldsACorner(const InstanceBBox& b, int64_t cx, int64_t cy, int64_t gx, int64_t gy) {
  const int64_t corners[4][2] = {{b.left, b.top}, {b.left, b.bottom}, {b.right, b.top}, {b.right, b.bottom}};
  for (const auto& c : corners) {
    // Scaling each distance by its radius turns the ellipse into a unit circle; a corner exactly
    // on the rim counts as inside.
    double dx = (double)(c[0] - cx) / (double)gx, dy = (double)(c[1] - cy) / (double)gy;
    if (dx * dx + dy * dy <= 1.0) return true;
  }
  return false;
}

}  // namespace

bool CInstance_CollideEllipse(CInstance* instance, bool precise, float x1, float y1, float x2, float y2) {
  Instance_RefreshBBox(instance);
  if (RejectRectangle(instance, x1, y1, x2, y2)) return false;
  // Held in 64 bits because the difference of two saturated int32_t values can exceed 32 bits.
  int64_t u = Nearest(fminf(x1, x2)), w = Nearest(fmaxf(x1, x2));
  int64_t v = Nearest(fminf(y1, y2)), A = Nearest(fmaxf(y1, y2));
  // Integer halves: corners at 10 and 15 give radius 2 and, below, centre 12.
  int64_t gx = (w - u) / 2, gy = (A - v) / 2;
  // A flat ellipse, or one whose integer radius is 0, is tested as its rectangle.
  if (gx == 0 || gy == 0) return CInstance_CollideRectangle(instance, precise, x1, y1, x2, y2);
  int64_t cx = (w + u) / 2, cy = (A + v) / 2;
  const InstanceBBox& b = instance->bbox;
  float fcx = (x1 + x2) * 0.5f, fcy = (y1 + y2) * 0.5f;
  bool centreInColumns = fcx >= (float)b.left && fcx <= (float)b.right;
  bool centreInRows = fcy >= (float)b.top && fcy <= (float)b.bottom;
  // The bounding rectangles already overlap. If the centre shares columns or rows with the box,
  // the ellipse reaches it straight along that axis; otherwise a corner must lie inside. An
  // ellipse over 0 to 20 misses a box starting at (18, 18): 0.8 * 0.8 twice is 1.28, above 1.
  if (!centreInColumns && !centreInRows && !EllipseHoldsACorner(b, cx, cy, gx, gy)) return false;
  LookSprite sprite;
  if (!UsableSprite(instance, &sprite)) return false;
  if (sprite.rotatedRect) {
    RotatedBox box;
    CInstance_GetRotatedBox(instance, &box);
    if (!RotatedBox_OverlapsCircle(&box, fcx, fcy, fabsf(x1 - x2) * 0.5f, fabsf(y2 - y1) * 0.5f)) return false;
  }
  if (!precise || !(instance->flags & INSTFLAG_PRECISE)) return true;
  int32_t nx = Nearest(instance->x), ny = Nearest(instance->y);
  // Unlike the other skeleton probes, this one passes position and corners already rounded to
  // pixels.
  if (instance->skeleton)
    return SkeletonHits(instance, {LookProbeKind::Ellipse, (float)nx, (float)ny, (float)u, (float)v, (float)w, (float)A});
  return MaskHits(sprite, instance,
                  {LookProbeKind::Ellipse, nx, ny, (int32_t)u, (int32_t)v, (int32_t)w, (int32_t)A});
}

bool CInstance_CollideLine(CInstance* instance, bool precise, float x1, float y1, float x2, float y2) {
  Instance_RefreshBBox(instance);
  if (RejectRectangle(instance, x1, y1, x2, y2)) return false;
  float xa = x1, ya = y1, xb = x2, yb = y2;
  // Orders the ends left to right, moving each y with its x so that the line itself is unchanged.
  if (x1 > x2) xa = x2, ya = y2, xb = x1, yb = y1;
  const InstanceBBox& b = instance->bbox;
  float left = (float)b.left, rightEdge = (float)((double)b.right + 1);
  // The slope carries + 1 on both sides; xb >= xa keeps the divisor at least 1.
  if (left > xa) {
    ya = ya + (left - xa) * ((yb - ya + 1.0f) / (xb - xa + 1.0f));
    xa = left;
  }
  if (xb > rightEdge) {
    yb = yb + ((yb - ya + 1.0f) / (xb - xa + 1.0f)) * (rightEdge - xb);
    xb = rightEdge;
  }
  // Within the box's columns, a line misses only when both ends are above the top or both are at
  // or below the bottom edge.
  if ((float)b.top > ya && (float)b.top > yb) return false;
  float bottomEdge = (float)((double)b.bottom + 1);
  if (ya >= bottomEdge && yb >= bottomEdge) return false;
  LookSprite sprite;
  if (!UsableSprite(instance, &sprite)) return false;
  if (sprite.rotatedRect) {
    RotatedBox box;
    CInstance_GetRotatedBox(instance, &box);
    if (!RotatedBox_OverlapsSegment(&box, xa, ya, xb, yb)) return false;
  }
  if (!precise || !(instance->flags & INSTFLAG_PRECISE)) return true;
  if (instance->skeleton) return SkeletonHits(instance, {LookProbeKind::Line, instance->x, instance->y, xa, ya, xb, yb});
  return MaskHits(sprite, instance,
                  {LookProbeKind::Line, Nearest(instance->x), Nearest(instance->y), Nearest(xa), Nearest(ya),
                   Nearest(xb), Nearest(yb)});
}

bool CInstance_CollideInstance(CInstance* a, CInstance* b, bool precise, bool updateBoxes) {
  ProfileScope profile(PROFILE_STAGE, PROFILE_COLLISION_INSTANCE);
  if (a == b || IsDestroyed(a) || IsDestroyed(b)) return false;
  Instance_EnsureSkeleton(a);
  // A skeleton without a mask is tested by its polygons. The skeletal instance goes first in the
  // call, hence the swapped arguments for b below.
  if (a->skeleton && a->maskIndex < 0) return CInstance_CollideSkeleton(a, b, precise);
  Instance_EnsureSkeleton(b);
  if (b->skeleton && b->maskIndex < 0) return CInstance_CollideSkeleton(b, a, precise);
  // Without updateBoxes the stored boxes are used as they stand, even when dirty.
  if (updateBoxes) {
    if (b->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(b, true);
    if (a->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(a, true);
  }
  if (!BoxesOverlap(a->bbox, b->bbox)) return false;
  LookSprite sa, sb;
  if (!UsableSprite(a, &sa) || !UsableSprite(b, &sb)) return false;
  // One rotated sprite is enough to need the test, and the other instance's box is then built the
  // same way.
  if (sa.rotatedRect || sb.rotatedRect) {
    RotatedBox boxA, boxB;
    CInstance_GetRotatedBox(a, &boxA);
    CInstance_GetRotatedBox(b, &boxB);
    if (!RotatedBox_Overlaps(&boxA, &boxB)) return false;
  }
  // One precise sprite is enough to compare masks.
  if (!precise || !(sa.precise || sb.precise)) return true;
  const InstanceLook& look = Instance_Look();
  // The frame is truncated, so image index 2.9 still shows frame 2, while positions are rounded.
  return !look.masksOverlap || look.masksOverlap({sa.sprite, a, Trunc(a->imageIndex), Nearest(a->x), Nearest(a->y)},
                                                 {sb.sprite, b, Trunc(b->imageIndex), Nearest(b->x), Nearest(b->y)});
}

bool CInstance_CollideSkeleton(CInstance* a, CInstance* b, bool precise) {
  Instance_RefreshBBox(a);
  Instance_RefreshBBox(b);
  if (!BoxesOverlap(a->bbox, b->bbox)) return false;
  LookSprite sb;
  // Only b needs a sprite with frames, because a is represented by its skeleton.
  if (!Instance_CollisionSprite(b, &sb) || sb.frameCount == 0) return false;
  if (!precise) return true;
  LookSprite sa;
  // Looks at a's own sprite, not its mask. When neither it nor b's collision sprite is precise,
  // the box overlap is the answer.
  if (!(Instance_LookSprite(a->spriteIndex, &sa) && sa.precise) && !sb.precise) return true;
  if (!a->skeleton) return true;
  const InstanceLook& look = Instance_Look();
  return !look.skeletonTouches || look.skeletonTouches(a, b, sb.sprite);
}
