// A contact: one pair of fixture children whose fat boxes overlap and whose filters allow
// them to collide. It keeps the pair's manifold from step to step (the solver's impulses ride
// on its points), its touching state and the pair's mixed friction and restitution.
//  - Fixture A always has the first shape type of the contact's kind (circle-circle,
//    polygon-circle, polygon-polygon, edge-circle, edge-polygon, chain-circle,
//    chain-polygon); a pair of other types (edge-edge, edge-chain, chain-chain) never gets one.
//  - A sensor contact never has manifold points; touching then means the shapes overlap.
//  - Each contact is linked into the world's list and, through its two edges, into both
//    bodies' contact lists.
#pragma once

#include "physics/engine/collision.h"
#include "physics/engine/shape.h"

namespace PhysicsEngine {

class b2BlockAllocator;
class b2Body;
class b2Contact;
class b2ContactListener;
class b2Fixture;

// Geometric mean: a frictionless fixture makes all its contacts frictionless.
inline float32 b2MixFriction(float32 friction1, float32 friction2) { return std::sqrt(friction1 * friction2); }
// The bouncier one wins.
inline float32 b2MixRestitution(float32 restitution1, float32 restitution2) {
  return restitution1 > restitution2 ? restitution1 : restitution2;
}

using b2ContactCreateFcn = b2Contact* (*)(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB,
                                          b2BlockAllocator* allocator);
using b2ContactDestroyFcn = void (*)(b2Contact* contact, b2BlockAllocator* allocator);

struct b2ContactRegister {
  b2ContactCreateFcn createFcn = nullptr;
  b2ContactDestroyFcn destroyFcn = nullptr;
  bool primary = false;  // false: the kind takes the fixtures in the other order
};

// A node of a body's contact list.
struct b2ContactEdge {
  b2Body* other = nullptr;
  b2Contact* contact = nullptr;
  b2ContactEdge* prev = nullptr;
  b2ContactEdge* next = nullptr;
};

class b2Contact {
 public:
  enum : uint32 {
    e_islandFlag = 0x01,    // placed in the island being built
    e_touchingFlag = 0x02,  // the manifold has points, or the sensor shapes overlap
    e_enabledFlag = 0x04,   // cleared for one step when the contact turns out not solid
    e_filterFlag = 0x08,    // run the filters again before the next update
    e_toiFlag = 0x20,       // m_toi holds this step's time of impact
  };

  // Null when the two shape types have no kind.
  static b2Contact* Create(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB,
                           b2BlockAllocator* allocator);
  // Wakes both bodies when the contact had points between solid fixtures.
  static void Destroy(b2Contact* contact, b2BlockAllocator* allocator);

  // Refreshes the manifold and touching state from the bodies' transforms and reports the
  // transitions (begin, end) and, for a touching solid contact, PreSolve.
  void Update(b2ContactListener* listener);
  void FlagForFiltering() { m_flags |= e_filterFlag; }

  b2Manifold* GetManifold() { return &m_manifold; }
  const b2Manifold* GetManifold() const { return &m_manifold; }
  void GetWorldManifold(b2WorldManifold* worldManifold) const;
  bool IsTouching() const { return (m_flags & e_touchingFlag) != 0; }
  bool IsEnabled() const { return (m_flags & e_enabledFlag) != 0; }
  void SetEnabled(bool flag) { m_flags = flag ? (m_flags | e_enabledFlag) : (m_flags & ~e_enabledFlag); }
  b2Contact* GetNext() { return m_next; }
  b2Fixture* GetFixtureA() { return m_fixtureA; }
  b2Fixture* GetFixtureB() { return m_fixtureB; }
  int32 GetChildIndexA() const { return m_indexA; }
  int32 GetChildIndexB() const { return m_indexB; }
  float32 GetFriction() const { return m_friction; }
  float32 GetRestitution() const { return m_restitution; }
  float32 GetTangentSpeed() const { return m_tangentSpeed; }

  // The kind's manifold routine, shapes in the kind's order.
  virtual void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) = 0;
  virtual ~b2Contact() = default;

  uint32 m_flags;
  b2Contact* m_prev = nullptr;
  b2Contact* m_next = nullptr;
  b2ContactEdge m_nodeA;  // in body A's list; other = body B
  b2ContactEdge m_nodeB;
  b2Fixture* m_fixtureA;
  b2Fixture* m_fixtureB;
  int32 m_indexA;
  int32 m_indexB;
  b2Manifold m_manifold;
  int32 m_toiCount = 0;
  float32 m_toi = 0.0f;  // set by the time-of-impact search before use
  float32 m_friction;
  float32 m_restitution;
  float32 m_tangentSpeed = 0.0f;

 protected:
  b2Contact(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB);
  b2Contact(const b2Contact&) = delete;
  b2Contact& operator=(const b2Contact&) = delete;

 private:
  static void AddType(b2ContactCreateFcn createFcn, b2ContactDestroyFcn destroyFcn, b2Shape::Type typeA,
                      b2Shape::Type typeB);
  static void InitializeRegisters();

  static b2ContactRegister s_registers[b2Shape::e_typeCount][b2Shape::e_typeCount];
  static bool s_initialized;
};

}  // namespace PhysicsEngine
