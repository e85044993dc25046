// A group's statistics over its particle range, refreshed once per system timestamp.
#include "physics/engine/particle_group.h"

#include <algorithm>

#include "physics/engine/particle_system.h"

namespace PhysicsEngine {

void b2ParticleGroup::UpdateStatistics() const {
  if (m_timestamp == m_system->m_timestamp) return;
  const float32 m = m_system->GetParticleMass();
  const b2Vec2* position = m_system->m_positionBuffer.data;
  const b2Vec2* velocity = m_system->m_velocityBuffer.data;
  const int32 first = std::max(m_firstIndex, 0);
  const int32 last = std::min(m_lastIndex, m_system->m_count);

  // The mass is summed particle by particle, not multiplied out: its rounding scales the
  // centre, and a rigid group turned about a centre off by that much gains a little linear
  // velocity every step, so the published runs' drift follows from this order.
  m_mass = 0.0f;
  m_center.SetZero();
  m_linearVelocity.SetZero();
  for (int32 i = first; i < last; ++i) {
    m_mass += m;
    m_center += m * position[i];
    m_linearVelocity += m * velocity[i];
  }
  if (m_mass > 0.0f) {
    m_center *= 1.0f / m_mass;
    m_linearVelocity *= 1.0f / m_mass;
  }

  m_inertia = 0.0f;
  m_angularVelocity = 0.0f;
  for (int32 i = first; i < last; ++i) {
    b2Vec2 p = position[i] - m_center;
    b2Vec2 v = velocity[i] - m_linearVelocity;
    m_inertia += m * b2Dot(p, p);
    m_angularVelocity += m * b2Cross(p, v);
  }
  if (m_inertia > 0.0f) m_angularVelocity *= 1.0f / m_inertia;
  m_timestamp = m_system->m_timestamp;
}

float32 b2ParticleGroup::GetMass() const {
  UpdateStatistics();
  return m_mass;
}

float32 b2ParticleGroup::GetInertia() const {
  UpdateStatistics();
  return m_inertia;
}

b2Vec2 b2ParticleGroup::GetCenter() const {
  UpdateStatistics();
  return m_center;
}

b2Vec2 b2ParticleGroup::GetLinearVelocity() const {
  UpdateStatistics();
  return m_linearVelocity;
}

float32 b2ParticleGroup::GetAngularVelocity() const {
  UpdateStatistics();
  return m_angularVelocity;
}

}  // namespace PhysicsEngine
