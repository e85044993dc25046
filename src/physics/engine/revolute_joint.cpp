/*
 * Pins a point of body B to a point of body A, with an optional angle limit and motor, by iterated
 * impulses. Each step InitVelocityConstraints must run first: it refreshes the cached body data,
 * lever arms, mass matrix and limit state that both solvers read. SolveVelocityConstraints then
 * adds to the accumulated impulses, which carry over to warm start the next step.
 * SolvePositionConstraints removes the remaining drift directly from positions and reports whether
 * it is within tolerance. The setters change only settings and stored impulses, which the next
 * step picks up.
 */
#include "physics/engine/revolute_joint.h"

#include <cmath>
#include <new>

#include "physics/engine/body.h"
#include "physics/engine/joint_solver.h"

namespace PhysicsEngine {

void b2RevoluteJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor) {
  bodyA = bA;
  bodyB = bB;
  localAnchorA = bodyA->GetLocalPoint(anchor);
  localAnchorB = bodyB->GetLocalPoint(anchor);
  // Makes the present pose angle zero for the limits: bodies at 0.2 and 0.5 give a reference of
  // 0.3, so GetJointAngle starts at 0.
  referenceAngle = bodyB->GetAngle() - bodyA->GetAngle();
}

b2Joint* b2RevoluteJoint::Construct(void* mem, const b2JointDef* def) {
  // Builds in memory the caller supplies. The cast is unchecked, so def must really be a
  // b2RevoluteJointDef.
  return new (mem) b2RevoluteJoint(static_cast<const b2RevoluteJointDef*>(def));
}

b2RevoluteJoint::b2RevoluteJoint(const b2RevoluteJointDef* def)
    : b2Joint(def),
      m_localAnchorA(def->localAnchorA),
      m_localAnchorB(def->localAnchorB),
      m_enableMotor(def->enableMotor),
      m_maxMotorTorque(def->maxMotorTorque),
      m_motorSpeed(def->motorSpeed),
      m_enableLimit(def->enableLimit),
      m_referenceAngle(def->referenceAngle),
      m_lowerAngle(def->lowerAngle),
      m_upperAngle(def->upperAngle) {}

