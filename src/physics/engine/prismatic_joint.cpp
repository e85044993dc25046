/*
 * Constrains two bodies in three solver phases, working on the position and velocity arrays of
 * b2SolverData rather than on the bodies themselves. InitVelocityConstraints must run first in a
 * step: it caches the lever arms, the matrix and the motor mass, decides the limit state and
 * applies the impulses kept from the step before. SolveVelocityConstraints then adds to those
 * impulses and can be repeated, while SolvePositionConstraints works out its own geometry, because
 * each pass moves the bodies. The setters call WakeBodies before changing a setting, so that a
 * resting pair reacts.
 */
#include "physics/engine/prismatic_joint.h"

#include <cmath>
#include <new>

#include "physics/engine/body.h"
#include "physics/engine/joint_solver.h"

namespace PhysicsEngine {

// Both bodies must already stand in their starting pose, since their present transforms are used.
// One world point gives both anchors, so the translation starts at zero; the axis is a world
// direction, rotated into A's frame but not normalized here.
void b2PrismaticJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor, const b2Vec2& axis) {
  bodyA = bA;
  bodyB = bB;
  localAnchorA = bodyA->GetLocalPoint(anchor);
  localAnchorB = bodyB->GetLocalPoint(anchor);
  localAxisA = b2MulT(bodyA->GetTransform().q, axis);
  referenceAngle = bodyB->GetAngle() - bodyA->GetAngle();
}

b2Joint* b2PrismaticJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2PrismaticJoint(static_cast<const b2PrismaticJointDef*>(def));
}

b2PrismaticJoint::b2PrismaticJoint(const b2PrismaticJointDef* def)
    : b2Joint(def),
      m_localAnchorA(def->localAnchorA),
      m_localAnchorB(def->localAnchorB),
      m_localXAxisA(def->localAxisA),
      m_referenceAngle(def->referenceAngle),
      m_lowerTranslation(def->lowerTranslation),
      m_upperTranslation(def->upperTranslation),
      m_maxMotorForce(def->maxMotorForce),
      m_motorSpeed(def->motorSpeed),
      m_enableLimit(def->enableLimit),
      m_enableMotor(def->enableMotor) {
  // A unit axis makes translations and limits come out in world length units. The second axis is
  // the first turned a quarter counter-clockwise: (1, 0) gives (0, 1).
  m_localXAxisA.Normalize();
  m_localYAxisA = b2Cross(1.0f, m_localXAxisA);
}

