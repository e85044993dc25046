// Closest points of two convex shapes by GJK on their vertex sets, the overlap test built on
// it, and the simplex cache that lets consecutive calls for one pair start from the last
// simplex.
#pragma once

#include "physics/engine/engine_math.h"

namespace PhysicsEngine {

class b2Shape;

// A convex vertex set with a skin radius. It points into the shape (or into its own buffer
// for a chain child), so it lives no longer than the shape.
struct b2DistanceProxy {
  // Circle, polygon, edge or chain child; any other kind leaves the proxy as it was.
  void Set(const b2Shape* shape, int32 index);
  // The vertex farthest along d; of equals the first.
  int32 GetSupport(const b2Vec2& d) const;
  int32 GetVertexCount() const { return m_count; }
  const b2Vec2& GetVertex(int32 index) const { return m_vertices[index]; }

  b2Vec2 m_buffer[2];
  const b2Vec2* m_vertices = nullptr;
  int32 m_count = 0;
  float32 m_radius = 0.0f;
};

// count 0: no simplex carried over.
struct b2SimplexCache {
  float32 metric = 0.0f;
  uint16 count = 0;
  uint8 indexA[3] = {};
  uint8 indexB[3] = {};
};

struct b2DistanceInput {
  b2DistanceProxy proxyA;
  b2DistanceProxy proxyB;
  b2Transform transformA;
  b2Transform transformB;
  bool useRadii = false;
};

struct b2DistanceOutput {
  b2Vec2 pointA;  // world
  b2Vec2 pointB;
  float32 distance = 0.0f;
  int32 iterations = 0;
};

void b2Distance(b2DistanceOutput* output, b2SimplexCache* cache, const b2DistanceInput* input);

// The shapes' children overlap, skins included.
bool b2TestOverlap(const b2Shape* shapeA, int32 indexA, const b2Shape* shapeB, int32 indexB, const b2Transform& xfA,
                   const b2Transform& xfB);

}  // namespace PhysicsEngine
