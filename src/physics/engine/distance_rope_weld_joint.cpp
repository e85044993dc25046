/*
 * Solves three kinds of two-body constraint by repeated impulses, with velocities and positions
 * passing through the arrays in b2SolverData. For each joint InitVelocityConstraints must run
 * first in a step: it caches the body data, the anchor arms and the effective mass that the later
 * passes read. SolveVelocityConstraints then adds correcting impulses to a running total, which is
 * kept for the next step as its starting guess. SolvePositionConstraints works out the arms afresh
 * from the current positions, moves the bodies directly and reports whether the error was within
 * tolerance. The values read from the arrays are local copies, so a pass has an effect only
 * through its closing write.
 */
#include "physics/engine/distance_rope_weld_joint.h"

#include <new>

#include "physics/engine/body.h"
#include "physics/engine/joint_solver.h"

namespace PhysicsEngine {

// Both anchors are world points, turned into body coordinates with the bodies' present poses, so
// the bodies must already be placed. Anchors at (0, 0) and (3, 4) give a length of 5.
void b2DistanceJointDef::Initialize(b2Body* b1, b2Body* b2, const b2Vec2& anchor1, const b2Vec2& anchor2) {
  bodyA = b1;
  bodyB = b2;
  localAnchorA = bodyA->GetLocalPoint(anchor1);
  localAnchorB = bodyB->GetLocalPoint(anchor2);
  length = (anchor2 - anchor1).Length();
}

// Builds the joint in memory the caller provides, which must be large enough and aligned for
// b2DistanceJoint. The cast is unchecked, so def must really be a b2DistanceJointDef.
b2Joint* b2DistanceJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2DistanceJoint(static_cast<const b2DistanceJointDef*>(def));
}

b2DistanceJoint::b2DistanceJoint(const b2DistanceJointDef* def)
    : b2Joint(def),
      m_frequencyHz(def->frequencyHz),
      m_dampingRatio(def->dampingRatio),
      m_localAnchorA(def->localAnchorA),
      m_localAnchorB(def->localAnchorB),
      m_length(def->length) {}

