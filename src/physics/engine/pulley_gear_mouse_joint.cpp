/*
 * Solves three joints in the same phases: bodies tied by rope lengths, two joints coupled by their
 * coordinates, and one body pulled toward a world point. The pulley and the gear each keep one
 * scalar impulse for one equation, a weighted sum that must stay at the m_constant fixed in the
 * constructor. The mouse joint acts on body B alone through a soft spring of bounded force.
 * InitVelocityConstraints must come first in a step, since the velocity pass reads the masses,
 * indices and arms it stores; the position passes of pulley and gear compute their geometry anew.
 */
#include "physics/engine/pulley_gear_mouse_joint.h"

#include <new>

#include "physics/engine/body.h"
#include "physics/engine/joint_solver.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/revolute_joint.h"

namespace PhysicsEngine {

namespace {

// Below this a pulley side has no rope direction.
constexpr float32 kPulleyMinLength = 10.0f * b2_linearSlop;

// The direction from the ground anchor to the rope end, unit (zero when too short), and the
// side's length.
b2Vec2 RopeDirection(const b2Vec2& end, const b2Vec2& groundAnchor, float32* length) {
  b2Vec2 u = end - groundAnchor;
  *length = u.Length();
  // Dividing by a tiny length would give a wild direction. With a zero vector that side gets no
  // impulse, while the true length still goes back to the caller and counts in the position error.
  if (*length > kPulleyMinLength) {
    u *= 1.0f / *length;
  } else {
    u.SetZero();
  }
  return u;
}

}  // namespace

// The distances in the given pose become the reference lengths, so the joint starts without error
// if the bodies still stand there when it is made. The ratio weighs side B and must be above
// b2_epsilon.
void b2PulleyJointDef::Initialize(b2Body* bA, b2Body* bB, const b2Vec2& groundA, const b2Vec2& groundB,
                                  const b2Vec2& anchorA, const b2Vec2& anchorB, float32 r) {
  bodyA = bA;
  bodyB = bB;
  groundAnchorA = groundA;
  groundAnchorB = groundB;
  localAnchorA = bodyA->GetLocalPoint(anchorA);
  localAnchorB = bodyB->GetLocalPoint(anchorB);
  lengthA = (anchorA - groundA).Length();
  lengthB = (anchorB - groundB).Length();
  ratio = r;
  b2Assert(ratio > b2_epsilon);
}

b2Joint* b2PulleyJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2PulleyJoint(static_cast<const b2PulleyJointDef*>(def));
}

b2PulleyJoint::b2PulleyJoint(const b2PulleyJointDef* def)
    : b2Joint(def),
      m_groundAnchorA(def->groundAnchorA),
      m_groundAnchorB(def->groundAnchorB),
      m_lengthA(def->lengthA),
      m_lengthB(def->lengthB),
      m_localAnchorA(def->localAnchorA),
      m_localAnchorB(def->localAnchorB),
      m_ratio(def->ratio) {
  b2Assert(def->ratio != 0.0f);
  // The sum the solver holds. Lengths 4 and 3 with ratio 2 give 10; if side A grows to 6, side B
  // has to shrink to 2.
  m_constant = def->lengthA + m_ratio * def->lengthB;
}

