// The world's particle operations that a step must not interleave with: refused while the
// world is locked, forwarded to its particle system otherwise.
#include "physics/engine/world.h"

namespace PhysicsEngine {

int32 b2World::CreateParticle(const b2ParticleDef& def) {
  // 0 is a valid index, so a refusal must not look like one.
  if (IsLocked()) return b2_invalidParticleIndex;
  return m_particleSystem.CreateParticle(def);
}

b2ParticleGroup* b2World::CreateParticleGroup(const b2ParticleGroupDef& def) {
  if (IsLocked()) return nullptr;
  return m_particleSystem.CreateParticleGroup(def);
}

void b2World::JoinParticleGroups(b2ParticleGroup* groupA, b2ParticleGroup* groupB) {
  if (IsLocked()) return;
  m_particleSystem.JoinParticleGroups(groupA, groupB);
}

int32 b2World::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf, bool callDestructionListener) {
  if (IsLocked()) return 0;
  return m_particleSystem.DestroyParticlesInShape(shape, xf, callDestructionListener);
}

void b2World::DestroyParticlesInGroup(b2ParticleGroup* group, bool callDestructionListener) {
  if (IsLocked()) return;
  m_particleSystem.DestroyParticlesInGroup(group, callDestructionListener);
}

}  // namespace PhysicsEngine
