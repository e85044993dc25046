// Edge against polygon with smoothing: the edge's neighbour vertices bound the normals a
// contact may take, so that a polygon sliding along a chain does not catch on inner vertices.
#include "physics/engine/collision.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/polygon_shape.h"

namespace PhysicsEngine {

namespace {

// Separation at which a contact is no longer sought: twice the polygon skin.
constexpr float32 kSeparationLimit = 2.0f * b2_polygonRadius;

// A candidate axis of least penetration. Separation starts at the lowest value so that the first
// admissible candidate wins; e_unknown means none was found.
struct EPAxis {
  enum Type { e_unknown, e_edgeA, e_edgeB };
  Type type = e_unknown;
  int32 index = -1;
  float32 separation = -b2_maxFloat;
};

// Polygon B expressed in the edge's frame, where the whole test runs.
struct TempPolygon {
  b2Vec2 vertices[b2_maxPolygonVertices];
  b2Vec2 normals[b2_maxPolygonVertices];
  int32 count = 0;
};

// The face that the other shape's segment is clipped against. The side normals point outwards
// along the face at v1 and v2, and the offsets place the two clipping planes there.
struct ReferenceFace {
  int32 i1 = 0, i2 = 0;
  b2Vec2 v1, v2;
  b2Vec2 normal;
  b2Vec2 sideNormal1;
  float32 sideOffset1 = 0.0f;
  b2Vec2 sideNormal2;
  float32 sideOffset2 = 0.0f;
};

// Working state of one edge-polygon test. Collide picks the side and the admissible normals,
// compares the best edge axis with the best polygon axis, then clips the incident segment against
// the winning face. The two separation methods read members that Collide must have filled first.
class EPCollider {
 public:
  void Collide(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
               const b2PolygonShape* polygonB, const b2Transform& xfB);

 private:
  EPAxis ComputeEdgeSeparation() const;
  EPAxis ComputePolygonSeparation() const;