void b2PulleyJoint::InitVelocityConstraints(const b2SolverData& data) {
  CacheBodies(m_bodyA, m_bodyB);

  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  m_rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  float32 lengthA, lengthB;
  m_uA = RopeDirection(cA + m_rA, m_groundAnchorA, &lengthA);
  m_uB = RopeDirection(cB + m_rB, m_groundAnchorB, &lengthB);

  float32 ruA = b2Cross(m_rA, m_uA);
  float32 ruB = b2Cross(m_rB, m_uB);
  // How readily each anchor yields to a pull along its rope: inverse mass plus the share from
  // turning. The ratio is squared below because it scales both B's velocity in the constraint and
  // the impulse B receives.
  float32 mA = m_invMassA + m_invIA * ruA * ruA;
  float32 mB = m_invMassB + m_invIB * ruB * ruB;
  m_mass = mA + m_ratio * m_ratio * mB;
  if (m_mass > 0.0f) m_mass = 1.0f / m_mass;

  if (data.step.warmStarting) {
    m_impulse *= data.step.dtRatio;
    b2Vec2 PA = -(m_impulse)*m_uA;
    b2Vec2 PB = (-m_ratio * m_impulse) * m_uB;
    vA += m_invMassA * PA;
    wA += m_invIA * b2Cross(m_rA, PA);
    vB += m_invMassB * PB;
    wB += m_invIB * b2Cross(m_rB, PB);
  } else {
    m_impulse = 0.0f;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

void b2PulleyJoint::SolveVelocityConstraints(const b2SolverData& data) {
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);

  b2Vec2 vpA = vA + b2Cross(wA, m_rA);
  b2Vec2 vpB = vB + b2Cross(wB, m_rB);
  // The rate of change of m_constant - lengthA - m_ratio * lengthB. With ratio 2, A leaving its
  // ground anchor at 2 and B approaching its own at 1 give -2 + 2 = 0, so no impulse is needed.
  float32 Cdot = -b2Dot(m_uA, vpA) - m_ratio * b2Dot(m_uB, vpB);
  float32 impulse = -m_mass * Cdot;
  // The total is not clamped to one sign, so the constraint holds the sum both ways: it can push
  // as well as pull.
  m_impulse += impulse;

  b2Vec2 PA = -impulse * m_uA;
  b2Vec2 PB = -m_ratio * impulse * m_uB;
  vA += m_invMassA * PA;
  wA += m_invIA * b2Cross(m_rA, PA);
  vB += m_invMassB * PB;
  wB += m_invIB * b2Cross(m_rB, PB);

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
}

bool b2PulleyJoint::SolvePositionConstraints(const b2SolverData& data) {
  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  b2Rot qA(aA), qB(aB);

  b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  float32 lengthA, lengthB;
  b2Vec2 uA = RopeDirection(cA + rA, m_groundAnchorA, &lengthA);
  b2Vec2 uB = RopeDirection(cB + rB, m_groundAnchorB, &lengthB);

  float32 ruA = b2Cross(rA, uA);
  float32 ruB = b2Cross(rB, uB);
  float32 mA = m_invMassA + m_invIA * ruA * ruA;
  float32 mB = m_invMassB + m_invIB * ruB * ruB;
  float32 mass = mA + m_ratio * m_ratio * mB;
  if (mass > 0.0f) mass = 1.0f / mass;

  // Positive when the rope is too short, negative when too long. With a constant of 10, ratio 2
  // and lengths 5 and 3, C is -1, so the impulse comes out positive and draws both bodies toward
  // their ground anchors.
  float32 C = m_constant - lengthA - m_ratio * lengthB;
  float32 linearError = b2Abs(C);
  float32 impulse = -mass * C;

  b2Vec2 PA = -impulse * uA;
  b2Vec2 PB = -m_ratio * impulse * uB;
  cA += m_invMassA * PA;
  aA += m_invIA * b2Cross(rA, PA);
  cB += m_invMassB * PB;
  aB += m_invIB * b2Cross(rB, PB);

  WritePositions(data, m_indexA, m_indexB, cA, aA, cB, aB);
  return linearError < b2_linearSlop;
}

b2Vec2 b2PulleyJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }
b2Vec2 b2PulleyJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }
b2Vec2 b2PulleyJoint::GetReactionForce(float32 inv_dt) const { return (inv_dt * m_impulse) * m_uB; }
float32 b2PulleyJoint::GetReactionTorque(float32) const { return 0.0f; }

float32 b2PulleyJoint::GetCurrentLengthA() const {
  return (m_bodyA->GetWorldPoint(m_localAnchorA) - m_groundAnchorA).Length();
}

// The ground anchors are world points and must follow a moved origin; the body anchors are local
// and the lengths do not change, so m_constant stays valid.
void b2PulleyJoint::ShiftOrigin(const b2Vec2& newOrigin) {
  m_groundAnchorA -= newOrigin;
  m_groundAnchorB -= newOrigin;
}

