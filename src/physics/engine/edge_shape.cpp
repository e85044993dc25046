/*
 * Answers the physics queries for a line segment: distance to a point, ray hit, bounds and mass
 * data. The end points stay in local coordinates; the distance and bounds queries carry them into
 * world space, while the ray cast brings the ray into the local frame and turns the normal back.
 * The child index is ignored, as an edge has a single child.
 */
#include "physics/engine/edge_shape.h"

#include <new>

#include "physics/engine/block_allocator.h"

namespace PhysicsEngine {

void b2EdgeShape::Set(const b2Vec2& v1, const b2Vec2& v2) {
  m_vertex1 = v1;
  m_vertex2 = v2;
  m_hasVertex0 = false;
  m_hasVertex3 = false;
}

b2Shape* b2EdgeShape::Clone(b2BlockAllocator* allocator) const {
  void* mem = allocator->Allocate(sizeof(b2EdgeShape));
  return new (mem) b2EdgeShape(*this);
}

void b2EdgeShape::ComputeDistance(const b2Transform& xf, const b2Vec2& p, float32* distance, b2Vec2* normal,
                                  int32) const {
  b2Vec2 v1 = b2Mul(xf, m_vertex1);
  b2Vec2 v2 = b2Mul(xf, m_vertex2);

  b2Vec2 d = p - v1;
  b2Vec2 s = v2 - v1;
  float32 ds = b2Dot(d, s);
  // Picks the nearest feature by projecting p on the segment. With v1 (0,0), v2 (4,0) and p (6,3),
  // ds is 24 and s2 is 16, so d is measured from v2 as (2,3). A zero-length edge gives ds 0 and
  // keeps p - v1, so s2 is never a zero divisor.
  if (ds > 0.0f) {
    float32 s2 = b2Dot(s, s);
    if (ds > s2)
      d = p - v2;
    else
      d -= (ds / s2) * s;
  }

  float32 d1 = d.Length();
  *distance = d1;
  *normal = d1 > 0.0f ? (1.0f / d1) * d : b2Vec2(0.0f, 0.0f);
}

bool b2EdgeShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                          int32) const {
  // The ray in the edge's frame.
  b2Vec2 p1 = b2MulT(xf.q, input.p1 - xf.p);
  b2Vec2 p2 = b2MulT(xf.q, input.p2 - xf.p);
  b2Vec2 d = p2 - p1;

  b2Vec2 v1 = m_vertex1;
  b2Vec2 v2 = m_vertex2;
  b2Vec2 e = v2 - v1;
  b2Vec2 normal(e.y, -e.x);
  normal.Normalize();

  // The ray meets the edge's line at p1 + t * d.
  float32 numerator = b2Dot(normal, v1 - p1);
  float32 denominator = b2Dot(normal, d);
  if (denominator == 0.0f) return false;

  float32 t = numerator / denominator;
  if (t < 0.0f || input.maxFraction < t) return false;

  b2Vec2 q = p1 + t * d;

  // And the segment at v1 + s * e.
  float32 rr = b2Dot(e, e);
  if (rr == 0.0f) return false;
  float32 s = b2Dot(q - v1, e) / rr;
  if (s < 0.0f || 1.0f < s) return false;

  output->fraction = t;
  // A positive numerator means the normal points away from the ray's start, so it is flipped to
  // face p1.
  output->normal = numerator > 0.0f ? -b2Mul(xf.q, normal) : b2Mul(xf.q, normal);
  return true;
}

void b2EdgeShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32) const {
  b2Vec2 v1 = b2Mul(xf, m_vertex1);
  b2Vec2 v2 = b2Mul(xf, m_vertex2);
  b2Vec2 lower = b2Min(v1, v2);
  b2Vec2 upper = b2Max(v1, v2);
  b2Vec2 r(m_radius, m_radius);
  aabb->lowerBound = lower - r;
  aabb->upperBound = upper + r;
}

void b2EdgeShape::ComputeMass(b2MassData* massData, float32) const {
  massData->mass = 0.0f;
  massData->center = 0.5f * (m_vertex1 + m_vertex2);
  massData->I = 0.0f;
}

}  // namespace PhysicsEngine
