/*
 * Answers the shape queries for a circle, mostly by taking its centre to world space and comparing
 * lengths with m_radius. A circle has one child, so the child index is ignored.
 */
#include "physics/engine/circle_shape.h"

#include <new>

#include "physics/engine/block_allocator.h"

namespace PhysicsEngine {

b2Shape* b2CircleShape::Clone(b2BlockAllocator* allocator) const {
  void* mem = allocator->Allocate(sizeof(b2CircleShape));
  return new (mem) b2CircleShape(*this);
}

bool b2CircleShape::TestPoint(const b2Transform& xf, const b2Vec2& p) const {
  b2Vec2 center = b2Mul(xf, m_p);
  b2Vec2 d = p - center;
  // Comparing squares avoids a root; a point exactly on the rim counts as inside.
  return b2Dot(d, d) <= m_radius * m_radius;
}

void b2CircleShape::ComputeDistance(const b2Transform& xf, const b2Vec2& p, float32* distance, b2Vec2* normal,
                                    int32) const {
  b2Vec2 center = b2Mul(xf, m_p);
  b2Vec2 d = p - center;
  // The distance is signed: with radius 2, a point 0.5 from the centre gives -1.5.
  float32 length = d.Length();
  *distance = length - m_radius;
  *normal = length > 0.0f ? (1.0f / length) * d : b2Vec2(0.0f, 0.0f);
}

bool b2CircleShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& transform,
                            int32) const {
  b2Vec2 position = transform.p + b2Mul(transform.q, m_p);
  b2Vec2 s = input.p1 - position;
  float32 b = b2Dot(s, s) - m_radius * m_radius;

  b2Vec2 r = input.p2 - input.p1;
  float32 c = b2Dot(s, r);
  float32 rr = b2Dot(r, r);
  // A quarter of the discriminant of |s + t * r| = m_radius. Negative means the line misses; a
  // near-zero rr is refused before the division below.
  float32 sigma = c * c - rr * b;
  if (sigma < 0.0f || rr < b2_epsilon) return false;

  // The nearer root, still scaled by rr. From (-3, 0) to (3, 0) against a unit circle at the
  // origin: b = 8, c = -18, rr = 36, sigma = 36, a = 12, so the fraction is 1/3 and the hit is at
  // x = -1. A ray starting inside gives a negative a and reports no hit.
  float32 a = -(c + std::sqrt(sigma));
  if (0.0f <= a && a <= input.maxFraction * rr) {
    a /= rr;
    output->fraction = a;
    output->normal = s + a * r;
    output->normal.Normalize();
    return true;
  }
  return false;
}

void b2CircleShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32) const {
  b2Vec2 p = xf.p + b2Mul(xf.q, m_p);
  aabb->lowerBound.Set(p.x - m_radius, p.y - m_radius);
  aabb->upperBound.Set(p.x + m_radius, p.y + m_radius);
}

void b2CircleShape::ComputeMass(b2MassData* massData, float32 density) const {
  massData->mass = density * b2_pi * m_radius * m_radius;
  massData->center = m_p;
  // Inertia about the body origin: the disc's own term plus mass times the squared offset of its
  // centre.
  massData->I = massData->mass * (0.5f * m_radius * m_radius + b2Dot(m_p, m_p));
}

}  // namespace PhysicsEngine
