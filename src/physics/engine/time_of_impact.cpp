/*
 * Finds when two moving shapes first come within the target distance by advancing t1 in steps.
 * Each outer pass runs b2Distance at t1, and the simplex it leaves in the cache picks a separating
 * axis. The inner loop then looks along that axis for the deepest points at t2 and pulls t2 back
 * until those points are at the target. Once no point is deeper than the target at t2, t1 moves
 * there and a new axis is chosen. Both loops and the root finder have iteration caps, so the
 * search ends even without convergence.
 */
#include "physics/engine/time_of_impact.h"

#include <algorithm>

namespace PhysicsEngine {

namespace {

constexpr int32 kMaxIterations = 20;
constexpr int32 kMaxRootIterations = 50;

// The separation of the two shapes along one axis as a function of time.
struct b2SeparationFunction {
  enum Type { e_points, e_faceA, e_faceB };

  // Chooses the axis from the cached simplex at t1: one point pair gives a fixed world axis, two
  // pairs give a face normal that turns with its body. The cache must hold one or two pairs; three
  // would mean overlapping cores, which b2TimeOfImpact has already returned on.
  float32 Initialize(const b2SimplexCache* cache, const b2DistanceProxy* proxyA, const b2Sweep& sweepA,
                     const b2DistanceProxy* proxyB, const b2Sweep& sweepB, float32 t1) {
    m_proxyA = proxyA;
    m_proxyB = proxyB;
    int32 count = cache->count;
    b2Assert(0 < count && count < 3);
    m_sweepA = sweepA;
    m_sweepB = sweepB;

    b2Transform xfA, xfB;
    m_sweepA.GetTransform(&xfA, t1);
    m_sweepB.GetTransform(&xfB, t1);

    if (count == 1) {
      m_type = e_points;
      b2Vec2 pointA = b2Mul(xfA, m_proxyA->GetVertex(cache->indexA[0]));
      b2Vec2 pointB = b2Mul(xfB, m_proxyB->GetVertex(cache->indexB[0]));
      m_axis = pointB - pointA;
      return m_axis.Normalize();
    }

    // Two points on one shape, one on the other: the face between the two.
    if (cache->indexA[0] == cache->indexA[1]) {
      m_type = e_faceB;
      return InitializeFace(proxyB, cache->indexB, xfB, proxyA->GetVertex(cache->indexA[0]), xfA);
    }
    m_type = e_faceA;
    return InitializeFace(proxyA, cache->indexA, xfA, proxyB->GetVertex(cache->indexB[0]), xfB);
  }

  // Axis = the face's normal turned towards the other shape's point; answers the separation.
  float32 InitializeFace(const b2DistanceProxy* faceProxy, const uint8* faceIndices, const b2Transform& xfFace,
                         const b2Vec2& localOther, const b2Transform& xfOther) {
    b2Vec2 localPoint1 = faceProxy->GetVertex(faceIndices[0]);
    b2Vec2 localPoint2 = faceProxy->GetVertex(faceIndices[1]);
    // The normal is kept in the face body's own frame so that later evaluations can rotate it with
    // that body's sweep.
    m_axis = b2Cross(localPoint2 - localPoint1, 1.0f);
    m_axis.Normalize();
    b2Vec2 normal = b2Mul(xfFace.q, m_axis);
    m_localPoint = 0.5f * (localPoint1 + localPoint2);
    b2Vec2 facePoint = b2Mul(xfFace, m_localPoint);
    b2Vec2 otherPoint = b2Mul(xfOther, localOther);
    float32 s = b2Dot(otherPoint - facePoint, normal);
    // The winding of the two cached vertices is arbitrary, so the normal may point away from the
    // other shape. Flipping it makes a positive separation mean apart.
    if (s < 0.0f) {
      m_axis = -m_axis;
      s = -s;
    }
    return s;
  }

