/*
 * Solves the joint as three separate one-dimensional constraints: a rigid one across the axis, a
 * soft spring along it and a torque-limited motor on the relative spin. InitVelocityConstraints
 * must run first in a step, because it caches the axes, lever arms and effective masses that the
 * later phases read. SolveVelocityConstraints then adds to the accumulated impulses, which carry
 * over to warm-start the next step. SolvePositionConstraints corrects drift across the axis and
 * leaves the spring and motor alone.
 */
#include "physics/engine/wheel_joint.h"

#include <new>

#include "physics/engine/body.h"
#include "physics/engine/joint_solver.h"

namespace PhysicsEngine {

void b2WheelJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor, const b2Vec2& axis) {
  bodyA = bA;
  bodyB = bB;
  localAnchorA = bodyA->GetLocalPoint(anchor);
  localAnchorB = bodyB->GetLocalPoint(anchor);
  // Only the rotation is undone, since an axis is a direction; its length is kept.
  localAxisA = b2MulT(bodyA->GetTransform().q, axis);
}

// Builds the joint in memory the caller supplies, so def must really be a b2WheelJointDef.
b2Joint* b2WheelJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2WheelJoint(static_cast<const b2WheelJointDef*>(def));
}

b2WheelJoint::b2WheelJoint(const b2WheelJointDef* def)
    : b2Joint(def),
      m_frequencyHz(def->frequencyHz),
      m_dampingRatio(def->dampingRatio),
      m_localAnchorA(def->localAnchorA),
      m_localAnchorB(def->localAnchorB),
      m_localXAxisA(def->localAxisA),
      m_localYAxisA(b2Cross(1.0f, def->localAxisA)),
      m_maxMotorTorque(def->maxMotorTorque),
      m_motorSpeed(def->motorSpeed),
      m_enableMotor(def->enableMotor) {}

