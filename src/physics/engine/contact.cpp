/*
 * Creates, updates and destroys contacts, choosing the collide routine from the two fixtures'
 * shape types. A table indexed by both types is filled on the first Create and gives the functions
 * that build and free each kind, swapping the fixtures when the kind expects the other order.
 * Update then calls the kind's Evaluate, carries impulses over from the previous manifold, wakes
 * bodies on a change and informs the listener. Destroy goes back through the same table, so a
 * contact must come from Create.
 */
#include "physics/engine/contact.h"

#include <new>

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"
#include "physics/engine/chain_shape.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/contact_kinds.h"
#include "physics/engine/distance.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world_callbacks.h"
#include "platform/assert.h"

namespace PhysicsEngine {

// Pairs that are never registered keep a null createFcn, which is how Create recognises types that
// do not collide.
b2ContactRegister b2Contact::s_registers[b2Shape::e_typeCount][b2Shape::e_typeCount];
bool b2Contact::s_initialized = false;

namespace {

// Kinds other than the chain ones collide child 0 of both shapes.
template <class Kind>
b2Contact* CreateKind(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB,
                      b2BlockAllocator* allocator, bool keepIndices) {
  // The block is requested with the concrete kind's size, and DestroyKind must hand back the same
  // size when freeing it.
  void* mem = allocator->Allocate((int32)sizeof(Kind));
  return new (mem) Kind(fixtureA, keepIndices ? indexA : 0, fixtureB, keepIndices ? indexB : 0);
}

// The kind's destructor runs explicitly because the object was built by placement new; the
// allocator only takes back the memory.
template <class Kind>
void DestroyKind(b2Contact* contact, b2BlockAllocator* allocator) {
  ((Kind*)contact)->~Kind();
  allocator->Free(contact, (int32)sizeof(Kind));
}

// The casts rely on the fixtures being in the kind's order, which Create establishes through the
// register's primary flag. ShapeA and ShapeB must therefore match the types given to AddType for
// that kind.
template <class ShapeA, class ShapeB>
void Shapes(b2Contact* contact, const ShapeA** a, const ShapeB** b) {
  *a = (const ShapeA*)contact->m_fixtureA->GetShape();
  *b = (const ShapeB*)contact->m_fixtureB->GetShape();
}

}  // namespace

// Gives each kind the two static functions whose addresses go into the register. keepIndices is
// true for the chain kinds, whose Evaluate needs the child index to pick an edge.
#define B2_CONTACT_KIND_LIFECYCLE(Name, keepIndices)                                                  \
  b2Contact* Name::Create(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB,       \
                          b2BlockAllocator* allocator) {                                              \
    return CreateKind<Name>(fixtureA, indexA, fixtureB, indexB, allocator, keepIndices);              \
  }                                                                                                   \
  void Name::Destroy(b2Contact* contact, b2BlockAllocator* allocator) { DestroyKind<Name>(contact, allocator); }

B2_CONTACT_KIND_LIFECYCLE(b2CircleContact, false)
B2_CONTACT_KIND_LIFECYCLE(b2EdgeAndCircleContact, false)
B2_CONTACT_KIND_LIFECYCLE(b2EdgeAndPolygonContact, false)
B2_CONTACT_KIND_LIFECYCLE(b2PolygonAndCircleContact, false)
B2_CONTACT_KIND_LIFECYCLE(b2PolygonContact, false)
B2_CONTACT_KIND_LIFECYCLE(b2ChainAndCircleContact, true)
B2_CONTACT_KIND_LIFECYCLE(b2ChainAndPolygonContact, true)

#undef B2_CONTACT_KIND_LIFECYCLE

void b2CircleContact::Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) {
  const b2CircleShape *a, *b;
  Shapes(this, &a, &b);
  b2CollideCircles(manifold, a, xfA, b, xfB);
}

void b2EdgeAndCircleContact::Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) {
  const b2EdgeShape* a;
  const b2CircleShape* b;
  Shapes(this, &a, &b);
  b2CollideEdgeAndCircle(manifold, a, xfA, b, xfB);
}

void b2EdgeAndPolygonContact::Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) {
  const b2EdgeShape* a;
  const b2PolygonShape* b;
  Shapes(this, &a, &b);
  b2CollideEdgeAndPolygon(manifold, a, xfA, b, xfB);
}

void b2PolygonAndCircleContact::Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) {
  const b2PolygonShape* a;
  const b2CircleShape* b;
  Shapes(this, &a, &b);
  b2CollidePolygonAndCircle(manifold, a, xfA, b, xfB);
}

