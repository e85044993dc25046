/*
 * Solves two velocity-only joints by sequential impulses. Once per step InitVelocityConstraints
 * works out the arms and effective masses and re-applies or clears the impulses kept from the last
 * step. SolveVelocityConstraints then runs repeatedly, the angular part before the linear, and
 * adds to those running totals. The limits bind the totals over the step, not a single iteration,
 * so both joints apply only the difference the AccumulateWithin helpers return. Velocities are
 * read from the solver's shared arrays into locals and must be written back for the next
 * constraint to see them.
 */
#include "physics/engine/friction_motor_joint.h"

#include <new>

#include "physics/engine/body.h"
#include "physics/engine/joint_solver.h"

namespace PhysicsEngine {

namespace {

// The point constraint's effective mass at arms rA and rB, inverted (zero when singular).
b2Mat22 PointMass(float32 mA, float32 mB, float32 iA, float32 iB, const b2Vec2& rA, const b2Vec2& rB) {
  // K maps an impulse at the anchor to the change in relative velocity there, and its inverse
  // gives the impulse that cancels a given velocity. With both arms zero and mA = mB = 0.5, K is
  // the identity, so a relative velocity of 2 needs an impulse of length 2.
  b2Mat22 K;
  K.ex.x = mA + mB + iA * rA.y * rA.y + iB * rB.y * rB.y;
  K.ex.y = -iA * rA.y * rA.x - iB * rB.y * rB.x;
  K.ey.x = K.ex.y;
  K.ey.y = mA + mB + iA * rA.x * rA.x + iB * rB.x * rB.x;
  return K.GetInverse();
}

// Adds `impulse` to the accumulated `total`, clipped to length maxImpulse keeping its
// direction, and answers the part actually added.
b2Vec2 AccumulateWithin(b2Vec2* total, const b2Vec2& impulse, float32 maxImpulse) {
  b2Vec2 old = *total;
  *total += impulse;
  // Comparing squares avoids a square root in the unclipped case. With a total of (3, 0), an
  // impulse of (3, 8) and a limit of 5, the sum (6, 8) has length 10 and is cut to (3, 4), so (0,
  // 4) is returned.
  if (total->LengthSquared() > maxImpulse * maxImpulse) {
    total->Normalize();
    *total *= maxImpulse;
  }
  return *total - old;
}

// Adds `impulse` to the accumulated `total` clamped to [-maxImpulse, maxImpulse]; answers the
// part actually added.
float32 AccumulateWithin(float32* total, float32 impulse, float32 maxImpulse) {
  float32 old = *total;
  *total = b2Clamp(old + impulse, -maxImpulse, maxImpulse);
  // The return value can oppose or fall short of the request. With old 4, impulse 3 and limit 5
  // the total becomes 5 and 1 is returned.
  return *total - old;
}

}  // namespace

// Stores the bodies first because the anchors are converted through them at their present poses.
// The limits are left alone: at their default of 0 the joint transmits nothing.
void b2FrictionJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor) {
  bodyA = bA;
  bodyB = bB;
  localAnchorA = bodyA->GetLocalPoint(anchor);
  localAnchorB = bodyB->GetLocalPoint(anchor);
}

// Builds the joint in memory the caller supplies, which must be large enough and suitably aligned.
// The cast is unchecked, so def must really be a b2FrictionJointDef.
b2Joint* b2FrictionJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2FrictionJoint(static_cast<const b2FrictionJointDef*>(def));
}

b2FrictionJoint::b2FrictionJoint(const b2FrictionJointDef* def)
    : b2Joint(def),
      m_localAnchorA(def->localAnchorA),
      m_localAnchorB(def->localAnchorB),
      m_maxForce(def->maxForce),
      m_maxTorque(def->maxTorque) {}

