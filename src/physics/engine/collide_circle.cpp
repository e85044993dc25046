// The circle routines: circle-circle, polygon-circle and edge-circle.
#include "physics/engine/circle_shape.h"
#include "physics/engine/collision.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/polygon_shape.h"

namespace PhysicsEngine {

namespace {

// Setting pointCount is left to this last step, so each early return in the callers leaves an
// empty manifold. The point is stored in the circle's own frame.
void SetCirclePoint(b2Manifold* manifold, const b2Vec2& circleCenter, uint32 key) {
  manifold->pointCount = 1;
  manifold->points[0].localPoint = circleCenter;
  manifold->points[0].id.key = key;
}

// All four parts are written because callers read them back together as key. The circle's side is
// the same for each contact, so only the edge's feature tells ids apart.
b2ContactID Feature(uint8 indexA, uint8 typeA) {
  b2ContactID id;
  id.cf.indexA = indexA;
  id.cf.indexB = 0;
  id.cf.typeA = typeA;
  id.cf.typeB = b2ContactFeature::e_vertex;
  return id;
}

}  // namespace

void b2CollideCircles(b2Manifold* manifold, const b2CircleShape* circleA, const b2Transform& xfA,
                      const b2CircleShape* circleB, const b2Transform& xfB) {
  manifold->pointCount = 0;
  b2Vec2 pA = b2Mul(xfA, circleA->m_p);
  b2Vec2 pB = b2Mul(xfB, circleB->m_p);
  b2Vec2 d = pB - pA;
  float32 distSqr = b2Dot(d, d);
  float32 radius = circleA->m_radius + circleB->m_radius;
  // Exact touching is a contact: radii 1 and 2 with centres 3 apart compare 9 > 9 and go on.
  if (distSqr > radius * radius) return;

  manifold->type = b2Manifold::e_circles;
  manifold->localPoint = circleA->m_p;
  // No normal is stored for this type; its direction follows from the two centres.
  manifold->localNormal.SetZero();
  SetCirclePoint(manifold, circleB->m_p, 0);
}

void b2CollidePolygonAndCircle(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                               const b2CircleShape* circleB, const b2Transform& xfB) {
  manifold->pointCount = 0;
  b2Vec2 c = b2Mul(xfB, circleB->m_p);
  // Working in the polygon's frame lets its vertices and normals be used as stored.
  b2Vec2 cLocal = b2MulT(xfA, c);

  int32 normalIndex = 0;
  float32 separation = -b2_maxFloat;
  float32 radius = polygonA->m_radius + circleB->m_radius;
  int32 vertexCount = polygonA->m_count;
  const b2Vec2* vertices = polygonA->m_vertices;
  const b2Vec2* normals = polygonA->m_normals;
  for (int32 i = 0; i < vertexCount; ++i) {
    // The polygon is convex, so one face with the centre more than radius in front of it proves
    // separation. Otherwise the largest value picks the face for the tests below.
    float32 s = b2Dot(normals[i], cLocal - vertices[i]);
    if (s > radius) return;
    if (s > separation) {
      separation = s;
      normalIndex = i;
    }
  }

  int32 vertIndex1 = normalIndex;
  int32 vertIndex2 = vertIndex1 + 1 < vertexCount ? vertIndex1 + 1 : 0;
  b2Vec2 v1 = vertices[vertIndex1];
  b2Vec2 v2 = vertices[vertIndex2];

  manifold->type = b2Manifold::e_faceA;
  // Past this branch the centre lies at least b2_epsilon outside the face, so cLocal - v cannot be
  // zero when it is normalised.
  if (separation < b2_epsilon) {
    // The centre is inside: the face of least penetration.
    manifold->localNormal = normals[normalIndex];
    manifold->localPoint = 0.5f * (v1 + v2);
    SetCirclePoint(manifold, circleB->m_p, 0);
    return;
  }

  // A value at or below zero puts the centre beyond that end of the face, where the distance to
  // the corner decides. For the square (0, 0) to (4, 4) and centre (-1, -1), face v1 = (0, 0), v2
  // = (4, 0) gives u1 = -4. The squared corner distance is 2, so radius 1.2 gives no contact
  // although the face separation is only 1.
  float32 u1 = b2Dot(cLocal - v1, v2 - v1);
  float32 u2 = b2Dot(cLocal - v2, v1 - v2);
  if (u1 <= 0.0f || u2 <= 0.0f) {
    b2Vec2 v = u1 <= 0.0f ? v1 : v2;
    if (b2DistanceSquared(cLocal, v) > radius * radius) return;
    manifold->localNormal = cLocal - v;
    manifold->localNormal.Normalize();
    manifold->localPoint = v;
  } else {
    b2Vec2 faceCenter = 0.5f * (v1 + v2);
    if (b2Dot(cLocal - faceCenter, normals[vertIndex1]) > radius) return;
    manifold->localNormal = normals[vertIndex1];
    manifold->localPoint = faceCenter;
  }
  SetCirclePoint(manifold, circleB->m_p, 0);
}

void b2CollideEdgeAndCircle(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                            const b2CircleShape* circleB, const b2Transform& xfB) {
  manifold->pointCount = 0;
  b2Vec2 Q = b2MulT(xfA, b2Mul(xfB, circleB->m_p));
  b2Vec2 A = edgeA->m_vertex1, B = edgeA->m_vertex2;
  b2Vec2 e = B - A;
  // u and v are the unscaled weights of A and B for the closest point, and they add up to e·e. For
  // A = (0, 0), B = (4, 0), Q = (1, 2) they are 12 and 4, so P = (1, 0). A weight at or below zero
  // means Q projects onto or past the other end.
  float32 u = b2Dot(e, B - Q);
  float32 v = b2Dot(e, Q - A);
  float32 radius = edgeA->m_radius + circleB->m_radius;

  // Region of vertex1; a neighbour edge that owns the circle takes it instead.
  if (v <= 0.0f) {
    if (b2DistanceSquared(Q, A) > radius * radius) return;
    // With vertex0 = (-4, 0), A = (0, 0) and Q = (-1, 1) the product is 4, so Q lies back over the
    // previous edge and this one stays silent. Without this, both edges would report the same
    // circle.
    if (edgeA->m_hasVertex0 && b2Dot(A - edgeA->m_vertex0, A - Q) > 0.0f) return;
    manifold->type = b2Manifold::e_circles;
    manifold->localNormal.SetZero();
    manifold->localPoint = A;
    SetCirclePoint(manifold, circleB->m_p, Feature(0, b2ContactFeature::e_vertex).key);
    return;
  }

  // Mirror of the case above for vertex2; feature index 1 keeps its id distinct from vertex1's.
  if (u <= 0.0f) {
    if (b2DistanceSquared(Q, B) > radius * radius) return;
    if (edgeA->m_hasVertex3 && b2Dot(edgeA->m_vertex3 - B, Q - B) > 0.0f) return;
    manifold->type = b2Manifold::e_circles;
    manifold->localNormal.SetZero();
    manifold->localPoint = B;
    SetCirclePoint(manifold, circleB->m_p, Feature(1, b2ContactFeature::e_vertex).key);
    return;
  }

  // Not zero here: a zero-length edge gives v = 0 and has already returned.
  float32 den = b2Dot(e, e);
  b2Vec2 P = (1.0f / den) * (u * A + v * B);
  if (b2DistanceSquared(Q, P) > radius * radius) return;
  b2Vec2 n(-e.y, e.x);
  // The edge collides from both sides, so the normal is turned towards the circle.
  if (b2Dot(n, Q - A) < 0.0f) n.Set(-n.x, -n.y);
  n.Normalize();
  manifold->type = b2Manifold::e_faceA;
  manifold->localNormal = n;
  manifold->localPoint = A;
  SetCirclePoint(manifold, circleB->m_p, Feature(0, b2ContactFeature::e_face).key);
}

}  // namespace PhysicsEngine
