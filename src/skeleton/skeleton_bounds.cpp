// Skeleton bounds and hit tests: the posed skeleton's bounding box, the point, line,
// rectangle, ellipse, skeleton and sprite-mask tests over its bounding-box polygons, and the
// search for the slots under a point. Every test poses first, in room coordinates.
//
// - A skeleton wholly inside the rectangle or the other shape it is tested against collides,
//   and so does a rectangle wholly inside the skeleton: the edge tests are followed by a
//   containment test of the vertices.
// - Scans run over the integer points of the overlap of two boxes, cut to the skeleton's box.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ds/ds_list.h"
#include "instance/instance.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton/spine.h"

namespace {

// Used by the mask scan alone; the ellipse scan works out its radians from kPi.
constexpr float kDegToRadMask = 0.017453292f;
constexpr float kPi = 3.14159265358979f;
constexpr float kUnrotated = 0.0001f;  // degrees below which the ellipse scan skips trigonometry

// Toward zero, held inside the int range (a scan bound may be any float).
int32_t ToInt(float value) {
  // NaN is the one value unequal to itself, and converting it to an integer is undefined, so it
  // becomes 0.
  if (!(value == value)) return 0;
  // 2147483520 is the largest float below 2^31 (floats up there are 128 apart), so anything above
  // it would overflow the cast.
  if (value >= 2147483520.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return (int32_t)value;
}

// The count is that of the last bounds update, so callers ask again after a pose, which can change
// it.
bool HasPolygons(const spSkeletonBounds* bounds) { return bounds && bounds->count > 0; }

// Any vertex of the bounds' polygons for which inside answers true.
template <class F>
bool AnyVertex(const spSkeletonBounds* bounds, F inside) {
  for (int32_t i = 0; i < bounds->count; ++i) {
    const spPolygon& polygon = bounds->polygons[i];
    // The count is in floats, two for each point, so a polygon of four points has count 8 and k
    // takes 0, 2, 4 and 6.
    for (int32_t k = 0; k + 1 < polygon.count; k += 2)
      if (inside(polygon.vertices[k], polygon.vertices[k + 1])) return true;
  }
  return false;
}

// (yb - ya)(px - xa) - (xb - xa)(py - ya) of the edge a-b and the point.
float Side(float xa, float ya, float xb, float yb, float px, float py) {
  // The sign tells the side and zero means on the line: for the edge (0,0)-(10,0) the point (5,5)
  // gives 0 * 5 - 10 * 5 = -50, and (5,-5) gives +50.
  return (yb - ya) * (px - xa) - (xb - xa) * (py - ya);
}

// All four sides must be negative. With corners (0,0), (10,0), (10,10), (0,10) and the point (5,5)
// each edge gives -50, so it is held; a point beyond one edge turns that edge positive and fails.
// The order of the edges does not alter the answer.
bool RegionHolds(const float* w, float px, float py) {
  const int order[4][2] = {{0, 1}, {2, 3}, {1, 2}, {3, 0}};
  for (const auto& edge : order)
    if (!(Side(w[edge[0] * 2], w[edge[0] * 2 + 1], w[edge[1] * 2], w[edge[1] * 2 + 1], px, py) < 0)) return false;
  return true;
}

bool MeshHolds(const spMeshAttachment* mesh, const float* w, int32_t floats, float px, float py) {
  const std::vector<uint16_t>& t = mesh->triangles;
  for (size_t i = 0; i + 2 < t.size(); i += 3) {
    // Indices count points while w holds x, y pairs, so each is doubled to reach its x.
    const int32_t a = t[i] * 2, b = t[i + 1] * 2, c = t[i + 2] * 2;
    // A triangle naming a vertex past the computed floats is passed over, which keeps the reads
    // below inside w; the other triangles still count.
    if (a + 1 >= floats || b + 1 >= floats || c + 1 >= floats) continue;
    if (Side(w[a], w[a + 1], w[b], w[b + 1], px, py) < 0 && Side(w[b], w[b + 1], w[c], w[c + 1], px, py) < 0 &&
        Side(w[c], w[c + 1], w[a], w[a + 1], px, py) < 0)
      return true;
  }
  return false;
}

// Here the point must be on the positive side of each edge, the opposite sign to regions and
// meshes. The modulo closes the outline from the last vertex to the first. A single vertex makes
// an edge of no length, whose side is 0, so it holds nothing.
bool BoxHolds(const float* w, int32_t floats, float px, float py) {
  const int32_t n = floats / 2;
  if (n < 1) return false;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = (i + 1) % n;
    if (!(Side(w[i * 2], w[i * 2 + 1], w[j * 2], w[j * 2 + 1], px, py) > 0)) return false;
  }
  return true;
}

// Whether the slot's region, mesh or bounding box holds the point; a point on an edge does not.
bool SlotHolds(const spSlot* slot, float px, float py) {
  const spAttachment* a = slot->attachment;
  if (!a) return false;
  if (a->type == SP_ATTACHMENT_REGION) {
    float w[SP_REGION_FLOATS];
    spRegionAttachment_computeWorldVertices(static_cast<const spRegionAttachment*>(a), slot->bone, w, 0, 2);
    return RegionHolds(w, px, py);
  }
  // Other attachment kinds cannot be hit; the check also has to come before the cast, which is
  // right only for these two kinds.
  if (a->type != SP_ATTACHMENT_MESH && a->type != SP_ATTACHMENT_BOUNDING_BOX) return false;
  const auto* vertices = static_cast<const spVertexAttachment*>(a);
  const int32_t n = vertices->worldVerticesLength;
  if (n <= 0) return false;
  std::vector<float> w((size_t)n);
  spVertexAttachment_computeWorldVertices(vertices, slot, 0, n, w.data(), 0, 2);
  // A mesh is tested through its triangle list, while a bounding box has only its outline.
  if (a->type == SP_ATTACHMENT_MESH) return MeshHolds(static_cast<const spMeshAttachment*>(a), w.data(), n, px, py);
  return BoxHolds(w.data(), n, px, py);
}

struct Range {
  int32_t from, to;  // both included; empty when from > to
};

// Takes both lows first, then both highs. Boxes 2.7 to 9 and 0 to 5.9 overlap in 2.7 to 5.9 and
// give the points 2 to 5; truncation can let in a point just outside, such as 2, which the polygon
// test of each scan then turns down. Boxes well apart give from > to, and the loops do not run.
Range Overlap(float lowA, float lowB, float highA, float highB) {
  return {ToInt(std::max(lowA, lowB)), ToInt(std::min(highA, highB))};
}

}  // namespace

