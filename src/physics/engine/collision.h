// Contact manifolds: up to two points, a normal and the features that made each point, kept
// in body coordinates so that a manifold stays valid while the bodies move a little. Every
// collide routine first sets pointCount to 0 and leaves it there when the shapes are apart.
#pragma once

#include <cstdint>

#include "physics/engine/engine_math.h"

namespace PhysicsEngine {

class b2CircleShape;
class b2EdgeShape;
class b2PolygonShape;

struct b2ContactFeature {
  enum Type { e_vertex = 0, e_face = 1 };
  uint8 indexA;
  uint8 indexB;
  uint8 typeA;
  uint8 typeB;
};

// The feature read as one key: indexA | indexB << 8 | typeA << 16 | typeB << 24.
union b2ContactID {
  b2ContactFeature cf;
  uint32 key;
};

struct b2ManifoldPoint {
  b2Vec2 localPoint;
  float32 normalImpulse = 0.0f;  // the solver's
  float32 tangentImpulse = 0.0f;
  b2ContactID id{};
};

// e_circles: localPoint = centre of A, points[0].localPoint = centre of B.
// e_faceA: localNormal and localPoint on A's reference face, points in B's frame.
// e_faceB: the same with A and B exchanged.
struct b2Manifold {
  enum Type { e_circles = 0, e_faceA = 1, e_faceB = 2 };
  b2ManifoldPoint points[b2_maxManifoldPoints];
  b2Vec2 localNormal;
  b2Vec2 localPoint;
  Type type = e_circles;
  int32 pointCount = 0;
};

// World normal from A to B and the points midway between the two surfaces.
struct b2WorldManifold {
  void Initialize(const b2Manifold* manifold, const b2Transform& xfA, float32 radiusA, const b2Transform& xfB,
                  float32 radiusB);
  b2Vec2 normal;
  b2Vec2 points[b2_maxManifoldPoints];
};

enum b2PointState { b2_nullState = 0, b2_addState = 1, b2_persistState = 2, b2_removeState = 3 };

// Which points of manifold1 went away or stayed in manifold2, and which of manifold2 are new.
void b2GetPointStates(b2PointState state1[b2_maxManifoldPoints], b2PointState state2[b2_maxManifoldPoints],
                      const b2Manifold* manifold1, const b2Manifold* manifold2);

struct b2ClipVertex {
  b2Vec2 v;
  b2ContactID id{};
};

// Keeps the part of the segment with dot(normal, v) <= offset; answers the points written.
int32 b2ClipSegmentToLine(b2ClipVertex vOut[2], const b2ClipVertex vIn[2], const b2Vec2& normal, float32 offset,
                          int32 vertexIndexA);

void b2CollideCircles(b2Manifold* manifold, const b2CircleShape* circleA, const b2Transform& xfA,
                      const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollidePolygonAndCircle(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                               const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollidePolygons(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                       const b2PolygonShape* polygonB, const b2Transform& xfB);
void b2CollideEdgeAndCircle(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                            const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollideEdgeAndPolygon(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                             const b2PolygonShape* polygonB, const b2Transform& xfB);

}  // namespace PhysicsEngine
