/*
 * Finds the closest points of two convex shapes with the GJK algorithm, by seeking the point
 * nearest the origin among the differences wB - wA. A b2DistanceProxy reduces a shape, or one
 * chain edge, to vertices and a radius. b2Distance starts from the cached simplex, reduces it to
 * the part nearest the origin, and adds a support point in the origin's direction until that
 * brings nothing new. The final simplex goes back to the cache, and the radii are applied last, on
 * request.
 */
#include "physics/engine/distance.h"

#include "physics/engine/chain_shape.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/polygon_shape.h"

namespace PhysicsEngine {

namespace {

// Bounds the work when rounding keeps the search from ending by itself.
constexpr int32 kMaxIters = 20;

// The vertex indices are kept beside the points because the duplicate test and the cache work by
// index.
struct b2SimplexVertex {
  b2Vec2 wA;  // support point of A, world
  b2Vec2 wB;
  b2Vec2 w;  // wB - wA
  float32 a = 0.0f;  // barycentric weight of the closest point
  int32 indexA = 0;
  int32 indexB = 0;
};

// The vertices in use fill slots 0 to m_count - 1, so a solver that drops one has to move the
// survivors down.
struct b2Simplex {
  void ReadCache(const b2SimplexCache* cache, const b2DistanceProxy* proxyA, const b2Transform& xfA,
                 const b2DistanceProxy* proxyB, const b2Transform& xfB);
  void WriteCache(b2SimplexCache* cache) const;
  b2Vec2 GetSearchDirection() const;
  void GetWitnessPoints(b2Vec2* pA, b2Vec2* pB) const;
  float32 GetMetric() const;
  void Solve2();
  void Solve3();