void b2PulleyJoint::Dump() {
  DumpHead("b2PulleyJointDef");
  b2Log("  jd.groundAnchorA.Set(%.15lef, %.15lef);\n", (double)m_groundAnchorA.x, (double)m_groundAnchorA.y);
  b2Log("  jd.groundAnchorB.Set(%.15lef, %.15lef);\n", (double)m_groundAnchorB.x, (double)m_groundAnchorB.y);
  b2Log("  jd.localAnchorA.Set(%.15lef, %.15lef);\n", (double)m_localAnchorA.x, (double)m_localAnchorA.y);
  b2Log("  jd.localAnchorB.Set(%.15lef, %.15lef);\n", (double)m_localAnchorB.x, (double)m_localAnchorB.y);
  b2Log("  jd.lengthA = %.15lef;\n", (double)m_lengthA);
  b2Log("  jd.lengthB = %.15lef;\n", (double)m_lengthB);
  b2Log("  jd.ratio = %.15lef;\n", (double)m_ratio);
  DumpTail();
}

b2Joint* b2GearJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2GearJoint(static_cast<const b2GearJointDef*>(def));
}

namespace {

// One side of a gear: the coupled joint's outer body (C or D), the anchors and axis, and the
// joint's coordinate now.
struct GearSide {
  // Body A of the coupled joint, whose frame holds the axis; it becomes the gear's C or D, and the
  // inner body becomes A or B.
  b2Body* outer = nullptr;
  b2Body* inner = nullptr;
  // The axis is filled in for a prismatic joint only, and the revolute branches of the solver do
  // not read it.
  b2Vec2 localAnchorOuter, localAnchorInner, localAxisOuter;
  float32 referenceAngle = 0.0f;
  float32 coordinate = 0.0f;
};

GearSide ReadGearSide(b2Joint* joint, b2JointType type) {
  GearSide side;
  side.outer = joint->GetBodyA();
  side.inner = joint->GetBodyB();
  const b2Transform& xfOuter = side.outer->GetTransform();
  const b2Transform& xfInner = side.inner->GetTransform();
  if (type == e_revoluteJoint) {
    auto* revolute = static_cast<b2RevoluteJoint*>(joint);
    side.localAnchorOuter = revolute->GetLocalAnchorA();
    side.localAnchorInner = revolute->GetLocalAnchorB();
    side.referenceAngle = revolute->GetReferenceAngle();
    side.coordinate = side.inner->m_sweep.a - side.outer->m_sweep.a - side.referenceAngle;
  } else {
    // Any other kind was reported by the caller; it is read as a prismatic joint's record
    // only when it is one, and otherwise couples nothing.
    if (type == e_prismaticJoint) {
      auto* prismatic = static_cast<b2PrismaticJoint*>(joint);
      side.localAnchorOuter = prismatic->GetLocalAnchorA();
      side.localAnchorInner = prismatic->GetLocalAnchorB();
      side.referenceAngle = prismatic->GetReferenceAngle();
      side.localAxisOuter = prismatic->GetLocalAxisA();
    }
    b2Vec2 pC = side.localAnchorOuter;
    // The inner body's anchor carried into the outer body's frame, so that subtracting pC and
    // projecting on the local axis gives the joint translation whichever way the outer body is
    // turned.
    b2Vec2 pA = b2MulT(xfOuter.q, b2Mul(xfInner.q, side.localAnchorInner) + (xfInner.p - xfOuter.p));
    side.coordinate = b2Dot(pA - pC, side.localAxisOuter);
  }
  return side;
}

}  // namespace

// Both joints must exist already, as their bodies, anchors and present coordinates are read here.
// m_bodyA and m_bodyB are set to body B of each joint, and C and D to body A of each. The joint
// pointers are kept, and Dump reads them later.
b2GearJoint::b2GearJoint(const b2GearJointDef* def)
    : b2Joint(def), m_joint1(def->joint1), m_joint2(def->joint2), m_ratio(def->ratio) {
  m_typeA = m_joint1->GetType();
  m_typeB = m_joint2->GetType();
  b2Assert(m_typeA == e_revoluteJoint || m_typeA == e_prismaticJoint);
  b2Assert(m_typeB == e_revoluteJoint || m_typeB == e_prismaticJoint);

  GearSide side1 = ReadGearSide(m_joint1, m_typeA);
  m_bodyC = side1.outer;
  m_bodyA = side1.inner;
  m_localAnchorC = side1.localAnchorOuter;
  m_localAnchorA = side1.localAnchorInner;
  m_referenceAngleA = side1.referenceAngle;
  m_localAxisC = side1.localAxisOuter;

  GearSide side2 = ReadGearSide(m_joint2, m_typeB);
  m_bodyD = side2.outer;
  m_bodyB = side2.inner;
  m_localAnchorD = side2.localAnchorOuter;
  m_localAnchorB = side2.localAnchorInner;
  m_referenceAngleB = side2.referenceAngle;
  m_localAxisD = side2.localAxisOuter;

  // The pose at construction defines the sum to hold: coordinates 0.5 and 1 with ratio 2 give 2.5.
  m_constant = side1.coordinate + m_ratio * side2.coordinate;
}

