// The joint framework: the kinds' shared head, the body edges that link a joint into both
// bodies' joint lists, the factory and the operations the world and the island solver call.
// A joint's record comes from the world's block allocator in its kind's size. The kind table
// holds every kind's row (size and constructor); a type without a row, or outside 1..11, is
// refused by Create as "false".
#pragma once

#include "physics/engine/time_step.h"

namespace PhysicsEngine {

class b2BlockAllocator;
class b2Body;
class b2Joint;

enum b2JointType : int32 {
  e_unknownJoint = 0,
  e_revoluteJoint = 1,
  e_prismaticJoint = 2,
  e_distanceJoint = 3,
  e_pulleyJoint = 4,
  e_mouseJoint = 5,
  e_gearJoint = 6,
  e_wheelJoint = 7,
  e_weldJoint = 8,
  e_frictionJoint = 9,
  e_ropeJoint = 10,
  e_motorJoint = 11,
  e_jointTypeCount = 12,
};

enum b2LimitState : int32 { e_inactiveLimit = 0, e_atLowerLimit = 1, e_atUpperLimit = 2, e_equalLimits = 3 };

// The head of every kind's definition.
struct b2JointDef {
  b2JointType type = e_unknownJoint;
  void* userData = nullptr;
  b2Body* bodyA = nullptr;
  b2Body* bodyB = nullptr;
  bool collideConnected = false;  // whether the two bodies still collide with each other
};

// A node of a body's joint list.
struct b2JointEdge {
  b2Body* other = nullptr;
  b2Joint* joint = nullptr;
  b2JointEdge* prev = nullptr;
  b2JointEdge* next = nullptr;
};

// A kind's row of the factory: its record size and its constructor run in place on a block.
struct b2JointKind {
  int32 size = 0;
  b2Joint* (*construct)(void* mem, const b2JointDef* def) = nullptr;
};

// A soft constraint's terms for effective mass m, frequency (Hz), damping ratio and step h:
// the stiffness k = m omega², gamma = 1 / (h (d + h k)) (0 when that product is 0), and the
// velocity bias of a position error C, C h k gamma.
struct b2Softness {
  float32 h = 0.0f;
  float32 k = 0.0f;
  float32 gamma = 0.0f;
  float32 Bias(float32 C) const { return C * h * k * gamma; }
};
b2Softness b2Soften(float32 mass, float32 frequencyHz, float32 dampingRatio, float32 h);

// The solver's copy of both bodies' island indices, local centres, inverse masses and inverse
// inertias, taken anew by each InitVelocityConstraints of a two-body kind.
struct b2JointBodyCache {
  void CacheBodies(const b2Body* bodyA, const b2Body* bodyB);

  int32 m_indexA = 0;
  int32 m_indexB = 0;
  b2Vec2 m_localCenterA;
  b2Vec2 m_localCenterB;
  float32 m_invMassA = 0.0f;
  float32 m_invMassB = 0.0f;
  float32 m_invIA = 0.0f;
  float32 m_invIB = 0.0f;
};

class b2Joint {
 public:
  // Null for a type without a kind; the check is reported as "false".
  static b2Joint* Create(const b2JointDef* def, b2BlockAllocator* allocator);
  // An unknown type is reported and frees nothing.
  static void Destroy(b2Joint* joint, b2BlockAllocator* allocator);
  // Installs a kind's row and answers the row it replaces.
  static b2JointKind SetKind(b2JointType type, const b2JointKind& kind);

  // Both bodies are active.
  bool IsActive() const;
  b2JointType GetType() const { return m_type; }
  b2Body* GetBodyA() { return m_bodyA; }
  b2Body* GetBodyB() { return m_bodyB; }
  b2Joint* GetNext() { return m_next; }
  void* GetUserData() const { return m_userData; }

  // World positions of the anchors.
  virtual b2Vec2 GetAnchorA() const = 0;
  virtual b2Vec2 GetAnchorB() const = 0;
  // On body B, from the accumulated impulses.
  virtual b2Vec2 GetReactionForce(float32 inv_dt) const = 0;
  virtual float32 GetReactionTorque(float32 inv_dt) const = 0;
  // Definition lines through the engine log.
  virtual void Dump();
  // For kinds that keep world points.
  virtual void ShiftOrigin(const b2Vec2&) {}
  virtual ~b2Joint() = default;

  // The island solver's protocol: once per step, then once per velocity iteration; the
  // position answer is true when the kind's error is within tolerance.
  virtual void InitVelocityConstraints(const b2SolverData& data) = 0;
  virtual void SolveVelocityConstraints(const b2SolverData& data) = 0;
  virtual bool SolvePositionConstraints(const b2SolverData& data) = 0;

  b2JointType m_type;
  b2Joint* m_prev = nullptr;
  b2Joint* m_next = nullptr;
  b2JointEdge m_edgeA;  // in body A's list; other = body B
  b2JointEdge m_edgeB;
  b2Body* m_bodyA;
  b2Body* m_bodyB;
  int32 m_index = 0;  // numbering of a world dump
  bool m_islandFlag = false;
  bool m_collideConnected;
  void* m_userData;

 protected:
  // Reports "def->bodyA != def->bodyB" and goes on when both bodies are the same.
  explicit b2Joint(const b2JointDef* def);
  // Setters that change what the solver aims at wake both bodies first.
  void WakeBodies();
  // A dump's first lines (definition record, bodies, collideConnected) and its closing line.
  void DumpHead(const char* defName);
  void DumpTail();
  b2Joint(const b2Joint&) = delete;
  b2Joint& operator=(const b2Joint&) = delete;
};

}  // namespace PhysicsEngine
