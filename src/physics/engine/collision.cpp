/*
 * Turns stored manifolds into world-space normals and points, compares two manifolds point by
 * point, and clips a segment against a half-plane for the collide routines. The world conversion
 * combines the body-frame data with the current transforms and radii, so it can be repeated after
 * the bodies move. Comparison and clipping share the feature ids: clipping decides which ids the
 * points carry, and comparison matches points by those ids alone.
 */
#include "physics/engine/collision.h"

namespace PhysicsEngine {

namespace {

// Points midway between the reference face (its skin) and the clip points' skin.
void FacePoints(const b2Manifold* manifold, const b2Transform& xfRef, float32 radiusRef, const b2Transform& xfInc,
                float32 radiusInc, b2Vec2* normal, b2Vec2* points) {
  *normal = b2Mul(xfRef.q, manifold->localNormal);
  b2Vec2 planePoint = b2Mul(xfRef, manifold->localPoint);
  for (int32 i = 0; i < manifold->pointCount; ++i) {
    b2Vec2 clipPoint = b2Mul(xfInc, manifold->points[i].localPoint);
    // With the clip point 0.01 above the plane and both radii 0.01, cRef lies at height 0.01 and
    // cInc at 0, so the contact point is at 0.005.
    b2Vec2 cRef = clipPoint + (radiusRef - b2Dot(clipPoint - planePoint, *normal)) * *normal;
    b2Vec2 cInc = clipPoint - radiusInc * *normal;
    points[i] = 0.5f * (cRef + cInc);
  }
}

}  // namespace

// An empty manifold leaves normal and points as they were, so callers should check pointCount
// before reading them.
void b2WorldManifold::Initialize(const b2Manifold* manifold, const b2Transform& xfA, float32 radiusA,
                                 const b2Transform& xfB, float32 radiusB) {
  if (manifold->pointCount == 0) return;

  switch (manifold->type) {
    case b2Manifold::e_circles: {
      // This fallback direction stays when the centres practically coincide, where normalizing
      // their difference would give no usable normal.
      normal.Set(1.0f, 0.0f);
      b2Vec2 pointA = b2Mul(xfA, manifold->localPoint);
      b2Vec2 pointB = b2Mul(xfB, manifold->points[0].localPoint);
      if (b2DistanceSquared(pointA, pointB) > b2_epsilon * b2_epsilon) {
        normal = pointB - pointA;
        normal.Normalize();
      }
      b2Vec2 cA = pointA + radiusA * normal;
      b2Vec2 cB = pointB - radiusB * normal;
      points[0] = 0.5f * (cA + cB);
      break;
    }
    case b2Manifold::e_faceA:
      FacePoints(manifold, xfA, radiusA, xfB, radiusB, &normal, points);
      break;
    case b2Manifold::e_faceB:
      FacePoints(manifold, xfB, radiusB, xfA, radiusA, &normal, points);
      // The normal always points from A to B.
      normal = -normal;
      break;
  }
}

void b2GetPointStates(b2PointState state1[b2_maxManifoldPoints], b2PointState state2[b2_maxManifoldPoints],
                      const b2Manifold* manifold1, const b2Manifold* manifold2) {
  // Entries past a manifold's pointCount keep the null state, so both arrays can be read to their
  // full length.
  for (int32 i = 0; i < b2_maxManifoldPoints; ++i) {
    state1[i] = b2_nullState;
    state2[i] = b2_nullState;
  }
  for (int32 i = 0; i < manifold1->pointCount; ++i) {
    state1[i] = b2_removeState;
    for (int32 j = 0; j < manifold2->pointCount; ++j) {
      if (manifold2->points[j].id.key == manifold1->points[i].id.key) {
        state1[i] = b2_persistState;
        break;
      }
    }
  }
  for (int32 i = 0; i < manifold2->pointCount; ++i) {
    state2[i] = b2_addState;
    for (int32 j = 0; j < manifold1->pointCount; ++j) {
      if (manifold1->points[j].id.key == manifold2->points[i].id.key) {
        state2[i] = b2_persistState;
        break;
      }
    }
  }
}

int32 b2ClipSegmentToLine(b2ClipVertex vOut[2], const b2ClipVertex vIn[2], const b2Vec2& normal, float32 offset,
                          int32 vertexIndexA) {
  int32 count = 0;
  float32 distance0 = b2Dot(normal, vIn[0].v) - offset;
  float32 distance1 = b2Dot(normal, vIn[1].v) - offset;
  if (distance0 <= 0.0f) vOut[count++] = vIn[0];
  if (distance1 <= 0.0f) vOut[count++] = vIn[1];
  // Opposite signs mean exactly one end was kept above, so the crossing point is the second entry
  // at most. An end exactly on the line gives a product of 0 and is not added twice.
  if (distance0 * distance1 < 0.0f) {
    // With distances -1 and 3 this is -1 / -4 = 0.25, a quarter of the way from vIn[0] to vIn[1].
    float32 interp = distance0 / (distance0 - distance1);
    vOut[count].v = vIn[0].v + interp * (vIn[1].v - vIn[0].v);
    // The new point is owed to a vertex of the reference face cutting the incident edge, so its id
    // differs from that of the end it replaces.
    vOut[count].id.cf.indexA = static_cast<uint8>(vertexIndexA);
    vOut[count].id.cf.indexB = vIn[0].id.cf.indexB;
    vOut[count].id.cf.typeA = b2ContactFeature::e_vertex;
    vOut[count].id.cf.typeB = b2ContactFeature::e_face;
    ++count;
  }
  return count;
}

}  // namespace PhysicsEngine