  b2SimplexVertex m_v[3];
  int32 m_count = 0;
};

void SetVertex(b2SimplexVertex* v, const b2DistanceProxy* proxyA, const b2Transform& xfA, int32 indexA,
               const b2DistanceProxy* proxyB, const b2Transform& xfB, int32 indexB) {
  v->indexA = indexA;
  v->indexB = indexB;
  v->wA = b2Mul(xfA, proxyA->GetVertex(indexA));
  v->wB = b2Mul(xfB, proxyB->GetVertex(indexB));
  v->w = v->wB - v->wA;
}

// The cache holds indices, not points, so the vertices are recomputed under the present
// transforms. The indices must be valid for these proxies.
void b2Simplex::ReadCache(const b2SimplexCache* cache, const b2DistanceProxy* proxyA, const b2Transform& xfA,
                          const b2DistanceProxy* proxyB, const b2Transform& xfB) {
  m_count = cache->count;
  for (int32 i = 0; i < m_count; ++i) {
    SetVertex(&m_v[i], proxyA, xfA, cache->indexA[i], proxyB, xfB, cache->indexB[i]);
    m_v[i].a = 0.0f;
  }

  // A simplex whose size changed a lot no longer describes the pair: start over.
  if (m_count > 1) {
    // With a cached metric of 2, a new one below 1 or above 4 discards the simplex, as does a
    // nearly flat one.
    float32 metric1 = cache->metric;
    float32 metric2 = GetMetric();
    if (metric2 < 0.5f * metric1 || 2.0f * metric1 < metric2 || metric2 < b2_epsilon) m_count = 0;
  }

  // The weight must be 1 here: no solver runs on a single vertex, and GetMetric and the weights
  // are otherwise not set for it.
  if (m_count == 0) {
    SetVertex(&m_v[0], proxyA, xfA, 0, proxyB, xfB, 0);
    m_v[0].a = 1.0f;
    m_count = 1;
  }
}

void b2Simplex::WriteCache(b2SimplexCache* cache) const {
  cache->metric = GetMetric();
  cache->count = static_cast<uint16>(m_count);
  for (int32 i = 0; i < m_count; ++i) {
    // Indices are narrowed to 8 bits, so the proxies must not have more than 256 vertices.
    cache->indexA[i] = static_cast<uint8>(m_v[i].indexA);
    cache->indexB[i] = static_cast<uint8>(m_v[i].indexB);
  }
}

b2Vec2 b2Simplex::GetSearchDirection() const {
  if (m_count == 1) return -m_v[0].w;
  b2Vec2 e12 = m_v[1].w - m_v[0].w;
  // For w1 = (-1, -1) and w2 = (1, -1), e12 is (2, 0) and the cross product is 2, so the origin
  // lies to the left and the direction is (0, 2). The result is not normalized.
  float32 sgn = b2Cross(e12, -m_v[0].w);
  // The origin's side of the segment.
  return sgn > 0.0f ? b2Cross(1.0f, e12) : b2Cross(e12, 1.0f);
}

void b2Simplex::GetWitnessPoints(b2Vec2* pA, b2Vec2* pB) const {
  switch (m_count) {
    case 1:
      *pA = m_v[0].wA;
      *pB = m_v[0].wB;
      break;
    case 2:
      *pA = m_v[0].a * m_v[0].wA + m_v[1].a * m_v[1].wA;
      *pB = m_v[0].a * m_v[0].wB + m_v[1].a * m_v[1].wB;
      break;
    // A triangle remains only on overlap, where both weighted sums meet. Copying pA makes the
    // distance exactly zero despite rounding.
    case 3:
      *pA = m_v[0].a * m_v[0].wA + m_v[1].a * m_v[1].wA + m_v[2].a * m_v[2].wA;
      *pB = *pA;
      break;
    default:
      b2Assert(false);
      break;
  }
}

float32 b2Simplex::GetMetric() const {
  switch (m_count) {
    case 1:
      return 0.0f;
    case 2:
      return b2Distance(m_v[0].w, m_v[1].w);
    case 3:
      // Twice the signed area. A clockwise triangle gives a negative value, which makes ReadCache
      // start over.
      return b2Cross(m_v[1].w - m_v[0].w, m_v[2].w - m_v[0].w);
    default:
      b2Assert(false);
      return 0.0f;
  }
}

// Closest point of the segment w1-w2 to the origin, by barycentric weights.
void b2Simplex::Solve2() {
  b2Vec2 w1 = m_v[0].w;
  b2Vec2 w2 = m_v[1].w;
  b2Vec2 e12 = w2 - w1;

  // The two products act as unnormalized weights. For w1 = (-1, 1) and w2 = (3, 1), d12_2 = 4 and
  // d12_1 = 12, so the weights are 0.75 and 0.25 and the closest point is (0, 1). A product at or
  // below zero puts the origin beyond an end, and that end alone is kept.
  float32 d12_2 = -b2Dot(w1, e12);
  if (d12_2 <= 0.0f) {
    m_v[0].a = 1.0f;
    m_count = 1;
    return;
  }
  float32 d12_1 = b2Dot(w2, e12);
  if (d12_1 <= 0.0f) {
    m_v[1].a = 1.0f;
    m_count = 1;
    m_v[0] = m_v[1];
    return;
  }
  float32 inv_d12 = 1.0f / (d12_1 + d12_2);
  m_v[0].a = d12_1 * inv_d12;
  m_v[1].a = d12_2 * inv_d12;
  m_count = 2;
}

// Closest point of the triangle to the origin: vertex, edge and interior regions in turn.
void b2Simplex::Solve3() {
  b2Vec2 w1 = m_v[0].w;
  b2Vec2 w2 = m_v[1].w;
  b2Vec2 w3 = m_v[2].w;

  b2Vec2 e12 = w2 - w1;
  float32 d12_1 = b2Dot(w2, e12);
  float32 d12_2 = -b2Dot(w1, e12);
  b2Vec2 e13 = w3 - w1;
  float32 d13_1 = b2Dot(w3, e13);
  float32 d13_2 = -b2Dot(w1, e13);
  b2Vec2 e23 = w3 - w2;
  float32 d23_1 = b2Dot(w3, e23);
  float32 d23_2 = -b2Dot(w2, e23);

  // Multiplying by the signed area makes the three products below independent of the winding; a
  // product at or below zero puts the origin on or outside the edge opposite that vertex.
  float32 n123 = b2Cross(e12, e13);
  float32 d123_1 = n123 * b2Cross(w2, w3);
  float32 d123_2 = n123 * b2Cross(w3, w1);
  float32 d123_3 = n123 * b2Cross(w1, w2);

  if (d12_2 <= 0.0f && d13_2 <= 0.0f) {
    m_v[0].a = 1.0f;
    m_count = 1;
    return;
  }
  // The origin projects between the ends of w1-w2 and lies on or beyond that edge, so w3 is
  // dropped. The other two edge tests follow the same pattern.
  if (d12_1 > 0.0f && d12_2 > 0.0f && d123_3 <= 0.0f) {
    float32 inv_d12 = 1.0f / (d12_1 + d12_2);
    m_v[0].a = d12_1 * inv_d12;
    m_v[1].a = d12_2 * inv_d12;
    m_count = 2;
    return;
  }
  if (d13_1 > 0.0f && d13_2 > 0.0f && d123_2 <= 0.0f) {
    float32 inv_d13 = 1.0f / (d13_1 + d13_2);
    m_v[0].a = d13_1 * inv_d13;
    m_v[2].a = d13_2 * inv_d13;
    m_count = 2;
    // Closes the gap left by w2, taking the weight just computed along.
    m_v[1] = m_v[2];
    return;
  }
  if (d12_1 <= 0.0f && d23_2 <= 0.0f) {
    m_v[1].a = 1.0f;
    m_count = 1;
    m_v[0] = m_v[1];
    return;
  }
  if (d13_1 <= 0.0f && d23_1 <= 0.0f) {
    m_v[2].a = 1.0f;
    m_count = 1;
    m_v[0] = m_v[2];
    return;
  }
  if (d23_1 > 0.0f && d23_2 > 0.0f && d123_1 <= 0.0f) {
    float32 inv_d23 = 1.0f / (d23_1 + d23_2);
    m_v[1].a = d23_1 * inv_d23;
    m_v[2].a = d23_2 * inv_d23;
    m_count = 2;
    m_v[0] = m_v[2];
    return;
  }
  // The origin is inside. For (-1, -1), (1, -1) and (0, 1), n123 is 4 and the products are 4, 4
  // and 8, giving weights 0.25, 0.25 and 0.5, whose sum of points is (0, 0).
  float32 inv_d123 = 1.0f / (d123_1 + d123_2 + d123_3);
  m_v[0].a = d123_1 * inv_d123;
  m_v[1].a = d123_2 * inv_d123;
  m_v[2].a = d123_3 * inv_d123;
  m_count = 3;
}

}  // namespace

// Circle, polygon and edge proxies point into the shape itself, so the shape must outlive the
// proxy.
void b2DistanceProxy::Set(const b2Shape* shape, int32 index) {
  switch (shape->GetType()) {
    case b2Shape::e_circle: {
      const b2CircleShape* circle = static_cast<const b2CircleShape*>(shape);
      m_vertices = &circle->m_p;
      m_count = 1;
      m_radius = circle->m_radius;
      break;
    }
    case b2Shape::e_polygon: {
      const b2PolygonShape* polygon = static_cast<const b2PolygonShape*>(shape);
      m_vertices = polygon->m_vertices;
      m_count = polygon->m_count;
      m_radius = polygon->m_radius;
      break;
    }
    case b2Shape::e_chain: {
      const b2ChainShape* chain = static_cast<const b2ChainShape*>(shape);
      b2Assert(0 <= index && index < chain->m_count);
      m_buffer[0] = chain->m_vertices[index];
      // The last index wraps round to the first vertex: with four vertices, index 3 is the edge
      // from 3 to 0. Those two are not adjacent in memory, hence the copy into m_buffer.
      m_buffer[1] = index + 1 < chain->m_count ? chain->m_vertices[index + 1] : chain->m_vertices[0];
      m_vertices = m_buffer;
      m_count = 2;
      m_radius = chain->m_radius;
      break;
    }
    case b2Shape::e_edge: {
      const b2EdgeShape* edge = static_cast<const b2EdgeShape*>(shape);
      // The second vertex is read from directly behind m_vertex1, so the edge's two vertices must
      // stay adjacent in the shape.
      m_vertices = &edge->m_vertex1;
      m_count = 2;
      m_radius = edge->m_radius;
      break;
    }
    default:
      break;
  }
}

// d is in the shape's local frame. Vertex 0 is read unconditionally, so the proxy must have a
// vertex; on a tie the lowest index wins.
int32 b2DistanceProxy::GetSupport(const b2Vec2& d) const {
  int32 bestIndex = 0;
  float32 bestValue = b2Dot(m_vertices[0], d);
  for (int32 i = 1; i < m_count; ++i) {
    float32 value = b2Dot(m_vertices[i], d);
    if (value > bestValue) {
      bestIndex = i;
      bestValue = value;
    }
  }
  return bestIndex;
}

void b2Distance(b2DistanceOutput* output, b2SimplexCache* cache, const b2DistanceInput* input) {
  const b2DistanceProxy* proxyA = &input->proxyA;
  const b2DistanceProxy* proxyB = &input->proxyB;
  b2Transform transformA = input->transformA;
  b2Transform transformB = input->transformB;

  b2Simplex simplex;
  simplex.ReadCache(cache, proxyA, transformA, proxyB, transformB);

  b2SimplexVertex* vertices = simplex.m_v;
  int32 saveA[3], saveB[3];
  int32 iter = 0;
  while (iter < kMaxIters) {
    // Saved before the solve, which may drop vertices: meeting a dropped vertex again must also
    // count as no progress, or the search could cycle.
    int32 saveCount = simplex.m_count;
    for (int32 i = 0; i < saveCount; ++i) {
      saveA[i] = vertices[i].indexA;
      saveB[i] = vertices[i].indexB;
    }

    if (simplex.m_count == 2) simplex.Solve2();
    else if (simplex.m_count == 3) simplex.Solve3();

    // The origin is inside the triangle: overlap.
    if (simplex.m_count == 3) break;

    b2Vec2 d = simplex.GetSearchDirection();
    // The origin is (numerically) on the simplex: no direction to search.
    if (d.LengthSquared() < b2_epsilon * b2_epsilon) break;

    // Filled in the first free slot but counted only after the duplicate test, so that stopping
    // there leaves the solved simplex intact.
    b2SimplexVertex* vertex = vertices + simplex.m_count;
    // The farthest wB - wA along d takes B's support along d and A's along -d. Directions are only
    // rotated into the local frame, not translated.
    vertex->indexA = proxyA->GetSupport(b2MulT(transformA.q, -d));
    vertex->wA = b2Mul(transformA, proxyA->GetVertex(vertex->indexA));
    vertex->indexB = proxyB->GetSupport(b2MulT(transformB.q, d));
    vertex->wB = b2Mul(transformB, proxyB->GetVertex(vertex->indexB));
    vertex->w = vertex->wB - vertex->wA;
    ++iter;

    // A support point already in the simplex: no progress.
    bool duplicate = false;
    for (int32 i = 0; i < saveCount; ++i) {
      if (vertex->indexA == saveA[i] && vertex->indexB == saveB[i]) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) break;
    ++simplex.m_count;
  }

  simplex.GetWitnessPoints(&output->pointA, &output->pointB);
  output->distance = b2Distance(output->pointA, output->pointB);
  output->iterations = iter;
  simplex.WriteCache(cache);

  if (input->useRadii) {
    float32 rA = proxyA->m_radius;
    float32 rB = proxyB->m_radius;
    // With a core distance of 5 and radii 1 and 2, the distance becomes 2, pointA moves 1 toward B
    // and pointB moves 2 toward A. The epsilon test keeps a near-zero vector from being
    // normalized.
    if (output->distance > rA + rB && output->distance > b2_epsilon) {
      output->distance -= rA + rB;
      b2Vec2 normal = output->pointB - output->pointA;
      normal.Normalize();
      output->pointA += rA * normal;
      output->pointB -= rB * normal;
    } else {
      // The skins overlap: one point, no distance.
      b2Vec2 p = 0.5f * (output->pointA + output->pointB);
      output->pointA = p;
      output->pointB = p;
      output->distance = 0.0f;
    }
  }
}

bool b2TestOverlap(const b2Shape* shapeA, int32 indexA, const b2Shape* shapeB, int32 indexB, const b2Transform& xfA,
                   const b2Transform& xfB) {
  b2DistanceInput input;
  input.proxyA.Set(shapeA, indexA);
  input.proxyB.Set(shapeB, indexB);
  input.transformA = xfA;
  input.transformB = xfB;
  input.useRadii = true;
  b2SimplexCache cache;
  b2DistanceOutput output;
  b2Distance(&output, &cache, &input);
  // With radii in use, overlapping or touching skins give exactly 0; the small margin also accepts
  // gaps of rounding size.
  return output.distance < 10.0f * b2_epsilon;
}

}  // namespace PhysicsEngine
