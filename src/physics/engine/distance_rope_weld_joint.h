// The distance joint keeps its two anchors a length apart, rigidly or (frequencyHz > 0) as a
// soft spring that never corrects positions. The rope joint keeps them at most maxLength
// apart and only ever pulls (its impulse is never positive). The weld joint glues the anchors
// and fixes the relative angle, the angle rigidly or as a soft spring.
#pragma once

#include "physics/engine/joint.h"

namespace PhysicsEngine {

// Settings for a b2DistanceJoint, copied at construction; changing the definition afterwards does
// not affect the joint.
struct b2DistanceJointDef : public b2JointDef {
  b2DistanceJointDef() { type = e_distanceJoint; }

  // The length becomes the anchors' present distance.
  void Initialize(b2Body* bodyA, b2Body* bodyB, const b2Vec2& anchorA, const b2Vec2& anchorB);

  // The anchors are in each body's own coordinates.
  b2Vec2 localAnchorA;
  b2Vec2 localAnchorB;
  float32 length = 1.0f;
  // Zero or less makes the joint rigid; dampingRatio then has no effect.
  float32 frequencyHz = 0.0f;
  float32 dampingRatio = 0.0f;
};

// The private base holds the body indices, inverse masses and local centres, which CacheBodies
// refreshes at the start of each velocity setup.
class b2DistanceJoint : public b2Joint, private b2JointBodyCache {
 public:
  explicit b2DistanceJoint(const b2DistanceJointDef* def);

  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;

  const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
  const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
  // A rigid joint reads the new length in its position passes; a spring picks it up at the next
  // InitVelocityConstraints, where the bias is computed.
  void SetLength(float32 length) { m_length = length; }
  float32 GetLength() const { return m_length; }
  // Moving between zero and a positive value switches between rigid and spring behaviour.
  void SetFrequency(float32 hz) { m_frequencyHz = hz; }
  float32 GetFrequency() const { return m_frequencyHz; }
  void SetDampingRatio(float32 ratio) { m_dampingRatio = ratio; }
  float32 GetDampingRatio() const { return m_dampingRatio; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  float32 m_frequencyHz;
  float32 m_dampingRatio;
  // The spring's velocity term for the length error; zero for a rigid joint.
  float32 m_bias = 0.0f;
  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  // The spring's softness, added to the inverse mass; zero for a rigid joint.
  float32 m_gamma = 0.0f;
  // Total impulse along m_u, kept between steps for warm starting.
  float32 m_impulse = 0.0f;
  float32 m_length;

  // Unit vector from anchor A to anchor B, or zero when they coincide. Like the arms and the mass
  // below, it is valid only after InitVelocityConstraints.
  b2Vec2 m_u;
  b2Vec2 m_rA;
  b2Vec2 m_rB;
  // Effective mass along m_u, with gamma included in spring mode.
  float32 m_mass = 0.0f;
};

struct b2RopeJointDef : public b2JointDef {
  b2RopeJointDef() { type = e_ropeJoint; }

  b2Vec2 localAnchorA = b2Vec2(-1.0f, 0.0f);
  b2Vec2 localAnchorB = b2Vec2(1.0f, 0.0f);
  // Should be set: at the default of 0, the rope draws the anchors together.
  float32 maxLength = 0.0f;
};

// Unlike the distance joint it has no spring mode, so its position passes are always active.
class b2RopeJoint : public b2Joint, private b2JointBodyCache {
 public:
  explicit b2RopeJoint(const b2RopeJointDef* def);

  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;

  const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
  const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
  void SetMaxLength(float32 length) { m_maxLength = length; }
  float32 GetMaxLength() const { return m_maxLength; }
  // As found at the last InitVelocityConstraints; the solver passes do not update it.
  b2LimitState GetLimitState() const { return m_state; }
  float32 GetImpulse() const { return m_impulse; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  float32 m_maxLength;
  float32 m_length = 0.0f;  // the anchors' distance at the last InitVelocityConstraints
  // Running total, zero or negative, because SolveVelocityConstraints clamps it.
  float32 m_impulse = 0.0f;

  b2Vec2 m_u;
  b2Vec2 m_rA;
  b2Vec2 m_rB;
  // Zero for coincident anchors, which switches off both solvers.
  float32 m_mass = 0.0f;
  b2LimitState m_state = e_inactiveLimit;
};

struct b2WeldJointDef : public b2JointDef {
  b2WeldJointDef() { type = e_weldJoint; }

  // Both local anchors at the world point, the present angle as the reference.
  void Initialize(b2Body* bodyA, b2Body* bodyB, const b2Vec2& anchor);

  b2Vec2 localAnchorA;
  b2Vec2 localAnchorB;
  // The value of B's angle minus A's that the joint holds.
  float32 referenceAngle = 0.0f;
  // Softens the angle only; the anchors stay rigidly joined at every setting.
  float32 frequencyHz = 0.0f;
  float32 dampingRatio = 0.0f;
};

// Constrains three degrees of freedom, so its impulse is a vector and its mass a matrix where the
// other two joints use scalars.
class b2WeldJoint : public b2Joint, private b2JointBodyCache {
 public:
  explicit b2WeldJoint(const b2WeldJointDef* def);

  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;
  b2Vec2 GetReactionForce(float32 inv_dt) const override;
  float32 GetReactionTorque(float32 inv_dt) const override;
  void Dump() override;

  const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
  const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
  float32 GetReferenceAngle() const { return m_referenceAngle; }
  void SetFrequency(float32 hz) { m_frequencyHz = hz; }
  float32 GetFrequency() const { return m_frequencyHz; }
  void SetDampingRatio(float32 ratio) { m_dampingRatio = ratio; }
  float32 GetDampingRatio() const { return m_dampingRatio; }
  // Meaningful after InitVelocityConstraints; zero for a rigid weld.
  float32 GetGamma() const { return m_gamma; }

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  static b2Joint* Construct(void* mem, const b2JointDef* def);

 private:
  float32 m_frequencyHz;
  float32 m_dampingRatio;
  float32 m_bias = 0.0f;
  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  float32 m_referenceAngle;
  float32 m_gamma = 0.0f;
  // x and y hold the linear impulse at the anchor, z the angular one. All three carry over to the
  // next step.
  b2Vec3 m_impulse;

  b2Vec2 m_rA;
  b2Vec2 m_rB;
  // An inverse mass matrix. The rigid weld uses all of it; the spring uses the upper 2x2 block for
  // the point and ez.z for the angle.
  b2Mat33 m_mass;
};

}  // namespace PhysicsEngine
