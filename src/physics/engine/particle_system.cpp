// The particle system's records and their lifecycle: buffer growth and supplied buffers,
// particle creation and marking, groups' unlinking, the settings and the collision energy.
#include "physics/engine/particle_system.h"

#include <algorithm>
#include <new>

#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"

namespace PhysicsEngine {

namespace {

// 1 / b2_particleStride^2, as the float the inverse mass has always used.
constexpr float32 kInverseStrideSquared = 1.777777f;

// Per-particle buffers hold at most 8-byte elements and the allocator takes 32-bit sizes.
constexpr int64 kMaxParticleCapacity = INT32_MAX / (int64)sizeof(b2Vec2);

// Moves a buffer to a larger block. The new block is taken before the old one is returned, and the
// first count elements are carried over by memcpy, so T has to be trivially copyable. Elements
// past count are left uninitialised and must be written before they are read. A null old buffer is
// simply allocated, which is how the first growth works.
template <typename T>
T* ReallocateBuffer(b2BlockAllocator* allocator, T* old, int32 oldCapacity, int32 newCapacity, int32 count) {
  T* grown = (T*)allocator->Allocate((int32)sizeof(T) * newCapacity);
  if (old) {
    std::memcpy((void*)grown, (const void*)old, sizeof(T) * (size_t)count);
    allocator->Free(old, (int32)sizeof(T) * oldCapacity);
  }
  return grown;
}

// new = limit when 0 < limit < new.
int32 LimitCapacity(int32 capacity, int32 limit) { return limit > 0 && limit < capacity ? limit : capacity; }

}  // namespace

// Without a world there is nothing to give back, since all the memory comes from the world's
// allocator, which must still be alive here. The per-particle buffers share one capacity, while
// each record buffer is released with its own.
b2ParticleSystem::~b2ParticleSystem() {
  if (m_world == nullptr) return;
  const int32 cap = m_internalAllocatedCapacity;
  auto release = [&](auto& buffer) {
    if (buffer.userSuppliedCapacity == 0) Free(buffer.data, (int32)sizeof(*buffer.data) * cap);
  };
  release(m_flagsBuffer);
  release(m_positionBuffer);
  release(m_velocityBuffer);
  release(m_colorBuffer);
  release(m_userDataBuffer);
  Free(m_accumulationBuffer, (int32)sizeof(float32) * cap);
  Free(m_accumulation2Buffer, (int32)sizeof(b2Vec2) * cap);
  Free(m_depthBuffer, (int32)sizeof(float32) * cap);
  Free(m_groupBuffer, (int32)sizeof(b2ParticleGroup*) * cap);
  Free(m_proxyBuffer, (int32)sizeof(b2ParticleProxy) * m_proxyCapacity);
  Free(m_contactBuffer, (int32)sizeof(b2ParticleContact) * m_contactCapacity);
  Free(m_bodyContactBuffer, (int32)sizeof(b2ParticleBodyContact) * m_bodyContactCapacity);
  Free(m_pairBuffer, (int32)sizeof(b2ParticlePair) * m_pairCapacity);
  Free(m_triadBuffer, (int32)sizeof(b2ParticleTriad) * m_triadCapacity);
  // Group records go with the world's block allocator, unannounced.
}

void* b2ParticleSystem::Allocate(int32 bytes) { return m_world->m_blockAllocator.Allocate(bytes); }

// Null is accepted, so the destructor and the buffer swap need not check whether an optional
// buffer was ever made.
void b2ParticleSystem::Free(void* p, int32 bytes) {
  if (p) m_world->m_blockAllocator.Free(p, bytes);
}

void b2ParticleSystem::GrowParticleBuffers() {
  if (m_count < m_internalAllocatedCapacity) return;
  // Doubling zero would stay at zero, so an empty system starts from the minimum. The product is
  // taken in 64 bits and capped before it narrows to int32.
  int32 capacity = (int32)std::min<int64>(m_count > 0 ? 2 * (int64)m_count : b2_minParticleBufferCapacity,
                                          kMaxParticleCapacity);
  // Each limit can only lower the capacity, and a limit of 0 leaves it alone, so the order of
  // these lines does not matter. With 100 particles in 100 slots, doubling asks for 200; a maximum
  // count of 150 cuts that to 150, and a supplied velocity buffer of 120 elements cuts it to 120.
  capacity = LimitCapacity(capacity, m_maxCount);
  capacity = LimitCapacity(capacity, m_flagsBuffer.userSuppliedCapacity);
  capacity = LimitCapacity(capacity, m_positionBuffer.userSuppliedCapacity);
  capacity = LimitCapacity(capacity, m_velocityBuffer.userSuppliedCapacity);
  capacity = LimitCapacity(capacity, m_colorBuffer.userSuppliedCapacity);
  capacity = LimitCapacity(capacity, m_userDataBuffer.userSuppliedCapacity);
  const int32 old = m_internalAllocatedCapacity;
  // The limits may give a value at or below the present capacity. The buffers then stay as they
  // are, and CreateParticle finds no room and refuses.
  if (capacity <= old) return;

  b2BlockAllocator* a = &m_world->m_blockAllocator;
  auto grow = [&](auto* buffer) {
    if (buffer->userSuppliedCapacity == 0) buffer->data = ReallocateBuffer(a, buffer->data, old, capacity, m_count);
  };
  grow(&m_flagsBuffer);
  grow(&m_positionBuffer);
  grow(&m_velocityBuffer);
  m_accumulationBuffer = ReallocateBuffer(a, m_accumulationBuffer, old, capacity, m_count);
  // The optional buffers grow only if they exist. ReallocateBuffer would otherwise create them
  // uninitialised, and a later request would return them without zeroing.
  if (m_accumulation2Buffer) m_accumulation2Buffer = ReallocateBuffer(a, m_accumulation2Buffer, old, capacity, m_count);
  if (m_depthBuffer) m_depthBuffer = ReallocateBuffer(a, m_depthBuffer, old, capacity, m_count);
  if (m_colorBuffer.data) grow(&m_colorBuffer);
  m_groupBuffer = ReallocateBuffer(a, m_groupBuffer, old, capacity, m_count);
  if (m_userDataBuffer.data) grow(&m_userDataBuffer);
  m_internalAllocatedCapacity = capacity;
}

namespace {

// An absent buffer is made at the internal capacity, zeroed.
template <typename T>
T* RequestBuffer(b2BlockAllocator* allocator, T* buffer, int32 capacity) {
  // Before the first growth the capacity is 0 and an absent buffer stays null, so the getters can
  // return null on an empty system.
  if (buffer || capacity == 0) return buffer;
  buffer = (T*)allocator->Allocate((int32)sizeof(T) * capacity);
  // Particles created before the buffer existed have no value in it; zeroing gives them a defined
  // one.
  std::memset((void*)buffer, 0, sizeof(T) * (size_t)capacity);
  return buffer;
}

}  // namespace

b2ParticleColor* b2ParticleSystem::GetParticleColorBuffer() {
  m_colorBuffer.data = RequestBuffer(&m_world->m_blockAllocator, m_colorBuffer.data, m_internalAllocatedCapacity);
  return m_colorBuffer.data;
}

void** b2ParticleSystem::GetParticleUserDataBuffer() {
  m_userDataBuffer.data =
      RequestBuffer(&m_world->m_blockAllocator, m_userDataBuffer.data, m_internalAllocatedCapacity);
  return m_userDataBuffer.data;
}

// The const overloads still make the buffer on first use, so a call through a const reference can
// allocate and change the system.
const b2ParticleColor* b2ParticleSystem::GetParticleColorBuffer() const {
  return const_cast<b2ParticleSystem*>(this)->GetParticleColorBuffer();
}

void* const* b2ParticleSystem::GetParticleUserDataBuffer() const {
  return const_cast<b2ParticleSystem*>(this)->GetParticleUserDataBuffer();
}

float32* b2ParticleSystem::RequestDepthBuffer() {
  m_depthBuffer = RequestBuffer(&m_world->m_blockAllocator, m_depthBuffer, m_internalAllocatedCapacity);
  return m_depthBuffer;
}

b2Vec2* b2ParticleSystem::RequestAccumulation2Buffer() {
  m_accumulation2Buffer =
      RequestBuffer(&m_world->m_blockAllocator, m_accumulation2Buffer, m_internalAllocatedCapacity);
  return m_accumulation2Buffer;
}

// Both refusals come before m_count moves, so a failed call adds no particle. Growth leaves new
// slots uninitialised, which is why the attributes are then written one by one.
int32 b2ParticleSystem::CreateParticle(const b2ParticleDef& def) {
  GrowParticleBuffers();
  // A buffer supplied after the last growth may be smaller than the internal capacity.
  int32 capacity = m_internalAllocatedCapacity;
  // Buffers that were not supplied report 0, which sets no limit. With an internal capacity of 256
  // and a velocity buffer supplied for 120, creation stops at 120 particles although the other
  // buffers have room.
  for (int32 supplied : {m_flagsBuffer.userSuppliedCapacity, m_positionBuffer.userSuppliedCapacity,
                         m_velocityBuffer.userSuppliedCapacity, m_colorBuffer.userSuppliedCapacity,
                         m_userDataBuffer.userSuppliedCapacity}) {
    capacity = LimitCapacity(capacity, supplied);
  }
  if (m_count >= capacity) return b2_invalidParticleIndex;
  if (!GrowRecordsIfFull(&m_proxyBuffer, m_proxyCount, &m_proxyCapacity)) return b2_invalidParticleIndex;

  int32 index = m_count++;
  m_flagsBuffer.data[index] = def.flags;
  m_positionBuffer.data[index] = def.position;
  m_velocityBuffer.data[index] = def.velocity;
  m_groupBuffer[index] = nullptr;
  if (m_depthBuffer) m_depthBuffer[index] = 0.0f;
  // An existing buffer must be written even for a zero colour, since the slot may hold leftovers.
  // An absent one is made only when the definition carries a value. The capacity is above zero by
  // now, so the request does not return null.
  if (m_colorBuffer.data || !def.color.IsZero()) GetParticleColorBuffer()[index] = def.color;
  if (m_userDataBuffer.data || def.userData) GetParticleUserDataBuffer()[index] = def.userData;

  // The tag is computed by the next contact search.
  b2ParticleProxy& proxy = m_proxyBuffer[m_proxyCount++];
  proxy.index = index;
  proxy.tag = 0;
  return index;
}

void b2ParticleSystem::DestroyParticle(int32 index, bool callDestructionListener) {
  if (index < 0 || index >= m_count) return;
  // The bits are added to the flags already set, so marking twice changes nothing, and a listener
  // request from an earlier call survives a later call without one.
  uint32 flags = b2_zombieParticle;
  if (callDestructionListener) flags |= b2_destructionListenerParticle;
  m_flagsBuffer.data[index] |= flags;
}

void b2ParticleSystem::DestroyParticlesInGroup(b2ParticleGroup* group, bool callDestructionListener) {
  // Marking leaves the indices and the group's range unchanged, so the loop can walk the range
  // directly. The range is half-open: 3 to 6 marks particles 3, 4 and 5.
  for (int32 i = group->m_firstIndex; i < group->m_lastIndex; ++i) DestroyParticle(i, callDestructionListener);
}

b2ParticleGroup* b2ParticleSystem::InsertGroup(int32 firstIndex, int32 lastIndex, const b2ParticleGroupDef& def) {
  b2Assert(0 <= firstIndex && firstIndex <= lastIndex && lastIndex <= m_count);
  // An empty range is allowed and gives a group without particles. A bad range is refused before
  // anything is allocated or linked.
  if (firstIndex < 0 || firstIndex > lastIndex || lastIndex > m_count) return nullptr;

  b2ParticleGroup* group = new (Allocate((int32)sizeof(b2ParticleGroup))) b2ParticleGroup();
  group->m_system = this;
  group->m_firstIndex = firstIndex;
  group->m_lastIndex = lastIndex;
  group->m_groupFlags = def.groupFlags;
  group->m_strength = def.strength;
  group->m_userData = def.userData;
  group->m_transform.Set(def.position, def.angle);
  group->m_destroyAutomatically = def.destroyAutomatically;
  // The new group becomes the head of a doubly linked list, so the old head must point back to it
  // before m_groupList moves on.
  group->m_next = m_groupList;
  if (m_groupList) m_groupList->m_prev = group;
  m_groupList = group;
  ++m_groupCount;
  for (int32 i = firstIndex; i < lastIndex; ++i) m_groupBuffer[i] = group;
  return group;
}

void b2ParticleSystem::DestroyParticleGroup(b2ParticleGroup* group) {
  b2Assert(m_groupCount > 0);
  // The listener is told first, while the group is still linked and its fields can be read. The
  // record is gone when this method returns.
  if (b2DestructionListener* listener = m_world->m_destructionListener) listener->SayGoodbye(group);
  // The range is clamped to the live particles, so the loop stays inside the group buffer.
  int32 last = std::min(group->m_lastIndex, m_count);
  for (int32 i = std::max(group->m_firstIndex, 0); i < last; ++i) m_groupBuffer[i] = nullptr;

  if (group->m_prev) group->m_prev->m_next = group->m_next;
  if (group->m_next) group->m_next->m_prev = group->m_prev;
  if (group == m_groupList) m_groupList = group->m_next;
  --m_groupCount;
  // InsertGroup built the record with placement new, so the destructor is run by hand before the
  // memory goes back.
  group->~b2ParticleGroup();
  Free(group, (int32)sizeof(b2ParticleGroup));
}

// The three derived values must change together. A radius of 0.25 gives a diameter of 0.5, a
// square of 0.25 and an inverse of 2. The radius must not be zero because of the division.
void b2ParticleSystem::SetParticleRadius(float32 radius) {
  m_particleDiameter = 2.0f * radius;
  m_squaredDiameter = m_particleDiameter * m_particleDiameter;
  m_inverseDiameter = 1.0f / m_particleDiameter;
}

void b2ParticleSystem::SetParticleDensity(float32 density) {
  m_density = density;
  m_inverseDensity = 1.0f / density;
}

// A particle stands for a square with the stride as its side: density 2 and stride 0.5 give a mass
// of 0.5.
float32 b2ParticleSystem::GetParticleMass() const {
  float32 stride = GetParticleStride();
  return m_density * stride * stride;
}

// Uses the cached inverses instead of dividing. The stride factor is a rounded constant, so the
// product with GetParticleMass is only close to 1.
float32 b2ParticleSystem::GetParticleInvMass() const {
  return kInverseStrideSquared * m_inverseDensity * m_inverseDiameter * m_inverseDiameter;
}

// Nothing is copied from the old buffer: the first m_count elements of data become the live
// values, so the caller has to fill them beforehand.
template <typename T>
void b2ParticleSystem::SetUserOverridableBuffer(UserOverridableBuffer<T>* buffer, T* data, int32 capacity) {
  // The live particles are read through it at once, and memory the system does not own must
  // never reach its allocator.
  if (data == nullptr || capacity <= 0 || capacity < m_count) return;
  // A supplied buffer that is being replaced is left to its caller. The release must come before
  // the pointer and capacity are overwritten, as they tell whose memory it was.
  if (buffer->userSuppliedCapacity == 0) Free(buffer->data, (int32)sizeof(T) * m_internalAllocatedCapacity);
  buffer->data = data;
  buffer->userSuppliedCapacity = capacity;
}

void b2ParticleSystem::SetParticleFlagsBuffer(uint32* buffer, int32 capacity) {
  SetUserOverridableBuffer(&m_flagsBuffer, buffer, capacity);
}
void b2ParticleSystem::SetParticlePositionBuffer(b2Vec2* buffer, int32 capacity) {
  SetUserOverridableBuffer(&m_positionBuffer, buffer, capacity);
}
void b2ParticleSystem::SetParticleVelocityBuffer(b2Vec2* buffer, int32 capacity) {
  SetUserOverridableBuffer(&m_velocityBuffer, buffer, capacity);
}

float32 b2ParticleSystem::ComputeParticleCollisionEnergy() const {
  float32 sum_v2 = 0.0f;
  const b2Vec2* v = m_velocityBuffer.data;
  for (int32 k = 0; k < m_contactCount; ++k) {
    const b2ParticleContact& contact = m_contactBuffer[k];
    // A negative value means that the two particles approach along the normal. With normal (1, 0),
    // A moving at (2, 0) and B at (-1, 0), vn is -3 and adds 9; separating pairs add nothing.
    float32 vn = b2Dot(v[contact.indexB] - v[contact.indexA], contact.normal);
    if (vn < 0.0f) sum_v2 += vn * vn;
  }
  return 0.5f * GetParticleMass() * sum_v2;
}

}  // namespace PhysicsEngine
