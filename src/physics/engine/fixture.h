// A fixture attaches one shape, with its material, collision filter and sensor mark, to a
// body. The fixture owns a clone of the shape and one broad-phase proxy record per shape
// child, all from the world's block allocator. While its body is active every child has a
// proxy in the broad phase (m_proxyCount = child count); while it is inactive none has
// (m_proxyCount 0, proxy ids -1). The broad phase's leaf user data is the proxy record.
#pragma once

#include "physics/engine/shape.h"

namespace PhysicsEngine {

class b2BlockAllocator;
class b2Body;
class b2BroadPhase;
class b2Fixture;

// Categories are 32 bits wide; the default mask covers only the low 16.
struct b2Filter {
  uint32 categoryBits = 0x00000001;
  uint32 maskBits = 0x0000FFFF;
  int16 groupIndex = 0;  // nonzero and shared: positive always collides, negative never
};

struct b2FixtureDef {
  const b2Shape* shape = nullptr;  // cloned by the fixture
  void* userData = nullptr;
  float32 friction = 0.2f;
  float32 restitution = 0.0f;
  float32 density = 0.0f;  // kg per square metre
  bool isSensor = false;
  b2Filter filter;
};

struct b2FixtureProxy {
  b2AABB aabb;  // the box last given to the broad phase
  b2Fixture* fixture = nullptr;
  int32 childIndex = 0;
  int32 proxyId = -1;
};

class b2Fixture {
 public:
  b2Fixture() = default;

  b2Shape::Type GetType() const { return m_shape->GetType(); }
  b2Shape* GetShape() { return m_shape; }
  const b2Shape* GetShape() const { return m_shape; }
  b2Body* GetBody() { return m_body; }
  const b2Body* GetBody() const { return m_body; }
  b2Fixture* GetNext() { return m_next; }
  bool IsSensor() const { return m_isSensor; }
  const b2Filter& GetFilterData() const { return m_filter; }
  void* GetUserData() const { return m_userData; }
  float32 GetFriction() const { return m_friction; }
  float32 GetRestitution() const { return m_restitution; }
  float32 GetDensity() const { return m_density; }
  const b2AABB& GetAABB(int32 childIndex) const { return m_proxies[childIndex].aabb; }

  // Takes effect at the next step, for existing contacts and for pairs that had none.
  void SetFilterData(const b2Filter& filter);
  // Flags this fixture's contacts for filtering and re-pairs its proxies.
  void Refilter();
  void SetSensor(bool sensor);
  void GetMassData(b2MassData* massData) const { m_shape->ComputeMass(massData, m_density); }
  bool TestPoint(const b2Vec2& p) const;
  bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, int32 childIndex) const;
  void Dump(int32 bodyIndex);

  // The body's and the world's side of the lifecycle.
  void Create(b2BlockAllocator* allocator, b2Body* body, const b2FixtureDef* def);
  void Destroy(b2BlockAllocator* allocator);  // the proxies must already be out of the broad phase
  void CreateProxies(b2BroadPhase* broadPhase, const b2Transform& xf);
  void DestroyProxies(b2BroadPhase* broadPhase);
  // Re-queues every proxy for pairing at the broad phase's next update.
  void TouchProxies(b2BroadPhase* broadPhase);
  // Each proxy's box covers the child at both transforms.
  void Synchronize(b2BroadPhase* broadPhase, const b2Transform& xf1, const b2Transform& xf2);

  float32 m_density = 0.0f;
  b2Fixture* m_next = nullptr;
  b2Body* m_body = nullptr;
  b2Shape* m_shape = nullptr;
  float32 m_friction = 0.0f;
  float32 m_restitution = 0.0f;
  b2FixtureProxy* m_proxies = nullptr;
  int32 m_proxyCount = 0;
  b2Filter m_filter;
  bool m_isSensor = false;
  void* m_userData = nullptr;
};

}  // namespace PhysicsEngine
