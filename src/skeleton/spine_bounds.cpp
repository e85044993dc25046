// Skeleton bounds: the world polygons of the bounding boxes on a skeleton's slots, their
// box, and the point and segment tests over them.
#include <algorithm>
#include <cfloat>

#include "skeleton/spine.h"

namespace {

// A point on the segment a-b, ends included.
bool OnSegment(float ax, float ay, float bx, float by, float x, float y) {
  // Zero cross means on the endless line, and the range test then limits it to the segment. For
  // 0,0 to 4,2 the point 2,1 gives 4 * 1 - 2 * 2 = 0 and passes; 6,3 also gives 0 but lies past x
  // 4.
  float cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
  if (cross != 0) return false;
  return x >= std::min(ax, bx) && x <= std::max(ax, bx) && y >= std::min(ay, by) && y <= std::max(ay, by);
}

// Whether segments p1-p2 and p3-p4 share a point.
bool SegmentsMeet(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  auto side = [](float ax, float ay, float bx, float by, float x, float y) {
    float cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    // Reduced to -1, 0 or 1, so the products below test signs only and cannot overflow or vanish.
    return (cross > 0) - (cross < 0);
  };
  int32_t d1 = side(x3, y3, x4, y4, x1, y1), d2 = side(x3, y3, x4, y4, x2, y2);
  int32_t d3 = side(x1, y1, x2, y2, x3, y3), d4 = side(x1, y1, x2, y2, x4, y4);
  // Each segment's ends lie strictly on opposite sides of the other: a true crossing.
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  // A zero side means an end lies on the other's line, so touching ends and overlapping collinear
  // segments are settled here.
  return (d1 == 0 && OnSegment(x3, y3, x4, y4, x1, y1)) || (d2 == 0 && OnSegment(x3, y3, x4, y4, x2, y2)) ||
         (d3 == 0 && OnSegment(x1, y1, x2, y2, x3, y3)) || (d4 == 0 && OnSegment(x1, y1, x2, y2, x4, y4));
}

}  // namespace

spSkeletonBounds* spSkeletonBounds_create() { return new spSkeletonBounds; }
void spSkeletonBounds_dispose(spSkeletonBounds* bounds) { delete bounds; }

// Entry i of polygons and of boundingBoxes describe the same box, in slot order. The polygons are
// a pool kept between updates and may outnumber count, so loops must stop at count, not at the
// vector's size.
void spSkeletonBounds_update(spSkeletonBounds* bounds, const spSkeleton* skeleton, bool updateAabb) {
  bounds->count = 0;
  bounds->boundingBoxes.clear();
  for (const spSlot* slot : skeleton->slots) {
    if (!slot->bone->active || !slot->attachment || slot->attachment->type != SP_ATTACHMENT_BOUNDING_BOX) continue;
    spBoundingBoxAttachment* box = static_cast<spBoundingBoxAttachment*>(slot->attachment);
    // The pool grows before the reference below is taken, since growth can move the elements.
    if ((int32_t)bounds->polygons.size() <= bounds->count) bounds->polygons.emplace_back();
    spPolygon& polygon = bounds->polygons[bounds->count++];
    polygon.vertices.resize(box->worldVerticesLength);
    polygon.count = box->worldVerticesLength;
    spVertexAttachment_computeWorldVertices(box, slot, 0, box->worldVerticesLength, polygon.vertices.data(), 0, 2);
    bounds->boundingBoxes.push_back(box);
  }
  // The stored box then keeps its earlier values, and the aabb tests go on answering from those.
  if (!updateAabb) return;
  float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
  for (int32_t i = 0; i < bounds->count; ++i) {
    const spPolygon& polygon = bounds->polygons[i];
    for (int32_t k = 0; k + 1 < polygon.count; k += 2) {
      minX = std::min(minX, polygon.vertices[k]);
      maxX = std::max(maxX, polygon.vertices[k]);
      minY = std::min(minY, polygon.vertices[k + 1]);
      maxY = std::max(maxY, polygon.vertices[k + 1]);
    }
  }
  if (minX > maxX) minX = minY = maxX = maxY = 0;  // no vertex at all
  bounds->minX = minX, bounds->minY = minY, bounds->maxX = maxX, bounds->maxY = maxY;
}

