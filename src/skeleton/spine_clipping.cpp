// Clipping: from a slot with a clipping attachment up to its end slot, every triangle drawn is
// cut to the clip polygon. The polygon is split into triangles by ear clipping and each
// triangle is cut against each of those convex parts (Sutherland-Hodgman); the pieces get uvs
// by interpolating the triangle's own.
#include <cmath>

#include "skeleton/spine.h"

namespace {

// Clipped indices are 16-bit: pieces past this many vertices are dropped.
constexpr int32_t kMaxClippedVertices = 65535;

float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
  // Twice the signed area of a, b, c: positive when c lies to the left of the line from a to b,
  // zero when all three are in line.
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

float SignedArea(const std::vector<float>& v) {
  float area = 0;
  size_t n = v.size() / 2;
  // Shoelace sum over the edges, with j starting at the last vertex to close the outline. The
  // triangle 0,0 1,0 0,1 sums to 1 and gives 0.5, positive because it runs counter-clockwise.
  for (size_t i = 0, j = n - 1; i < n; j = i++) area += v[j * 2] * v[i * 2 + 1] - v[i * 2] * v[j * 2 + 1];
  return area / 2;
}

bool InTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
  // Holds for a counter-clockwise a, b, c only. Points on an edge count as inside, so a vertex
  // touching a candidate ear blocks it.
  return Cross(ax, ay, bx, by, px, py) >= 0 && Cross(bx, by, cx, cy, px, py) >= 0 &&
         Cross(cx, cy, ax, ay, px, py) >= 0;
}

// Counter-clockwise polygon (x, y pairs) into counter-clockwise triangles.
std::vector<std::vector<float>> Triangulate(std::vector<float> polygon) {
  std::vector<std::vector<float>> out;
  // Indices of the vertices not yet cut off. x and y read through this list, so after an erase the
  // same i may name another vertex.
  std::vector<int32_t> left;
  for (int32_t i = 0; i < (int32_t)polygon.size() / 2; ++i) left.push_back(i);
  auto x = [&](int32_t i) { return polygon[left[i] * 2]; };
  auto y = [&](int32_t i) { return polygon[left[i] * 2 + 1]; };
  while (left.size() >= 3) {
    int32_t n = (int32_t)left.size(), ear = -1;
    for (int32_t i = 0; i < n && ear < 0; ++i) {
      int32_t p = (i + n - 1) % n, q = (i + 1) % n;
      if (Cross(x(p), y(p), x(i), y(i), x(q), y(q)) <= 0) continue;  // reflex or flat
      bool empty = true;
      for (int32_t k = 0; k < n && empty; ++k) {
        // The ear's own corners lie on its edges and would count as inside, so no ear would ever
        // be found without this skip.
        if (k == p || k == i || k == q) continue;
        if (InTriangle(x(k), y(k), x(p), y(p), x(i), y(i), x(q), y(q))) empty = false;
      }
      if (empty) ear = i;
    }
    if (ear < 0) ear = 0;  // no clean ear (a self-crossing outline): cut anyway so the loop ends
    int32_t p = (ear + n - 1) % n, q = (ear + 1) % n;
    // A forced cut may be flat or turn the wrong way. Such a triangle is left out, because
    // ClipConvex needs counter-clockwise parts.
    if (Cross(x(p), y(p), x(ear), y(ear), x(q), y(q)) > 0)
      out.push_back({x(p), y(p), x(ear), y(ear), x(q), y(q)});
    // Each round removes one vertex, so n vertices take n - 2 rounds and give at most that many
    // triangles.
    left.erase(left.begin() + ear);
  }
  return out;
}

// The part of polygon `in` on the inside of the counter-clockwise convex polygon `clip`.
void ClipConvex(const std::vector<float>& in, const std::vector<float>& clip, std::vector<float>* out,
                std::vector<float>* scratch) {
  *out = in;
  size_t n = clip.size() / 2;
  // Each clip edge cuts what the earlier edges left, and an empty result ends the work early.
  for (size_t e = 0; e < n && !out->empty(); ++e) {
    float ax = clip[e * 2], ay = clip[e * 2 + 1];
    float bx = clip[(e + 1) % n * 2], by = clip[(e + 1) % n * 2 + 1];
    // Swapping turns the last result into the input and reuses both buffers' storage.
    scratch->swap(*out);
    out->clear();
    size_t m = scratch->size() / 2;
    for (size_t i = 0; i < m; ++i) {
      float px = (*scratch)[i * 2], py = (*scratch)[i * 2 + 1];
      float qx = (*scratch)[(i + 1) % m * 2], qy = (*scratch)[(i + 1) % m * 2 + 1];
      float sp = Cross(ax, ay, bx, by, px, py), sq = Cross(ax, ay, bx, by, qx, qy);
      // Points on the edge are kept. Adding p before any crossing keeps the output in outline
      // order.
      if (sp >= 0) out->insert(out->end(), {px, py});
      if ((sp >= 0) != (sq >= 0)) {
        // One of sp and sq is negative and the other is not, so the divisor cannot be zero. With
        // sp 3 and sq -1, t is 3 / 4, three quarters of the way from p to q.
        float t = sp / (sp - sq);
        out->insert(out->end(), {px + (qx - px) * t, py + (qy - py) * t});
      }
    }
  }
}

}  // namespace

spSkeletonClipping* spSkeletonClipping_create() { return new spSkeletonClipping; }
void spSkeletonClipping_dispose(spSkeletonClipping* clipping) { delete clipping; }

