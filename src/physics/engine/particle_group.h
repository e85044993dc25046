// A particle group: a contiguous range [first, last) of a particle system's indices with
// group flags, a strength for its pairs and triads, a transform and mass statistics. Groups
// are records in the world's block allocator, linked newest first in their system.
//  - The statistics (mass, inertia, centre, velocities) are recomputed at most once per
//    solve: a getter refreshes them only when the group's timestamp differs from the
//    system's, so between solves they ignore particles moved or destroyed by the user.
#pragma once

#include "physics/engine/particle.h"

namespace PhysicsEngine {

class b2ParticleSystem;

class b2ParticleGroup {
 public:
  b2ParticleGroup() = default;

  b2ParticleGroup* GetNext() { return m_next; }
  int32 GetBufferIndex() const { return m_firstIndex; }
  int32 GetParticleCount() const { return m_lastIndex - m_firstIndex; }
  uint32 GetGroupFlags() const { return m_groupFlags; }
  void SetGroupFlags(uint32 flags) { m_groupFlags = flags; }

  float32 GetMass() const;
  float32 GetInertia() const;
  b2Vec2 GetCenter() const;
  b2Vec2 GetLinearVelocity() const;
  float32 GetAngularVelocity() const;

  const b2Transform& GetTransform() const { return m_transform; }
  const b2Vec2& GetPosition() const { return m_transform.p; }
  float32 GetAngle() const { return m_transform.q.GetAngle(); }

  void* GetUserData() const { return m_userData; }

  // Brings the statistics up to the system's timestamp.
  void UpdateStatistics() const;

  b2ParticleSystem* m_system = nullptr;
  int32 m_firstIndex = 0;
  int32 m_lastIndex = 0;
  uint32 m_groupFlags = 0;
  float32 m_strength = 1.0f;
  b2ParticleGroup* m_prev = nullptr;
  b2ParticleGroup* m_next = nullptr;
  // Statistics, refreshed lazily by the const getters.
  mutable int32 m_timestamp = -1;
  mutable float32 m_mass = 0.0f;
  mutable float32 m_inertia = 0.0f;
  mutable b2Vec2 m_center;
  mutable b2Vec2 m_linearVelocity;
  mutable float32 m_angularVelocity = 0.0f;
  b2Transform m_transform;
  bool m_destroyAutomatically = true;
  bool m_toBeDestroyed = false;
  bool m_toBeSplit = false;
  void* m_userData = nullptr;
};

}  // namespace PhysicsEngine