void b2WheelJoint::InitVelocityConstraints(const b2SolverData& data) {
  CacheBodies(m_bodyA, m_bodyB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;

  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  b2Vec2 d = cB + rB - cA - rA;

  // Point to line.
  m_ay = b2Mul(qA, m_localYAxisA);
  // The lever arm on A reaches from its centre to B's anchor, not to its own, because the force
  // acts where B's anchor meets the line. The s values are the torque arms of a unit impulse along
  // the axis.
  m_sAy = b2Cross(d + rA, m_ay);
  m_sBy = b2Cross(rB, m_ay);
  m_mass = mA + mB + iA * m_sAy * m_sAy + iB * m_sBy * m_sBy;
  // Before this the field holds the inverse mass seen along m_ay. Zero means neither body can
  // respond, and leaving it at zero makes the solved impulse zero too.
  if (m_mass > 0.0f) m_mass = 1.0f / m_mass;

  // Suspension spring.
  m_springMass = 0.0f;
  m_bias = 0.0f;
  m_gamma = 0.0f;
  if (m_frequencyHz > 0.0f) {
    m_ax = b2Mul(qA, m_localXAxisA);
    m_sAx = b2Cross(d + rA, m_ax);
    m_sBx = b2Cross(rB, m_ax);
    float32 invMass = mA + mB + iA * m_sAx * m_sAx + iB * m_sBx * m_sBx;
    if (invMass > 0.0f) {
      m_springMass = 1.0f / invMass;
      // Turns frequency and damping ratio into a soft constraint, integrated implicitly so that
      // stiff springs stay stable. With invMass 0.5, omega 10, damping ratio 0.5, h 0.1 and C 0.1:
      // the mass is 2, damp 20 and k 200. Then gamma is 1 / (0.1 * (20 + 20)) = 0.25, the bias 0.1
      // * 0.1 * 200 * 0.25 = 0.5, and the softened mass 1 / (0.5 + 0.25) = 1.33.
      float32 C = b2Dot(d, m_ax);
      float32 omega = b2_twoPi * m_frequencyHz;
      float32 damp = 2.0f * m_springMass * m_dampingRatio * omega;
      float32 k = m_springMass * omega * omega;
      float32 h = data.step.dt;
      m_gamma = h * (damp + h * k);
      if (m_gamma > 0.0f) m_gamma = 1.0f / m_gamma;
      m_bias = C * h * k * m_gamma;
      m_springMass = invMass + m_gamma;
      if (m_springMass > 0.0f) m_springMass = 1.0f / m_springMass;
    }
  } else {
    // m_ax is not refreshed without a spring, so the zero impulse and zero m_springMass keep the
    // spring terms from acting in the warm start and the solve.
    m_springImpulse = 0.0f;
  }

  // Rotational motor.
  if (m_enableMotor) {
    m_motorMass = iA + iB;
    if (m_motorMass > 0.0f) m_motorMass = 1.0f / m_motorMass;
  } else {
    m_motorMass = 0.0f;
    m_motorImpulse = 0.0f;
  }

  if (data.step.warmStarting) {
    // An impulse is force times step length, so last step's values are rescaled to this one: going
    // from 1/60 s to 1/30 s doubles them. This must come after the spring and motor branches,
    // which clear the impulses of disabled parts.
    m_impulse *= data.step.dtRatio;
    m_springImpulse *= data.step.dtRatio;
    m_motorImpulse *= data.step.dtRatio;
    b2Vec2 P = m_impulse * m_ay + m_springImpulse * m_ax;
    float32 LA = m_impulse * m_sAy + m_springImpulse * m_sAx + m_motorImpulse;
    float32 LB = m_impulse * m_sBy + m_springImpulse * m_sBx + m_motorImpulse;
    vA -= m_invMassA * P;
    wA -= m_invIA * LA;
    vB += m_invMassB * P;
    wB += m_invIB * LB;
  } else {
    m_impulse = 0.0f;
    m_springImpulse = 0.0f;
    m_motorImpulse = 0.0f;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

void b2WheelJoint::SolveVelocityConstraints(const b2SolverData& data) {
  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;

  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);

  {
    // The relative speed along the axis is driven towards -(bias + gamma * accumulated impulse)
    // rather than zero. The gamma term lets the constraint give way as its impulse grows, which is
    // what makes it springy.
    float32 Cdot = b2Dot(m_ax, vB - vA) + m_sBx * wB - m_sAx * wA;
    float32 impulse = -m_springMass * (Cdot + m_bias + m_gamma * m_springImpulse);
    m_springImpulse += impulse;
    b2Vec2 P = impulse * m_ax;
    float32 LA = impulse * m_sAx;
    float32 LB = impulse * m_sBx;
    vA -= mA * P;
    wA -= iA * LA;
    vB += mB * P;
    wB += iB * LB;
  }

  {
    float32 Cdot = wB - wA - m_motorSpeed;
    float32 impulse = -m_motorMass * Cdot;
    float32 oldImpulse = m_motorImpulse;
    float32 maxImpulse = data.step.dt * m_maxMotorTorque;
    // The limit applies to the step's running total, not to each pass. With a maximum of 2 and 1.5
    // already accumulated, a request for 1 more stores 2 and applies just 0.5; a later pass can
    // also take impulse back.
    m_motorImpulse = b2Clamp(m_motorImpulse + impulse, -maxImpulse, maxImpulse);
    impulse = m_motorImpulse - oldImpulse;
    wA -= iA * impulse;
    wB += iB * impulse;
  }

  {
    // Solved last, so the wheel leaves each pass without sideways speed left over from the spring
    // and motor. The impulse is unclamped because the line holds in both directions.
    float32 Cdot = b2Dot(m_ay, vB - vA) + m_sBy * wB - m_sAy * wA;
    float32 impulse = -m_mass * Cdot;
    m_impulse += impulse;
    b2Vec2 P = impulse * m_ay;
    float32 LA = impulse * m_sAy;
    float32 LB = impulse * m_sBy;
    vA -= mA * P;
    wA -= iA * LA;
    vB += mB * P;
    wB += iB * LB;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

// Rebuilds the geometry from the current positions, which earlier corrections in the same phase
// may have moved.
bool b2WheelJoint::SolvePositionConstraints(const b2SolverData& data) {
  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  b2Vec2 d = (cB - cA) + rB - rA;

  b2Vec2 ay = b2Mul(qA, m_localYAxisA);
  float32 sAy = b2Cross(d + rA, ay);
  float32 sBy = b2Cross(rB, ay);
  float32 C = b2Dot(d, ay);

  // The effective mass keeps the velocity phase's lever terms.
  float32 k = m_invMassA + m_invMassB + m_invIA * m_sAy * m_sAy + m_invIB * m_sBy * m_sBy;
  float32 impulse = k != 0.0f ? -C / k : 0.0f;

  b2Vec2 P = impulse * ay;
  float32 LA = impulse * sAy;
  float32 LB = impulse * sBy;
  cA -= m_invMassA * P;
  aA -= m_invIA * LA;
  cB += m_invMassB * P;
  aB += m_invIB * LB;

  WritePositions(data, m_indexA, m_indexB, cA, aA, cB, aB);
  // C was measured before the correction above, so a pass that had to fix a large error still
  // reports false.
  return b2Abs(C) <= b2_linearSlop;
}

b2Vec2 b2WheelJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }
b2Vec2 b2WheelJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }

b2Vec2 b2WheelJoint::GetReactionForce(float32 inv_dt) const {
  // Dividing the accumulated impulses by the step length, through inv_dt, gives the average force
  // over the step.
  return inv_dt * (m_impulse * m_ay + m_springImpulse * m_ax);
}

float32 b2WheelJoint::GetReactionTorque(float32 inv_dt) const { return inv_dt * m_motorImpulse; }

// Measured from the body transforms rather than the solver arrays. The axis is not normalised, so
// its length scales the result.
float32 b2WheelJoint::GetJointTranslation() const {
  b2Vec2 pA = m_bodyA->GetWorldPoint(m_localAnchorA);
  b2Vec2 pB = m_bodyB->GetWorldPoint(m_localAnchorB);
  b2Vec2 axis = b2Mul(m_bodyA->GetTransform().q, m_localXAxisA);
  return b2Dot(pB - pA, axis);
}

float32 b2WheelJoint::GetJointSpeed() const { return m_bodyB->m_angularVelocity - m_bodyA->m_angularVelocity; }

void b2WheelJoint::EnableMotor(bool flag) {
  // Both bodies are woken so that a resting pair reacts to the new setting; the other motor
  // setters do the same.
  WakeBodies();
  m_enableMotor = flag;
}

void b2WheelJoint::SetMotorSpeed(float32 speed) {
  WakeBodies();
  m_motorSpeed = speed;
}

void b2WheelJoint::SetMaxMotorTorque(float32 torque) {
  WakeBodies();
  m_maxMotorTorque = torque;
}

void b2WheelJoint::Dump() {
  DumpHead("b2WheelJointDef");
  b2Log("  jd.localAnchorA.Set(%.15lef, %.15lef);\n", (double)m_localAnchorA.x, (double)m_localAnchorA.y);
  b2Log("  jd.localAnchorB.Set(%.15lef, %.15lef);\n", (double)m_localAnchorB.x, (double)m_localAnchorB.y);
  b2Log("  jd.localAxisA.Set(%.15lef, %.15lef);\n", (double)m_localXAxisA.x, (double)m_localXAxisA.y);
  b2Log("  jd.enableMotor = bool(%d);\n", m_enableMotor);
  b2Log("  jd.motorSpeed = %.15lef;\n", (double)m_motorSpeed);
  b2Log("  jd.maxMotorTorque = %.15lef;\n", (double)m_maxMotorTorque);
  b2Log("  jd.frequencyHz = %.15lef;\n", (double)m_frequencyHz);
  b2Log("  jd.dampingRatio = %.15lef;\n", (double)m_dampingRatio);
  DumpTail();
}

}  // namespace PhysicsEngine