void b2RevoluteJoint::InitVelocityConstraints(const b2SolverData& data) {
  // Has to come first, as the indices, local centres and inverse masses used below and in both
  // solvers come from this cache.
  CacheBodies(m_bodyA, m_bodyB);

  float32 aA = data.positions[m_indexA].a, aB = data.positions[m_indexB].a;
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  m_rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;
  // With no rotational freedom on either side the angular row of the matrix is all zero, so motor
  // and limit are skipped wherever this holds.
  bool fixedRotation = (iA + iB == 0.0f);

  // Symmetric effective mass matrix: x and y are the point constraint, z the relative angle.
  // Solve33 uses all of it when a limit acts, Solve22 only the upper left 2x2 block when none
  // does.
  m_mass.ex.x = mA + mB + m_rA.y * m_rA.y * iA + m_rB.y * m_rB.y * iB;
  m_mass.ey.x = -m_rA.y * m_rA.x * iA - m_rB.y * m_rB.x * iB;
  m_mass.ez.x = -m_rA.y * iA - m_rB.y * iB;
  m_mass.ex.y = m_mass.ey.x;
  m_mass.ey.y = mA + mB + m_rA.x * m_rA.x * iA + m_rB.x * m_rB.x * iB;
  m_mass.ez.y = m_rA.x * iA + m_rB.x * iB;
  m_mass.ex.z = m_mass.ez.x;
  m_mass.ey.z = m_mass.ez.y;
  m_mass.ez.z = iA + iB;

  m_motorMass = iA + iB;
  // Stays 0 when neither body can turn, which avoids dividing by zero.
  if (m_motorMass > 0.0f) m_motorMass = 1.0f / m_motorMass;

  if (m_enableMotor == false || fixedRotation) m_motorImpulse = 0.0f;

  if (m_enableLimit && fixedRotation == false) {
    float32 jointAngle = aB - aA - m_referenceAngle;
    // A range narrower than twice the slop (about 0.07 rad) is treated as one locked angle, so the
    // state cannot flip between the two limits.
    if (std::fabs(m_upperAngle - m_lowerAngle) < 2.0f * b2_angularSlop) {
      m_limitState = e_equalLimits;
    } else if (jointAngle <= m_lowerAngle) {
      // Impulse gathered at the other limit, or in another state, has the wrong meaning here and
      // must not be warm started.
      if (m_limitState != e_atLowerLimit) m_impulse.z = 0.0f;
      m_limitState = e_atLowerLimit;
    } else if (jointAngle >= m_upperAngle) {
      if (m_limitState != e_atUpperLimit) m_impulse.z = 0.0f;
      m_limitState = e_atUpperLimit;
    } else {
      m_limitState = e_inactiveLimit;
      m_impulse.z = 0.0f;
    }
  } else {
    m_limitState = e_inactiveLimit;
  }

  if (data.step.warmStarting) {
    // The stored impulses belong to the previous step's length, so they are rescaled before being
    // applied again.
    m_impulse *= data.step.dtRatio;
    m_motorImpulse *= data.step.dtRatio;
    b2Vec2 P(m_impulse.x, m_impulse.y);
    vA -= mA * P;
    wA -= iA * (b2Cross(m_rA, P) + m_motorImpulse + m_impulse.z);
    vB += mB * P;
    wB += iB * (b2Cross(m_rB, P) + m_motorImpulse + m_impulse.z);
  } else {
    // Without warm starting the accumulators must start at zero, since the clamps below work on
    // totals for this step.
    m_impulse.SetZero();
    m_motorImpulse = 0.0f;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

void b2RevoluteJoint::SolveVelocityConstraints(const b2SolverData& data) {
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;
  bool fixedRotation = (iA + iB == 0.0f);

  // Equal limits already hold the angle, so the motor would only fight them. It is solved before
  // the limit and point constraints, which therefore have the last word in each iteration.
  if (m_enableMotor && m_limitState != e_equalLimits && fixedRotation == false) {
    float32 Cdot = wB - wA - m_motorSpeed;
    float32 impulse = -m_motorMass * Cdot;
    float32 oldImpulse = m_motorImpulse;
    float32 maxImpulse = data.step.dt * m_maxMotorTorque;
    // Clamps the running total, not this increment, so a later iteration can take back what an
    // earlier one gave. With dt 0.02 and a maximum torque of 60 the total stays within 1.2 either
    // way.
    m_motorImpulse = b2Clamp(m_motorImpulse + impulse, -maxImpulse, maxImpulse);
    impulse = m_motorImpulse - oldImpulse;
    wA -= iA * impulse;
    wB += iB * impulse;
  }

  if (m_enableLimit && m_limitState != e_inactiveLimit && fixedRotation == false) {
    b2Vec2 Cdot1 = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
    float32 Cdot2 = wB - wA;
    b2Vec3 Cdot(Cdot1.x, Cdot1.y, Cdot2);
    b2Vec3 impulse = -m_mass.Solve33(Cdot);

    if (m_limitState == e_equalLimits) {
      // A locked angle may be pushed in both directions, so no sign check applies.
      m_impulse += impulse;
    } else if (m_limitState == e_atLowerLimit || m_limitState == e_atUpperLimit) {
      float32 newImpulse = m_impulse.z + impulse.z;
      // A limit only pushes: an accumulated impulse of the wrong sign is dropped.
      bool wouldPull = m_limitState == e_atLowerLimit ? newImpulse < 0.0f : newImpulse > 0.0f;
      // At the lower limit a total of 0.3 with an increment of -0.5 would end at -0.2. The
      // increment is cut to -0.3 so that the total ends at exactly 0.
      if (wouldPull) {
        // With the angular increment fixed at -m_impulse.z, its effect on the point rows moves to
        // the right-hand side, and the 2x2 block is solved again for x and y.
        b2Vec2 rhs = -Cdot1 + m_impulse.z * b2Vec2(m_mass.ez.x, m_mass.ez.y);
        b2Vec2 reduced = m_mass.Solve22(rhs);
        impulse.x = reduced.x;
        impulse.y = reduced.y;
        impulse.z = -m_impulse.z;
        m_impulse.x += reduced.x;
        m_impulse.y += reduced.y;
        m_impulse.z = 0.0f;
      } else {
        m_impulse += impulse;
      }
    }

    b2Vec2 P(impulse.x, impulse.y);
    vA -= mA * P;
    wA -= iA * (b2Cross(m_rA, P) + impulse.z);
    vB += mB * P;
    wB += iB * (b2Cross(m_rB, P) + impulse.z);
  } else {
    // No limit acts, so only the relative velocity of the two anchors is driven to zero.
    b2Vec2 Cdot = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
    b2Vec2 impulse = m_mass.Solve22(-Cdot);
    m_impulse.x += impulse.x;
    m_impulse.y += impulse.y;
    ApplyImpulse(*this, m_rA, m_rB, impulse, &vA, &wA, &vB, &wB);
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

// Corrects the angle first and the anchor separation second. It relies on the limit state and
// m_motorMass left by InitVelocityConstraints, and returns true only when both errors are within
// their slop.
bool b2RevoluteJoint::SolvePositionConstraints(const b2SolverData& data) {
  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);

  float32 angularError = 0.0f;
  float32 positionError = 0.0f;
  bool fixedRotation = (m_invIA + m_invIB == 0.0f);

  if (m_enableLimit && m_limitState != e_inactiveLimit && fixedRotation == false) {
    float32 angle = aB - aA - m_referenceAngle;
    float32 limitImpulse = 0.0f;
    if (m_limitState == e_equalLimits) {
      float32 C = b2Clamp(angle - m_lowerAngle, -b2_maxAngularCorrection, b2_maxAngularCorrection);
      limitImpulse = -m_motorMass * C;
      angularError = std::fabs(C);
    } else if (m_limitState == e_atLowerLimit) {
      float32 C = angle - m_lowerAngle;
      // The error is taken before the clamp, and is negative when the angle is back inside the
      // range, which passes the final test.
      angularError = -C;
      // Leaves one slop of penetration so that the limit stays in contact. With lower limit 0 and
      // angle -0.1, C becomes about -0.065 and the relative angle rises by 0.065, ending one slop
      // below the limit.
      C = b2Clamp(C + b2_angularSlop, -b2_maxAngularCorrection, 0.0f);
      limitImpulse = -m_motorMass * C;
    } else if (m_limitState == e_atUpperLimit) {
      float32 C = angle - m_upperAngle;
      angularError = C;
      C = b2Clamp(C - b2_angularSlop, 0.0f, b2_maxAngularCorrection);
      limitImpulse = -m_motorMass * C;
    }
    aA -= m_invIA * limitImpulse;
    aB += m_invIB * limitImpulse;
  }

  {
    // The rotations are rebuilt from the angles just corrected, since turning the bodies moves the
    // anchors.
    b2Rot qA(aA), qB(aB);
    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
    b2Vec2 C = cB + rB - cA - rA;
    positionError = C.Length();

    float32 mA = m_invMassA, mB = m_invMassB;
    float32 iA = m_invIA, iB = m_invIB;
    b2Mat22 K;
    K.ex.x = mA + mB + iA * rA.y * rA.y + iB * rB.y * rB.y;
    K.ex.y = -iA * rA.x * rA.y - iB * rB.x * rB.y;
    K.ey.x = K.ex.y;
    K.ey.y = mA + mB + iA * rA.x * rA.x + iB * rB.x * rB.x;
    b2Vec2 impulse = -K.Solve(C);

    ApplyImpulse(*this, rA, rB, impulse, &cA, &aA, &cB, &aB);
  }

  WritePositions(data, m_indexA, m_indexB, cA, aA, cB, aB);
  return positionError <= b2_linearSlop && angularError <= b2_angularSlop;
}

b2Vec2 b2RevoluteJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }
b2Vec2 b2RevoluteJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }

b2Vec2 b2RevoluteJoint::GetReactionForce(float32 inv_dt) const {
  return inv_dt * b2Vec2(m_impulse.x, m_impulse.y);
}

float32 b2RevoluteJoint::GetReactionTorque(float32 inv_dt) const { return inv_dt * m_impulse.z; }

float32 b2RevoluteJoint::GetJointAngle() const {
  // Not wrapped, so full turns add up and limits can span more than one revolution.
  return m_bodyB->m_sweep.a - m_bodyA->m_sweep.a - m_referenceAngle;
}

void b2RevoluteJoint::EnableMotor(bool flag) {
  WakeBodies();
  // The old motor impulse needs no reset here: InitVelocityConstraints clears it while the motor
  // is off.
  m_enableMotor = flag;
}

void b2RevoluteJoint::SetMotorSpeed(float32 speed) {
  WakeBodies();
  m_motorSpeed = speed;
}

void b2RevoluteJoint::SetMaxMotorTorque(float32 torque) {
  WakeBodies();
  m_maxMotorTorque = torque;
}

void b2RevoluteJoint::EnableLimit(bool flag) {
  if (flag == m_enableLimit) return;
  WakeBodies();
  m_enableLimit = flag;
  // Drops the limit impulse so that warm starting does not replay it under the new setting.
  m_impulse.z = 0.0f;
}

void b2RevoluteJoint::SetLimits(float32 lower, float32 upper) {
  b2Assert(lower <= upper);
  if (lower == m_lowerAngle && upper == m_upperAngle) return;
  WakeBodies();
  // The stored impulse was built against the old range. The equal-limits branch of
  // InitVelocityConstraints does not clear it, so it has to be cleared here.
  m_impulse.z = 0.0f;
  m_lowerAngle = lower;
  m_upperAngle = upper;
}

void b2RevoluteJoint::Dump() {
  DumpHead("b2RevoluteJointDef");
  // The format is %.15le followed by a plain f, so 0.5 is written as the C++ float literal
  // 5.000000000000000e-01f.
  b2Log("  jd.localAnchorA.Set(%.15lef, %.15lef);\n", (double)m_localAnchorA.x, (double)m_localAnchorA.y);
  b2Log("  jd.localAnchorB.Set(%.15lef, %.15lef);\n", (double)m_localAnchorB.x, (double)m_localAnchorB.y);
  b2Log("  jd.referenceAngle = %.15lef;\n", (double)m_referenceAngle);
  b2Log("  jd.enableLimit = bool(%d);\n", m_enableLimit);
  b2Log("  jd.lowerAngle = %.15lef;\n", (double)m_lowerAngle);
  b2Log("  jd.upperAngle = %.15lef;\n", (double)m_upperAngle);
  b2Log("  jd.enableMotor = bool(%d);\n", m_enableMotor);
  b2Log("  jd.motorSpeed = %.15lef;\n", (double)m_motorSpeed);
  b2Log("  jd.maxMotorTorque = %.15lef;\n", (double)m_maxMotorTorque);
  DumpTail();
}

}  // namespace PhysicsEngine
