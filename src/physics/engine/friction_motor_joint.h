// Two kinds that act on velocities only, within a maximum force and torque, and never correct
// positions: the friction joint resists relative sliding at an anchor and relative turning;
// the motor joint drives body B towards an offset and angle relative to body A, closing the
// fraction correctionFactor of the error each step.
#pragma once

#include "physics/engine/joint.h"

namespace PhysicsEngine {

struct b2FrictionJointDef : public b2JointDef {
  b2FrictionJointDef() { type = e_frictionJoint; }

  // Both local anchors at the world point.
  void Initialize(b2Body* bodyA, b2Body* bodyB, const b2Vec2& anchor);

  b2Vec2 localAnchorA;
  b2Vec2 localAnchorB;
  float32 maxForce = 0.0f;
  float32 maxTorque = 0.0f;
};

class b2FrictionJoint : public b2Joint, private b2JointBodyCache {
 public:
  explicit b2FrictionJoint(const b2FrictionJointDef* def);

  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;

  const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
  const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
  // A negative or non-finite value is reported and stored anyway.
  void SetMaxForce(float32 force);
  float32 GetMaxForce() const { return m_maxForce; }
  void SetMaxTorque(float32 torque);
  float32 GetMaxTorque() const { return m_maxTorque; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  b2Vec2 m_linearImpulse;
  float32 m_angularImpulse = 0.0f;
  float32 m_maxForce;
  float32 m_maxTorque;

  b2Vec2 m_rA;
  b2Vec2 m_rB;
  b2Mat22 m_linearMass;
  float32 m_angularMass = 0.0f;
};

// The definition's defaults are those of the record; nothing in the system fills one.
struct b2MotorJointDef : public b2JointDef {
  b2MotorJointDef() { type = e_motorJoint; }

  // The offsets become the bodies' present relative position and angle.
  void Initialize(b2Body* bodyA, b2Body* bodyB);

  b2Vec2 linearOffset;
  float32 angularOffset = 0.0f;
  float32 maxForce = 1.0f;
  float32 maxTorque = 1.0f;
  float32 correctionFactor = 0.3f;
};

class b2MotorJoint : public b2Joint, private b2JointBodyCache {
 public:
  explicit b2MotorJoint(const b2MotorJointDef* def);

  // The bodies' origins.
  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;

  void SetLinearOffset(const b2Vec2& linearOffset);
  const b2Vec2& GetLinearOffset() const { return m_linearOffset; }
  void SetAngularOffset(float32 angularOffset);
  // A negative or non-finite value is reported and stored anyway.
  void SetMaxForce(float32 force);
  float32 GetMaxForce() const { return m_maxForce; }
  void SetMaxTorque(float32 torque);
  float32 GetMaxTorque() const { return m_maxTorque; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  b2Vec2 m_linearOffset;
  float32 m_angularOffset;
  b2Vec2 m_linearImpulse;
  float32 m_angularImpulse = 0.0f;
  float32 m_maxForce;
  float32 m_maxTorque;
  float32 m_correctionFactor;

  b2Vec2 m_rA;
  b2Vec2 m_rB;
  b2Vec2 m_linearError;  // measured by InitVelocityConstraints, fixed over the iterations
  float32 m_angularError = 0.0f;
  b2Mat22 m_linearMass;
  float32 m_angularMass = 0.0f;
};

}  // namespace PhysicsEngine