void b2FrictionJoint::InitVelocityConstraints(const b2SolverData& data) {
  CacheBodies(m_bodyA, m_bodyB);

  // Only the angles are needed: the arms depend on rotation alone, and this joint measures no
  // position error.
  float32 aA = data.positions[m_indexA].a, aB = data.positions[m_indexB].a;
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  // Arms run from the centre of mass, not the body origin, because the solver's velocities are
  // those of the centre of mass.
  m_rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;
  m_linearMass = PointMass(mA, mB, iA, iB, m_rA, m_rB);
  m_angularMass = iA + iB;
  // If neither body can rotate, the sum stays 0 and the angular impulse comes out as 0 instead of
  // dividing by zero.
  if (m_angularMass > 0.0f) m_angularMass = 1.0f / m_angularMass;

  // Starting from the last step's impulses helps the iterations converge. An impulse is force
  // times time, so dtRatio rescales it when the step length changes: a ratio of 0.5 turns 4 into
  // 2. The scaled totals must also be applied to the velocities, or the later clamping would count
  // impulses the bodies never received.
  if (data.step.warmStarting) {
    m_linearImpulse *= data.step.dtRatio;
    m_angularImpulse *= data.step.dtRatio;
    b2Vec2 P(m_linearImpulse.x, m_linearImpulse.y);
    vA -= mA * P;
    wA -= iA * (b2Cross(m_rA, P) + m_angularImpulse);
    vB += mB * P;
    wB += iB * (b2Cross(m_rB, P) + m_angularImpulse);
  } else {
    // The totals must restart at zero here, otherwise the last step's impulses would use up this
    // step's limit.
    m_linearImpulse.SetZero();
    m_angularImpulse = 0.0f;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

void b2FrictionJoint::SolveVelocityConstraints(const b2SolverData& data) {
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);

  float32 iA = m_invIA, iB = m_invIB;
  float32 h = data.step.dt;

  {
    float32 Cdot = wB - wA;
    // The limit is an impulse, torque times step time: at h = 1/60 a maximum torque of 60 allows a
    // total of 1 over the step.
    float32 impulse = AccumulateWithin(&m_angularImpulse, -m_angularMass * Cdot, h * m_maxTorque);
    wA -= iA * impulse;
    wB += iB * impulse;
  }

  {
    // Sliding velocity of B relative to A at the anchor, using the angular velocities just changed
    // above.
    b2Vec2 Cdot = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
    b2Vec2 impulse = AccumulateWithin(&m_linearImpulse, -b2Mul(m_linearMass, Cdot), h * m_maxForce);
    ApplyImpulse(*this, m_rA, m_rB, impulse, &vA, &wA, &vB, &wB);
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

// Returning true tells the island there is nothing to correct, so this joint doesn't prolong its
// position iterations.
bool b2FrictionJoint::SolvePositionConstraints(const b2SolverData&) { return true; }

b2Vec2 b2FrictionJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }
b2Vec2 b2FrictionJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }
// Dividing the step's impulse by its duration gives the average force: 0.5 at inv_dt 60 is 30.
b2Vec2 b2FrictionJoint::GetReactionForce(float32 inv_dt) const { return inv_dt * m_linearImpulse; }
float32 b2FrictionJoint::GetReactionTorque(float32 inv_dt) const { return inv_dt * m_angularImpulse; }

// Zero is accepted and stops the joint resisting sliding. The new limit also clips the impulse
// already accumulated, at the next velocity iteration.
void b2FrictionJoint::SetMaxForce(float32 force) {
  b2Assert(b2IsValid(force) && force >= 0.0f);
  m_maxForce = force;
}

void b2FrictionJoint::SetMaxTorque(float32 torque) {
  b2Assert(b2IsValid(torque) && torque >= 0.0f);
  m_maxTorque = torque;
}

// Writes the definition as source text. In the format the conversion ends at "le" and the "f" is
// literal, so 0.5 is printed as 5.000000000000000e-01f, a float constant.
void b2FrictionJoint::Dump() {
  DumpHead("b2FrictionJointDef");
  b2Log("  jd.localAnchorA.Set(%.15lef, %.15lef);\n", (double)m_localAnchorA.x, (double)m_localAnchorA.y);
  b2Log("  jd.localAnchorB.Set(%.15lef, %.15lef);\n", (double)m_localAnchorB.x, (double)m_localAnchorB.y);
  b2Log("  jd.maxForce = %.15lef;\n", (double)m_maxForce);
  b2Log("  jd.maxTorque = %.15lef;\n", (double)m_maxTorque);
  DumpTail();
}

// Taking the targets from the present pose makes the initial error zero, so the motor starts by
// holding the bodies where they are. The linear offset is in A's frame, and the angle difference
// isn't wrapped to one turn.
void b2MotorJointDef::Initialize(b2Body* bA, b2Body* bB) {
  bodyA = bA;
  bodyB = bB;
  linearOffset = bodyA->GetLocalPoint(bodyB->GetPosition());
  angularOffset = bodyB->GetAngle() - bodyA->GetAngle();
}

b2Joint* b2MotorJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2MotorJoint(static_cast<const b2MotorJointDef*>(def));
}

b2MotorJoint::b2MotorJoint(const b2MotorJointDef* def)
    : b2Joint(def),
      m_linearOffset(def->linearOffset),
      m_angularOffset(def->angularOffset),
      m_maxForce(def->maxForce),
      m_maxTorque(def->maxTorque),
      m_correctionFactor(def->correctionFactor) {}

