// The world's particle system: many circular particles of one common size, stored as one
// buffer per attribute (struct of arrays) indexed by particle index, with the proxies, the
// contact and body-contact lists, pairs, triads and the group list beside them.
//  - Every per-particle buffer holds m_internalAllocatedCapacity elements, or, when the
//    caller supplied it (userSuppliedCapacity != 0), belongs to the caller and is never grown
//    or released; its capacity then limits all growth.
//  - Colour, user data, depth and the second accumulation buffer exist only once something
//    needs them; requesting one allocates it zeroed at the internal capacity.
//  - Growth doubles from b2_minParticleBufferCapacity and never shrinks. Buffer pointers
//    handed out stay valid until the next creation, buffer request or solve.
//  - Every buffer and group record lives in the world's block allocator and is released with
//    the byte size it was allocated with.
//  - DestroyParticle only marks; the next solve removes the marked (zombie) particles and
//    compacts the survivors' indices.
//  - The proxies are sorted by grid tag at each contact search; the range searches (body
//    contacts, collisions, queries) rely on the order of the last search.
#pragma once

#include <cstdint>
#include <cstring>

#include "physics/engine/particle.h"
#include "physics/engine/particle_group.h"
#include "physics/engine/time_step.h"

namespace PhysicsEngine {

class b2QueryCallback;
class b2RayCastCallback;
class b2World;

// 1/sqrt(x) for x >= 0 to about 0.2%: a bit-level first guess and one Newton step. Finite
// (large) at 0.
float32 b2InvSqrt(float32 x);

class b2ParticleSystem {
 public:
  // A buffer the caller may supply instead of the system's own.
  template <typename T>
  struct UserOverridableBuffer {
    T* data = nullptr;
    int32 userSuppliedCapacity = 0;  // nonzero: the caller's memory
  };

  b2ParticleSystem() = default;
  ~b2ParticleSystem();
  b2ParticleSystem(const b2ParticleSystem&) = delete;
  b2ParticleSystem& operator=(const b2ParticleSystem&) = delete;

  // The new index, or b2_invalidParticleIndex when the maximum count or a supplied buffer's
  // capacity is reached.
  int32 CreateParticle(const b2ParticleDef& def);
  // Marks the particle; it goes at the next solve. An index out of range is ignored.
  void DestroyParticle(int32 index, bool callDestructionListener);
  void DestroyParticlesInGroup(b2ParticleGroup* group, bool callDestructionListener);
  // Its particles stay, ungrouped.
  void DestroyParticleGroup(b2ParticleGroup* group);
  // Fills the definition's shape with particles on the lattice; the group holds those that
  // fitted (none when the shape is missing, misses every lattice point or the system is full).
  b2ParticleGroup* CreateParticleGroup(const b2ParticleGroupDef& def);
  // B's particles join A, moved next to A's; B is destroyed. A and B must differ.
  void JoinParticleGroups(b2ParticleGroup* groupA, b2ParticleGroup* groupB);
  // One world step of the particles.
  void Solve(const b2TimeStep& step);
  // Links a new group over the existing particles [first, last) and claims them for it.
  b2ParticleGroup* InsertGroup(int32 firstIndex, int32 lastIndex, const b2ParticleGroupDef& def);

  int32 GetParticleCount() const { return m_count; }
  int32 GetParticleGroupCount() const { return m_groupCount; }
  b2ParticleGroup* GetParticleGroupList() { return m_groupList; }

  void SetParticleRadius(float32 radius);
  float32 GetParticleRadius() const { return m_particleDiameter * 0.5f; }
  void SetParticleDensity(float32 density);
  float32 GetParticleDensity() const { return m_density; }
  void SetParticleGravityScale(float32 scale) { m_gravityScale = scale; }
  float32 GetParticleGravityScale() const { return m_gravityScale; }
  void SetParticleDamping(float32 damping) { m_dampingStrength = damping; }
  float32 GetParticleDamping() const { return m_dampingStrength; }
  // Limits future growth only; 0 means no limit.
  void SetParticleMaxCount(int32 count) { m_maxCount = count; }
  int32 GetParticleMaxCount() const { return m_maxCount; }