void b2PolygonContact::Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) {
  const b2PolygonShape *a, *b;
  Shapes(this, &a, &b);
  b2CollidePolygons(manifold, a, xfA, b, xfB);
}

void b2ChainAndCircleContact::Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) {
  const b2ChainShape* chain;
  const b2CircleShape* b;
  Shapes(this, &chain, &b);
  // The chain's child is expanded into a temporary edge for this call, so the ordinary edge
  // routine serves chains too. The edge has the chain's transform, and nothing may keep a pointer
  // to it afterwards.
  b2EdgeShape edge;
  chain->GetChildEdge(&edge, m_indexA);
  b2CollideEdgeAndCircle(manifold, &edge, xfA, b, xfB);
}

void b2ChainAndPolygonContact::Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) {
  const b2ChainShape* chain;
  const b2PolygonShape* b;
  Shapes(this, &chain, &b);
  b2EdgeShape edge;
  chain->GetChildEdge(&edge, m_indexA);
  b2CollideEdgeAndPolygon(manifold, &edge, xfA, b, xfB);
}

// Friction and restitution are mixed once, here; Update does not mix them again if a fixture's
// values change later. The contact starts enabled but not touching, so shapes that already overlap
// still produce a BeginContact on the first Update.
b2Contact::b2Contact(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB)
    : m_flags(e_enabledFlag),
      m_fixtureA(fixtureA),
      m_fixtureB(fixtureB),
      m_indexA(indexA),
      m_indexB(indexB),
      m_friction(b2MixFriction(fixtureA->m_friction, fixtureB->m_friction)),
      m_restitution(b2MixRestitution(fixtureA->m_restitution, fixtureB->m_restitution)) {}

void b2Contact::AddType(b2ContactCreateFcn createFcn, b2ContactDestroyFcn destroyFcn, b2Shape::Type typeA,
                        b2Shape::Type typeB) {
  s_registers[typeA][typeB] = {createFcn, destroyFcn, true};
  // The mirrored entry holds the same functions with primary false. For equal types it is skipped,
  // as it would overwrite the primary entry just written.
  if (typeA != typeB) s_registers[typeB][typeA] = {createFcn, destroyFcn, false};
}

void b2Contact::InitializeRegisters() {
  AddType(b2CircleContact::Create, b2CircleContact::Destroy, b2Shape::e_circle, b2Shape::e_circle);
  AddType(b2PolygonAndCircleContact::Create, b2PolygonAndCircleContact::Destroy, b2Shape::e_polygon,
          b2Shape::e_circle);
  AddType(b2PolygonContact::Create, b2PolygonContact::Destroy, b2Shape::e_polygon, b2Shape::e_polygon);
  AddType(b2EdgeAndCircleContact::Create, b2EdgeAndCircleContact::Destroy, b2Shape::e_edge, b2Shape::e_circle);
  AddType(b2EdgeAndPolygonContact::Create, b2EdgeAndPolygonContact::Destroy, b2Shape::e_edge, b2Shape::e_polygon);
  AddType(b2ChainAndCircleContact::Create, b2ChainAndCircleContact::Destroy, b2Shape::e_chain, b2Shape::e_circle);
  AddType(b2ChainAndPolygonContact::Create, b2ChainAndPolygonContact::Destroy, b2Shape::e_chain,
          b2Shape::e_polygon);
}

// The result's fixture A may be the caller's fixture B, so callers must read fixtures and child
// indices back from the contact. Linking it into the world's and the bodies' lists is not done
// here.
b2Contact* b2Contact::Create(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB,
                             b2BlockAllocator* allocator) {
  if (!s_initialized) {
    InitializeRegisters();
    s_initialized = true;
  }
  b2Shape::Type typeA = fixtureA->GetType();
  b2Shape::Type typeB = fixtureB->GetType();
  RUNNER_ASSERT(0 <= typeA && typeA < b2Shape::e_typeCount);
  RUNNER_ASSERT(0 <= typeB && typeB < b2Shape::e_typeCount);
  const b2ContactRegister& entry = s_registers[typeA][typeB];
  if (entry.createFcn == nullptr) return nullptr;
  if (entry.primary) return entry.createFcn(fixtureA, indexA, fixtureB, indexB, allocator);
  // For a circle and a polygon, the entry at [circle][polygon] is not primary, so the polygon and
  // its index are passed first. Each index has to move together with its fixture.
  return entry.createFcn(fixtureB, indexB, fixtureA, indexA, allocator);
}