void b2MotorJoint::InitVelocityConstraints(const b2SolverData& data) {
  CacheBodies(m_bodyA, m_bodyB);

  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  // The motor acts at the body origins, which lie at minus the local centre as seen from the
  // centre of mass.
  m_rA = b2Mul(qA, -m_localCenterA);
  m_rB = b2Mul(qB, -m_localCenterB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;
  m_linearMass = PointMass(mA, mB, iA, iB, m_rA, m_rB);
  m_angularMass = iA + iB;
  if (m_angularMass > 0.0f) m_angularMass = 1.0f / m_angularMass;

  // The vector from A's origin to B's, less the wanted offset turned into world axes. With A
  // unrotated at (0, 0), B at (3, 0) and an offset of (2, 0), the error is (1, 0).
  m_linearError = cB + m_rB - cA - m_rA - b2Mul(qA, m_linearOffset);
  m_angularError = aB - aA - m_angularOffset;

  if (data.step.warmStarting) {
    m_linearImpulse *= data.step.dtRatio;
    m_angularImpulse *= data.step.dtRatio;
    b2Vec2 P(m_linearImpulse.x, m_linearImpulse.y);
    vA -= mA * P;
    wA -= iA * (b2Cross(m_rA, P) + m_angularImpulse);
    vB += mB * P;
    wB += iB * (b2Cross(m_rB, P) + m_angularImpulse);
  } else {
    m_linearImpulse.SetZero();
    m_angularImpulse = 0.0f;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

void b2MotorJoint::SolveVelocityConstraints(const b2SolverData& data) {
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);

  float32 iA = m_invIA, iB = m_invIB;
  float32 h = data.step.dt;
  float32 inv_h = data.step.inv_dt;

  {
    // The error enters as a velocity bias. With an error of 0.1, a factor of 0.3 and inv_h of 60
    // the bias is 1.8, so the solver aims for wB - wA = -1.8, which closes 0.03 in one step unless
    // the torque limit intervenes.
    float32 Cdot = wB - wA + inv_h * m_correctionFactor * m_angularError;
    float32 impulse = AccumulateWithin(&m_angularImpulse, -m_angularMass * Cdot, h * m_maxTorque);
    wA -= iA * impulse;
    wB += iB * impulse;
  }

  {
    b2Vec2 Cdot = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA) + inv_h * m_correctionFactor * m_linearError;
    b2Vec2 impulse = AccumulateWithin(&m_linearImpulse, -b2Mul(m_linearMass, Cdot), h * m_maxForce);
    ApplyImpulse(*this, m_rA, m_rB, impulse, &vA, &wA, &vB, &wB);
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

bool b2MotorJoint::SolvePositionConstraints(const b2SolverData&) { return true; }

b2Vec2 b2MotorJoint::GetAnchorA() const { return m_bodyA->GetPosition(); }
b2Vec2 b2MotorJoint::GetAnchorB() const { return m_bodyB->GetPosition(); }
b2Vec2 b2MotorJoint::GetReactionForce(float32 inv_dt) const { return inv_dt * m_linearImpulse; }
float32 b2MotorJoint::GetReactionTorque(float32 inv_dt) const { return inv_dt * m_angularImpulse; }

void b2MotorJoint::SetMaxForce(float32 force) {
  b2Assert(b2IsValid(force) && force >= 0.0f);
  m_maxForce = force;
}

void b2MotorJoint::SetMaxTorque(float32 torque) {
  b2Assert(b2IsValid(torque) && torque >= 0.0f);
  m_maxTorque = torque;
}

void b2MotorJoint::SetLinearOffset(const b2Vec2& linearOffset) {
  // Setting the same target again returns before waking anything, so repeated calls with an
  // unchanged offset let the bodies sleep.
  if (linearOffset.x == m_linearOffset.x && linearOffset.y == m_linearOffset.y) return;
  WakeBodies();
  m_linearOffset = linearOffset;
}

void b2MotorJoint::SetAngularOffset(float32 angularOffset) {
  if (angularOffset == m_angularOffset) return;
  // A sleeping pair wouldn't be solved, and so wouldn't move towards the new angle.
  WakeBodies();
  m_angularOffset = angularOffset;
}

void b2MotorJoint::Dump() {
  DumpHead("b2MotorJointDef");
  b2Log("  jd.linearOffset.Set(%.15lef, %.15lef);\n", (double)m_linearOffset.x, (double)m_linearOffset.y);
  b2Log("  jd.angularOffset = %.15lef;\n", (double)m_angularOffset);
  b2Log("  jd.maxForce = %.15lef;\n", (double)m_maxForce);
  b2Log("  jd.maxTorque = %.15lef;\n", (double)m_maxTorque);
  b2Log("  jd.correctionFactor = %.15lef;\n", (double)m_correctionFactor);
  DumpTail();
}

}  // namespace PhysicsEngine