  float32 GetParticleStride() const { return b2_particleStride * m_particleDiameter; }
  float32 GetParticleMass() const;
  float32 GetParticleInvMass() const;

  uint32* GetParticleFlagsBuffer() { return m_flagsBuffer.data; }
  b2Vec2* GetParticlePositionBuffer() { return m_positionBuffer.data; }
  b2Vec2* GetParticleVelocityBuffer() { return m_velocityBuffer.data; }
  b2ParticleGroup** GetParticleGroupBuffer() { return m_groupBuffer; }
  b2ParticleColor* GetParticleColorBuffer();
  void** GetParticleUserDataBuffer();
  const uint32* GetParticleFlagsBuffer() const { return m_flagsBuffer.data; }
  const b2Vec2* GetParticlePositionBuffer() const { return m_positionBuffer.data; }
  const b2Vec2* GetParticleVelocityBuffer() const { return m_velocityBuffer.data; }
  const b2ParticleGroup* const* GetParticleGroupBuffer() const { return m_groupBuffer; }
  const b2ParticleColor* GetParticleColorBuffer() const;
  void* const* GetParticleUserDataBuffer() const;

  // The caller's memory of `capacity` elements takes the buffer's place (the system's own is
  // released). Refused when it could not hold the live particles.
  void SetParticleFlagsBuffer(uint32* buffer, int32 capacity);
  void SetParticlePositionBuffer(b2Vec2* buffer, int32 capacity);
  void SetParticleVelocityBuffer(b2Vec2* buffer, int32 capacity);

  const b2ParticleContact* GetParticleContacts() const { return m_contactBuffer; }
  int32 GetParticleContactCount() const { return m_contactCount; }
  const b2ParticleBodyContact* GetParticleBodyContacts() const { return m_bodyContactBuffer; }
  int32 GetParticleBodyContactCount() const { return m_bodyContactCount; }

  // Half the particle mass times the squared closing speed, summed over approaching contacts.
  float32 ComputeParticleCollisionEnergy() const;

  // Contacts, body contacts, collisions and queries (particle_contacts.cpp).
  // Re-sorts the proxies by tag and rebuilds the contacts; exceptZombie drops those
  // touching a marked particle.
  void UpdateContacts(bool exceptZombie);
  void UpdateBodyContacts();
  // Stops moving particles at the fixtures they would cross this step.
  void SolveCollision(const b2TimeStep& step);
  // Marks every particle inside the shape; answers how many.
  int32 DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf, bool callDestructionListener);
  // The particle part of the world's queries.
  void QueryAABB(b2QueryCallback* callback, const b2AABB& aabb) const;
  void RayCast(b2RayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2) const;

  // Record buffers (proxies, contacts, pairs, triads) grow by doubling when full; false when
  // the buffer cannot grow and the record must be dropped.
  template <typename T>
  bool GrowRecordsIfFull(T** buffer, int32 count, int32* capacity);
  // The depth and second accumulation buffers, made zeroed on first use.
  float32* RequestDepthBuffer();
  b2Vec2* RequestAccumulation2Buffer();

  int32 m_timestamp = 0;
  uint32 m_allParticleFlags = 0;
  uint32 m_allGroupFlags = 0;
  float32 m_density = 1.0f;
  float32 m_inverseDensity = 1.0f;
  float32 m_gravityScale = 1.0f;
  float32 m_particleDiameter = 1.0f;
  float32 m_inverseDiameter = 1.0f;
  float32 m_squaredDiameter = 1.0f;

