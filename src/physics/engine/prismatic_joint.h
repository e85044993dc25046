// The prismatic joint: body B slides along an axis fixed in body A, its relative rotation held,
// optionally within a translation range and driven by a motor of bounded force. m_impulse holds
// the perpendicular (x), angular (y) and limit (z) impulses; m_axis and m_perp are the world
// axes of the last step, which the reaction force reads.
#pragma once

#include "physics/engine/joint.h"

namespace PhysicsEngine {

struct b2PrismaticJointDef : public b2JointDef {
  b2PrismaticJointDef() { type = e_prismaticJoint; }

  // Both local anchors at the world point, the axis in body A's frame, the present angle as
  // the reference.
  void Initialize(b2Body* bodyA, b2Body* bodyB, const b2Vec2& anchor, const b2Vec2& axis);

  b2Vec2 localAnchorA;
  b2Vec2 localAnchorB;
  b2Vec2 localAxisA = b2Vec2(1.0f, 0.0f);
  float32 referenceAngle = 0.0f;
  bool enableLimit = false;
  float32 lowerTranslation = 0.0f;
  float32 upperTranslation = 0.0f;
  bool enableMotor = false;
  float32 maxMotorForce = 0.0f;
  float32 motorSpeed = 0.0f;
};

class b2PrismaticJoint : public b2Joint, private b2JointBodyCache {
 public:
  explicit b2PrismaticJoint(const b2PrismaticJointDef* def);

  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;

  const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
  const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
  const b2Vec2& GetLocalAxisA() const { return m_localXAxisA; }
  float32 GetReferenceAngle() const { return m_referenceAngle; }
  float32 GetJointTranslation() const;
  float32 GetJointSpeed() const;

  bool IsLimitEnabled() const { return m_enableLimit; }
  void EnableLimit(bool flag);
  float32 GetLowerLimit() const { return m_lowerTranslation; }
  float32 GetUpperLimit() const { return m_upperTranslation; }
  void SetLimits(float32 lower, float32 upper);

  void EnableMotor(bool flag);
  void SetMotorSpeed(float32 speed);
  float32 GetMotorSpeed() const { return m_motorSpeed; }
  void SetMaxMotorForce(float32 force);
  float32 GetMaxMotorForce() const { return m_maxMotorForce; }
  float32 GetMotorForce(float32 inv_dt) const { return inv_dt * m_motorImpulse; }

  b2LimitState GetLimitState() const { return m_limitState; }
  const b2Vec3& GetImpulse() const { return m_impulse; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  b2Vec2 m_localXAxisA;
  b2Vec2 m_localYAxisA;
  float32 m_referenceAngle;
  b2Vec3 m_impulse;
  float32 m_motorImpulse = 0.0f;
  float32 m_lowerTranslation;
  float32 m_upperTranslation;
  float32 m_maxMotorForce;
  float32 m_motorSpeed;
  bool m_enableLimit;
  bool m_enableMotor;
  b2LimitState m_limitState = e_inactiveLimit;

  b2Vec2 m_axis, m_perp;
  float32 m_s1 = 0.0f, m_s2 = 0.0f;
  float32 m_a1 = 0.0f, m_a2 = 0.0f;
  b2Mat33 m_K;
  float32 m_motorMass = 0.0f;
};

}  // namespace PhysicsEngine