bool CSpineInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY) {
  // CountBounds is called for its effect as well as its answer: it refreshes the box that is
  // copied out next.
  if (CountBounds() <= 0) return false;
  *minX = bounds->minX, *minY = bounds->minY, *maxX = bounds->maxX, *maxY = bounds->maxY;
  return true;
}

// Works from the bones and attachments as they stand, without advancing the animation. The world
// transform comes first because the polygons are computed from it, and the true asks for the
// enclosing box too, which GetMinMax reads.
int32_t CSpineInstance::CountBounds() {
  if (!skeleton || !bounds) return 0;
  spSkeleton_updateWorldTransform(skeleton);
  spSkeletonBounds_update(bounds, skeleton, true);
  return bounds->count;
}

bool CSpineInstance::GetBoundsPolygon(int32_t index, const char** name, int32_t* points, const float** floats) {
  // A negative index is turned down before any work; otherwise CountBounds refreshes the polygons,
  // so the index is checked against the current count.
  if (index < 0 || index >= CountBounds()) return false;
  const spPolygon& polygon = bounds->polygons[index];
  if (name) *name = bounds->boundingBoxes[index]->name.c_str();
  if (points) *points = polygon.count / 2;
  // The pointer leads into the bounds' own storage, so it is good only until the next update or
  // pose; a caller that needs the points longer has to copy them.
  if (floats) *floats = polygon.vertices.data();
  return true;
}