  int32 m_count = 0;
  int32 m_internalAllocatedCapacity = 0;
  int32 m_maxCount = 0;
  UserOverridableBuffer<uint32> m_flagsBuffer;
  UserOverridableBuffer<b2Vec2> m_positionBuffer;
  UserOverridableBuffer<b2Vec2> m_velocityBuffer;
  float32* m_accumulationBuffer = nullptr;
  b2Vec2* m_accumulation2Buffer = nullptr;
  float32* m_depthBuffer = nullptr;
  UserOverridableBuffer<b2ParticleColor> m_colorBuffer;
  b2ParticleGroup** m_groupBuffer = nullptr;
  UserOverridableBuffer<void*> m_userDataBuffer;

  int32 m_proxyCount = 0;
  int32 m_proxyCapacity = 0;
  b2ParticleProxy* m_proxyBuffer = nullptr;
  int32 m_contactCount = 0;
  int32 m_contactCapacity = 0;
  b2ParticleContact* m_contactBuffer = nullptr;
  int32 m_bodyContactCount = 0;
  int32 m_bodyContactCapacity = 0;
  b2ParticleBodyContact* m_bodyContactBuffer = nullptr;
  int32 m_pairCount = 0;
  int32 m_pairCapacity = 0;
  b2ParticlePair* m_pairBuffer = nullptr;
  int32 m_triadCount = 0;
  int32 m_triadCapacity = 0;
  b2ParticleTriad* m_triadBuffer = nullptr;

  int32 m_groupCount = 0;
  b2ParticleGroup* m_groupList = nullptr;

  float32 m_pressureStrength = 0.05f;
  float32 m_dampingStrength = 1.0f;
  float32 m_elasticStrength = 0.25f;
  float32 m_springStrength = 0.25f;
  float32 m_viscousStrength = 0.25f;
  float32 m_surfaceTensionStrengthA = 0.1f;
  float32 m_surfaceTensionStrengthB = 0.2f;
  float32 m_powderStrength = 0.5f;
  float32 m_ejectionStrength = 0.5f;
  float32 m_colorMixingStrength = 0.5f;

  b2World* m_world = nullptr;

  // Solve stages (particle_solve.cpp).
  void SolveZombie();
  void SolveRigid(const b2TimeStep& step);
  void SolveWall();
  void SolveViscous();
  void SolvePowder(const b2TimeStep& step);
  void SolveTensile(const b2TimeStep& step);
  void SolveElastic(const b2TimeStep& step);
  void SolveSpring(const b2TimeStep& step);
  void SolveSolid(const b2TimeStep& step);
  void SolveColorMixing();
  void SolvePressure(const b2TimeStep& step);
  void SolveDamping();
  // Group building (particle_group_build.cpp).
  // Moves [mid, end) in front of [start, mid) and renumbers every stored index.
  void RotateBuffer(int32 start, int32 mid, int32 end);
  void ComputeDepthForGroup(b2ParticleGroup* group);
  void AddPair(int32 a, int32 b, uint32 flags, float32 strength);
  void AddTriad(int32 a, int32 b, int32 c, float32 strength);

 private:
  // Doubles the per-particle buffers when the count has reached their capacity, as far as
  // the maximum count and the supplied buffers allow.
  void GrowParticleBuffers();
  template <typename T>
  void SetUserOverridableBuffer(UserOverridableBuffer<T>* buffer, T* data, int32 capacity);
  void* Allocate(int32 bytes);
  void Free(void* p, int32 bytes);
};

}  // namespace PhysicsEngine

namespace PhysicsEngine {

template <typename T>
bool b2ParticleSystem::GrowRecordsIfFull(T** buffer, int32 count, int32* capacity) {
  if (count < *capacity) return true;
  int64 grown = count > 0 ? 2 * (int64)count : b2_minParticleBufferCapacity;
  // Byte sizes are 32-bit in the allocator.
  if (grown * (int64)sizeof(T) > INT32_MAX) return false;
  T* records = (T*)Allocate((int32)(grown * (int64)sizeof(T)));
  if (*buffer) {
    std::memcpy((void*)records, (const void*)*buffer, sizeof(T) * (size_t)count);
    Free(*buffer, *capacity * (int32)sizeof(T));
  }
  *buffer = records;
  *capacity = (int32)grown;
  return true;
}

}  // namespace PhysicsEngine