void b2DistanceJoint::InitVelocityConstraints(const b2SolverData& data) {
  CacheBodies(m_bodyA, m_bodyB);

  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  // The arms run from each centre of mass to its anchor, because the solver's positions are those
  // of the centres of mass.
  m_rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  // Points from anchor A to anchor B; its length is needed before it is made a unit vector.
  m_u = cB + m_rB - cA - m_rA;

  // Coincident anchors give no direction: the joint then does nothing.
  float32 length = m_u.Length();
  if (length > b2_linearSlop) {
    m_u *= 1.0f / length;
  } else {
    m_u.Set(0.0f, 0.0f);
  }

  // The cross products are the lever arms of an impulse along m_u. The sum below is the change of
  // relative anchor speed per unit of impulse: inverse masses 1 and 0.5 with both anchors at the
  // centres give 1.5, so m_mass becomes about 0.667.
  float32 crAu = b2Cross(m_rA, m_u);
  float32 crBu = b2Cross(m_rB, m_u);
  float32 invMass = m_invMassA + m_invIA * crAu * crAu + m_invMassB + m_invIB * crBu * crBu;
  // The sum is zero when neither body can respond; a mass of zero then makes each impulse zero
  // instead of dividing by zero.
  m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;

  if (m_frequencyHz > 0.0f) {
    float32 C = length - m_length;
    // The spring terms are derived from the rigid mass, so m_mass has to be computed first and is
    // replaced only afterwards, with gamma added to the inverse mass.
    b2Softness soft = b2Soften(m_mass, m_frequencyHz, m_dampingRatio, data.step.dt);
    m_gamma = soft.gamma;
    m_bias = soft.Bias(C);
    invMass += m_gamma;
    m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;
  } else {
    // With both terms zero the velocity solver simply drives the relative speed along m_u to zero.
    // They must be reset here because the frequency can change between steps.
    m_gamma = 0.0f;
    m_bias = 0.0f;
  }

  if (data.step.warmStarting) {
    // An impulse is force times time, so last step's total is rescaled when the step length
    // changes: a total of 4 with a ratio of 0.5 starts from 2.
    m_impulse *= data.step.dtRatio;
    b2Vec2 P = m_impulse * m_u;
    ApplyImpulse(*this, m_rA, m_rB, P, &vA, &wA, &vB, &wB);
  } else {
    // The total must match what has been applied in this step, so without a warm start it begins
    // at zero.
    m_impulse = 0.0f;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

void b2DistanceJoint::SolveVelocityConstraints(const b2SolverData& data) {
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);

  b2Vec2 vpA = vA + b2Cross(wA, m_rA);
  b2Vec2 vpB = vB + b2Cross(wB, m_rB);
  // The speed at which the anchors separate along m_u; negative when they approach.
  float32 Cdot = b2Dot(m_u, vpB - vpA);

  // For a rigid joint with m_mass 0.5 and anchors separating at 2, the impulse is -1, which pulls
  // them together. In spring mode the gamma term uses the total so far, so the softness acts on
  // the whole impulse and not just on this increment.
  float32 impulse = -m_mass * (Cdot + m_bias + m_gamma * m_impulse);
  m_impulse += impulse;

  b2Vec2 P = impulse * m_u;
  ApplyImpulse(*this, m_rA, m_rB, P, &vA, &wA, &vB, &wB);

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

bool b2DistanceJoint::SolvePositionConstraints(const b2SolverData& data) {
  // A spring has no rigid length to restore.
  if (m_frequencyHz > 0.0f) return true;

  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  // Position passes move the bodies, so the arms and direction cached for the velocity passes are
  // out of date here. The effective mass from InitVelocityConstraints is still used.
  b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  b2Vec2 u = cB + rB - cA - rA;

  // Normalize returns the length u had before it became a unit vector.
  float32 length = u.Normalize();
  // Limits how far one pass may correct, so a badly stretched joint is brought back over several
  // passes rather than in one jump.
  float32 C = b2Clamp(length - m_length, -b2_maxLinearCorrection, b2_maxLinearCorrection);

  float32 impulse = -m_mass * C;
  b2Vec2 P = impulse * u;
  ApplyImpulse(*this, rA, rB, P, &cA, &aA, &cB, &aB);

  WritePositions(data, m_indexA, m_indexB, cA, aA, cB, aB);
  // C was measured before this pass moved anything, so the result describes the error found, not
  // the error left.
  return b2Abs(C) < b2_linearSlop;
}

b2Vec2 b2DistanceJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }
b2Vec2 b2DistanceJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }
// Dividing the impulse by the step time gives the force on body B. A negative total points against
// m_u, that is, towards anchor A.
b2Vec2 b2DistanceJoint::GetReactionForce(float32 inv_dt) const { return (inv_dt * m_impulse) * m_u; }
// The impulse acts along the line through the anchors, so there is no separate torque to report.
float32 b2DistanceJoint::GetReactionTorque(float32) const { return 0.0f; }

// Logs the definition's settings as C++ assignments, with enough digits to reproduce the float
// values.
void b2DistanceJoint::Dump() {
  DumpHead("b2DistanceJointDef");
  b2Log("  jd.localAnchorA.Set(%.15lef, %.15lef);\n", (double)m_localAnchorA.x, (double)m_localAnchorA.y);
  b2Log("  jd.localAnchorB.Set(%.15lef, %.15lef);\n", (double)m_localAnchorB.x, (double)m_localAnchorB.y);
  b2Log("  jd.length = %.15lef;\n", (double)m_length);
  b2Log("  jd.frequencyHz = %.15lef;\n", (double)m_frequencyHz);
  b2Log("  jd.dampingRatio = %.15lef;\n", (double)m_dampingRatio);
  DumpTail();
}

// Same contract as the distance joint's Construct: caller-owned memory and a def that really is a
// b2RopeJointDef.
b2Joint* b2RopeJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2RopeJoint(static_cast<const b2RopeJointDef*>(def));
}

b2RopeJoint::b2RopeJoint(const b2RopeJointDef* def)
    : b2Joint(def), m_localAnchorA(def->localAnchorA), m_localAnchorB(def->localAnchorB), m_maxLength(def->maxLength) {}

