// The world: the memory (block and stack allocators), the bodies with their fixtures, the
// joints and the contact manager with its broad phase. It advances everything one step at a
// time, answers box queries and ray casts and draws itself through b2Draw.
//  - The world is locked for the whole of Step, every listener callback included; creating
//    or destroying bodies and joints is then refused (reported "IsLocked() == false" to the
//    assertion hook) and has no effect.
//  - The world carries one particle system; its operations below forward to it. Particle
//    creation, group creation and joining, and destruction by shape or group are refused
//    while locked. Each positive step solves the particles before the bodies.
//  - Lists are intrusive and newest first. Bodies, fixtures, joints and contacts live in the
//    block allocator and vanish with the world without destructors or events.
#pragma once

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"
#include "physics/engine/contact_manager.h"
#include "physics/engine/joint.h"
#include "physics/engine/particle_system.h"
#include "physics/engine/stack_allocator.h"
#include "physics/engine/time_step.h"

namespace PhysicsEngine {

class b2Draw;
class b2DestructionListener;
class b2QueryCallback;
class b2RayCastCallback;
struct b2Color;

class b2World {
 public:
  enum : uint32 {
    e_newFixture = 0x0001,   // look for new contacts first thing in the next step
    e_locked = 0x0002,       // inside Step
    e_clearForces = 0x0004,  // zero all forces at the end of each step
  };

  explicit b2World(const b2Vec2& gravity);
  ~b2World();
  b2World(const b2World&) = delete;
  b2World& operator=(const b2World&) = delete;

  void SetDestructionListener(b2DestructionListener* listener) { m_destructionListener = listener; }
  void SetContactListener(b2ContactListener* listener) { m_contactManager.m_contactListener = listener; }
  void SetDebugDraw(b2Draw* debugDraw) { m_debugDraw = debugDraw; }
  void SetGravity(const b2Vec2& gravity) { m_gravity = gravity; }
  b2Vec2 GetGravity() const { return m_gravity; }
  // Turning sleep off wakes every body.
  void SetAllowSleeping(bool flag);

  // Null while locked.
  b2Body* CreateBody(const b2BodyDef* def);
  // Its joints, contacts (EndContact for touching ones) and fixtures go first.
  void DestroyBody(b2Body* body);
  // Null while locked or for a type without a kind.
  b2Joint* CreateJoint(const b2JointDef* def);
  void DestroyJoint(b2Joint* joint);
  // The first gear joint that couples `joint` or moves `body` (either may be null), or null.
  // A gear joint keeps pointers to both, so its owner destroys it before them.
  b2Joint* FindGearJoint(const b2Joint* joint, const b2Body* body);

  // A dt of 0 or less collides the contacts and fires their events but moves nothing.
  void Step(float32 dt, int32 velocityIterations, int32 positionIterations);
  void ClearForces();

  // Every fixture child whose fat box overlaps the box; conservative.
  void QueryAABB(b2QueryCallback* callback, const b2AABB& aabb) const;
  void RayCast(b2RayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2) const;

  void DrawDebugData();
  // The particles as drawn with the shapes.
  void DrawParticleSystem(const b2ParticleSystem& system);

  b2Body* GetBodyList() { return m_bodyList; }
  b2Joint* GetJointList() { return m_jointList; }
  b2Contact* GetContactList() { return m_contactManager.m_contactList; }
  int32 GetBodyCount() const { return m_bodyCount; }
  int32 GetJointCount() const { return m_jointCount; }
  int32 GetContactCount() const { return m_contactManager.m_contactCount; }
  int32 GetProxyCount() const { return m_contactManager.m_broadPhase.GetProxyCount(); }
  int32 GetTreeHeight() const { return m_contactManager.m_broadPhase.GetTreeHeight(); }
  int32 GetTreeBalance() const { return m_contactManager.m_broadPhase.GetTreeBalance(); }
  float32 GetTreeQuality() const { return m_contactManager.m_broadPhase.GetTreeQuality(); }
  bool IsLocked() const { return (m_flags & e_locked) != 0; }
  const b2Profile& GetProfile() const { return m_profile; }