bool CSpineInstance::GetBoundingBox(InstanceBBox* out, float frame, float x, float y, float xs, float ys,
                                    float angle) {
  if (!HasPolygons(bounds)) return false;
  // Poses on behalf of the current instance, where the hit tests below pass no owner.
  Pose(g_CurrentSkeletonInstance, nullptr, frame, x, y, xs, ys, angle);
  if (!HasPolygons(bounds)) return false;  // the pose hid every box: no box of its own
  // Half is added before the cut toward zero, so an edge at 10.4 becomes 10 and one at 10.6
  // becomes 11.
  out->left = ToInt(bounds->minX + 0.5f);
  out->top = ToInt(bounds->minY + 0.5f);
  out->right = ToInt(bounds->maxX + 0.5f);
  out->bottom = ToInt(bounds->maxY + 0.5f);
  return true;
}

bool CSpineInstance::ContainsPoint(float frame, float x, float y, float xs, float ys, float angle, float px,
                                   float py) {
  if (!skeleton || !bounds) return false;
  Pose(nullptr, nullptr, frame, x, y, xs, ys, angle);
  // The runtime answers with the attachment that was hit, or null; only whether there is one
  // matters here.
  return spSkeletonBounds_containsPoint(bounds, px, py) != nullptr;
}

bool CSpineInstance::IntersectsLine(float frame, float x, float y, float xs, float ys, float angle, float x1,
                                    float y1, float x2, float y2) {
  if (!skeleton || !bounds) return false;
  Pose(nullptr, nullptr, frame, x, y, xs, ys, angle);
  return spSkeletonBounds_intersectsSegment(bounds, x1, y1, x2, y2) != nullptr;
}

