/*
 * Implements a convex polygon shape kept in local space as counter-clockwise vertices, one outward
 * unit normal per edge and a centroid. SetAsBox or Set must fill these before any query, because
 * the queries trust the winding and the pairing of normal i with the edge from vertex i to the
 * next. Point, distance and ray queries bring their input into local space with the inverse
 * transform, compare it with the face planes and rotate resulting normals back. Bounds and mass
 * are computed from the vertices on each call.
 */
#include "physics/engine/polygon_shape.h"

#include <new>

#include "physics/engine/block_allocator.h"

namespace PhysicsEngine {

namespace {

// A triangle with one corner at the reference point has its centroid at a third of the sum of the
// other two corners.
constexpr float32 kInv3 = 0.33333334f;
constexpr float32 kQuarterInv3 = 0.083333336f;  // 0.25 / 3

// The centroid, with the origin as the triangles' common corner.
b2Vec2 ComputeCentroid(const b2Vec2* vs, int32 count) {
  b2Assert(count >= 3);
  b2Vec2 c(0.0f, 0.0f);
  float32 area = 0.0f;
  for (int32 i = 0; i < count; ++i) {
    b2Vec2 p2 = vs[i];
    b2Vec2 p3 = i + 1 < count ? vs[i + 1] : vs[0];
    // The areas are signed, so parts outside the polygon cancel when the origin lies outside it.
    // For the square (0,0), (2,0), (2,2), (0,2) the crosses are 0, 4, 4, 0, the area is 4 and the
    // weighted sum (4,4), which gives the centroid (1,1).
    float32 D = b2Cross(p2, p3);
    float32 triangleArea = 0.5f * D;
    area += triangleArea;
    c += triangleArea * kInv3 * (p2 + p3);
  }
  b2Assert(area > b2_epsilon);
  return b2Vec2(c.x / area, c.y / area);
}

}  // namespace

b2Shape* b2PolygonShape::Clone(b2BlockAllocator* allocator) const {
  void* mem = allocator->Allocate(sizeof(b2PolygonShape));
  // The copy is built in the allocator's memory with placement new, so it must be returned there
  // with this size and not deleted.
  return new (mem) b2PolygonShape(*this);
}

// Takes half extents. The corners run counter-clockwise from the lower left, so normal 0 belongs
// to the bottom edge.
void b2PolygonShape::SetAsBox(float32 hx, float32 hy) {
  m_count = 4;
  m_vertices[0].Set(-hx, -hy);
  m_vertices[1].Set(hx, -hy);
  m_vertices[2].Set(hx, hy);
  m_vertices[3].Set(-hx, hy);
  m_normals[0].Set(0.0f, -1.0f);
  m_normals[1].Set(1.0f, 0.0f);
  m_normals[2].Set(0.0f, 1.0f);
  m_normals[3].Set(-1.0f, 0.0f);
  m_centroid.SetZero();
}

void b2PolygonShape::SetAsBox(float32 hx, float32 hy, const b2Vec2& center, float32 angle) {
  SetAsBox(hx, hy);
  // Must follow the plain SetAsBox, which resets the centroid to zero.
  m_centroid = center;
  b2Transform xf;
  xf.p = center;
  xf.q.Set(angle);
  for (int32 i = 0; i < m_count; ++i) {
    m_vertices[i] = b2Mul(xf, m_vertices[i]);
    // Normals are directions, so they are rotated but not moved.
    m_normals[i] = b2Mul(xf.q, m_normals[i]);
  }
}

void b2PolygonShape::Set(const b2Vec2* points, int32 count) {
  b2Assert(3 <= count && count <= b2_maxPolygonVertices);
  // Too few points fall back to a 2 by 2 box; points beyond the maximum are ignored below.
  if (count < 3) {
    SetAsBox(1.0f, 1.0f);
    return;
  }

  int32 n = count < b2_maxPolygonVertices ? count : b2_maxPolygonVertices;
  // Working on a copy lets the caller pass this shape's own vertices, which are overwritten later.
  b2Vec2 ps[b2_maxPolygonVertices];
  for (int32 i = 0; i < n; ++i) ps[i] = points[i];

  // The rightmost point starts the hull; of equal x the lowest y.
  int32 i0 = 0;
  float32 x0 = ps[0].x;
  for (int32 i = 1; i < n; ++i) {
    float32 x = ps[i].x;
    // The tie rule picks a true corner, not a point in the middle of a vertical edge.
    if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
      i0 = i;
      x0 = x;
    }
  }