  TempPolygon m_polygonB;
  b2Transform m_xf;
  b2Vec2 m_centroidB;
  b2Vec2 m_v0, m_v1, m_v2, m_v3;
  b2Vec2 m_normal0, m_normal1, m_normal2;
  // The edge normal on the side chosen for the polygon: m_normal1 or its negative.
  b2Vec2 m_normal;
  // The furthest directions from edge to polygon that a polygon face may give as a contact normal,
  // one for each way of leaning from m_normal.
  b2Vec2 m_lowerLimit, m_upperLimit;
  float32 m_radius = 0.0f;
  bool m_front = false;
};

void EPCollider::Collide(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                         const b2PolygonShape* polygonB, const b2Transform& xfB) {
  m_xf = b2MulT(xfA, xfB);
  m_centroidB = b2Mul(m_xf, polygonB->m_centroid);
  m_v0 = edgeA->m_vertex0;
  m_v1 = edgeA->m_vertex1;
  m_v2 = edgeA->m_vertex2;
  m_v3 = edgeA->m_vertex3;
  bool hasVertex0 = edgeA->m_hasVertex0;
  bool hasVertex3 = edgeA->m_hasVertex3;

  b2Vec2 edge1 = m_v2 - m_v1;
  edge1.Normalize();
  // The normal is on the right of the direction of travel: an edge from (0, 0) to (4, 0) has
  // normal (0, -1), so its front is below it.
  m_normal1.Set(edge1.y, -edge1.x);
  // The sign of each offset tells on which side of that edge's line the polygon's centroid lies.
  float32 offset1 = b2Dot(m_normal1, m_centroidB - m_v1);
  float32 offset0 = 0.0f, offset2 = 0.0f;
  bool convex1 = false, convex2 = false;

  if (hasVertex0) {
    b2Vec2 edge0 = m_v1 - m_v0;
    edge0.Normalize();
    m_normal0.Set(edge0.y, -edge0.x);
    // Collinear neighbours count as convex here but not at vertex3.
    convex1 = b2Cross(edge0, edge1) >= 0.0f;
    offset0 = b2Dot(m_normal0, m_centroidB - m_v0);
  }
  if (hasVertex3) {
    b2Vec2 edge2 = m_v3 - m_v2;
    edge2.Normalize();
    m_normal2.Set(edge2.y, -edge2.x);
    convex2 = b2Cross(edge1, edge2) > 0.0f;
    offset2 = b2Dot(m_normal2, m_centroidB - m_v2);
  }

  const bool o0 = offset0 >= 0.0f, o1 = offset1 >= 0.0f, o2 = offset2 >= 0.0f;
  const b2Vec2 n0 = m_normal0, n1 = m_normal1, n2 = m_normal2;
  // Sets the side and its limits together. When the back is chosen, the normal flips and the lower
  // and upper limits trade ends of the edge.
  auto set = [&](bool front, b2Vec2 frontLower, b2Vec2 frontUpper, b2Vec2 backLower, b2Vec2 backUpper) {
    m_front = front;
    m_normal = front ? n1 : -n1;
    m_lowerLimit = front ? frontLower : backLower;
    m_upperLimit = front ? frontUpper : backUpper;
  };
  // At a convex corner being in front of either edge is enough, and the front limit opens to the
  // neighbour's normal. At a concave corner the centroid must be in front of both, and the front
  // limit stays at n1. For the back side the roles are reversed. An end without a neighbour gets
  // the limit opposite to m_normal, which excludes nothing.
  if (hasVertex0 && hasVertex3) {
    if (convex1 && convex2) set(o0 || o1 || o2, n0, n2, -n1, -n1);
    else if (convex1) set(o0 || (o1 && o2), n0, n1, -n2, -n1);
    else if (convex2) set(o2 || (o0 && o1), n1, n2, -n1, -n0);
    else set(o0 && o1 && o2, n1, n1, -n2, -n0);
  } else if (hasVertex0) {
    if (convex1) set(o0 || o1, n0, -n1, n1, -n1);
    else set(o0 && o1, n1, -n1, n1, -n0);
  } else if (hasVertex3) {
    if (convex2) set(o1 || o2, -n1, n2, -n1, n1);
    else set(o1 && o2, -n1, n1, -n2, n1);
  } else {
    set(o1, -n1, -n1, n1, n1);
  }

  m_polygonB.count = polygonB->m_count;
  for (int32 i = 0; i < polygonB->m_count; ++i) {
    m_polygonB.vertices[i] = b2Mul(m_xf, polygonB->m_vertices[i]);
    // Normals are directions, so they are rotated but not translated.
    m_polygonB.normals[i] = b2Mul(m_xf.q, polygonB->m_normals[i]);
  }
  m_radius = kSeparationLimit;
  manifold->pointCount = 0;

  // Needs m_normal, m_polygonB and m_radius to be set. The edge axis is cheaper and its type is
  // always known, so a wide gap ends the test here.
  EPAxis edgeAxis = ComputeEdgeSeparation();
  if (edgeAxis.type == EPAxis::e_unknown || edgeAxis.separation > m_radius) return;

  EPAxis polygonAxis = ComputePolygonSeparation();
  if (polygonAxis.type != EPAxis::e_unknown && polygonAxis.separation > m_radius) return;

  // Hysteresis keeps the edge axis through small changes.
  const float32 k_relativeTol = 0.98f;
  const float32 k_absoluteTol = 0.001f;
  EPAxis primaryAxis;
  // The polygon axis must be clearly better to win. With an edge separation of -0.010 the
  // threshold is -0.0088: a polygon value of -0.009 keeps the edge, -0.005 switches. Without the
  // margin the reference face, and with it the contact ids, could flicker between steps.
  if (polygonAxis.type == EPAxis::e_unknown ||
      polygonAxis.separation <= k_relativeTol * edgeAxis.separation + k_absoluteTol) {
    primaryAxis = edgeAxis;
  } else {
    primaryAxis = polygonAxis;
  }

  b2ClipVertex ie[2];
  ReferenceFace rf;
  if (primaryAxis.type == EPAxis::e_edgeA) {
    manifold->type = b2Manifold::e_faceA;

    // The incident face is the one whose normal is most opposed to m_normal, so the smallest
    // product wins.
    int32 bestIndex = 0;
    float32 bestValue = b2Dot(m_normal, m_polygonB.normals[0]);
    for (int32 i = 1; i < m_polygonB.count; ++i) {
      float32 value = b2Dot(m_normal, m_polygonB.normals[i]);
      if (value < bestValue) {
        bestValue = value;
        bestIndex = i;
      }
    }
    int32 i1 = bestIndex;
    int32 i2 = i1 + 1 < m_polygonB.count ? i1 + 1 : 0;

    ie[0].v = m_polygonB.vertices[i1];
    ie[0].id.cf.indexA = 0;
    ie[0].id.cf.indexB = static_cast<uint8>(i1);
    ie[0].id.cf.typeA = b2ContactFeature::e_face;
    ie[0].id.cf.typeB = b2ContactFeature::e_vertex;
    ie[1].v = m_polygonB.vertices[i2];
    ie[1].id.cf.indexA = 0;
    ie[1].id.cf.indexB = static_cast<uint8>(i2);
    ie[1].id.cf.typeA = b2ContactFeature::e_face;
    ie[1].id.cf.typeB = b2ContactFeature::e_vertex;

    // On the back side the ends are swapped, which keeps rf.normal on the right of v1 to v2 as the
    // side planes below require.
    if (m_front) {
      rf.i1 = 0;
      rf.i2 = 1;
      rf.v1 = m_v1;
      rf.v2 = m_v2;
      rf.normal = m_normal1;
    } else {
      rf.i1 = 1;
      rf.i2 = 0;
      rf.v1 = m_v2;
      rf.v2 = m_v1;
      rf.normal = -m_normal1;
    }
  } else {
    manifold->type = b2Manifold::e_faceB;

    // The polygon supplies the reference face here, so the edge itself is the segment to clip.
    ie[0].v = m_v1;
    ie[0].id.cf.indexA = 0;
    ie[0].id.cf.indexB = static_cast<uint8>(primaryAxis.index);
    ie[0].id.cf.typeA = b2ContactFeature::e_vertex;
    ie[0].id.cf.typeB = b2ContactFeature::e_face;
    ie[1].v = m_v2;
    ie[1].id.cf.indexA = 0;
    ie[1].id.cf.indexB = static_cast<uint8>(primaryAxis.index);
    ie[1].id.cf.typeA = b2ContactFeature::e_vertex;
    ie[1].id.cf.typeB = b2ContactFeature::e_face;

    rf.i1 = primaryAxis.index;
    rf.i2 = rf.i1 + 1 < m_polygonB.count ? rf.i1 + 1 : 0;
    rf.v1 = m_polygonB.vertices[rf.i1];
    rf.v2 = m_polygonB.vertices[rf.i2];
    rf.normal = m_polygonB.normals[rf.i1];
  }

  // For a face from (0, 0) to (4, 0) with normal (0, -1), the side normals are (-1, 0) and (1, 0)
  // with offsets 0 and 4, so clipping keeps x between 0 and 4.
  rf.sideNormal1.Set(rf.normal.y, -rf.normal.x);
  rf.sideNormal2 = -rf.sideNormal1;
  rf.sideOffset1 = b2Dot(rf.sideNormal1, rf.v1);
  rf.sideOffset2 = b2Dot(rf.sideNormal2, rf.v2);

  b2ClipVertex clipPoints1[2];
  b2ClipVertex clipPoints2[2];
  // Fewer than two points means that the segment misses the face's span; pointCount is still 0.
  if (b2ClipSegmentToLine(clipPoints1, ie, rf.sideNormal1, rf.sideOffset1, rf.i1) < b2_maxManifoldPoints) return;
  if (b2ClipSegmentToLine(clipPoints2, clipPoints1, rf.sideNormal2, rf.sideOffset2, rf.i2) < b2_maxManifoldPoints)
    return;

  if (primaryAxis.type == EPAxis::e_edgeA) {
    manifold->localNormal = rf.normal;
    manifold->localPoint = rf.v1;
  } else {
    // A face-B manifold is expressed in the polygon's frame, so the untransformed originals are
    // used.
    manifold->localNormal = polygonB->m_normals[rf.i1];
    manifold->localPoint = polygonB->m_vertices[rf.i1];
  }

  int32 pointCount = 0;
  for (int32 i = 0; i < b2_maxManifoldPoints; ++i) {
    // Clipping only bounds the points sideways, so each one's depth is checked too; one of the two
    // may be dropped.
    float32 separation = b2Dot(rf.normal, clipPoints2[i].v - rf.v1);
    if (separation > m_radius) continue;
    b2ManifoldPoint* cp = manifold->points + pointCount;
    if (primaryAxis.type == EPAxis::e_edgeA) {
      // Points are stored in the incident shape's frame. Here that is the polygon, so the point is
      // taken back through m_xf; in the other case it is the edge, in whose frame the point
      // already is.
      cp->localPoint = b2MulT(m_xf, clipPoints2[i].v);
      cp->id = clipPoints2[i].id;
    } else {
      cp->localPoint = clipPoints2[i].v;
      // The polygon was the reference, so the A and B halves of the id are exchanged.
      cp->id.cf.typeA = clipPoints2[i].id.cf.typeB;
      cp->id.cf.typeB = clipPoints2[i].id.cf.typeA;
      cp->id.cf.indexA = clipPoints2[i].id.cf.indexB;
      cp->id.cf.indexB = clipPoints2[i].id.cf.indexA;
    }
    ++pointCount;
  }
  manifold->pointCount = pointCount;
}

EPAxis EPCollider::ComputeEdgeSeparation() const {
  EPAxis axis;
  axis.type = EPAxis::e_edgeA;
  axis.index = m_front ? 0 : 1;
  axis.separation = b2_maxFloat;
  for (int32 i = 0; i < m_polygonB.count; ++i) {
    // The vertex reaching furthest back along m_normal sets the value: positive is a gap, negative
    // a penetration. With normal (0, -1) and v1 at the origin, a lone vertex at (2, -0.5) gives
    // 0.5.
    float32 s = b2Dot(m_normal, m_polygonB.vertices[i] - m_v1);
    if (s < axis.separation) axis.separation = s;
  }
  return axis;
}

EPAxis EPCollider::ComputePolygonSeparation() const {
  EPAxis axis;
  // Tells which way a normal leans from m_normal, and so which of the two limits applies.
  b2Vec2 perp(-m_normal.y, m_normal.x);
  for (int32 i = 0; i < m_polygonB.count; ++i) {
    // Reversed to point from edge to polygon, like m_normal and the limits.
    b2Vec2 n = -m_polygonB.normals[i];
    float32 s1 = b2Dot(n, m_polygonB.vertices[i] - m_v1);
    float32 s2 = b2Dot(n, m_polygonB.vertices[i] - m_v2);
    // The edge end nearer to, or deeper behind, the face decides.
    float32 s = s1 < s2 ? s1 : s2;
    // Checked before the limits: a face with a gap this wide separates the shapes even if its
    // normal could not serve for a contact, and Collide then stops.
    if (s > m_radius) {
      axis.type = EPAxis::e_edgeB;
      axis.index = i;
      axis.separation = s;
      return axis;
    }
    // Normals outside the admissible range would catch on a neighbour's vertex.
    if (b2Dot(n, perp) >= 0.0f) {
      // Skips n when it leans further from m_normal than the limit does. A limit equal to m_normal
      // admits only almost parallel faces; the opposite limit admits all.
      if (b2Dot(n - m_upperLimit, m_normal) < -b2_angularSlop) continue;
    } else {
      if (b2Dot(n - m_lowerLimit, m_normal) < -b2_angularSlop) continue;
    }
    // On a tie the first face stays. If every face was skipped the type remains e_unknown and
    // Collide falls back on the edge axis.
    if (s > axis.separation) {
      axis.type = EPAxis::e_edgeB;
      axis.index = i;
      axis.separation = s;
    }
  }
  return axis;
}

}  // namespace

// Each call uses a fresh collider, so nothing carries over between pairs or steps.
void b2CollideEdgeAndPolygon(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                             const b2PolygonShape* polygonB, const b2Transform& xfB) {
  EPCollider collider;
  collider.Collide(manifold, edgeA, xfA, polygonB, xfB);
}

}  // namespace PhysicsEngine
