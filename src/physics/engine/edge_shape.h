// A line segment from m_vertex1 to m_vertex2. The optional neighbours m_vertex0 (before
// vertex1) and m_vertex3 (after vertex2) smooth collisions along a chain.
#pragma once

#include "physics/engine/shape.h"

namespace PhysicsEngine {

class b2EdgeShape : public b2Shape {
 public:
  b2EdgeShape() : b2Shape(e_edge, b2_polygonRadius) {}

  // Sets the segment and forgets both neighbours.
  void Set(const b2Vec2& v1, const b2Vec2& v2);

  b2Shape* Clone(b2BlockAllocator* allocator) const override;
  int32 GetChildCount() const override { return 1; }
  bool TestPoint(const b2Transform&, const b2Vec2&) const override { return false; }
  void ComputeDistance(const b2Transform& xf, const b2Vec2& p, float32* distance, b2Vec2* normal,
                       int32 childIndex) const override;
  bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& transform,
               int32 childIndex) const override;
  void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32 childIndex) const override;
  void ComputeMass(b2MassData* massData, float32 density) const override;

  b2Vec2 m_vertex1, m_vertex2;
  b2Vec2 m_vertex0, m_vertex3;
  bool m_hasVertex0 = false, m_hasVertex3 = false;
};

}  // namespace PhysicsEngine