  // Particles (world_particles.cpp). While locked: creation answers b2_invalidParticleIndex,
  // destruction by shape 0, destruction by group nothing.
  int32 CreateParticle(const b2ParticleDef& def);
  void DestroyParticle(int32 index, bool callDestructionListener = false) {
    m_particleSystem.DestroyParticle(index, callDestructionListener);
  }
  // Null while locked.
  b2ParticleGroup* CreateParticleGroup(const b2ParticleGroupDef& def);
  // Nothing while locked.
  void JoinParticleGroups(b2ParticleGroup* groupA, b2ParticleGroup* groupB);
  int32 DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf, bool callDestructionListener = false);
  void DestroyParticlesInGroup(b2ParticleGroup* group, bool callDestructionListener = false);
  int32 GetParticleCount() const { return m_particleSystem.GetParticleCount(); }
  int32 GetParticleGroupCount() const { return m_particleSystem.GetParticleGroupCount(); }
  b2ParticleGroup* GetParticleGroupList() { return m_particleSystem.GetParticleGroupList(); }
  void SetParticleMaxCount(int32 count) { m_particleSystem.SetParticleMaxCount(count); }
  int32 GetParticleMaxCount() const { return m_particleSystem.GetParticleMaxCount(); }
  void SetParticleDensity(float32 density) { m_particleSystem.SetParticleDensity(density); }
  float32 GetParticleDensity() const { return m_particleSystem.GetParticleDensity(); }
  void SetParticleGravityScale(float32 scale) { m_particleSystem.SetParticleGravityScale(scale); }
  float32 GetParticleGravityScale() const { return m_particleSystem.GetParticleGravityScale(); }
  void SetParticleDamping(float32 damping) { m_particleSystem.SetParticleDamping(damping); }
  float32 GetParticleDamping() const { return m_particleSystem.GetParticleDamping(); }
  void SetParticleRadius(float32 radius) { m_particleSystem.SetParticleRadius(radius); }
  float32 GetParticleRadius() const { return m_particleSystem.GetParticleRadius(); }
  uint32* GetParticleFlagsBuffer() { return m_particleSystem.GetParticleFlagsBuffer(); }
  b2Vec2* GetParticlePositionBuffer() { return m_particleSystem.GetParticlePositionBuffer(); }
  b2Vec2* GetParticleVelocityBuffer() { return m_particleSystem.GetParticleVelocityBuffer(); }
  b2ParticleGroup** GetParticleGroupBuffer() { return m_particleSystem.GetParticleGroupBuffer(); }
  b2ParticleColor* GetParticleColorBuffer() { return m_particleSystem.GetParticleColorBuffer(); }
  void** GetParticleUserDataBuffer() { return m_particleSystem.GetParticleUserDataBuffer(); }
  const uint32* GetParticleFlagsBuffer() const { return m_particleSystem.GetParticleFlagsBuffer(); }
  const b2Vec2* GetParticlePositionBuffer() const { return m_particleSystem.GetParticlePositionBuffer(); }
  const b2Vec2* GetParticleVelocityBuffer() const { return m_particleSystem.GetParticleVelocityBuffer(); }
  const b2ParticleGroup* const* GetParticleGroupBuffer() const { return m_particleSystem.GetParticleGroupBuffer(); }
  const b2ParticleColor* GetParticleColorBuffer() const { return m_particleSystem.GetParticleColorBuffer(); }
  void* const* GetParticleUserDataBuffer() const { return m_particleSystem.GetParticleUserDataBuffer(); }
  void SetParticleFlagsBuffer(uint32* buffer, int32 capacity) { m_particleSystem.SetParticleFlagsBuffer(buffer, capacity); }
  void SetParticlePositionBuffer(b2Vec2* buffer, int32 capacity) {
    m_particleSystem.SetParticlePositionBuffer(buffer, capacity);
  }
  void SetParticleVelocityBuffer(b2Vec2* buffer, int32 capacity) {
    m_particleSystem.SetParticleVelocityBuffer(buffer, capacity);
  }
  const b2ParticleContact* GetParticleContacts() const { return m_particleSystem.GetParticleContacts(); }
  int32 GetParticleContactCount() const { return m_particleSystem.GetParticleContactCount(); }
  const b2ParticleBodyContact* GetParticleBodyContacts() const { return m_particleSystem.GetParticleBodyContacts(); }
  int32 GetParticleBodyContactCount() const { return m_particleSystem.GetParticleBodyContactCount(); }
  float32 ComputeParticleCollisionEnergy() const { return m_particleSystem.ComputeParticleCollisionEnergy(); }

  // Moves the world's origin: every position less newOrigin. Nothing while locked.
  void ShiftOrigin(const b2Vec2& newOrigin);
  // Writes the world as creation code through the engine log. Nothing while locked.
  void Dump();

  b2BlockAllocator m_blockAllocator;
  b2StackAllocator m_stackAllocator;
  uint32 m_flags = e_clearForces;
  b2ContactManager m_contactManager;
  b2Body* m_bodyList = nullptr;
  b2Joint* m_jointList = nullptr;
  int32 m_bodyCount = 0;
  int32 m_jointCount = 0;
  b2Vec2 m_gravity;
  bool m_allowSleep = true;
  b2DestructionListener* m_destructionListener = nullptr;
  b2Draw* m_debugDraw = nullptr;
  float32 m_inv_dt0 = 0.0f;  // inv_dt of the last step with positive dt
  bool m_warmStarting = true;
  bool m_continuousPhysics = true;
  bool m_subStepping = false;
  bool m_stepComplete = true;
  b2Profile m_profile;
  // Last, so that it releases its buffers before the block allocator goes.
  b2ParticleSystem m_particleSystem;

 private:
  // The island solve and the time-of-impact solve of a step.
  void Solve(const b2TimeStep& step);
  void SolveTOI(const b2TimeStep& step);

  void DrawShape(b2Fixture* fixture, const b2Transform& xf, const b2Color& color);
  void DrawJoint(b2Joint* joint);
  // Flags every contact of bodyB with bodyA for filtering at the next step.
  static void FlagContactsBetween(b2Body* bodyA, b2Body* bodyB);
  // Re-queues the body's proxies for pairing first thing in the next step.
  void RepairProxies(b2Body* body);
};

}  // namespace PhysicsEngine