void b2RopeJoint::InitVelocityConstraints(const b2SolverData& data) {
  CacheBodies(m_bodyA, m_bodyB);

  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  m_rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  m_u = cB + m_rB - cA - m_rA;
  // Kept in a member because SolveVelocityConstraints needs to know how much slack the step
  // started with.
  m_length = m_u.Length();

  // With maxLength 2, a distance of 2.5 gives C = 0.5 and the upper limit; a distance of exactly 2
  // still counts as inactive.
  float32 C = m_length - m_maxLength;
  m_state = C > 0.0f ? e_atUpperLimit : e_inactiveLimit;

  if (m_length > b2_linearSlop) {
    m_u *= 1.0f / m_length;
  } else {
    // Coincident anchors give no direction. The zero mass makes both later solvers compute zero
    // impulses, and returning without a write is correct because the velocities have not been
    // changed.
    m_u.SetZero();
    m_mass = 0.0f;
    m_impulse = 0.0f;
    return;
  }

  float32 crA = b2Cross(m_rA, m_u);
  float32 crB = b2Cross(m_rB, m_u);
  float32 invMass = m_invMassA + m_invIA * crA * crA + m_invMassB + m_invIB * crB * crB;
  m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;

  if (data.step.warmStarting) {
    m_impulse *= data.step.dtRatio;
    b2Vec2 P = m_impulse * m_u;
    ApplyImpulse(*this, m_rA, m_rB, P, &vA, &wA, &vB, &wB);
  } else {
    m_impulse = 0.0f;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

void b2RopeJoint::SolveVelocityConstraints(const b2SolverData& data) {
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);

  b2Vec2 vpA = vA + b2Cross(wA, m_rA);
  b2Vec2 vpB = vB + b2Cross(wB, m_rB);
  // With C = -0.1 and inv_dt = 60, Cdot is lowered by 6, so the anchors may part at up to 6 units
  // per second before the rope starts to pull. A taut rope gets no such allowance.
  float32 C = m_length - m_maxLength;
  float32 Cdot = b2Dot(m_u, vpB - vpA);

  // Slack rope: only stop the anchors from passing maxLength within this step.
  if (C < 0.0f) Cdot += data.step.inv_dt * C;

  float32 impulse = -m_mass * Cdot;
  float32 oldImpulse = m_impulse;
  // The total is clamped, not the increment, so a later iteration can take back part of an earlier
  // pull. From a total of -3 an increment of 5 gives 0, and only 3 is applied.
  m_impulse = b2Min(0.0f, m_impulse + impulse);
  impulse = m_impulse - oldImpulse;

  b2Vec2 P = impulse * m_u;
  ApplyImpulse(*this, m_rA, m_rB, P, &vA, &wA, &vB, &wB);

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

bool b2RopeJoint::SolvePositionConstraints(const b2SolverData& data) {
  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  b2Vec2 u = cB + rB - cA - rA;

  float32 length = u.Normalize();
  // The lower bound of zero leaves a slack rope alone; only excess length is corrected.
  float32 C = b2Clamp(length - m_maxLength, 0.0f, b2_maxLinearCorrection);

  float32 impulse = -m_mass * C;
  b2Vec2 P = impulse * u;
  ApplyImpulse(*this, rA, rB, P, &cA, &aA, &cB, &aB);

  WritePositions(data, m_indexA, m_indexB, cA, aA, cB, aB);
  // Uses the unclamped excess from before the correction, so a slack rope passes at once.
  return length - m_maxLength < b2_linearSlop;
}

b2Vec2 b2RopeJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }
b2Vec2 b2RopeJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }
b2Vec2 b2RopeJoint::GetReactionForce(float32 inv_dt) const { return (inv_dt * m_impulse) * m_u; }
float32 b2RopeJoint::GetReactionTorque(float32) const { return 0.0f; }

void b2RopeJoint::Dump() {
  DumpHead("b2RopeJointDef");
  b2Log("  jd.localAnchorA.Set(%.15lef, %.15lef);\n", (double)m_localAnchorA.x, (double)m_localAnchorA.y);
  b2Log("  jd.localAnchorB.Set(%.15lef, %.15lef);\n", (double)m_localAnchorB.x, (double)m_localAnchorB.y);
  b2Log("  jd.maxLength = %.15lef;\n", (double)m_maxLength);
  DumpTail();
}

// The reference is B's angle minus A's, the same order as in the solvers: angles 0.2 and 0.5 give
// 0.3, and the joint starts without an angle error.
void b2WeldJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& anchor) {
  bodyA = bA;
  bodyB = bB;
  localAnchorA = bodyA->GetLocalPoint(anchor);
  localAnchorB = bodyB->GetLocalPoint(anchor);
  referenceAngle = bodyB->GetAngle() - bodyA->GetAngle();
}

