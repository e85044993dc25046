/*
 * Turns contacts into paired velocity and position constraints and iterates over them, one contact
 * at a time, on shared position and velocity arrays. The constructor copies the body and manifold
 * data both kinds need. InitializeVelocityConstraints must run before WarmStart and
 * SolveVelocityConstraints, since it derives the normal, arms and masses from the current
 * positions. The velocity sweeps refine accumulated impulses, which StoreImpulses copies to the
 * manifolds. The position solvers need only the constructor's data and the position array, and
 * rebuild the geometry as bodies move.
 */
#include "physics/engine/contact_solver.h"

#include "physics/engine/body.h"
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/stack_allocator.h"

namespace PhysicsEngine {

namespace {

// Above this estimate of K's condition number the two-point block is not trusted.
constexpr float32 kMaxConditionNumber = 1000.0f;

// World normal, point and separation of one manifold point under the given transforms. Negative
// separation means penetration: cores 0.01 apart with radii of 0.01 each give -0.01.
struct b2PositionSolverManifold {
  void Initialize(const b2ContactPositionConstraint* pc, const b2Transform& xfA, const b2Transform& xfB,
                  int32 index) {
    switch (pc->type) {
      // This kind has a single point, so index is not used. Centres 1.5 apart with radii 1 and 1
      // give a separation of -0.5, with the point midway between the centres.
      case b2Manifold::e_circles: {
        b2Vec2 pointA = b2Mul(xfA, pc->localPoint);
        b2Vec2 pointB = b2Mul(xfB, pc->localPoints[0]);
        normal = pointB - pointA;
        normal.Normalize();
        point = 0.5f * (pointA + pointB);
        separation = b2Dot(pointB - pointA, normal) - pc->radiusA - pc->radiusB;
        break;
      }
      // The reference plane belongs to A and the clip point to B. The gap is the clip point's
      // height above the plane, less both radii.
      case b2Manifold::e_faceA: {
        normal = b2Mul(xfA.q, pc->localNormal);
        b2Vec2 planePoint = b2Mul(xfA, pc->localPoint);
        b2Vec2 clipPoint = b2Mul(xfB, pc->localPoints[index]);
        separation = b2Dot(clipPoint - planePoint, normal) - pc->radiusA - pc->radiusB;
        point = clipPoint;
        break;
      }
      // The same with the roles exchanged. The separation is measured along B's own face normal,
      // so the flip has to come after it; flipping first would reverse the sign of the gap.
      case b2Manifold::e_faceB: {
        normal = b2Mul(xfB.q, pc->localNormal);
        b2Vec2 planePoint = b2Mul(xfB, pc->localPoint);
        b2Vec2 clipPoint = b2Mul(xfA, pc->localPoints[index]);
        separation = b2Dot(clipPoint - planePoint, normal) - pc->radiusA - pc->radiusB;
        point = clipPoint;
        // The normal points from A to B.
        normal = -normal;
        break;
      }
    }
  }

  b2Vec2 normal;
  b2Vec2 point;
  float32 separation = 0.0f;
};

// The velocities of a constraint's two bodies, read once from the island's array and written
// back once after the constraint.
struct VelocityPair {
  // Until Store runs, the array is stale for these two bodies: the steps inside one constraint see
  // each other's changes only through these members.
  VelocityPair(const b2Velocity* velocities, const b2ContactVelocityConstraint* vc)
      : vA(velocities[vc->indexA].v),
        wA(velocities[vc->indexA].w),
        vB(velocities[vc->indexB].v),
        wB(velocities[vc->indexB].w) {}

  // Has to follow the last impulse of a constraint, because the next constraint may share a body
  // and reads its velocity from the array.
  void Store(b2Velocity* velocities, const b2ContactVelocityConstraint* vc) const {
    velocities[vc->indexA].v = vA;
    velocities[vc->indexA].w = wA;
    velocities[vc->indexB].v = vB;
    velocities[vc->indexB].w = wB;
  }

  // Of B's material point at rB relative to A's at rA.
  b2Vec2 Relative(const b2VelocityConstraintPoint* vcp) const {
    // A point of a turning body moves at v + w x r. With A at rest, vB = (0, -2), wB = 1 and rB =
    // (1, 0), the turn adds (0, 1) and the result is (0, -1).
    return vB + b2Cross(wB, vcp->rB) - vA - b2Cross(wA, vcp->rA);
  }