// The gear writes to C and D as well as to its own pair, so all four bodies count.
bool b2GearJoint::Moves(const b2Body* body) const {
  return body == m_bodyA || body == m_bodyB || body == m_bodyC || body == m_bodyD;
}

// All four bodies need a valid m_islandIndex for this step, because the indices address the shared
// position and velocity arrays.
void b2GearJoint::InitVelocityConstraints(const b2SolverData& data) {
  m_indexA = m_bodyA->m_islandIndex;
  m_indexB = m_bodyB->m_islandIndex;
  m_indexC = m_bodyC->m_islandIndex;
  m_indexD = m_bodyD->m_islandIndex;
  m_lcA = m_bodyA->m_sweep.localCenter;
  m_lcB = m_bodyB->m_sweep.localCenter;
  m_lcC = m_bodyC->m_sweep.localCenter;
  m_lcD = m_bodyD->m_sweep.localCenter;
  m_mA = m_bodyA->m_invMass;
  m_mB = m_bodyB->m_invMass;
  m_mC = m_bodyC->m_invMass;
  m_mD = m_bodyD->m_invMass;
  m_iA = m_bodyA->m_invI;
  m_iB = m_bodyB->m_invI;
  m_iC = m_bodyC->m_invI;
  m_iD = m_bodyD->m_invI;

  float32 aA = data.positions[m_indexA].a, aB = data.positions[m_indexB].a;
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  float32 aC = data.positions[m_indexC].a;
  b2Vec2 vC = data.velocities[m_indexC].v;
  float32 wC = data.velocities[m_indexC].w;
  float32 aD = data.positions[m_indexD].a;
  b2Vec2 vD = data.velocities[m_indexD].v;
  float32 wD = data.velocities[m_indexD].w;
  b2Rot qA(aA), qB(aB), qC(aC), qD(aD);

  m_mass = 0.0f;

  if (m_typeA == e_revoluteJoint) {
    m_JvAC.SetZero();
    m_JwA = 1.0f;
    m_JwC = 1.0f;
    m_mass += m_iA + m_iC;
  } else {
    b2Vec2 u = b2Mul(qC, m_localAxisC);
    b2Vec2 rC = b2Mul(qC, m_localAnchorC - m_lcC);
    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_lcA);
    m_JvAC = u;
    m_JwC = b2Cross(rC, u);
    m_JwA = b2Cross(rA, u);
    m_mass += m_mC + m_mA + m_iC * m_JwC * m_JwC + m_iA * m_JwA * m_JwA;
  }

  if (m_typeB == e_revoluteJoint) {
    m_JvBD.SetZero();
    m_JwB = m_ratio;
    m_JwD = m_ratio;
    m_mass += m_ratio * m_ratio * (m_iB + m_iD);
  } else {
    b2Vec2 u = b2Mul(qD, m_localAxisD);
    b2Vec2 rD = b2Mul(qD, m_localAnchorD - m_lcD);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_lcB);
    m_JvBD = m_ratio * u;
    // These angular terms already carry the ratio, so their squares in the mass below need no
    // extra factor, unlike the linear masses, which are multiplied by its square.
    m_JwD = m_ratio * b2Cross(rD, u);
    m_JwB = m_ratio * b2Cross(rB, u);
    m_mass += m_ratio * m_ratio * (m_mD + m_mB) + m_iD * m_JwD * m_JwD + m_iB * m_JwB * m_JwB;
  }

  m_mass = m_mass > 0.0f ? 1.0f / m_mass : 0.0f;

  // The stored impulse is applied as it stands, not scaled by dtRatio.
  if (data.step.warmStarting) {
    // A and B move with the Jacobian, C and D against it, since each coordinate is measured from
    // the outer body to the inner one.
    vA += (m_mA * m_impulse) * m_JvAC;
    wA += m_iA * m_impulse * m_JwA;
    vB += (m_mB * m_impulse) * m_JvBD;
    wB += m_iB * m_impulse * m_JwB;
    vC -= (m_mC * m_impulse) * m_JvAC;
    wC -= m_iC * m_impulse * m_JwC;
    vD -= (m_mD * m_impulse) * m_JvBD;
    wD -= m_iD * m_impulse * m_JwD;
  } else {
    m_impulse = 0.0f;
  }

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
  data.velocities[m_indexC].v = vC;
  data.velocities[m_indexC].w = wC;
  data.velocities[m_indexD].v = vD;
  data.velocities[m_indexD].w = wD;
}

