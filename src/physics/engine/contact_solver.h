// The contact solver: sequential impulses on the touching contacts of one island (or of one
// time-of-impact sub-step). Normal impulses keep the bodies apart, friction impulses are
// bounded by them; a two-point manifold is solved as one block, falling back to its first
// point when the block is ill-conditioned. Position errors are corrected separately on the
// island's position array, Baumgarte-style.
//  - Everything works on the island's flat position and velocity arrays by island index.
//  - The constraint arrays are scratch of the world's stack allocator for one solve.
#pragma once

#include "physics/engine/collision.h"
#include "physics/engine/time_step.h"

namespace PhysicsEngine {

class b2Contact;
class b2StackAllocator;

struct b2VelocityConstraintPoint {
  b2Vec2 rA;
  b2Vec2 rB;
  float32 normalImpulse = 0.0f;
  float32 tangentImpulse = 0.0f;
  float32 normalMass = 0.0f;
  float32 tangentMass = 0.0f;
  float32 velocityBias = 0.0f;
};

struct b2ContactVelocityConstraint {
  b2VelocityConstraintPoint points[b2_maxManifoldPoints];
  b2Vec2 normal;
  b2Mat22 normalMass;  // inverse of K, for the block solver
  b2Mat22 K;
  int32 indexA;
  int32 indexB;
  float32 invMassA, invMassB;
  float32 invIA, invIB;
  float32 friction;
  float32 restitution;
  float32 tangentSpeed;
  int32 pointCount;
  int32 contactIndex;
};

struct b2ContactPositionConstraint {
  b2Vec2 localPoints[b2_maxManifoldPoints];
  b2Vec2 localNormal;
  b2Vec2 localPoint;
  int32 indexA;
  int32 indexB;
  float32 invMassA, invMassB;
  b2Vec2 localCenterA, localCenterB;
  float32 invIA, invIB;
  b2Manifold::Type type;
  float32 radiusA, radiusB;
  int32 pointCount;
};

struct b2ContactSolverDef {
  b2TimeStep step;
  b2Contact** contacts = nullptr;
  int32 count = 0;
  b2Position* positions = nullptr;
  b2Velocity* velocities = nullptr;
  b2StackAllocator* allocator = nullptr;
};

class b2ContactSolver {
 public:
  explicit b2ContactSolver(b2ContactSolverDef* def);
  ~b2ContactSolver();
  b2ContactSolver(const b2ContactSolver&) = delete;
  b2ContactSolver& operator=(const b2ContactSolver&) = delete;

  void InitializeVelocityConstraints();
  void WarmStart();
  void SolveVelocityConstraints();
  // Hands the accumulated impulses back to the manifolds for the next step's warm start.
  void StoreImpulses();
  // True when no point is deeper than three linear slops.
  bool SolvePositionConstraints();
  // Only the two impact bodies move; true when no point is deeper than 1.5 linear slops.
  bool SolveTOIPositionConstraints(int32 toiIndexA, int32 toiIndexB);

  b2TimeStep m_step;
  b2Position* m_positions;
  b2Velocity* m_velocities;
  b2StackAllocator* m_allocator;
  b2ContactPositionConstraint* m_positionConstraints;
  b2ContactVelocityConstraint* m_velocityConstraints;
  b2Contact** m_contacts;
  int32 m_count;

 private:
  // Shared by both position solvers; baumgarte and the bodies that may move are the difference.
  bool SolvePositions(float32 baumgarte, float32 tolerance, bool toi, int32 toiIndexA, int32 toiIndexB);
};

}  // namespace PhysicsEngine