// Needs memory fit for a b2WeldJoint and a def of type b2WeldJointDef, as the cast does not check.
b2Joint* b2WeldJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2WeldJoint(static_cast<const b2WeldJointDef*>(def));
}

b2WeldJoint::b2WeldJoint(const b2WeldJointDef* def)
    : b2Joint(def),
      m_frequencyHz(def->frequencyHz),
      m_dampingRatio(def->dampingRatio),
      m_localAnchorA(def->localAnchorA),
      m_localAnchorB(def->localAnchorB),
      m_referenceAngle(def->referenceAngle) {}

namespace {

// The point-and-angle effective mass of two bodies joined at arms rA and rB.
b2Mat33 PointAngleMass(float32 mA, float32 mB, float32 iA, float32 iB, const b2Vec2& rA, const b2Vec2& rB) {
  // Maps an impulse (x, y, angular) to the resulting change of relative anchor velocity and
  // relative spin. The off-diagonal terms arise because a push on an arm also turns the body: for
  // rA = (1, 0), iA = 1 and iB = 0, ez.y is 1.
  b2Mat33 K;
  K.ex.x = mA + mB + rA.y * rA.y * iA + rB.y * rB.y * iB;
  K.ey.x = -rA.y * rA.x * iA - rB.y * rB.x * iB;
  K.ez.x = -rA.y * iA - rB.y * iB;
  // The matrix is symmetric, which GetSymInverse33 relies on, so the remaining entries are copied.
  K.ex.y = K.ey.x;
  K.ey.y = mA + mB + rA.x * rA.x * iA + rB.x * rB.x * iB;
  K.ez.y = rA.x * iA + rB.x * iB;
  K.ex.z = K.ez.x;
  K.ey.z = K.ez.y;
  K.ez.z = iA + iB;
  return K;
}

}  // namespace

