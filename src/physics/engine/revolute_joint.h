// The revolute joint: body B turns about a point pinned to body A, optionally within an angle
// range and driven by a motor of bounded torque. m_impulse holds the point impulse (x, y) and
// the limit impulse (z); the limit impulse lives only while the state stays at one limit.
#pragma once

#include "physics/engine/joint.h"

namespace PhysicsEngine {

struct b2RevoluteJointDef : public b2JointDef {
  b2RevoluteJointDef() { type = e_revoluteJoint; }

  // Both local anchors at the world point, the reference angle the bodies' present one.
  void Initialize(b2Body* bodyA, b2Body* bodyB, const b2Vec2& anchor);

  b2Vec2 localAnchorA;
  b2Vec2 localAnchorB;
  float32 referenceAngle = 0.0f;
  bool enableLimit = false;
  float32 lowerAngle = 0.0f;
  float32 upperAngle = 0.0f;
  bool enableMotor = false;
  float32 motorSpeed = 0.0f;
  float32 maxMotorTorque = 0.0f;
};

class b2RevoluteJoint : public b2Joint, private b2JointBodyCache {
 public:
  explicit b2RevoluteJoint(const b2RevoluteJointDef* def);

  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  // The limit's torque only; GetMotorTorque gives the motor's.
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;

  const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
  const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
  float32 GetReferenceAngle() const { return m_referenceAngle; }
  float32 GetJointAngle() const;

  bool IsLimitEnabled() const { return m_enableLimit; }
  void EnableLimit(bool flag);
  float32 GetLowerLimit() const { return m_lowerAngle; }
  float32 GetUpperLimit() const { return m_upperAngle; }
  void SetLimits(float32 lower, float32 upper);

  void EnableMotor(bool flag);
  void SetMotorSpeed(float32 speed);
  float32 GetMotorSpeed() const { return m_motorSpeed; }
  void SetMaxMotorTorque(float32 torque);
  float32 GetMaxMotorTorque() const { return m_maxMotorTorque; }
  float32 GetMotorTorque(float32 inv_dt) const { return inv_dt * m_motorImpulse; }

  b2LimitState GetLimitState() const { return m_limitState; }
  const b2Vec3& GetImpulse() const { return m_impulse; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  friend class b2GearJoint;

  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  b2Vec3 m_impulse;
  float32 m_motorImpulse = 0.0f;
  bool m_enableMotor;
  float32 m_maxMotorTorque;
  float32 m_motorSpeed;
  bool m_enableLimit;
  float32 m_referenceAngle;
  float32 m_lowerAngle;
  float32 m_upperAngle;

  b2Vec2 m_rA;
  b2Vec2 m_rB;
  b2Mat33 m_mass;
  float32 m_motorMass = 0.0f;
  b2LimitState m_limitState = e_inactiveLimit;
};

}  // namespace PhysicsEngine