// Both fixtures and their bodies must still exist, since their sensor flags and shape types are
// read here. The contact is not unlinked from any list.
void b2Contact::Destroy(b2Contact* contact, b2BlockAllocator* allocator) {
  RUNNER_ASSERT(s_initialized);
  b2Fixture* fixtureA = contact->m_fixtureA;
  b2Fixture* fixtureB = contact->m_fixtureB;
  // A body resting on the other may be asleep and would otherwise stay in place once its support
  // is gone. Sensors hold nothing up, so they wake nobody.
  if (contact->m_manifold.pointCount > 0 && !fixtureA->IsSensor() && !fixtureB->IsSensor()) {
    fixtureA->GetBody()->SetAwake(true);
    fixtureB->GetBody()->SetAwake(true);
  }
  s_registers[fixtureA->GetType()][fixtureB->GetType()].destroyFcn(contact, allocator);
}

void b2Contact::Update(b2ContactListener* listener) {
  // Evaluate overwrites m_manifold, so the copy is needed both for matching impulses and as the
  // old manifold given to PreSolve.
  b2Manifold oldManifold = m_manifold;
  // Disabling lasts only until the next Update, so a listener that wants the contact ignored must
  // disable it again in each PreSolve.
  m_flags |= e_enabledFlag;

  bool wasTouching = (m_flags & e_touchingFlag) != 0;
  bool sensor = m_fixtureA->IsSensor() || m_fixtureB->IsSensor();
  b2Body* bodyA = m_fixtureA->GetBody();
  b2Body* bodyB = m_fixtureB->GetBody();
  const b2Transform& xfA = bodyA->GetTransform();
  const b2Transform& xfB = bodyB->GetTransform();

  bool touching;
  if (sensor) {
    touching = b2TestOverlap(m_fixtureA->GetShape(), m_indexA, m_fixtureB->GetShape(), m_indexB, xfA, xfB);
    // With no points there is nothing for a solver to push on, and Destroy will not wake the
    // bodies.
    m_manifold.pointCount = 0;
  } else {
    Evaluate(&m_manifold, xfA, xfB);
    touching = m_manifold.pointCount > 0;
    // Carry the impulses of points that persist, matched by feature id, for warm starting.
    for (int32 i = 0; i < m_manifold.pointCount; ++i) {
      b2ManifoldPoint* mp2 = m_manifold.points + i;
      mp2->normalImpulse = 0.0f;
      mp2->tangentImpulse = 0.0f;
      // A point whose id has no match starts from zero impulse. For example, if the old ids were 5
      // and 9 and the new ones are 9 and 12, the first new point inherits from 9 and the second
      // starts at zero.
      for (int32 j = 0; j < oldManifold.pointCount; ++j) {
        const b2ManifoldPoint* mp1 = oldManifold.points + j;
        if (mp1->id.key == mp2->id.key) {
          mp2->normalImpulse = mp1->normalImpulse;
          mp2->tangentImpulse = mp1->tangentImpulse;
          break;
        }
      }
    }
    // Only a change wakes the bodies; waking them while contact merely continues would keep
    // resting bodies from falling asleep.
    if (touching != wasTouching) {
      bodyA->SetAwake(true);
      bodyB->SetAwake(true);
    }
  }

  // The flag is stored before the listener is called, so IsTouching gives the new state inside the
  // callbacks.
  m_flags = touching ? (m_flags | e_touchingFlag) : (m_flags & ~e_touchingFlag);

  if (listener == nullptr) return;
  if (!wasTouching && touching) listener->BeginContact(this);
  if (wasTouching && !touching) listener->EndContact(this);
  // Runs on every update while a solid contact touches, after BeginContact on the first one. The
  // impulses have already been carried over by then.
  if (!sensor && touching) listener->PreSolve(this, &oldManifold);
}

// For a sensor or a contact without points, Initialize returns early and the output keeps whatever
// it held.
void b2Contact::GetWorldManifold(b2WorldManifold* worldManifold) const {
  const b2Body* bodyA = m_fixtureA->GetBody();
  const b2Body* bodyB = m_fixtureB->GetBody();
  worldManifold->Initialize(&m_manifold, bodyA->GetTransform(), m_fixtureA->GetShape()->m_radius,
                            bodyB->GetTransform(), m_fixtureB->GetShape()->m_radius);
}

}  // namespace PhysicsEngine