bool CSpineInstance::IntersectsRectangle(float frame, float x, float y, float xs, float ys, float angle, float x1,
                                         float y1, float x2, float y2) {
  if (!skeleton || !bounds) return false;
  Pose(nullptr, nullptr, frame, x, y, xs, ys, angle);
  if (!HasPolygons(bounds)) return false;
  // The diagonal goes first, then the four edges. A crossing with any of them settles the test, so
  // the containment checks run only when the outlines do not meet.
  const float segments[5][4] = {
      {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
  for (const auto& s : segments)
    if (spSkeletonBounds_intersectsSegment(bounds, s[0], s[1], s[2], s[3])) return true;
  // The corners may come in either order, so they are sorted for the vertex test.
  const float left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
  // With no edge crossed, either a polygon lies inside the rectangle, where one vertex is enough
  // to show it, or the rectangle lies inside a polygon, where any of its corners would do and the
  // first is taken.
  return AnyVertex(bounds, [&](float vx, float vy) { return vx >= left && vx <= right && vy >= top && vy <= bottom; }) ||
         spSkeletonBounds_containsPoint(bounds, x1, y1) != nullptr;
}

bool CSpineInstance::IntersectsEllipse(float frame, float x, float y, float xs, float ys, float angle, float x1,
                                       float y1, float x2, float y2) {
  if (!skeleton || !bounds) return false;
  Pose(nullptr, nullptr, frame, x, y, xs, ys, angle);
  if (!HasPolygons(bounds)) return false;
  const int32_t l = ToInt(x1), t = ToInt(y1), r = ToInt(x2), b = ToInt(y2);
  // Whole-number halves: 0 to 15 gives a radius of 7 around the centre 7. The scan below expects
  // x1 <= x2 and y1 <= y2; swapped corners leave its ranges empty.
  const int32_t rx = (r - l) / 2, ry = (b - t) / 2;
  // A flat ellipse has no inside to scan: its rectangle is the shape.
  if (rx == 0 || ry == 0) return IntersectsRectangle(frame, x, y, xs, ys, angle, x1, y1, x2, y2);
  const int32_t cx = (l + r) / 2, cy = (t + b) / 2;
  const float minX = bounds->minX, minY = bounds->minY;
  const float w = bounds->maxX - minX, h = bounds->maxY - minY;
  const float dxs = x - minX, dys = y - minY;
  const Range across = Overlap(minX, (float)l, bounds->maxX, (float)r);
  const Range down = Overlap(minY, (float)t, bounds->maxY, (float)b);
  const bool plain = xs == 1.0f && ys == 1.0f && fabsf(angle) < kUnrotated;
  // The angle is negated because the scan goes from room points back to the unrotated skeleton.
  const float s = sinf(angle * -kPi / 180.0f), c = cosf(angle * -kPi / 180.0f);
  const int32_t baseX = ToInt(x - dxs - 0.5f), baseY = ToInt(y - dys - 0.5f);
  // The counters are 64-bit because ToInt can answer INT32_MAX as a bound, and a 32-bit counter
  // would overflow stepping past it.
  for (int64_t px = across.from; px <= across.to; ++px)
    for (int64_t py = down.from; py <= down.to; ++py) {
      // The usual ellipse equation: with both radii 10, a point 6 right and 6 down gives 0.36 +
      // 0.36 = 0.72 and is inside, while 8 and 8 gives 1.28 and is skipped.
      const float ex = (float)(px - cx) / (float)rx, ey = (float)(py - cy) / (float)ry;
      if (ex * ex + ey * ey > 1.0f) continue;
      float i, j;
      if (plain) {
        i = (float)(px - baseX);
        j = (float)(py - baseY);
      } else {
        // Turns the point back around the skeleton's position, undoes the scale and shifts it by
        // the box's offset. A zero scale gives infinity or NaN, which fails the range test below,
        // so it never hits.
        const float ox = (float)px - x, oy = (float)py - y;
        i = floorf((s * oy + c * ox) / xs + dxs);
        j = floorf((oy * c - ox * s) / ys + dys);
      }
      // The cheap range test runs first and spares most far points the polygon search.
      if (i >= 0 && i < w && j >= 0 && j < h && spSkeletonBounds_containsPoint(bounds, (float)px, (float)py))
        return true;
    }
  return false;
}

bool CSpineInstance::CollidesWithSkeleton(float frame, float x, float y, float xs, float ys, float angle,
                                          CSpineInstance* other, float otherFrame, float otherX, float otherY,
                                          float otherXs, float otherYs, float otherAngle) {
  if (!other || !skeleton || !bounds || !other->skeleton || !other->bounds) return false;
  Pose(nullptr, nullptr, frame, x, y, xs, ys, angle);
  other->Pose(nullptr, nullptr, otherFrame, otherX, otherY, otherXs, otherYs, otherAngle);
  const spSkeletonBounds* theirs = other->bounds;
  // Checked after both poses, since either can change which bounding boxes are active.
  if (!HasPolygons(bounds) || !HasPolygons(theirs)) return false;
  for (int32_t i = 0; i < theirs->count; ++i) {
    const spPolygon& polygon = theirs->polygons[i];
    const int32_t n = polygon.count / 2;
    // A lone point has no edge to test, but the vertex checks at the end still cover it.
    if (n < 2) continue;
    const float* v = polygon.vertices.data();
    for (int32_t j = 0; j < n; ++j) {
      const int32_t k = (j + 1) % n;
      if (spSkeletonBounds_intersectsSegment(bounds, v[j * 2], v[j * 2 + 1], v[k * 2], v[k * 2 + 1])) return true;
    }
  }
  // No edge of the other skeleton touches this one, so only containment is left: theirs inside
  // ours, then ours inside theirs.
  return AnyVertex(theirs, [&](float vx, float vy) { return spSkeletonBounds_containsPoint(bounds, vx, vy); }) ||
         AnyVertex(bounds, [&](float vx, float vy) { return spSkeletonBounds_containsPoint(theirs, vx, vy); });
}

bool CSpineInstance::CollidesWithSpriteMask(const CSprite* sprite, const InstanceBBox& box, float spriteFrame,
                                            float frame, float x, float y, float xs, float ys, float angle,
                                            float spriteX, float spriteY, float spriteXs, float spriteYs,
                                            float spriteAngle) {
  if (!skeleton || !bounds) return false;
  Pose(nullptr, nullptr, frame, x, y, xs, ys, angle);
  const SkeletonSpriteLink& link = Skeleton_SpriteLink();
  SkeletonSpriteView view;
  if (sprite) link.view(sprite, &view);
  // A view that was not filled in keeps its frame count of 0, so a sprite without frames stops
  // here, before a mask is asked for.
  if (!sprite || view.frameCount <= 0 || !HasPolygons(bounds)) return false;
  if (spriteXs == 0.0f || spriteYs == 0.0f) return false;  // a frame scaled to nothing covers no pixel
  const uint8_t* mask = link.frameMask(sprite, ToInt(spriteFrame));
  const Range across = Overlap(bounds->minX, (float)box.left, bounds->maxX, (float)box.right);
  const Range down = Overlap(bounds->minY, (float)box.top, bounds->maxY, (float)box.bottom);
  const float s = sinf(-spriteAngle * kDegToRadMask), c = cosf(-spriteAngle * kDegToRadMask);
  for (int64_t px = across.from; px <= across.to; ++px)
    for (int64_t py = down.from; py <= down.to; ++py) {
      const float dx = (float)px - spriteX, dy = (float)py - spriteY;
      // Maps the room point to a mask pixel by undoing position, rotation and scale. With origin
      // 16, the sprite at x 100, scale 2 and no rotation, room x 110 gives 16 + 10 / 2 = 21.
      const int32_t mx = ToInt((float)view.originX + (s * dy + c * dx) / spriteXs);
      const int32_t my = ToInt((float)view.originY + (c * dy - s * dx) / spriteYs);
      if (mx < 0 || my < 0 || mx >= view.width || my >= view.height) continue;
      // The mask holds one byte for each pixel, row after row; a null mask means all are solid.
      // The index is widened first so that a large frame cannot overflow it.
      if (mask && !mask[(int64_t)my * view.width + mx]) continue;
      if (spSkeletonBounds_containsPoint(bounds, (float)px, (float)py)) return true;
    }
  return false;
}

void CSpineSpriteData::FindSlotsAt(CInstance* owner, const char* animation, const char* skin, int32_t listId,
                                   float frame, float x, float y, float xscale, float yscale, float angle, float px,
                                   float py) {
  CDS_List* list = DsList_Get(listId);
  if (!list) return;
  // Emptied before the search, so no hit leaves an empty list rather than earlier results.
  list->Clear();
  spBone_setYDown(true);
  CSpineInstance* record = owner ? CInstance_GetSkeleton(owner) : nullptr;
  CSpineInstance temporary;
  if (record) {
    // The instance's live record is used, so a new animation or skin stays in force after the
    // query. An unknown animation name leaves the current one playing.
    if (animation && record->data && spSkeletonData_findAnimation(record->data, animation))
      record->SetAnimationByName(animation);
    if (skin) record->SetSkin(skin);
  } else {
    temporary.Init(this);
    record = &temporary;
    // A fresh record has no animation to keep, so an unknown name becomes null, which picks the
    // first animation.
    if (!(animation && record->data && spSkeletonData_findAnimation(record->data, animation))) animation = nullptr;
    record->SetAnimationByName(animation);
    record->SetSkin(skin);
  }
  record->Pose(owner, nullptr, frame, x, y, xscale, yscale, angle);
  std::vector<const spSlot*> hits;
  if (record->skeleton)
    for (const spSlot* slot : record->skeleton->drawOrder)
      if (SlotHolds(slot, px, py)) hits.push_back(slot);
  // Slots are collected in drawing order, back to front; walking backwards puts the topmost slot
  // first in the list.
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    RValue name;
    RValue_SetString(&name, (*it)->data->name.c_str());
    list->Add(&name);
    RValue_Release(&name);
  }
  // Reached on both paths; when the instance's own record was used, this one was never set up and
  // its pointers are still null.
  temporary.Free();
}
