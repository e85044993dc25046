// A chain of segments, open or closed (a loop repeats its first vertex at the end). Child i
// is the edge from vertex i to vertex i + 1. The chain owns its vertex array (b2Alloc).
#pragma once

#include "physics/engine/shape.h"

namespace PhysicsEngine {

class b2EdgeShape;

class b2ChainShape : public b2Shape {
 public:
  b2ChainShape() : b2Shape(e_chain, b2_polygonRadius) {}
  ~b2ChainShape() override;
  b2ChainShape(const b2ChainShape&) = delete;
  b2ChainShape& operator=(const b2ChainShape&) = delete;

  // Both expect an empty chain; no vertices leave it empty.
  void CreateLoop(const b2Vec2* vertices, int32 count);
  void CreateChain(const b2Vec2* vertices, int32 count);
  void SetPrevVertex(const b2Vec2& prevVertex);
  void SetNextVertex(const b2Vec2& nextVertex);
  // Child index as an edge, with its neighbours from the chain.
  void GetChildEdge(b2EdgeShape* edge, int32 index) const;

  b2Shape* Clone(b2BlockAllocator* allocator) const override;
  int32 GetChildCount() const override { return m_count - 1; }
  bool TestPoint(const b2Transform&, const b2Vec2&) const override { return false; }
  void ComputeDistance(const b2Transform& xf, const b2Vec2& p, float32* distance, b2Vec2* normal,
                       int32 childIndex) const override;
  bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& transform,
               int32 childIndex) const override;
  // The child's box, not grown by the radius.
  void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32 childIndex) const override;
  void ComputeMass(b2MassData* massData, float32 density) const override;

  b2Vec2* m_vertices = nullptr;
  int32 m_count = 0;
  b2Vec2 m_prevVertex, m_nextVertex;
  bool m_hasPrevVertex = false, m_hasNextVertex = false;
};

}  // namespace PhysicsEngine
