// A convex polygon of 3 to 8 vertices, counter-clockwise, with the outward unit normal of each
// edge (vertex i to i + 1) and the centroid computed once at construction.
#pragma once

#include "physics/engine/shape.h"

namespace PhysicsEngine {

class b2PolygonShape : public b2Shape {
 public:
  b2PolygonShape() : b2Shape(e_polygon, b2_polygonRadius) {}

  // The convex hull of the points. Fewer than 3 points give the 2 x 2 box; only the first
  // b2_maxPolygonVertices are read. Both are reported through the assertion hook.
  void Set(const b2Vec2* points, int32 count);
  void SetAsBox(float32 hx, float32 hy);
  void SetAsBox(float32 hx, float32 hy, const b2Vec2& center, float32 angle);
  // False when some vertex lies strictly right of an edge.
  bool Validate() const;

  b2Shape* Clone(b2BlockAllocator* allocator) const override;
  int32 GetChildCount() const override { return 1; }
  bool TestPoint(const b2Transform& xf, const b2Vec2& p) const override;
  void ComputeDistance(const b2Transform& xf, const b2Vec2& p, float32* distance, b2Vec2* normal,
                       int32 childIndex) const override;
  bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& transform,
               int32 childIndex) const override;
  void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32 childIndex) const override;
  void ComputeMass(b2MassData* massData, float32 density) const override;

  b2Vec2 m_centroid;
  b2Vec2 m_vertices[b2_maxPolygonVertices];
  b2Vec2 m_normals[b2_maxPolygonVertices];
  int32 m_count = 0;
};

}  // namespace PhysicsEngine