  // The deepest points along the axis at t, and their separation.
  float32 FindMinSeparation(int32* indexA, int32* indexB, float32 t) const {
    b2Transform xfA, xfB;
    m_sweepA.GetTransform(&xfA, t);
    m_sweepB.GetTransform(&xfB, t);
    switch (m_type) {
      // The axis runs from A to B, so the deepest points are A's support along it and B's support
      // against it. In the face cases the face itself is one side, and its index is set to -1
      // because Evaluate does not read it.
      case e_points: {
        *indexA = m_proxyA->GetSupport(b2MulT(xfA.q, m_axis));
        *indexB = m_proxyB->GetSupport(b2MulT(xfB.q, -m_axis));
        b2Vec2 pointA = b2Mul(xfA, m_proxyA->GetVertex(*indexA));
        b2Vec2 pointB = b2Mul(xfB, m_proxyB->GetVertex(*indexB));
        return b2Dot(pointB - pointA, m_axis);
      }
      case e_faceA: {
        b2Vec2 normal = b2Mul(xfA.q, m_axis);
        b2Vec2 pointA = b2Mul(xfA, m_localPoint);
        *indexA = -1;
        *indexB = m_proxyB->GetSupport(b2MulT(xfB.q, -normal));
        b2Vec2 pointB = b2Mul(xfB, m_proxyB->GetVertex(*indexB));
        return b2Dot(pointB - pointA, normal);
      }
      case e_faceB: {
        b2Vec2 normal = b2Mul(xfB.q, m_axis);
        b2Vec2 pointB = b2Mul(xfB, m_localPoint);
        *indexB = -1;
        *indexA = m_proxyA->GetSupport(b2MulT(xfA.q, -normal));
        b2Vec2 pointA = b2Mul(xfA, m_proxyA->GetVertex(*indexA));
        return b2Dot(pointA - pointB, normal);
      }
    }
    return 0.0f;
  }

  // Separation at t for a fixed pair of vertices. Holding the pair fixed gives the root finder one
  // continuous function; searching for the deepest vertices again at each t could switch pairs
  // midway.
  float32 Evaluate(int32 indexA, int32 indexB, float32 t) const {
    b2Transform xfA, xfB;
    m_sweepA.GetTransform(&xfA, t);
    m_sweepB.GetTransform(&xfB, t);
    switch (m_type) {
      case e_points: {
        b2Vec2 pointA = b2Mul(xfA, m_proxyA->GetVertex(indexA));
        b2Vec2 pointB = b2Mul(xfB, m_proxyB->GetVertex(indexB));
        return b2Dot(pointB - pointA, m_axis);
      }
      case e_faceA: {
        b2Vec2 normal = b2Mul(xfA.q, m_axis);
        b2Vec2 pointA = b2Mul(xfA, m_localPoint);
        b2Vec2 pointB = b2Mul(xfB, m_proxyB->GetVertex(indexB));
        return b2Dot(pointB - pointA, normal);
      }
      case e_faceB: {
        b2Vec2 normal = b2Mul(xfB.q, m_axis);
        b2Vec2 pointB = b2Mul(xfB, m_localPoint);
        b2Vec2 pointA = b2Mul(xfA, m_proxyA->GetVertex(indexA));
        return b2Dot(pointA - pointB, normal);
      }
    }
    return 0.0f;
  }