  // The impulse P at the point: -P to A, +P to B.
  void Apply(const b2ContactVelocityConstraint* vc, const b2VelocityConstraintPoint* vcp, const b2Vec2& P) {
    // A body with zero inverse mass and inertia, such as a static one, takes the impulse without
    // changing velocity.
    vA -= vc->invMassA * P;
    wA -= vc->invIA * b2Cross(vcp->rA, P);
    vB += vc->invMassB * P;
    wB += vc->invIB * b2Cross(vcp->rB, P);
  }

  b2Vec2 vA;
  float32 wA;
  b2Vec2 vB;
  float32 wB;
};

}  // namespace

// Requires that the contacts have at least one manifold point and that their bodies' island
// indices already refer to the arrays in def.
b2ContactSolver::b2ContactSolver(b2ContactSolverDef* def)
    : m_step(def->step),
      m_positions(def->positions),
      m_velocities(def->velocities),
      m_allocator(def->allocator),
      m_contacts(def->contacts),
      m_count(def->count) {
  m_positionConstraints = (b2ContactPositionConstraint*)m_allocator->Allocate(
      m_count * (int32)sizeof(b2ContactPositionConstraint));
  m_velocityConstraints = (b2ContactVelocityConstraint*)m_allocator->Allocate(
      m_count * (int32)sizeof(b2ContactVelocityConstraint));

  for (int32 i = 0; i < m_count; ++i) {
    b2Contact* contact = m_contacts[i];
    b2Fixture* fixtureA = contact->m_fixtureA;
    b2Fixture* fixtureB = contact->m_fixtureB;
    b2Body* bodyA = fixtureA->GetBody();
    b2Body* bodyB = fixtureB->GetBody();
    b2Manifold* manifold = contact->GetManifold();
    int32 pointCount = manifold->pointCount;
    b2Assert(pointCount > 0);

    // The allocator hands out raw memory, so the constraint is constructed in place before its
    // fields are set.
    b2ContactVelocityConstraint* vc = new (m_velocityConstraints + i) b2ContactVelocityConstraint;
    vc->friction = contact->m_friction;
    vc->restitution = contact->m_restitution;
    vc->tangentSpeed = contact->m_tangentSpeed;
    vc->indexA = bodyA->m_islandIndex;
    vc->indexB = bodyB->m_islandIndex;
    vc->invMassA = bodyA->m_invMass;
    vc->invMassB = bodyB->m_invMass;
    vc->invIA = bodyA->m_invI;
    vc->invIB = bodyB->m_invI;
    // Leads the later phases back to the manifold that this constraint came from.
    vc->contactIndex = i;
    vc->pointCount = pointCount;
    vc->K.SetZero();
    vc->normalMass.SetZero();

    b2ContactPositionConstraint* pc = new (m_positionConstraints + i) b2ContactPositionConstraint;
    pc->indexA = bodyA->m_islandIndex;
    pc->indexB = bodyB->m_islandIndex;
    pc->invMassA = bodyA->m_invMass;
    pc->invMassB = bodyB->m_invMass;
    pc->localCenterA = bodyA->m_sweep.localCenter;
    pc->localCenterB = bodyB->m_sweep.localCenter;
    pc->invIA = bodyA->m_invI;
    pc->invIB = bodyB->m_invI;
    pc->localNormal = manifold->localNormal;
    pc->localPoint = manifold->localPoint;
    // Kept apart from the velocity constraint's count, which may later drop to 1: the position
    // solver still corrects both points then.
    pc->pointCount = pointCount;
    pc->radiusA = fixtureA->GetShape()->m_radius;
    pc->radiusB = fixtureB->GetShape()->m_radius;
    pc->type = manifold->type;

    for (int32 j = 0; j < pointCount; ++j) {
      b2ManifoldPoint* cp = manifold->points + j;
      b2VelocityConstraintPoint* vcp = vc->points + j;
      if (m_step.warmStarting) {
        // An impulse is force times time, so last step's value is scaled to the new step length.
        // If the step halves, the ratio is 0.5 and a stored impulse of 4 starts at 2.
        vcp->normalImpulse = m_step.dtRatio * cp->normalImpulse;
        vcp->tangentImpulse = m_step.dtRatio * cp->tangentImpulse;
      } else {
        vcp->normalImpulse = 0.0f;
        vcp->tangentImpulse = 0.0f;
      }
      // Placeholders until InitializeVelocityConstraints computes them from the positions.
      vcp->rA.SetZero();
      vcp->rB.SetZero();
      vcp->normalMass = 0.0f;
      vcp->tangentMass = 0.0f;
      vcp->velocityBias = 0.0f;
      pc->localPoints[j] = cp->localPoint;
    }
  }
}

b2ContactSolver::~b2ContactSolver() {
  // A stack allocator needs frees in the reverse order of the allocations: velocity constraints
  // were allocated last and go first.
  m_allocator->Free(m_velocityConstraints);
  m_allocator->Free(m_positionConstraints);
}

void b2ContactSolver::InitializeVelocityConstraints() {
  for (int32 i = 0; i < m_count; ++i) {
    b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
    b2ContactPositionConstraint* pc = m_positionConstraints + i;

    float32 radiusA = pc->radiusA;
    float32 radiusB = pc->radiusB;
    b2Manifold* manifold = m_contacts[vc->contactIndex]->GetManifold();

    int32 indexA = vc->indexA;
    int32 indexB = vc->indexB;
    float32 mA = vc->invMassA;
    float32 mB = vc->invMassB;
    float32 iA = vc->invIA;
    float32 iB = vc->invIB;
    b2Vec2 localCenterA = pc->localCenterA;
    b2Vec2 localCenterB = pc->localCenterB;

    b2Vec2 cA = m_positions[indexA].c;
    float32 aA = m_positions[indexA].a;
    b2Vec2 cB = m_positions[indexB].c;
    float32 aB = m_positions[indexB].a;
    VelocityPair bodies(m_velocities, vc);

    b2Transform xfA, xfB;
    xfA.q.Set(aA);
    xfB.q.Set(aB);
    // The position array holds centres of mass, but manifold points are local to the body origin,
    // so the rotated local centre is subtracted to recover the origin.
    xfA.p = cA - b2Mul(xfA.q, localCenterA);
    xfB.p = cB - b2Mul(xfB.q, localCenterB);

    b2WorldManifold worldManifold;
    worldManifold.Initialize(manifold, xfA, radiusA, xfB, radiusB);

    vc->normal = worldManifold.normal;
    // The normal turned clockwise: (0, 1) gives (1, 0). WarmStart and SolveVelocityConstraints
    // must use the same turn, or stored friction impulses would act backwards.
    b2Vec2 tangent = b2Cross(vc->normal, 1.0f);

    int32 pointCount = vc->pointCount;
    for (int32 j = 0; j < pointCount; ++j) {
      b2VelocityConstraintPoint* vcp = vc->points + j;
      // The arms start at the centres of mass, about which the bodies turn.
      vcp->rA = worldManifold.points[j] - cA;
      vcp->rB = worldManifold.points[j] - cB;

      float32 rnA = b2Cross(vcp->rA, vc->normal);
      float32 rnB = b2Cross(vcp->rB, vc->normal);
      // The change in normal speed per unit of impulse; its inverse turns a speed error into an
      // impulse. Inverse masses of 1 and 1, an inverse inertia of 1 for A, rnA = 1 and rnB = 0
      // give 3, so the mass is 1/3. Two immovable bodies give 0, and the zero mass then yields no
      // impulse.
      float32 kNormal = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
      vcp->normalMass = kNormal > 0.0f ? 1.0f / kNormal : 0.0f;

      float32 rtA = b2Cross(vcp->rA, tangent);
      float32 rtB = b2Cross(vcp->rB, tangent);
      float32 kTangent = mA + mB + iA * rtA * rtA + iB * rtB * rtB;
      vcp->tangentMass = kTangent > 0.0f ? 1.0f / kTangent : 0.0f;

      // Bounce only above the threshold: slow impacts would otherwise jitter for ever.
      vcp->velocityBias = 0.0f;
      // Taken from the velocities before warm starting changes them, so the bounce follows the
      // real approach speed. With restitution 0.5 and vRel = -4 beyond the threshold, the bias is
      // 2 and the solver aims for separation at speed 2.
      float32 vRel = b2Dot(vc->normal, bodies.Relative(vcp));
      if (vRel < -b2_velocityThreshold) vcp->velocityBias = -vc->restitution * vRel;
    }

    if (vc->pointCount == 2) {
      b2VelocityConstraintPoint* vcp1 = vc->points + 0;
      b2VelocityConstraintPoint* vcp2 = vc->points + 1;

      float32 rn1A = b2Cross(vcp1->rA, vc->normal);
      float32 rn1B = b2Cross(vcp1->rB, vc->normal);
      float32 rn2A = b2Cross(vcp2->rA, vc->normal);
      float32 rn2B = b2Cross(vcp2->rB, vc->normal);

      float32 k11 = mA + mB + iA * rn1A * rn1A + iB * rn1B * rn1B;
      float32 k22 = mA + mB + iA * rn2A * rn2A + iB * rn2B * rn2B;
      // The coupling term: how much a unit impulse at one point changes the normal speed at the
      // other.
      float32 k12 = mA + mB + iA * rn1A * rn2A + iB * rn1B * rn2B;

      // Compares k11 squared over the determinant with the limit, multiplied out so that a zero
      // determinant needs no division. For k11 = k22 = 2 and k12 = 1, 4 < 3000 keeps the block.
      // For k12 = 1.9999 the determinant is about 0.0004, 4 < 0.4 fails, and the velocity solver
      // works on the first point alone.
      if (k11 * k11 < kMaxConditionNumber * (k11 * k22 - k12 * k12)) {
        vc->K.ex.Set(k11, k12);
        vc->K.ey.Set(k12, k22);
        vc->normalMass = vc->K.GetInverse();
      } else {
        // Nearly redundant rows: solving both would be unstable.
        vc->pointCount = 1;
      }
    }
  }
}

// Makes the velocities agree with the starting impulses, since the solver later applies only
// differences from those totals. Call it once per solve: a second call would apply the same
// impulses again. Without warm starting the totals are zero and nothing changes.
void b2ContactSolver::WarmStart() {
  for (int32 i = 0; i < m_count; ++i) {
    const b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
    VelocityPair bodies(m_velocities, vc);
    b2Vec2 normal = vc->normal;
    b2Vec2 tangent = b2Cross(normal, 1.0f);
    for (int32 j = 0; j < vc->pointCount; ++j) {
      const b2VelocityConstraintPoint* vcp = vc->points + j;
      bodies.Apply(vc, vcp, vcp->normalImpulse * normal + vcp->tangentImpulse * tangent);
    }
    bodies.Store(m_velocities, vc);
  }
}

// One sweep over the contacts. Solving one contact can disturb another on the same body, so
// accuracy comes from repeated sweeps. The accumulated totals are clamped, not the increments,
// which lets a later sweep take back an impulse that proved too large.
void b2ContactSolver::SolveVelocityConstraints() {
  for (int32 i = 0; i < m_count; ++i) {
    b2ContactVelocityConstraint* vc = m_velocityConstraints + i;

    float32 mA = vc->invMassA;
    float32 iA = vc->invIA;
    float32 mB = vc->invMassB;
    float32 iB = vc->invIB;
    int32 pointCount = vc->pointCount;
    VelocityPair bodies(m_velocities, vc);

    b2Vec2 normal = vc->normal;
    b2Vec2 tangent = b2Cross(normal, 1.0f);
    float32 friction = vc->friction;

    // Friction first: its bound comes from the normal impulses, which matter more.
    for (int32 j = 0; j < pointCount; ++j) {
      b2VelocityConstraintPoint* vcp = vc->points + j;
      b2Vec2 dv = bodies.Relative(vcp);
      // Friction drives the slip toward tangentSpeed instead of zero, as on a conveyor belt.
      float32 vt = b2Dot(dv, tangent) - vc->tangentSpeed;
      float32 lambda = vcp->tangentMass * (-vt);

      float32 maxFriction = friction * vcp->normalImpulse;
      // With friction 0.5 and a normal impulse of 4 the bound is 2. A total of 1.5 plus a lambda
      // of 1 is clamped to 2, so only 0.5 is applied.
      float32 newImpulse = b2Clamp(vcp->tangentImpulse + lambda, -maxFriction, maxFriction);
      lambda = newImpulse - vcp->tangentImpulse;
      vcp->tangentImpulse = newImpulse;

      bodies.Apply(vc, vcp, lambda * tangent);
    }

    if (pointCount == 1) {
      b2VelocityConstraintPoint* vcp = vc->points;
      b2Vec2 dv = bodies.Relative(vcp);
      float32 vn = b2Dot(dv, normal);
      float32 lambda = -vcp->normalMass * (vn - vcp->velocityBias);

      // Contacts push but do not pull, so the total stays at or above zero. From a total of 3, a
      // lambda of -5 gives 0 and applies -3.
      float32 newImpulse = b2Max(vcp->normalImpulse + lambda, 0.0f);
      lambda = newImpulse - vcp->normalImpulse;
      vcp->normalImpulse = newImpulse;

      bodies.Apply(vc, vcp, lambda * normal);
    } else {
      // The two-point block as a linear complementarity problem, solved by trying its four
      // cases in turn: both points active, only the first, only the second, neither.
      b2VelocityConstraintPoint* cp1 = vc->points + 0;
      b2VelocityConstraintPoint* cp2 = vc->points + 1;

      // The old totals; both must be non-negative, as the accepted cases below leave them.
      b2Vec2 a(cp1->normalImpulse, cp2->normalImpulse);
      b2Assert(a.x >= 0.0f && a.y >= 0.0f);

      b2Vec2 dv1 = bodies.Relative(cp1);
      b2Vec2 dv2 = bodies.Relative(cp2);
      float32 vn1 = b2Dot(dv1, normal);
      float32 vn2 = b2Dot(dv2, normal);

      b2Vec2 b;
      b.x = vn1 - cp1->velocityBias;
      b.y = vn2 - cp2->velocityBias;
      // Removes the effect of the old totals, so that x is the new total and not an increment: the
      // resulting normal velocities, less bias, are K * x + b. A valid x has no negative impulse,
      // no negative resulting velocity, and a zero in one of the two at each point.
      b -= b2Mul(vc->K, a);

      b2Vec2 x;
      bool solved = false;
      // The loop never repeats; it is there so that break can skip the remaining cases.
      for (;;) {
        // Both resulting velocities are set to zero, which gives x = -inverse(K) * b. For K = (2,
        // 1; 1, 2) and b = (-4, 1) this is (3, -2), refused because the second point would pull.
        x = -b2Mul(vc->normalMass, b);
        if (x.x >= 0.0f && x.y >= 0.0f) {
          solved = true;
          break;
        }

        // The second impulse is held at zero and the first point's velocity is solved to zero. In
        // the same example x.x = 0.5 * 4 = 2 and vn2 = 1 * 2 + 1 = 3, so (2, 0) is accepted.
        x.x = -cp1->normalMass * b.x;
        x.y = 0.0f;
        vn2 = vc->K.ex.y * x.x + b.y;
        if (x.x >= 0.0f && vn2 >= 0.0f) {
          solved = true;
          break;
        }

        x.x = 0.0f;
        x.y = -cp2->normalMass * b.y;
        vn1 = vc->K.ey.x * x.y + b.x;
        if (x.y >= 0.0f && vn1 >= 0.0f) {
          solved = true;
          break;
        }

        // No impulse at all is right only if neither point is still approaching, bias included.
        x.x = 0.0f;
        x.y = 0.0f;
        vn1 = b.x;
        vn2 = b.y;
        if (vn1 >= 0.0f && vn2 >= 0.0f) solved = true;
        break;
      }

      // If rounding makes all four cases fail, velocities and totals both stay as they were, so
      // they still agree.
      if (solved) {
        // Only the change from the old totals is applied, because the velocities already contain
        // a. It may be negative.
        b2Vec2 d = x - a;
        b2Vec2 P1 = d.x * normal;
        b2Vec2 P2 = d.y * normal;
        bodies.vA -= mA * (P1 + P2);
        bodies.wA -= iA * (b2Cross(cp1->rA, P1) + b2Cross(cp2->rA, P2));
        bodies.vB += mB * (P1 + P2);
        bodies.wB += iB * (b2Cross(cp1->rB, P1) + b2Cross(cp2->rB, P2));
        cp1->normalImpulse = x.x;
        cp2->normalImpulse = x.y;
      }
    }

    bodies.Store(m_velocities, vc);
  }
}

void b2ContactSolver::StoreImpulses() {
  for (int32 i = 0; i < m_count; ++i) {
    b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
    b2Manifold* manifold = m_contacts[vc->contactIndex]->GetManifold();
    for (int32 j = 0; j < vc->pointCount; ++j) {
      manifold->points[j].normalImpulse = vc->points[j].normalImpulse;
      manifold->points[j].tangentImpulse = vc->points[j].tangentImpulse;
    }
  }
}

bool b2ContactSolver::SolvePositions(float32 baumgarte, float32 tolerance, bool toi, int32 toiIndexA,
                                     int32 toiIndexB) {
  // Starts at zero, so separated points cannot raise the result.
  float32 minSeparation = 0.0f;

  for (int32 i = 0; i < m_count; ++i) {
    b2ContactPositionConstraint* pc = m_positionConstraints + i;

    int32 indexA = pc->indexA;
    int32 indexB = pc->indexB;
    b2Vec2 localCenterA = pc->localCenterA;
    b2Vec2 localCenterB = pc->localCenterB;
    int32 pointCount = pc->pointCount;

    float32 mA = pc->invMassA;
    float32 iA = pc->invIA;
    float32 mB = pc->invMassB;
    float32 iB = pc->invIB;
    if (toi) {
      // Every body but the two at impact stands still.
      if (indexA != toiIndexA && indexA != toiIndexB) mA = iA = 0.0f;
      if (indexB != toiIndexA && indexB != toiIndexB) mB = iB = 0.0f;
    }

    b2Vec2 cA = m_positions[indexA].c;
    float32 aA = m_positions[indexA].a;
    b2Vec2 cB = m_positions[indexB].c;
    float32 aB = m_positions[indexB].a;

    for (int32 j = 0; j < pointCount; ++j) {
      // Rebuilt for each point, because the push at the first point has already moved and turned
      // the bodies.
      b2Transform xfA, xfB;
      xfA.q.Set(aA);
      xfB.q.Set(aB);
      xfA.p = cA - b2Mul(xfA.q, localCenterA);
      xfB.p = cB - b2Mul(xfB.q, localCenterB);

      b2PositionSolverManifold psm;
      psm.Initialize(pc, xfA, xfB, j);
      b2Vec2 normal = psm.normal;
      b2Vec2 point = psm.point;
      float32 separation = psm.separation;

      b2Vec2 rA = point - cA;
      b2Vec2 rB = point - cB;

      // Measured before this point's push, so the return value describes the overlap met during
      // the sweep, not what remains after it.
      minSeparation = b2Min(minSeparation, separation);

      // Leave a slop of overlap so contacts persist; bound the push to avoid overshoot.
      float32 C = b2Clamp(baumgarte * (separation + b2_linearSlop), -b2_maxLinearCorrection, 0.0f);

      float32 rnA = b2Cross(rA, normal);
      float32 rnB = b2Cross(rB, normal);
      float32 K = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
      // The impulse is a displacement here and velocities are untouched. With baumgarte 0.2, a
      // slop of 0.005 and a separation of -0.055, C is -0.01. If K = 2 from two unit inverse
      // masses, the impulse is 0.005 and the bodies part by 0.01.
      float32 impulse = K > 0.0f ? -C / K : 0.0f;

      b2Vec2 P = impulse * normal;
      cA -= mA * P;
      aA -= iA * b2Cross(rA, P);
      cB += mB * P;
      aB += iB * b2Cross(rB, P);
    }

    m_positions[indexA].c = cA;
    m_positions[indexA].a = aA;
    m_positions[indexB].c = cB;
    m_positions[indexB].a = aB;
  }

  // The push aims to leave one slop of overlap, so the accepted depth has to be more than one slop
  // for the sweeps to succeed.
  return minSeparation >= -tolerance * b2_linearSlop;
}

bool b2ContactSolver::SolvePositionConstraints() {
  // With toi false the two indices are not looked at.
  return SolvePositions(b2_baumgarte, 3.0f, false, -1, -1);
}

bool b2ContactSolver::SolveTOIPositionConstraints(int32 toiIndexA, int32 toiIndexB) {
  return SolvePositions(b2_toiBaumgarte, 1.5f, true, toiIndexA, toiIndexB);
}

}  // namespace PhysicsEngine
