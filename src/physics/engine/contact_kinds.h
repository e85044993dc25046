// The seven contact kinds, one per pair of shape types that can collide, each with its
// manifold routine. Chain kinds collide child edge m_indexA of the chain.
#pragma once

#include "physics/engine/contact.h"

namespace PhysicsEngine {

#define B2_CONTACT_KIND(Name)                                                                     \
  class Name : public b2Contact {                                                                 \
   public:                                                                                        \
    static b2Contact* Create(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB, \
                             b2BlockAllocator* allocator);                                        \
    static void Destroy(b2Contact* contact, b2BlockAllocator* allocator);                         \
    Name(b2Fixture* fixtureA, int32 indexA, b2Fixture* fixtureB, int32 indexB)                    \
        : b2Contact(fixtureA, indexA, fixtureB, indexB) {}                                        \
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override; \
  };

B2_CONTACT_KIND(b2CircleContact)
B2_CONTACT_KIND(b2EdgeAndCircleContact)
B2_CONTACT_KIND(b2EdgeAndPolygonContact)
B2_CONTACT_KIND(b2PolygonAndCircleContact)
B2_CONTACT_KIND(b2PolygonContact)
B2_CONTACT_KIND(b2ChainAndCircleContact)
B2_CONTACT_KIND(b2ChainAndPolygonContact)

#undef B2_CONTACT_KIND

}  // namespace PhysicsEngine