// Returns the number of convex parts, or 0 when a clip is already on, clip is null or it has under
// three vertices. A second clip does not replace the running one. The polygon is fixed at this
// call, so the bones must be posed beforehand.
int32_t spSkeletonClipping_clipStart(spSkeletonClipping* clipping, spSlot* slot, spClippingAttachment* clip) {
  if (clipping->clipAttachment || !clip) return 0;
  int32_t n = clip->worldVerticesLength;
  if (n < 6) return 0;
  std::vector<float> polygon(n);
  spVertexAttachment_computeWorldVertices(clip, slot, 0, n, polygon.data(), 0, 2);
  // Triangulate accepts left turns only, so a clockwise outline would produce no parts.
  if (SignedArea(polygon) < 0) {
    // turn it counter-clockwise
    for (int32_t i = 0, j = n - 2; i < j; i += 2, j -= 2) {
      std::swap(polygon[i], polygon[j]);
      std::swap(polygon[i + 1], polygon[j + 1]);
    }
  }
  clipping->convexPolygons = Triangulate(std::move(polygon));
  clipping->clipAttachment = clip;
  return (int32_t)clipping->convexPolygons.size();
}

// Meant to be called with each slot in turn; the clip stays on until the slot whose data matches
// endSlot comes by.
void spSkeletonClipping_clipEnd(spSkeletonClipping* clipping, spSlot* slot) {
  if (clipping->clipAttachment && clipping->clipAttachment->endSlot == slot->data) spSkeletonClipping_clipEnd2(clipping);
}

// Ends the clip whatever the slot, which serves when the end slot is not reached. The clipped
// output goes too, so it must be used before this call.
void spSkeletonClipping_clipEnd2(spSkeletonClipping* clipping) {
  clipping->clipAttachment = nullptr;
  clipping->convexPolygons.clear();
  clipping->clippedVertices.clear();
  clipping->clippedUVs.clear();
  clipping->clippedTriangles.clear();
}

bool spSkeletonClipping_isClipping(const spSkeletonClipping* clipping) { return clipping->clipAttachment != nullptr; }

void spSkeletonClipping_clipTriangles(spSkeletonClipping* clipping, const float* vertices, int32_t verticesLength,
                                      const uint16_t* triangles, int32_t trianglesLength, const float* uvs,
                                      int32_t stride) {
  // Results cover one call only, so the caller must take them before clipping the next set of
  // triangles.
  clipping->clippedVertices.clear();
  clipping->clippedUVs.clear();
  clipping->clippedTriangles.clear();
  std::vector<float> triangle(6);
  for (int32_t t = 0; t + 2 < trianglesLength; t += 3) {
    int32_t at[3];
    bool inRange = true;
    for (int32_t k = 0; k < 3; ++k) {
      // The same position indexes vertices and uvs, so both need the same stride. Index 3 at
      // stride 2 gives 6 and needs verticesLength of at least 8; uvs must be as long, since only
      // vertices is measured.
      at[k] = triangles[t + k] * stride;
      if (at[k] + 1 >= verticesLength) inRange = false;
    }
    if (!inRange) continue;
    for (int32_t k = 0; k < 3; ++k) triangle[k * 2] = vertices[at[k]], triangle[k * 2 + 1] = vertices[at[k] + 1];
    float x1 = triangle[0], y1 = triangle[1], x2 = triangle[2], y2 = triangle[3], x3 = triangle[4], y3 = triangle[5];
    float u1 = uvs[at[0]], v1 = uvs[at[0] + 1], u2 = uvs[at[1]], v2 = uvs[at[1] + 1], u3 = uvs[at[2]],
          v3 = uvs[at[2] + 1];
    // barycentric weights of a point in the triangle, for its uv
    float d = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
    // d is zero for a flat triangle, which has no usable weights. Its pieces then take the first
    // corner's uv.
    float invD = d != 0 ? 1 / d : 0;
    for (const std::vector<float>& part : clipping->convexPolygons) {
      // The triangle may wind either way, as only the clip part must be counter-clockwise. Its
      // pieces keep its winding.
      ClipConvex(triangle, part, &clipping->clipOutput, &clipping->scratch);
      const std::vector<float>& piece = clipping->clipOutput;
      int32_t count = (int32_t)piece.size() / 2;
      int32_t base = (int32_t)clipping->clippedVertices.size() / 2;
      // Skipping a piece does not end the loop, so a later, smaller one may still fit. With the
      // total at most 65535, the highest index is 65534.
      if (count < 3 || base + count > kMaxClippedVertices) continue;
      for (int32_t k = 0; k < count; ++k) {
        float x = piece[k * 2], y = piece[k * 2 + 1];
        float a = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) * invD;
        float b = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) * invD;
        float c = 1 - a - b;
        if (invD == 0) a = 1, b = 0, c = 0;
        clipping->clippedVertices.insert(clipping->clippedVertices.end(), {x, y});
        clipping->clippedUVs.insert(clipping->clippedUVs.end(), {u1 * a + u2 * b + u3 * c, v1 * a + v2 * b + v3 * c});
      }
      // A triangle cut by a convex part stays convex, so a fan from its first vertex covers it.
      // Five vertices give 0,1,2 then 0,2,3 then 0,3,4, each shifted by base.
      for (int32_t k = 1; k + 1 < count; ++k)
        clipping->clippedTriangles.insert(clipping->clippedTriangles.end(),
                                          {(uint16_t)base, (uint16_t)(base + k), (uint16_t)(base + k + 1)});
    }
  }
}