  const b2DistanceProxy* m_proxyA = nullptr;
  const b2DistanceProxy* m_proxyB = nullptr;
  b2Sweep m_sweepA, m_sweepB;
  Type m_type = e_points;
  b2Vec2 m_localPoint;
  b2Vec2 m_axis;
};

}  // namespace

void b2TimeOfImpact(b2TOIOutput* output, const b2TOIInput* input) {
  output->state = b2TOIOutput::e_undecided;
  output->t = input->tMax;

  const b2DistanceProxy* proxyA = &input->proxyA;
  const b2DistanceProxy* proxyB = &input->proxyB;
  // Copies, because Normalize changes the sweeps and the input is const.
  b2Sweep sweepA = input->sweepA;
  b2Sweep sweepB = input->sweepB;
  // Large rotations would make the root finder's intervals unreliable.
  sweepA.Normalize();
  sweepB.Normalize();

  float32 tMax = input->tMax;
  float32 totalRadius = proxyA->m_radius + proxyB->m_radius;
  // With radii summing to four slops the target is max(1, 4 - 3) = 1 slop, so the skins still
  // overlap a little at impact and the contact solver has something to work on. With the tolerance
  // of a quarter slop, distances below 1.25 slops count as touching. The lower bound keeps the
  // target positive for shapes with thin skins.
  float32 target = std::max(b2_linearSlop, totalRadius - 3.0f * b2_linearSlop);
  float32 tolerance = 0.25f * b2_linearSlop;
  b2Assert(target > tolerance);

  float32 t1 = 0.0f;
  int32 iter = 0;
  b2SimplexCache cache;
  b2DistanceInput distanceInput;
  distanceInput.proxyA = input->proxyA;
  distanceInput.proxyB = input->proxyB;
  // Distances are measured between the cores, since the target already accounts for the radii.
  distanceInput.useRadii = false;

  for (;;) {
    b2Transform xfA, xfB;
    sweepA.GetTransform(&xfA, t1);
    sweepB.GetTransform(&xfB, t1);

    distanceInput.transformA = xfA;
    distanceInput.transformB = xfB;
    b2DistanceOutput distanceOutput;
    b2Distance(&distanceOutput, &cache, &distanceInput);

    // Overlapping cores give no separating axis to advance along, so the result is time 0 whatever
    // t1 has reached.
    if (distanceOutput.distance <= 0.0f) {
      output->state = b2TOIOutput::e_overlapped;
      output->t = 0.0f;
      break;
    }
    if (distanceOutput.distance < target + tolerance) {
      output->state = b2TOIOutput::e_touching;
      output->t = t1;
      break;
    }

    b2SeparationFunction fcn;
    fcn.Initialize(&cache, proxyA, sweepA, proxyB, sweepB, t1);

    // Push the deepest points to the target one at a time (a vertex per pass).
    bool done = false;
    float32 t2 = tMax;
    int32 pushBackIter = 0;
    for (;;) {
      int32 indexA, indexB;
      float32 s2 = fcn.FindMinSeparation(&indexA, &indexB, t2);

      // Even the deepest points stay beyond the target at tMax or at the pulled-back t2, so this
      // axis keeps the shapes apart and the search ends with no impact.
      if (s2 > target + tolerance) {
        output->state = b2TOIOutput::e_separated;
        output->t = tMax;
        done = true;
        break;
      }
      // The deepest points sit at the target at t2, so it is a valid new start; the outer loop
      // measures the true distance there and picks a new axis.
      if (s2 > target - tolerance) {
        t1 = t2;
        break;
      }

      float32 s1 = fcn.Evaluate(indexA, indexB, t1);
      // This pair is already too deep at t1, so no crossing of the target can be bracketed between
      // t1 and t2.
      if (s1 < target - tolerance) {
        output->state = b2TOIOutput::e_failed;
        output->t = t1;
        done = true;
        break;
      }
      if (s1 <= target + tolerance) {
        output->state = b2TOIOutput::e_touching;
        output->t = t1;
        done = true;
        break;
      }

      // Bisection on even iterations keeps the secant from stalling on one side.
      int32 rootIterCount = 0;
      // From here s1 is above the target at a1 and s2 below it at a2, and each pass keeps that
      // bracket. With separations 5 at time 0 and 1 at time 1 and a target of 2, a linear motion
      // is bisected to 0.5 (s = 3), then the secant gives 0.5 + (2 - 3) * 0.5 / (1 - 3) = 0.75,
      // the root.
      float32 a1 = t1, a2 = t2;
      for (;;) {
        float32 t;
        if (rootIterCount & 1) t = a1 + (target - s1) * (a2 - a1) / (s2 - s1);
        else t = 0.5f * (a1 + a2);
        ++rootIterCount;

        float32 s = fcn.Evaluate(indexA, indexB, t);
        if (std::fabs(s - target) < tolerance) {
          t2 = t;
          break;
        }
        if (s > target) {
          a1 = t;
          s1 = s;
        } else {
          a2 = t;
          s2 = s;
        }
        // Running out of passes leaves t2 as it was, since t2 moves only on convergence.
        if (rootIterCount == kMaxRootIterations) break;
      }

      ++pushBackIter;
      // Leaves t1 unchanged; the outer loop then tries again until its own cap is reached.
      if (pushBackIter == b2_maxPolygonVertices) break;
    }

    ++iter;
    if (done) break;
    if (iter == kMaxIterations) {
      output->state = b2TOIOutput::e_failed;
      output->t = t1;
      break;
    }
  }
}

}  // namespace PhysicsEngine