  // Gift wrapping, counter-clockwise. Coincident points could keep the walk from coming back
  // to i0, so it also stops once it holds as many indices as there are points.
  int32 hull[b2_maxPolygonVertices];
  int32 m = 0;
  int32 ih = i0;
  for (;;) {
    hull[m] = ih;
    int32 ie = 0;
    for (int32 j = 1; j < n; ++j) {
      if (ie == ih) {
        ie = j;
        continue;
      }
      b2Vec2 r = ps[ie] - ps[hull[m]];
      b2Vec2 v = ps[j] - ps[hull[m]];
      float32 c = b2Cross(r, v);
      // A negative cross puts j to the right of the current candidate edge, so j replaces it; in
      // the end no point lies to the right. From (1,0) with candidate (0,0), the point (1,1) gives
      // r = (-1,0), v = (0,1) and a cross of -1, so it is taken.
      if (c < 0.0f) ie = j;
      // Of collinear points the farthest wins.
      if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
    }
    ++m;
    ih = ie;
    if (ie == i0 || m == n) break;
  }

  m_count = m;
  for (int32 i = 0; i < m; ++i) m_vertices[i] = ps[hull[i]];

  for (int32 i = 0; i < m; ++i) {
    int32 i1 = i;
    int32 i2 = i + 1 < m ? i + 1 : 0;
    b2Vec2 edge = m_vertices[i2] - m_vertices[i1];
    b2Assert(edge.LengthSquared() > b2_epsilon * b2_epsilon);
    // A clockwise quarter turn of a counter-clockwise edge points outward: the bottom edge (2,0)
    // gives (0,-2), normalised to (0,-1).
    m_normals[i] = b2Vec2(edge.y, -edge.x);
    m_normals[i].Normalize();
  }

  m_centroid = ComputeCentroid(m_vertices, m);
}

// Convex and counter-clockwise means that no vertex lies to the right of any edge. Collinear
// vertices pass.
bool b2PolygonShape::Validate() const {
  for (int32 i = 0; i < m_count; ++i) {
    int32 i1 = i;
    int32 i2 = i < m_count - 1 ? i1 + 1 : 0;
    b2Vec2 p = m_vertices[i1];
    b2Vec2 e = m_vertices[i2] - p;
    for (int32 j = 0; j < m_count; ++j) {
      if (j == i1 || j == i2) continue;
      b2Vec2 v = m_vertices[j] - p;
      if (b2Cross(e, v) < 0.0f) return false;
    }
  }
  return true;
}

bool b2PolygonShape::TestPoint(const b2Transform& xf, const b2Vec2& p) const {
  b2Vec2 pLocal = b2MulT(xf.q, p - xf.p);
  for (int32 i = 0; i < m_count; ++i) {
    // Being outside one face is enough to reject; a point exactly on the boundary counts as
    // inside.
    if (b2Dot(m_normals[i], pLocal - m_vertices[i]) > 0.0f) return false;
  }
  return true;
}

void b2PolygonShape::ComputeDistance(const b2Transform& xf, const b2Vec2& p, float32* distance, b2Vec2* normal,
                                     int32) const {
  b2Vec2 pLocal = b2MulT(xf.q, p - xf.p);
  float32 maxDistance = -b2_maxFloat;
  b2Vec2 normalForMaxDistance = pLocal;

  for (int32 i = 0; i < m_count; ++i) {
    float32 dot = b2Dot(m_normals[i], pLocal - m_vertices[i]);
    if (dot > maxDistance) {
      // The largest plane distance wins. For a point inside, all are negative, so this is the
      // nearest face and the result is minus the depth.
      maxDistance = dot;
      normalForMaxDistance = m_normals[i];
    }
  }

  if (maxDistance > 0.0f) {
    // Outside: the nearest of the best face's plane and the vertices.
    b2Vec2 minDistance = normalForMaxDistance;
    float32 minDistance2 = maxDistance * maxDistance;
    for (int32 i = 0; i < m_count; ++i) {
      b2Vec2 d = pLocal - m_vertices[i];
      float32 d2 = d.LengthSquared();
      if (minDistance2 > d2) {
        minDistance = d;
        minDistance2 = d2;
      }
    }
    *distance = std::sqrt(minDistance2);
    *normal = b2Mul(xf.q, minDistance);
    normal->Normalize();
  } else {
    *distance = maxDistance;
    *normal = b2Mul(xf.q, normalForMaxDistance);
  }
}

