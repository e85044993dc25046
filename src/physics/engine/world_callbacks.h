// The interfaces through which the world talks back to its owner: destruction notices, the
// contact filter and listener, and the callbacks of box queries and ray casts. Every
// callback runs inside the world's own call, on its thread; contact and destruction
// callbacks run while the world is locked, so they may not create or destroy anything.
#pragma once

#include "physics/engine/collision.h"

namespace PhysicsEngine {

class b2Contact;
class b2Fixture;
class b2Joint;
class b2ParticleGroup;

// Told about joints and fixtures that die with their body, particle groups as they are
// destroyed, and particles marked for it as the solve removes them.
class b2DestructionListener {
 public:
  virtual ~b2DestructionListener() = default;
  virtual void SayGoodbye(b2Joint* joint) = 0;
  virtual void SayGoodbye(b2Fixture* fixture) = 0;
  virtual void SayGoodbye(b2ParticleGroup*) {}
  virtual void SayGoodbye(int32 /*particleIndex*/) {}
};

// The default answer: fixtures of one nonzero group collide exactly when the group is
// positive; otherwise each fixture's mask must meet the other's categories, both ways.
class b2ContactFilter {
 public:
  virtual ~b2ContactFilter() = default;
  virtual bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB);
};

// The solver's accumulated impulses at a contact's points; count entries are valid.
struct b2ContactImpulse {
  float32 normalImpulses[b2_maxManifoldPoints] = {};
  float32 tangentImpulses[b2_maxManifoldPoints] = {};
  int32 count = 0;
};

// Every event does nothing unless overridden.
class b2ContactListener {
 public:
  virtual ~b2ContactListener() = default;
  virtual void BeginContact(b2Contact*) {}
  virtual void EndContact(b2Contact*) {}
  // The contact is touching and solid; oldManifold is the one before this update.
  virtual void PreSolve(b2Contact*, const b2Manifold*) {}
  virtual void PostSolve(b2Contact*, const b2ContactImpulse*) {}
};

class b2QueryCallback {
 public:
  virtual ~b2QueryCallback() = default;
  // False ends the query (of fixtures, or of particles).
  virtual bool ReportFixture(b2Fixture* fixture) = 0;
  virtual bool ReportParticle(int32 /*index*/) { return false; }
};

class b2RayCastCallback {
 public:
  virtual ~b2RayCastCallback() = default;
  // 0 ends the cast, a positive value clips the ray to that fraction, a negative one skips
  // this fixture and leaves the ray as it was.
  virtual float32 ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                                float32 fraction) = 0;
  // As for fixtures; the default ends the particle part of the cast.
  virtual float32 ReportParticle(int32 /*index*/, const b2Vec2& /*point*/, const b2Vec2& /*normal*/,
                                 float32 /*fraction*/) {
    return 0.0f;
  }
};

}  // namespace PhysicsEngine
