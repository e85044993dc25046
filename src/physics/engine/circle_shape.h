// A circle of radius m_radius about m_p.
#pragma once

#include "physics/engine/shape.h"

namespace PhysicsEngine {

class b2CircleShape : public b2Shape {
 public:
  b2CircleShape() : b2Shape(e_circle, 0.0f) {}

  b2Shape* Clone(b2BlockAllocator* allocator) const override;
  int32 GetChildCount() const override { return 1; }
  bool TestPoint(const b2Transform& xf, const b2Vec2& p) const override;
  // At the centre itself the normal has no direction: (0, 0), as an edge gives on its segment.
  void ComputeDistance(const b2Transform& xf, const b2Vec2& p, float32* distance, b2Vec2* normal,
                       int32 childIndex) const override;
  bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& transform,
               int32 childIndex) const override;
  void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32 childIndex) const override;
  void ComputeMass(b2MassData* massData, float32 density) const override;

  b2Vec2 m_p;
};

}  // namespace PhysicsEngine