bool b2PolygonShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                             int32) const {
  b2Vec2 p1 = b2MulT(xf.q, input.p1 - xf.p);
  b2Vec2 p2 = b2MulT(xf.q, input.p2 - xf.p);
  b2Vec2 d = p2 - p1;

  // The part of the ray still inside all faces seen so far, as fractions of d. For a 2 by 2 box
  // and a ray from (-3,0) to (1,0), the left face gives -2 / -4, so lower becomes 0.5 and the hit
  // is at x = -1.
  float32 lower = 0.0f, upper = input.maxFraction;
  int32 index = -1;

  for (int32 i = 0; i < m_count; ++i) {
    // p = p1 + a * d; dot(normal, p - v) = 0, so dot(normal, p1 - v) + a * dot(normal, d) = 0.
    float32 numerator = b2Dot(m_normals[i], m_vertices[i] - p1);
    float32 denominator = b2Dot(m_normals[i], d);

    if (denominator == 0.0f) {
      // The ray is parallel to this face and starts outside it, so it cannot hit.
      if (numerator < 0.0f) return false;
    } else if (denominator < 0.0f && numerator < lower * denominator) {
      // The ray enters this half-space.
      lower = numerator / denominator;
      index = i;
    } else if (denominator > 0.0f && numerator < upper * denominator) {
      // The ray leaves it.
      upper = numerator / denominator;
    }

    if (upper < lower) return false;
  }

  // A ray that starts inside enters through no face; it reports no hit and leaves the output
  // untouched.
  if (index >= 0) {
    output->fraction = lower;
    output->normal = b2Mul(xf.q, m_normals[index]);
    return true;
  }
  return false;
}

void b2PolygonShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32) const {
  b2Vec2 lower = b2Mul(xf, m_vertices[0]);
  b2Vec2 upper = lower;
  for (int32 i = 1; i < m_count; ++i) {
    b2Vec2 v = b2Mul(xf, m_vertices[i]);
    lower = b2Min(lower, v);
    upper = b2Max(upper, v);
  }
  // The polygon's radius pads the box on all sides.
  b2Vec2 r(m_radius, m_radius);
  aabb->lowerBound = lower - r;
  aabb->upperBound = upper + r;
}

void b2PolygonShape::ComputeMass(b2MassData* massData, float32 density) const {
  b2Assert(m_count >= 3);

  // The triangles share the mean of the vertices as a corner, which keeps the sums small
  // for a polygon far from the origin.
  b2Vec2 s(0.0f, 0.0f);
  for (int32 i = 0; i < m_count; ++i) s += m_vertices[i];
  if (m_count > 0) s *= 1.0f / m_count;

  b2Vec2 center(0.0f, 0.0f);
  float32 area = 0.0f;
  float32 I = 0.0f;
  for (int32 i = 0; i < m_count; ++i) {
    b2Vec2 e1 = m_vertices[i] - s;
    b2Vec2 e2 = i + 1 < m_count ? m_vertices[i + 1] - s : m_vertices[0] - s;
    float32 D = b2Cross(e1, e2);
    float32 triangleArea = 0.5f * D;
    area += triangleArea;
    center += triangleArea * kInv3 * (e1 + e2);

    float32 ex1 = e1.x, ey1 = e1.y;
    float32 ex2 = e2.x, ey2 = e2.y;
    float32 intx2 = ex1 * ex1 + ex2 * ex1 + ex2 * ex2;
    float32 inty2 = ey1 * ey1 + ey2 * ey1 + ey2 * ey2;
    // Adds the triangle's second moment about s for unit density. In a 2 by 2 box each triangle
    // has D = 2 and sums 1 and 3 in some order, so it adds 2/3 and the total is 8/3.
    I += (kQuarterInv3 * D) * (intx2 + inty2);
  }

  massData->mass = density * area;
  b2Assert(area > b2_epsilon);
  center = b2Vec2(center.x / area, center.y / area) + s;
  massData->center = center;
  // I is about s; move it to the body origin.
  b2Vec2 fromS = center - s;
  // Parallel axis theorem in one step: subtracting the fromS term moves the inertia from s to the
  // centroid, and adding the center term moves it on to the origin.
  massData->I = density * I + massData->mass * (b2Dot(center, center) - b2Dot(fromS, fromS));
}

}  // namespace PhysicsEngine