void b2WeldJoint::InitVelocityConstraints(const b2SolverData& data) {
  CacheBodies(m_bodyA, m_bodyB);

  // Only the angles are read, since the velocity phase needs the arms and the angle error but not
  // the anchor gap.
  float32 aA = data.positions[m_indexA].a, aB = data.positions[m_indexB].a;
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  m_rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;
  b2Mat33 K = PointAngleMass(mA, mB, iA, iB, m_rA, m_rB);

  if (m_frequencyHz > 0.0f) {
    // In spring mode the anchor point stays rigid and gets the 2x2 inverse, while the angle is
    // solved on its own through ez.z.
    K.GetInverse22(&m_mass);

    float32 invM = iA + iB;
    // The inertia that resists relative rotation; zero when neither body can turn.
    float32 m = invM > 0.0f ? 1.0f / invM : 0.0f;
    float32 C = aB - aA - m_referenceAngle;
    b2Softness soft = b2Soften(m, m_frequencyHz, m_dampingRatio, data.step.dt);
    m_gamma = soft.gamma;
    m_bias = soft.Bias(C);

    invM += m_gamma;
    m_mass.ez.z = invM != 0.0f ? 1.0f / invM : 0.0f;
  } else {
    // The rigid weld solves point and angle together, so it needs the full 3x3 inverse.
    K.GetSymInverse33(&m_mass);
    m_gamma = 0.0f;
    m_bias = 0.0f;
  }

  if (data.step.warmStarting) {
    m_impulse *= data.step.dtRatio;
    b2Vec2 P(m_impulse.x, m_impulse.y);
    vA -= mA * P;
    // z is a pure angular impulse, so it joins the turning effect of P on each body, with opposite
    // signs for A and B.
    wA -= iA * (b2Cross(m_rA, P) + m_impulse.z);
    vB += mB * P;
    wB += iB * (b2Cross(m_rB, P) + m_impulse.z);
  } else {
    m_impulse.SetZero();
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

void b2WeldJoint::SolveVelocityConstraints(const b2SolverData& data) {
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;

  if (m_frequencyHz > 0.0f) {
    // The angle goes first and the point second, so the point solve below already sees the changed
    // spins and the rigid part has the last word.
    float32 Cdot2 = wB - wA;
    float32 impulse2 = -m_mass.ez.z * (Cdot2 + m_bias + m_gamma * m_impulse.z);
    m_impulse.z += impulse2;
    wA -= iA * impulse2;
    wB += iB * impulse2;

    b2Vec2 Cdot1 = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
    b2Vec2 impulse1 = -b2Mul22(m_mass, Cdot1);
    m_impulse.x += impulse1.x;
    m_impulse.y += impulse1.y;

    b2Vec2 P = impulse1;
    ApplyImpulse(*this, m_rA, m_rB, P, &vA, &wA, &vB, &wB);
  } else {
    b2Vec2 Cdot1 = vB + b2Cross(wB, m_rB) - vA - b2Cross(wA, m_rA);
    float32 Cdot2 = wB - wA;
    // Solving all three together keeps the angle correction from disturbing the anchor and the
    // other way round.
    b2Vec3 Cdot(Cdot1.x, Cdot1.y, Cdot2);

    b2Vec3 impulse = -b2Mul(m_mass, Cdot);
    m_impulse += impulse;

    b2Vec2 P(impulse.x, impulse.y);
    // Written out instead of calling ApplyImpulse because the angular part has to be added to the
    // torque of P.
    vA -= mA * P;
    wA -= iA * (b2Cross(m_rA, P) + impulse.z);
    vB += mB * P;
    wB += iB * (b2Cross(m_rB, P) + impulse.z);
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

bool b2WeldJoint::SolvePositionConstraints(const b2SolverData& data) {
  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  float32 mA = m_invMassA, mB = m_invMassB;
  float32 iA = m_invIA, iB = m_invIB;

  b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  // Rebuilt from the current arms and solved directly; m_mass belongs to the velocity phase and in
  // spring mode holds a softened angle entry.
  b2Mat33 K = PointAngleMass(mA, mB, iA, iB, rA, rB);

  float32 positionError, angularError;
  if (m_frequencyHz > 0.0f) {
    b2Vec2 C1 = cB + rB - cA - rA;
    positionError = C1.Length();
    // The spring handles the angle through velocities, so its deviation must not count as a
    // position error or keep the result false.
    angularError = 0.0f;

    b2Vec2 P = -K.Solve22(C1);
    ApplyImpulse(*this, rA, rB, P, &cA, &aA, &cB, &aB);
  } else {
    b2Vec2 C1 = cB + rB - cA - rA;
    float32 C2 = aB - aA - m_referenceAngle;
    positionError = C1.Length();
    angularError = b2Abs(C2);

    // Point and angle errors are corrected together, without a clamp on the size of the step.
    b2Vec3 impulse = -K.Solve33(b2Vec3(C1.x, C1.y, C2));
    b2Vec2 P(impulse.x, impulse.y);
    cA -= mA * P;
    aA -= iA * (b2Cross(rA, P) + impulse.z);
    cB += mB * P;
    aB += iB * (b2Cross(rB, P) + impulse.z);
  }

  WritePositions(data, m_indexA, m_indexB, cA, aA, cB, aB);
  // Both errors date from before this pass's correction.
  return positionError <= b2_linearSlop && angularError <= b2_angularSlop;
}

b2Vec2 b2WeldJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }
b2Vec2 b2WeldJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }
b2Vec2 b2WeldJoint::GetReactionForce(float32 inv_dt) const { return inv_dt * b2Vec2(m_impulse.x, m_impulse.y); }
// z is the angular part of the total, so dividing by the step time gives a torque.
float32 b2WeldJoint::GetReactionTorque(float32 inv_dt) const { return inv_dt * m_impulse.z; }

void b2WeldJoint::Dump() {
  DumpHead("b2WeldJointDef");
  b2Log("  jd.localAnchorA.Set(%.15lef, %.15lef);\n", (double)m_localAnchorA.x, (double)m_localAnchorA.y);
  b2Log("  jd.localAnchorB.Set(%.15lef, %.15lef);\n", (double)m_localAnchorB.x, (double)m_localAnchorB.y);
  b2Log("  jd.referenceAngle = %.15lef;\n", (double)m_referenceAngle);
  b2Log("  jd.frequencyHz = %.15lef;\n", (double)m_frequencyHz);
  b2Log("  jd.dampingRatio = %.15lef;\n", (double)m_dampingRatio);
  DumpTail();
}

}  // namespace PhysicsEngine