void b2GearJoint::SolveVelocityConstraints(const b2SolverData& data) {
  auto [vA, wA, vB, wB] = ReadVelocities(data, m_indexA, m_indexB);
  b2Vec2 vC = data.velocities[m_indexC].v;
  float32 wC = data.velocities[m_indexC].w;
  b2Vec2 vD = data.velocities[m_indexD].v;
  float32 wD = data.velocities[m_indexD].w;

  // The rate of change of the coordinate sum. Two revolute joints turning at 4 and -2 with ratio 2
  // give 4 - 4 = 0 and need no impulse.
  float32 Cdot = b2Dot(m_JvAC, vA - vC) + b2Dot(m_JvBD, vB - vD);
  Cdot += (m_JwA * wA - m_JwC * wC) + (m_JwB * wB - m_JwD * wD);

  float32 impulse = -m_mass * Cdot;
  m_impulse += impulse;

  vA += (m_mA * impulse) * m_JvAC;
  wA += m_iA * impulse * m_JwA;
  vB += (m_mB * impulse) * m_JvBD;
  wB += m_iB * impulse * m_JwB;
  vC -= (m_mC * impulse) * m_JvAC;
  wC -= m_iC * impulse * m_JwC;
  vD -= (m_mD * impulse) * m_JvBD;
  wD -= m_iD * impulse * m_JwD;

  WriteVelocities(data, m_indexA, m_indexB, vA, wA, vB, wB);
  data.velocities[m_indexC].v = vC;
  data.velocities[m_indexC].w = wC;
  data.velocities[m_indexD].v = vD;
  data.velocities[m_indexD].w = wD;
}

bool b2GearJoint::SolvePositionConstraints(const b2SolverData& data) {
  auto [cA, aA, cB, aB] = ReadPositions(data, m_indexA, m_indexB);
  b2Vec2 cC = data.positions[m_indexC].c;
  float32 aC = data.positions[m_indexC].a;
  b2Vec2 cD = data.positions[m_indexD].c;
  float32 aD = data.positions[m_indexD].a;
  b2Rot qA(aA), qB(aB), qC(aC), qD(aD);

  float32 coordinateA, coordinateB;
  b2Vec2 JvAC, JvBD;
  float32 JwA, JwB, JwC, JwD;
  float32 mass = 0.0f;

  if (m_typeA == e_revoluteJoint) {
    JvAC.SetZero();
    JwA = 1.0f;
    JwC = 1.0f;
    mass += m_iA + m_iC;
    coordinateA = aA - aC - m_referenceAngleA;
  } else {
    b2Vec2 u = b2Mul(qC, m_localAxisC);
    b2Vec2 rC = b2Mul(qC, m_localAnchorC - m_lcC);
    b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_lcA);
    JvAC = u;
    JwC = b2Cross(rC, u);
    JwA = b2Cross(rA, u);
    mass += m_mC + m_mA + m_iC * JwC * JwC + m_iA * JwA * JwA;
    // Both points are taken relative to C's centre of mass because cA - cC joins centres of mass;
    // the offset cancels, giving the same kind of coordinate as ReadGearSide.
    b2Vec2 pC = m_localAnchorC - m_lcC;
    b2Vec2 pA = b2MulT(qC, rA + (cA - cC));
    coordinateA = b2Dot(pA - pC, m_localAxisC);
  }

  if (m_typeB == e_revoluteJoint) {
    JvBD.SetZero();
    JwB = m_ratio;
    JwD = m_ratio;
    mass += m_ratio * m_ratio * (m_iB + m_iD);
    coordinateB = aB - aD - m_referenceAngleB;
  } else {
    b2Vec2 u = b2Mul(qD, m_localAxisD);
    b2Vec2 rD = b2Mul(qD, m_localAnchorD - m_lcD);
    b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_lcB);
    JvBD = m_ratio * u;
    JwD = m_ratio * b2Cross(rD, u);
    JwB = m_ratio * b2Cross(rB, u);
    mass += m_ratio * m_ratio * (m_mD + m_mB) + m_iD * JwD * JwD + m_iB * JwB * JwB;
    b2Vec2 pD = m_localAnchorD - m_lcD;
    b2Vec2 pB = b2MulT(qD, rB + (cB - cD));
    coordinateB = b2Dot(pB - pD, m_localAxisD);
  }

  // Coordinates 0.7 and 1 with ratio 2 sum to 2.7; against a constant of 2.5, C is 0.2 and the
  // impulse is negative, which lowers the sum.
  float32 C = (coordinateA + m_ratio * coordinateB) - m_constant;
  // Unlike m_mass in the velocity phase, mass here is still the uninverted sum, hence the division
  // and the test for zero.
  float32 impulse = mass > 0.0f ? -C / mass : 0.0f;

  cA += m_mA * impulse * JvAC;
  aA += m_iA * impulse * JwA;
  cB += m_mB * impulse * JvBD;
  aB += m_iB * impulse * JwB;
  cC -= m_mC * impulse * JvAC;
  aC -= m_iC * impulse * JwC;
  cD -= m_mD * impulse * JvBD;
  aD -= m_iD * impulse * JwD;

  WritePositions(data, m_indexA, m_indexB, cA, aA, cB, aB);
  data.positions[m_indexC].c = cC;
  data.positions[m_indexC].a = aC;
  data.positions[m_indexD].c = cD;
  data.positions[m_indexD].a = aD;
  // The coupled joints' own corrections settle the error; the gear never holds the iterations.
  return true;
}