void b2PrismaticJoint::InitVelocityConstraints(const b2SolverData& data) {
  CacheBodies(m_bodyA, m_bodyB);

  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  b2Vec2 d = (cB - cA) + rB - rA;

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;

  m_axis = b2Mul(qA, m_localXAxisA);
  // The arm on A reaches to B's anchor, d + rA, not to A's own, because the axis turns with A and
  // the force acts where B is.
  m_a1 = b2Cross(d + rA, m_axis);
  m_a2 = b2Cross(rB, m_axis);
  m_motorMass = mA + mB + iA * m_a1 * m_a1 + iB * m_a2 * m_a2;
  if (m_motorMass > 0.0f) m_motorMass = 1.0f / m_motorMass;

  m_perp = b2Mul(qA, m_localYAxisA);
  m_s1 = b2Cross(d + rA, m_perp);
  m_s2 = b2Cross(rB, m_perp);

  // K is symmetric, its rows ordered perpendicular, angle, axis like the parts of m_impulse. The
  // upper left 2 x 2 block alone serves when no limit is active.
  float32 k11 = mA + mB + iA * m_s1 * m_s1 + iB * m_s2 * m_s2;
  float32 k12 = iA * m_s1 + iB * m_s2;
  float32 k13 = iA * m_s1 * m_a1 + iB * m_s2 * m_a2;
  float32 k22 = iA + iB;
  if (k22 == 0.0f) k22 = 1.0f;  // bodies that cannot turn: keep the matrix invertible
  float32 k23 = iA * m_a1 + iB * m_a2;
  float32 k33 = mA + mB + iA * m_a1 * m_a1 + iB * m_a2 * m_a2;
  m_K.ex.Set(k11, k12, k13);
  m_K.ey.Set(k12, k22, k23);
  m_K.ez.Set(k13, k23, k33);

  if (m_enableLimit) {
    float32 jointTranslation = b2Dot(m_axis, d);
    // Limits closer than two slops count as one fixed position, so the limit row then holds in
    // both directions.
    if (std::fabs(m_upperTranslation - m_lowerTranslation) < 2.0f * b2_linearSlop) {
      m_limitState = e_equalLimits;
    } else if (jointTranslation <= m_lowerTranslation) {
      // The stored limit impulse is cleared only on entering the state. While the joint rests on
      // the same limit it survives for warm starting, but one from the opposite limit would have
      // the wrong sign.
      if (m_limitState != e_atLowerLimit) {
        m_limitState = e_atLowerLimit;
        m_impulse.z = 0.0f;
      }
    } else if (jointTranslation >= m_upperTranslation) {
      if (m_limitState != e_atUpperLimit) {
        m_limitState = e_atUpperLimit;
        m_impulse.z = 0.0f;
      }
    } else {
      m_limitState = e_inactiveLimit;
      m_impulse.z = 0.0f;
    }
  } else {
    m_limitState = e_inactiveLimit;
    m_impulse.z = 0.0f;
  }

  if (m_enableMotor == false) m_motorImpulse = 0.0f;

  if (data.step.warmStarting) {
    m_impulse *= data.step.dtRatio;
    m_motorImpulse *= data.step.dtRatio;
    b2Vec2 P = m_impulse.x * m_perp + (m_motorImpulse + m_impulse.z) * m_axis;
    float32 LA = m_impulse.x * m_s1 + m_impulse.y + (m_motorImpulse + m_impulse.z) * m_a1;
    float32 LB = m_impulse.x * m_s2 + m_impulse.y + (m_motorImpulse + m_impulse.z) * m_a2;
    vA -= mA * P;
    wA -= iA * LA;
    vB += mB * P;
    wB += iB * LB;
  } else {
    m_impulse.SetZero();
    m_motorImpulse = 0.0f;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

void b2PrismaticJoint::SolveVelocityConstraints(const b2SolverData& data) {
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;

  // The motor goes before the constraint rows, so that they have the last word in each iteration.
  // With equal limits there is no travel to drive.
  if (m_enableMotor && m_limitState != e_equalLimits) {
    float32 Cdot = b2Dot(m_axis, vB - vA) + m_a2 * wB - m_a1 * wA;
    float32 impulse = m_motorMass * (m_motorSpeed - Cdot);
    float32 oldImpulse = m_motorImpulse;
    float32 maxImpulse = data.step.dt * m_maxMotorForce;
    // The running total is clamped, not the increment. With a bound of 10, a total of 8 and a new
    // impulse of 5 give 13, cut to 10, so only 2 is applied.
    m_motorImpulse = b2Clamp(m_motorImpulse + impulse, -maxImpulse, maxImpulse);
    impulse = m_motorImpulse - oldImpulse;

    b2Vec2 P = impulse * m_axis;
    float32 LA = impulse * m_a1;
    float32 LB = impulse * m_a2;
    vA -= mA * P;
    wA -= iA * LA;
    vB += mB * P;
    wB += iB * LB;
  }

  b2Vec2 Cdot1;
  Cdot1.x = b2Dot(m_perp, vB - vA) + m_s2 * wB - m_s1 * wA;
  Cdot1.y = wB - wA;

  if (m_enableLimit && m_limitState != e_inactiveLimit) {
    float32 Cdot2 = b2Dot(m_axis, vB - vA) + m_a2 * wB - m_a1 * wA;
    b2Vec3 Cdot(Cdot1.x, Cdot1.y, Cdot2);

    b2Vec3 f1 = m_impulse;
    b2Vec3 df = m_K.Solve33(-Cdot);
    m_impulse += df;

    if (m_limitState == e_atLowerLimit) {
      // The lower limit may push B only forward along the axis. A total of 2 with a change of -5
      // gives -3 and is set to 0, so the real change is -2.
      m_impulse.z = b2Max(m_impulse.z, 0.0f);
    } else if (m_limitState == e_atUpperLimit) {
      m_impulse.z = b2Min(m_impulse.z, 0.0f);
    }

    // The point and angle impulses solved again for the clamped limit impulse.
    b2Vec2 b = -Cdot1 - (m_impulse.z - f1.z) * b2Vec2(m_K.ez.x, m_K.ez.y);
    b2Vec2 f2r = m_K.Solve22(b) + b2Vec2(f1.x, f1.y);
    m_impulse.x = f2r.x;
    m_impulse.y = f2r.y;

    // The velocities already contain f1, so just the difference is applied.
    df = m_impulse - f1;

    b2Vec2 P = df.x * m_perp + df.z * m_axis;
    float32 LA = df.x * m_s1 + df.y + df.z * m_a1;
    float32 LB = df.x * m_s2 + df.y + df.z * m_a2;
    vA -= mA * P;
    wA -= iA * LA;
    vB += mB * P;
    wB += iB * LB;
  } else {
    b2Vec2 df = m_K.Solve22(-Cdot1);
    m_impulse.x += df.x;
    m_impulse.y += df.y;

    b2Vec2 P = df.x * m_perp;
    float32 LA = df.x * m_s1 + df.y;
    float32 LB = df.x * m_s2 + df.y;
    vA -= mA * P;
    wA -= iA * LA;
    vB += mB * P;
    wB += iB * LB;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

bool b2PrismaticJoint::SolvePositionConstraints(const b2SolverData& data) {
  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;

  b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  b2Vec2 d = cB + rB - cA - rA;

  b2Vec2 axis = b2Mul(qA, m_localXAxisA);
  float32 a1 = b2Cross(d + rA, axis);
  float32 a2 = b2Cross(rB, axis);
  b2Vec2 perp = b2Mul(qA, m_localYAxisA);
  float32 s1 = b2Cross(d + rA, perp);
  float32 s2 = b2Cross(rB, perp);

  b2Vec2 C1;
  C1.x = b2Dot(perp, d);
  C1.y = aB - aA - m_referenceAngle;
  // Errors are taken before this pass corrects anything, so the result tells whether the pose on
  // entry was good enough.
  float32 linearError = std::fabs(C1.x);
  float32 angularError = std::fabs(C1.y);

  bool active = false;
  float32 C2 = 0.0f;
  if (m_enableLimit) {
    float32 translation = b2Dot(axis, d);
    if (std::fabs(m_upperTranslation - m_lowerTranslation) < 2.0f * b2_linearSlop) {
      C2 = b2Clamp(translation - m_lowerTranslation, -b2_maxLinearCorrection, b2_maxLinearCorrection);
      linearError = b2Max(linearError, std::fabs(translation - m_lowerTranslation));
      active = true;
    } else if (translation <= m_lowerTranslation) {
      // One slop of violation is left in place, which keeps the limit touching. Three slops below
      // the lower limit, C2 is -2 slops before the clamp, while linearError is the full 3 slops.
      C2 = b2Clamp(translation - m_lowerTranslation + b2_linearSlop, -b2_maxLinearCorrection, 0.0f);
      linearError = b2Max(linearError, m_lowerTranslation - translation);
      active = true;
    } else if (translation >= m_upperTranslation) {
      C2 = b2Clamp(translation - m_upperTranslation - b2_linearSlop, 0.0f, b2_maxLinearCorrection);
      linearError = b2Max(linearError, translation - m_upperTranslation);
      active = true;
    }
  }

  b2Vec3 impulse;
  float32 k11 = mA + mB + iA * s1 * s1 + iB * s2 * s2;
  float32 k12 = iA * s1 + iB * s2;
  float32 k22 = iA + iB;
  // When neither body can turn, the row's other entries are zero as well, so the impulse.y it
  // yields is multiplied by zero inverse inertias and turns nothing.
  if (k22 == 0.0f) k22 = 1.0f;
  if (active) {
    float32 k13 = iA * s1 * a1 + iB * s2 * a2;
    float32 k23 = iA * a1 + iB * a2;
    float32 k33 = mA + mB + iA * a1 * a1 + iB * a2 * a2;
    b2Mat33 K;
    K.ex.Set(k11, k12, k13);
    K.ey.Set(k12, k22, k23);
    K.ez.Set(k13, k23, k33);
    impulse = K.Solve33(-b2Vec3(C1.x, C1.y, C2));
  } else {
    b2Mat22 K;
    K.ex.Set(k11, k12);
    K.ey.Set(k12, k22);
    b2Vec2 impulse1 = K.Solve(-C1);
    impulse.x = impulse1.x;
    impulse.y = impulse1.y;
    impulse.z = 0.0f;
  }

  b2Vec2 P = impulse.x * perp + impulse.z * axis;
  float32 LA = impulse.x * s1 + impulse.y + impulse.z * a1;
  float32 LB = impulse.x * s2 + impulse.y + impulse.z * a2;
  cA -= mA * P;
  aA -= iA * LA;
  cB += mB * P;
  aB += iB * LB;

  WritePositions(data, m_indexA, m_indexB, cA, aA, cB, aB);
  return linearError <= b2_linearSlop && angularError <= b2_angularSlop;
}

b2Vec2 b2PrismaticJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }
b2Vec2 b2PrismaticJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }

b2Vec2 b2PrismaticJoint::GetReactionForce(float32 inv_dt) const {
  return inv_dt * (m_impulse.x * m_perp + (m_motorImpulse + m_impulse.z) * m_axis);
}

float32 b2PrismaticJoint::GetReactionTorque(float32 inv_dt) const { return inv_dt * m_impulse.y; }

// Read from the bodies' transforms rather than from the solver's cache, so it does not depend on a
// step having run.
float32 b2PrismaticJoint::GetJointTranslation() const {
  b2Vec2 pA = m_bodyA->GetWorldPoint(m_localAnchorA);
  b2Vec2 pB = m_bodyB->GetWorldPoint(m_localAnchorB);
  b2Vec2 axis = b2Mul(m_bodyA->GetTransform().q, m_localXAxisA);
  return b2Dot(pB - pA, axis);
}

float32 b2PrismaticJoint::GetJointSpeed() const {
  const b2Body* bA = m_bodyA;
  const b2Body* bB = m_bodyB;
  b2Vec2 rA = b2Mul(bA->m_xf.q, m_localAnchorA - bA->m_sweep.localCenter);
  b2Vec2 rB = b2Mul(bB->m_xf.q, m_localAnchorB - bB->m_sweep.localCenter);
  b2Vec2 p1 = bA->m_sweep.c + rA;
  b2Vec2 p2 = bB->m_sweep.c + rB;
  b2Vec2 d = p2 - p1;
  b2Vec2 axis = b2Mul(bA->m_xf.q, m_localXAxisA);
  b2Vec2 vA = bA->m_linearVelocity, vB = bB->m_linearVelocity;
  float32 wA = bA->m_angularVelocity, wB = bB->m_angularVelocity;
  // This is the time derivative of dot(d, axis). The first term comes from the axis turning with A
  // and vanishes while d lies along the axis; the second is the relative speed of the two anchors.
  return b2Dot(d, b2Cross(wA, axis)) + b2Dot(axis, vB + b2Cross(wB, rB) - vA - b2Cross(wA, rA));
}

// Clearing the limit impulse keeps a value gathered under the old setting out of the next warm
// start. An unchanged flag returns early and wakes nothing.
void b2PrismaticJoint::EnableLimit(bool flag) {
  if (flag == m_enableLimit) return;
  WakeBodies();
  m_enableLimit = flag;
  m_impulse.z = 0.0f;
}

// lower may equal upper, which fixes the translation. Passing the present values again returns
// early and keeps the limit impulse.
void b2PrismaticJoint::SetLimits(float32 lower, float32 upper) {
  b2Assert(lower <= upper);
  if (lower == m_lowerTranslation && upper == m_upperTranslation) return;
  WakeBodies();
  m_lowerTranslation = lower;
  m_upperTranslation = upper;
  m_impulse.z = 0.0f;
}

void b2PrismaticJoint::EnableMotor(bool flag) {
  WakeBodies();
  m_enableMotor = flag;
}

void b2PrismaticJoint::SetMotorSpeed(float32 speed) {
  WakeBodies();
  m_motorSpeed = speed;
}

void b2PrismaticJoint::SetMaxMotorForce(float32 force) {
  WakeBodies();
  m_maxMotorForce = force;
}

// In the format %.15lef the final f is literal text, so 1 prints as 1.000000000000000e+00f, a
// valid float literal. The axis is written in its normalized form.
void b2PrismaticJoint::Dump() {
  DumpHead("b2PrismaticJointDef");
  b2Log("  jd.localAnchorA.Set(%.15lef, %.15lef);\n", (double)m_localAnchorA.x, (double)m_localAnchorA.y);
  b2Log("  jd.localAnchorB.Set(%.15lef, %.15lef);\n", (double)m_localAnchorB.x, (double)m_localAnchorB.y);
  b2Log("  jd.localAxisA.Set(%.15lef, %.15lef);\n", (double)m_localXAxisA.x, (double)m_localXAxisA.y);
  b2Log("  jd.referenceAngle = %.15lef;\n", (double)m_referenceAngle);
  b2Log("  jd.enableLimit = bool(%d);\n", m_enableLimit);
  b2Log("  jd.lowerTranslation = %.15lef;\n", (double)m_lowerTranslation);
  b2Log("  jd.upperTranslation = %.15lef;\n", (double)m_upperTranslation);
  b2Log("  jd.enableMotor = bool(%d);\n", m_enableMotor);
  b2Log("  jd.motorSpeed = %.15lef;\n", (double)m_motorSpeed);
  b2Log("  jd.maxMotorForce = %.15lef;\n", (double)m_maxMotorForce);
  DumpTail();
}

}  // namespace PhysicsEngine
