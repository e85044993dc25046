// The wheel joint: body B's anchor stays on a line along an axis fixed in body A, B turns
// freely, a soft spring suspends it along the axis (none when frequencyHz is 0) and a motor of
// bounded torque can drive its rotation. The axis is used as given, not normalised.
#pragma once

#include "physics/engine/joint.h"

namespace PhysicsEngine {

struct b2WheelJointDef : public b2JointDef {
  b2WheelJointDef() { type = e_wheelJoint; }

  // Both local anchors at the world point and the axis in body A's frame.
  void Initialize(b2Body* bodyA, b2Body* bodyB, const b2Vec2& anchor, const b2Vec2& axis);

  b2Vec2 localAnchorA;
  b2Vec2 localAnchorB;
  b2Vec2 localAxisA = b2Vec2(1.0f, 0.0f);
  bool enableMotor = false;
  float32 maxMotorTorque = 0.0f;
  float32 motorSpeed = 0.0f;
  float32 frequencyHz = 2.0f;
  float32 dampingRatio = 0.7f;
};

class b2WheelJoint : public b2Joint, private b2JointBodyCache {
 public:
  explicit b2WheelJoint(const b2WheelJointDef* def);

  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;

  const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
  const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
  const b2Vec2& GetLocalAxisA() const { return m_localXAxisA; }
  float32 GetJointTranslation() const;
  float32 GetJointSpeed() const;

  void EnableMotor(bool flag);
  void SetMotorSpeed(float32 speed);
  float32 GetMotorSpeed() const { return m_motorSpeed; }
  void SetMaxMotorTorque(float32 torque);
  float32 GetMaxMotorTorque() const { return m_maxMotorTorque; }
  float32 GetMotorTorque(float32 inv_dt) const { return inv_dt * m_motorImpulse; }

  void SetFrequency(float32 hz) { m_frequencyHz = hz; }
  float32 GetFrequency() const { return m_frequencyHz; }
  void SetDampingRatio(float32 ratio) { m_dampingRatio = ratio; }
  float32 GetDampingRatio() const { return m_dampingRatio; }
  float32 GetSpringImpulse() const { return m_springImpulse; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  float32 m_frequencyHz;
  float32 m_dampingRatio;
  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  b2Vec2 m_localXAxisA;
  b2Vec2 m_localYAxisA;
  float32 m_impulse = 0.0f;
  float32 m_motorImpulse = 0.0f;
  float32 m_springImpulse = 0.0f;
  float32 m_maxMotorTorque;
  float32 m_motorSpeed;
  bool m_enableMotor;

  b2Vec2 m_ax, m_ay;
  float32 m_sAx = 0.0f, m_sBx = 0.0f;
  float32 m_sAy = 0.0f, m_sBy = 0.0f;
  float32 m_mass = 0.0f;
  float32 m_motorMass = 0.0f;
  float32 m_springMass = 0.0f;
  float32 m_bias = 0.0f;
  float32 m_gamma = 0.0f;
};

}  // namespace PhysicsEngine