// Points on the border count as inside, unlike in spPolygon_containsPoint.
bool spSkeletonBounds_aabbContainsPoint(const spSkeletonBounds* b, float x, float y) {
  return x >= b->minX && x <= b->maxX && y >= b->minY && y <= b->maxY;
}

bool spSkeletonBounds_aabbIntersectsSegment(const spSkeletonBounds* b, float x1, float y1, float x2, float y2) {
  // Catches a segment lying wholly within the box, which would meet none of its four sides.
  if (spSkeletonBounds_aabbContainsPoint(b, x1, y1) || spSkeletonBounds_aabbContainsPoint(b, x2, y2)) return true;
  return SegmentsMeet(x1, y1, x2, y2, b->minX, b->minY, b->maxX, b->minY) ||
         SegmentsMeet(x1, y1, x2, y2, b->maxX, b->minY, b->maxX, b->maxY) ||
         SegmentsMeet(x1, y1, x2, y2, b->maxX, b->maxY, b->minX, b->maxY) ||
         SegmentsMeet(x1, y1, x2, y2, b->minX, b->maxY, b->minX, b->minY);
}

bool spPolygon_containsPoint(const spPolygon* polygon, float x, float y) {
  const float* v = polygon->vertices.data();
  int32_t n = polygon->count / 2;
  if (n < 3) return false;
  bool inside = false;
  // j trails i by one and starts at the last vertex, so the closing edge is tested too.
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    float xi = v[i * 2], yi = v[i * 2 + 1], xj = v[j * 2], yj = v[j * 2 + 1];
    // A point on the outline counts as outside. In the crossing test below, the y comparison comes
    // first and rules out level edges, so the division never has yj equal to yi.
    if (OnSegment(xi, yi, xj, yj, x, y)) return false;
    // even-odd: count edges crossing the ray to the right, each edge half-open in y
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Only the outline is tested, so a segment wholly inside the polygon gives false. Two vertices are
// enough, as they form one edge.
bool spPolygon_intersectsSegment(const spPolygon* polygon, float x1, float y1, float x2, float y2) {
  const float* v = polygon->vertices.data();
  int32_t n = polygon->count / 2;
  if (n < 2) return false;
  for (int32_t i = 0, j = n - 1; i < n; j = i++)
    if (SegmentsMeet(x1, y1, x2, y2, v[j * 2], v[j * 2 + 1], v[i * 2], v[i * 2 + 1])) return true;
  return false;
}

// The first hit in slot order wins. Polygons come from the last spSkeletonBounds_update, so poses
// changed since then are not seen.
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* bounds, float x, float y) {
  for (int32_t i = 0; i < bounds->count; ++i)
    if (spPolygon_containsPoint(&bounds->polygons[i], x, y)) return bounds->boundingBoxes[i];
  return nullptr;
}

spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* bounds, float x1, float y1,
                                                            float x2, float y2) {
  for (int32_t i = 0; i < bounds->count; ++i)
    if (spPolygon_intersectsSegment(&bounds->polygons[i], x1, y1, x2, y2)) return bounds->boundingBoxes[i];
  return nullptr;
}

// The result points into the pool, so the next update may overwrite or move it. A box shown on two
// slots gives the first one's polygon.
spPolygon* spSkeletonBounds_getPolygon(spSkeletonBounds* bounds, const spBoundingBoxAttachment* box) {
  for (int32_t i = 0; i < bounds->count; ++i)
    if (bounds->boundingBoxes[i] == box) return &bounds->polygons[i];
  return nullptr;
}