b2Vec2 b2GearJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }
b2Vec2 b2GearJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }
b2Vec2 b2GearJoint::GetReactionForce(float32 inv_dt) const { return (inv_dt * m_impulse) * m_JvAC; }
float32 b2GearJoint::GetReactionTorque(float32 inv_dt) const { return inv_dt * m_impulse * m_JwA; }

void b2GearJoint::SetRatio(float32 ratio) {
  b2Assert(b2IsValid(ratio));
  m_ratio = ratio;
}

void b2GearJoint::Dump() {
  DumpHead("b2GearJointDef");
  // The two joints are named by index, so m_index has to be set on both before this runs, and the
  // joints array in the output must hold them before the gear is built.
  b2Log("  jd.joint1 = joints[%d];\n", m_joint1->m_index);
  b2Log("  jd.joint2 = joints[%d];\n", m_joint2->m_index);
  b2Log("  jd.ratio = %.15lef;\n", (double)m_ratio);
  DumpTail();
}

b2Joint* b2MouseJoint::Construct(void* mem, const b2JointDef* def) {
  return new (mem) b2MouseJoint(static_cast<const b2MouseJointDef*>(def));
}

b2MouseJoint::b2MouseJoint(const b2MouseJointDef* def)
    : b2Joint(def),
      m_targetA(def->target),
      m_frequencyHz(def->frequencyHz),
      m_dampingRatio(def->dampingRatio),
      m_maxForce(def->maxForce) {
  b2Assert(def->target.IsValid());
  b2Assert(b2IsValid(def->maxForce) && def->maxForce >= 0.0f);
  b2Assert(b2IsValid(def->frequencyHz) && def->frequencyHz >= 0.0f);
  b2Assert(b2IsValid(def->dampingRatio) && def->dampingRatio >= 0.0f);
  // The point of B under the target at creation is the one grabbed, so the offset starts at zero.
  // B's transform has to be up to date here.
  m_localAnchorB = b2MulT(m_bodyB->GetTransform(), m_targetA);
}

// A sleeping body would not follow the new target, so B is woken as well.
void b2MouseJoint::SetTarget(const b2Vec2& target) {
  m_bodyB->SetAwake(true);
  m_targetA = target;
}

