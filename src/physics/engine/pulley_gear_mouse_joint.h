// Three kinds with constraints of their own:
//  - the pulley joint hangs two bodies from two fixed ground points by one rope:
//    lengthA + ratio * lengthB stays at m_constant; a side shorter than 0.05 m has no rope
//    direction and takes no impulse;
//  - the gear joint couples two revolute or prismatic joints so that coordinate1 + ratio *
//    coordinate2 stays at m_constant (fixed at creation). It keeps pointers to both joints and
//    their outer bodies C and D but is linked only into its bodies A and B, so its owner must
//    destroy it before either coupled joint or body (b2World::FindGearJoint finds it);
//  - the mouse joint pulls a point of body B towards a world target with a soft spring of
//    bounded force, and damps B's spin once per step.
#pragma once

#include "physics/engine/joint.h"

namespace PhysicsEngine {

struct b2PulleyJointDef : public b2JointDef {
  b2PulleyJointDef() {
    type = e_pulleyJoint;
    collideConnected = true;
  }

  // Reference lengths from the anchors' present distances to the ground anchors.
  void Initialize(b2Body* bodyA, b2Body* bodyB, const b2Vec2& groundAnchorA, const b2Vec2& groundAnchorB,
                  const b2Vec2& anchorA, const b2Vec2& anchorB, float32 ratio);

  b2Vec2 groundAnchorA = b2Vec2(-1.0f, 1.0f);
  b2Vec2 groundAnchorB = b2Vec2(1.0f, 1.0f);
  b2Vec2 localAnchorA = b2Vec2(-1.0f, 0.0f);
  b2Vec2 localAnchorB = b2Vec2(1.0f, 0.0f);
  float32 lengthA = 0.0f;
  float32 lengthB = 0.0f;
  float32 ratio = 1.0f;
};

class b2PulleyJoint : public b2Joint, private b2JointBodyCache {
 public:
  explicit b2PulleyJoint(const b2PulleyJointDef* def);

  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;
  void ShiftOrigin(const b2Vec2& newOrigin) override;

  b2Vec2 GetGroundAnchorA() const { return m_groundAnchorA; }
  b2Vec2 GetGroundAnchorB() const { return m_groundAnchorB; }
  float32 GetLengthA() const { return m_lengthA; }
  float32 GetLengthB() const { return m_lengthB; }
  float32 GetRatio() const { return m_ratio; }
  float32 GetCurrentLengthA() const;
  float32 GetImpulse() const { return m_impulse; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  b2Vec2 m_groundAnchorA;
  b2Vec2 m_groundAnchorB;
  float32 m_lengthA;
  float32 m_lengthB;
  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  float32 m_constant;
  float32 m_ratio;
  float32 m_impulse = 0.0f;

  b2Vec2 m_uA;
  b2Vec2 m_uB;
  b2Vec2 m_rA;
  b2Vec2 m_rB;
  float32 m_mass = 0.0f;
};

// The definition's defaults are those of the record; the creator sets every field.
struct b2GearJointDef : public b2JointDef {
  b2GearJointDef() { type = e_gearJoint; }

  b2Joint* joint1 = nullptr;  // revolute or prismatic
  b2Joint* joint2 = nullptr;
  float32 ratio = 1.0f;
};

class b2GearJoint : public b2Joint {
 public:
  explicit b2GearJoint(const b2GearJointDef* def);

  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;

  b2Joint* GetJoint1() { return m_joint1; }
  b2Joint* GetJoint2() { return m_joint2; }
  // Keeps m_constant: the coupling goes on from the present coordinates' old sum.
  void SetRatio(float32 ratio);
  float32 GetRatio() const { return m_ratio; }
  float32 GetConstant() const { return m_constant; }
  // Whether the gear reads `joint` or moves `body` (as any of its four bodies).
  bool Couples(const b2Joint* joint) const { return joint == m_joint1 || joint == m_joint2; }
  bool Moves(const b2Body* body) const;

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  b2Joint* m_joint1;
  b2Joint* m_joint2;
  b2JointType m_typeA;
  b2JointType m_typeB;
  b2Body* m_bodyC;  // joint1's body A; the gear's body A is joint1's body B
  b2Body* m_bodyD;  // joint2's body A; the gear's body B is joint2's body B

  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  b2Vec2 m_localAnchorC;
  b2Vec2 m_localAnchorD;
  b2Vec2 m_localAxisC;
  b2Vec2 m_localAxisD;
  float32 m_referenceAngleA = 0.0f;
  float32 m_referenceAngleB = 0.0f;
  float32 m_constant;
  float32 m_ratio;
  float32 m_impulse = 0.0f;

  int32 m_indexA = 0, m_indexB = 0, m_indexC = 0, m_indexD = 0;
  b2Vec2 m_lcA, m_lcB, m_lcC, m_lcD;
  float32 m_mA = 0.0f, m_mB = 0.0f, m_mC = 0.0f, m_mD = 0.0f;
  float32 m_iA = 0.0f, m_iB = 0.0f, m_iC = 0.0f, m_iD = 0.0f;
  b2Vec2 m_JvAC, m_JvBD;
  float32 m_JwA = 0.0f, m_JwB = 0.0f, m_JwC = 0.0f, m_JwD = 0.0f;
  float32 m_mass = 0.0f;
};

// The definition's defaults are those of the record; nothing in the system fills one.
struct b2MouseJointDef : public b2JointDef {
  b2MouseJointDef() { type = e_mouseJoint; }

  b2Vec2 target;
  float32 maxForce = 0.0f;
  float32 frequencyHz = 5.0f;
  float32 dampingRatio = 0.7f;
};

class b2MouseJoint : public b2Joint {
 public:
  explicit b2MouseJoint(const b2MouseJointDef* def);

  // The target.
  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;
  void ShiftOrigin(const b2Vec2& newOrigin) override;

  // Wakes body B.
  void SetTarget(const b2Vec2& target);
  const b2Vec2& GetTarget() const { return m_targetA; }
  void SetMaxForce(float32 force) { m_maxForce = force; }
  float32 GetMaxForce() const { return m_maxForce; }
  void SetFrequency(float32 hz) { m_frequencyHz = hz; }
  float32 GetFrequency() const { return m_frequencyHz; }
  void SetDampingRatio(float32 ratio) { m_dampingRatio = ratio; }
  float32 GetDampingRatio() const { return m_dampingRatio; }
  float32 GetGamma() const { return m_gamma; }
  float32 GetBeta() const { return m_beta; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  b2Vec2 m_localAnchorB;
  b2Vec2 m_targetA;
  float32 m_frequencyHz;
  float32 m_dampingRatio;
  float32 m_beta = 0.0f;
  b2Vec2 m_impulse;
  float32 m_maxForce;
  float32 m_gamma = 0.0f;

  int32 m_indexB = 0;
  b2Vec2 m_rB;
  b2Vec2 m_localCenterB;
  float32 m_invMassB = 0.0f;
  float32 m_invIB = 0.0f;
  b2Mat22 m_mass;
  b2Vec2 m_C;
};

}  // namespace PhysicsEngine
