// Polygon against polygon: the axis of greatest separation by hill climbing over the edges,
// then the incident edge clipped against the reference face's sides.
#include "physics/engine/collision.h"
#include "physics/engine/polygon_shape.h"

namespace PhysicsEngine {

namespace {

// Separation of poly2 from edge1 of poly1, through poly2's deepest vertex.
float32 EdgeSeparation(const b2PolygonShape* poly1, const b2Transform& xf1, int32 edge1,
                       const b2PolygonShape* poly2, const b2Transform& xf2) {
  // The result is measured along edge1's outward normal: positive is a gap, negative is overlap
  // depth. Polygon radii are not subtracted here, so callers compare the value with the sum of the
  // radii.
  const b2Vec2* vertices1 = poly1->m_vertices;
  const b2Vec2* normals1 = poly1->m_normals;
  int32 count2 = poly2->m_count;
  const b2Vec2* vertices2 = poly2->m_vertices;

  // The normal is brought into poly2's frame once, so the loop can use the stored vertices as they
  // are. Translation can be left out because it would shift every dot product by the same amount.
  b2Vec2 normal1World = b2Mul(xf1.q, normals1[edge1]);
  b2Vec2 normal1 = b2MulT(xf2.q, normal1World);
  int32 index = 0;
  float32 minDot = b2_maxFloat;
  for (int32 i = 0; i < count2; ++i) {
    float32 dot = b2Dot(vertices2[i], normal1);
    if (dot < minDot) {
      minDot = dot;
      index = i;
    }
  }
  b2Vec2 v1 = b2Mul(xf1, vertices1[edge1]);
  b2Vec2 v2 = b2Mul(xf2, vertices2[index]);
  return b2Dot(v2 - v1, normal1World);
}

// Tries the edge whose normal points most towards poly2 and both its neighbours, then walks in the
// direction that improves until the value stops rising. The edge goes to edgeIndex and its
// separation is returned.
float32 FindMaxSeparation(int32* edgeIndex, const b2PolygonShape* poly1, const b2Transform& xf1,
                          const b2PolygonShape* poly2, const b2Transform& xf2) {
  int32 count1 = poly1->m_count;
  const b2Vec2* normals1 = poly1->m_normals;

  // Start from the edge facing poly2's centroid.
  b2Vec2 d = b2Mul(xf2, poly2->m_centroid) - b2Mul(xf1, poly1->m_centroid);
  b2Vec2 dLocal1 = b2MulT(xf1.q, d);
  int32 edge = 0;
  float32 maxDot = -b2_maxFloat;
  for (int32 i = 0; i < count1; ++i) {
    float32 dot = b2Dot(normals1[i], dLocal1);
    if (dot > maxDot) {
      maxDot = dot;
      edge = i;
    }
  }

  float32 s = EdgeSeparation(poly1, xf1, edge, poly2, xf2);
  // Edge numbers wrap around: with four edges, the one before 0 is 3 and the one after 3 is 0.
  int32 prevEdge = edge - 1 >= 0 ? edge - 1 : count1 - 1;
  float32 sPrev = EdgeSeparation(poly1, xf1, prevEdge, poly2, xf2);
  int32 nextEdge = edge + 1 < count1 ? edge + 1 : 0;
  float32 sNext = EdgeSeparation(poly1, xf1, nextEdge, poly2, xf2);

  int32 bestEdge;
  float32 bestSeparation;
  int32 increment;
  // When both neighbours beat the start equally, the first test fails and the walk goes forward.
  if (sPrev > s && sPrev > sNext) {
    increment = -1;
    bestEdge = prevEdge;
    bestSeparation = sPrev;
  } else if (sNext > s) {
    increment = 1;
    bestEdge = nextEdge;
    bestSeparation = sNext;
  } else {
    *edgeIndex = edge;
    return s;
  }

  for (;;) {
    if (increment == -1) edge = bestEdge - 1 >= 0 ? bestEdge - 1 : count1 - 1;
    else edge = bestEdge + 1 < count1 ? bestEdge + 1 : 0;
    s = EdgeSeparation(poly1, xf1, edge, poly2, xf2);
    // Only a strict gain moves on, so a walk around a closed polygon must end, even across edges
    // of equal separation.
    if (s > bestSeparation) {
      bestEdge = edge;
      bestSeparation = s;
    } else {
      break;
    }
  }
  *edgeIndex = bestEdge;
  return bestSeparation;
}

// The edge of poly2 most anti-parallel to edge1's normal, as two clip vertices.
void FindIncidentEdge(b2ClipVertex c[2], const b2PolygonShape* poly1, const b2Transform& xf1, int32 edge1,
                      const b2PolygonShape* poly2, const b2Transform& xf2) {
  const b2Vec2* normals1 = poly1->m_normals;
  int32 count2 = poly2->m_count;
  const b2Vec2* vertices2 = poly2->m_vertices;
  const b2Vec2* normals2 = poly2->m_normals;

  b2Vec2 normal1 = b2MulT(xf2.q, b2Mul(xf1.q, normals1[edge1]));
  int32 index = 0;
  float32 minDot = b2_maxFloat;
  for (int32 i = 0; i < count2; ++i) {
    float32 dot = b2Dot(normal1, normals2[i]);
    if (dot < minDot) {
      minDot = dot;
      index = i;
    }
  }
  // Normal i belongs to the edge from vertex i to vertex i + 1, so the chosen normal's index also
  // names the first vertex of the incident edge.
  int32 i1 = index;
  int32 i2 = i1 + 1 < count2 ? i1 + 1 : 0;

  const int32 incident[2] = {i1, i2};
  for (int32 k = 0; k < 2; ++k) {
    c[k].v = b2Mul(xf2, vertices2[incident[k]]);
    // The id names the reference edge and the incident vertex, not positions, which lets a point
    // be recognised in the next manifold while the same features touch.
    c[k].id.cf.indexA = static_cast<uint8>(edge1);
    c[k].id.cf.indexB = static_cast<uint8>(incident[k]);
    c[k].id.cf.typeA = b2ContactFeature::e_face;
    c[k].id.cf.typeB = b2ContactFeature::e_vertex;
  }
}

}  // namespace

// One polygon supplies the reference face and the other the incident edge. Once that is chosen,
// suffix 1 means the reference polygon and suffix 2 the incident one, whichever of A and B they
// are.
void b2CollidePolygons(b2Manifold* manifold, const b2PolygonShape* polyA, const b2Transform& xfA,
                       const b2PolygonShape* polyB, const b2Transform& xfB) {
  manifold->pointCount = 0;
  float32 totalRadius = polyA->m_radius + polyB->m_radius;

  int32 edgeA = 0;
  float32 separationA = FindMaxSeparation(&edgeA, polyA, xfA, polyB, xfB);
  // One axis with a gap wider than both skins proves the shapes apart, so the remaining work is
  // skipped with pointCount still 0.
  if (separationA > totalRadius) return;
  int32 edgeB = 0;
  float32 separationB = FindMaxSeparation(&edgeB, polyB, xfB, polyA, xfA);
  if (separationB > totalRadius) return;

  // Ties favour A so that the reference face does not flicker between the two.
  const float32 k_relativeTol = 0.98f;
  const float32 k_absoluteTol = 0.001f;
  const b2PolygonShape* poly1;
  const b2PolygonShape* poly2;
  b2Transform xf1, xf2;
  int32 edge1;
  bool flip;
  // With separationA = -0.1 the threshold is -0.098 + 0.001 = -0.097, so B takes over at -0.09 but
  // not at -0.099.
  if (separationB > k_relativeTol * separationA + k_absoluteTol) {
    poly1 = polyB;
    poly2 = polyA;
    xf1 = xfB;
    xf2 = xfA;
    edge1 = edgeB;
    manifold->type = b2Manifold::e_faceB;
    flip = true;
  } else {
    poly1 = polyA;
    poly2 = polyB;
    xf1 = xfA;
    xf2 = xfB;
    edge1 = edgeA;
    manifold->type = b2Manifold::e_faceA;
    flip = false;
  }

  b2ClipVertex incidentEdge[2];
  FindIncidentEdge(incidentEdge, poly1, xf1, edge1, poly2, xf2);

  int32 count1 = poly1->m_count;
  const b2Vec2* vertices1 = poly1->m_vertices;
  int32 iv1 = edge1;
  int32 iv2 = edge1 + 1 < count1 ? edge1 + 1 : 0;
  b2Vec2 v11 = vertices1[iv1];
  b2Vec2 v12 = vertices1[iv2];

  b2Vec2 localTangent = v12 - v11;
  localTangent.Normalize();
  // Crossing with 1 turns the tangent clockwise: (1, 0) becomes (0, -1), which points outward for
  // counter-clockwise vertices. The normal and midpoint are taken before v11 and v12 are
  // overwritten with world positions, since the manifold stores them in the reference body's
  // frame.
  b2Vec2 localNormal = b2Cross(localTangent, 1.0f);
  b2Vec2 planePoint = 0.5f * (v11 + v12);
  b2Vec2 tangent = b2Mul(xf1.q, localTangent);
  b2Vec2 normal = b2Cross(tangent, 1.0f);
  v11 = b2Mul(xf1, v11);
  v12 = b2Mul(xf1, v12);

  float32 frontOffset = b2Dot(normal, v11);
  // The side planes sit totalRadius beyond the face's ends. With the ends at 0 and 2 along the
  // tangent and a total radius of 0.02, the incident edge is kept from -0.02 to 2.02.
  float32 sideOffset1 = -b2Dot(tangent, v11) + totalRadius;
  float32 sideOffset2 = b2Dot(tangent, v12) + totalRadius;

  b2ClipVertex clipPoints1[2];
  b2ClipVertex clipPoints2[2];
  // Fewer than two vertices means the incident edge misses the face's side range, and the manifold
  // stays empty although its type is already set.
  if (b2ClipSegmentToLine(clipPoints1, incidentEdge, -tangent, sideOffset1, iv1) < 2) return;
  if (b2ClipSegmentToLine(clipPoints2, clipPoints1, tangent, sideOffset2, iv2) < 2) return;

  manifold->localNormal = localNormal;
  manifold->localPoint = planePoint;
  int32 pointCount = 0;
  for (int32 i = 0; i < b2_maxManifoldPoints; ++i) {
    float32 separation = b2Dot(normal, clipPoints2[i].v) - frontOffset;
    // Clipping bounded the edge only sideways, so an end may still lie too far in front of the
    // face. Such a point is dropped and the kept ones stay packed from index 0.
    if (separation > totalRadius) continue;
    b2ManifoldPoint* cp = manifold->points + pointCount;
    // Stored in the incident body's frame, while the plane is in the reference body's; world
    // points are later rebuilt from both transforms.
    cp->localPoint = b2MulT(xf2, clipPoints2[i].v);
    cp->id = clipPoints2[i].id;
    // The ids were built with the reference polygon as A. When that polygon is B, the halves are
    // swapped so that indexA and typeA again describe polygon A.
    if (flip) {
      b2ContactFeature cf = cp->id.cf;
      cp->id.cf.indexA = cf.indexB;
      cp->id.cf.indexB = cf.indexA;
      cp->id.cf.typeA = cf.typeB;
      cp->id.cf.typeB = cf.typeA;
    }
    ++pointCount;
  }
  manifold->pointCount = pointCount;
}

}  // namespace PhysicsEngine