void b2MouseJoint::InitVelocityConstraints(const b2SolverData& data) {
  m_indexB = m_bodyB->m_islandIndex;
  m_localCenterB = m_bodyB->m_sweep.localCenter;
  m_invMassB = m_bodyB->m_invMass;
  m_invIB = m_bodyB->m_invI;

  b2Vec2 cB = data.positions[m_indexB].c;
  float32 aB = data.positions[m_indexB].a;
  b2Vec2 vB = data.velocities[m_indexB].v;
  float32 wB = data.velocities[m_indexB].w;
  b2Rot qB(aB);

  float32 mass = m_bodyB->GetMass();
  float32 omega = b2_twoPi * m_frequencyHz;
  float32 d = 2.0f * mass * m_dampingRatio * omega;
  float32 k = mass * (omega * omega);
  float32 h = data.step.dt;
  // The spring in implicit form: gamma = 1 / (h(d + hk)) is its softness and beta = hk * gamma
  // turns offset into speed. Mass 1, omega 10, damping ratio 0.5 and h 0.1 give d 10, k 100, gamma
  // 0.5 and beta 5. A frequency of 0 leaves both at 0, so the anchor's velocity is resisted but
  // nothing pulls it to the target.
  m_gamma = h * (d + h * k);
  if (m_gamma != 0.0f) m_gamma = 1.0f / m_gamma;
  m_beta = h * k * m_gamma;

  m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);

  b2Mat22 K;
  // The matrix maps an impulse at the anchor to the velocity it causes there; gamma on the
  // diagonal makes the constraint yield like a spring instead of holding rigidly.
  K.ex.x = m_invMassB + m_invIB * m_rB.y * m_rB.y + m_gamma;
  K.ex.y = -m_invIB * m_rB.x * m_rB.y;
  K.ey.x = K.ex.y;
  K.ey.y = m_invMassB + m_invIB * m_rB.x * m_rB.x + m_gamma;
  m_mass = K.GetInverse();

  m_C = cB + m_rB - m_targetA;
  // The offset becomes a velocity bias: 0.2 with a beta of 5 asks for a speed of 1 toward the
  // target.
  m_C *= m_beta;

  // The grabbed body's spin is damped once per step.
  wB *= 0.98f;

  if (data.step.warmStarting) {
    m_impulse *= data.step.dtRatio;
    vB += m_invMassB * m_impulse;
    wB += m_invIB * b2Cross(m_rB, m_impulse);
  } else {
    m_impulse.SetZero();
  }

  data.velocities[m_indexB].v = vB;
  data.velocities[m_indexB].w = wB;
}

void b2MouseJoint::SolveVelocityConstraints(const b2SolverData& data) {
  b2Vec2 vB = data.velocities[m_indexB].v;
  float32 wB = data.velocities[m_indexB].w;

  b2Vec2 Cdot = vB + b2Cross(wB, m_rB);
  // The gamma term uses the accumulated impulse, so the more has been applied, the more the spring
  // gives way.
  b2Vec2 impulse = b2Mul(m_mass, -(Cdot + m_C + m_gamma * m_impulse));

  b2Vec2 oldImpulse = m_impulse;
  m_impulse += impulse;
  float32 maxImpulse = data.step.dt * m_maxForce;
  // The bound is on the length of the total, which keeps its direction: with a bound of 10, (12,
  // 16) has length 20 and becomes (6, 8). The test also rules out a division by zero, as the
  // length then exceeds a bound of at least 0.
  if (m_impulse.LengthSquared() > maxImpulse * maxImpulse) m_impulse *= maxImpulse / m_impulse.Length();
  impulse = m_impulse - oldImpulse;

  vB += m_invMassB * impulse;
  wB += m_invIB * b2Cross(m_rB, impulse);

  data.velocities[m_indexB].v = vB;
  data.velocities[m_indexB].w = wB;
}

// The spring's pull lives in the velocity bias m_C, so there is no separate position correction
// and the iterations are not held up.
bool b2MouseJoint::SolvePositionConstraints(const b2SolverData&) { return true; }

b2Vec2 b2MouseJoint::GetAnchorA() const { return m_targetA; }
b2Vec2 b2MouseJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }
b2Vec2 b2MouseJoint::GetReactionForce(float32 inv_dt) const { return inv_dt * m_impulse; }
float32 b2MouseJoint::GetReactionTorque(float32 inv_dt) const { return inv_dt * 0.0f; }

void b2MouseJoint::ShiftOrigin(const b2Vec2& newOrigin) { m_targetA -= newOrigin; }

void b2MouseJoint::Dump() { b2Log("Mouse joint dumping is not supported.\n"); }

}  // namespace PhysicsEngine
