// The two-body kinds' access to the island's arrays: both bodies' velocities (or positions)
// read at the start of a solver operation and written back at its end, by island index.
#pragma once

#include "physics/engine/joint.h"
#include "physics/engine/time_step.h"

namespace PhysicsEngine {

struct b2PairVelocities {
  b2Vec2 vA;
  float32 wA;
  b2Vec2 vB;
  float32 wB;
};

struct b2PairPositions {
  b2Vec2 cA;
  float32 aA;
  b2Vec2 cB;
  float32 aB;
};

inline b2PairVelocities ReadVelocities(const b2SolverData& data, int32 indexA, int32 indexB) {
  return {data.velocities[indexA].v, data.velocities[indexA].w, data.velocities[indexB].v, data.velocities[indexB].w};
}

inline void WriteVelocities(const b2SolverData& data, int32 indexA, int32 indexB, const b2Vec2& vA, float32 wA,
                            const b2Vec2& vB, float32 wB) {
  data.velocities[indexA].v = vA;
  data.velocities[indexA].w = wA;
  data.velocities[indexB].v = vB;
  data.velocities[indexB].w = wB;
}

inline b2PairPositions ReadPositions(const b2SolverData& data, int32 indexA, int32 indexB) {
  return {data.positions[indexA].c, data.positions[indexA].a, data.positions[indexB].c, data.positions[indexB].a};
}

inline void WritePositions(const b2SolverData& data, int32 indexA, int32 indexB, const b2Vec2& cA, float32 aA,
                           const b2Vec2& cB, float32 aB) {
  data.positions[indexA].c = cA;
  data.positions[indexA].a = aA;
  data.positions[indexB].c = cB;
  data.positions[indexB].a = aB;
}

// The impulse P at lever arms rA and rB: against body A, for body B. The same form moves the
// positions (c, a) in the position phase.
inline void ApplyImpulse(const b2JointBodyCache& bodies, const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& P,
                         b2Vec2* vA, float32* wA, b2Vec2* vB, float32* wB) {
  *vA -= bodies.m_invMassA * P;
  *wA -= bodies.m_invIA * b2Cross(rA, P);
  *vB += bodies.m_invMassB * P;
  *wB += bodies.m_invIB * b2Cross(rB, P);
}

}  // namespace PhysicsEngine
