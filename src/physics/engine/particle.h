// The particle system's small records: the particle and group flags, the colour, the two
// definitions a caller fills in, and the per-step records the system keeps in its buffers
// (proxies, particle contacts, body contacts, pairs and triads). Plain copyable values.
#pragma once

#include "physics/engine/engine_math.h"

namespace PhysicsEngine {

class b2Body;
class b2Shape;

constexpr int32 b2_invalidParticleIndex = -1;
// Buffers start at this many elements and double from there.
constexpr int32 b2_minParticleBufferCapacity = 256;
// Particles sit this fraction of a diameter apart in a group's lattice; the particle mass is
// density x (stride x diameter)^2.
constexpr float32 b2_particleStride = 0.75f;

// One word per particle; several may be combined. Bit 0 is unused.
enum b2ParticleFlag : uint32 {
  b2_waterParticle = 0,
  b2_zombieParticle = 1 << 1,  // removed at the start of the next solve
  b2_wallParticle = 1 << 2,    // never moves; infinite mass against bodies
  b2_springParticle = 1 << 3,
  b2_elasticParticle = 1 << 4,
  b2_viscousParticle = 1 << 5,
  b2_powderParticle = 1 << 6,
  b2_tensileParticle = 1 << 7,
  b2_colorMixingParticle = 1 << 8,
  b2_destructionListenerParticle = 1 << 9,  // the destruction listener hears of its removal
};

enum b2ParticleGroupFlag : uint32 {
  b2_solidParticleGroup = 1 << 0,
  b2_rigidParticleGroup = 1 << 1,
};

// All four bytes 0 is "no colour".
struct b2ParticleColor {
  uint8 r = 0, g = 0, b = 0, a = 0;

  b2ParticleColor() = default;
  constexpr b2ParticleColor(uint8 rIn, uint8 gIn, uint8 bIn, uint8 aIn) : r(rIn), g(gIn), b(bIn), a(aIn) {}
  bool IsZero() const { return (r | g | b | a) == 0; }
};

struct b2ParticleDef {
  uint32 flags = 0;
  b2Vec2 position;
  b2Vec2 velocity;
  b2ParticleColor color;
  void* userData = nullptr;
};

struct b2ParticleGroupDef {
  uint32 flags = 0;       // given to every particle of the group
  uint32 groupFlags = 0;
  b2Vec2 position;        // where the shape's origin goes
  float32 angle = 0.0f;
  b2Vec2 linearVelocity;
  float32 angularVelocity = 0.0f;
  b2ParticleColor color;
  float32 strength = 1.0f;  // of the group's pairs and triads
  const b2Shape* shape = nullptr;  // null: a group without particles
  bool destroyAutomatically = true;  // once it has lost its last particle
  void* userData = nullptr;
};

// A particle's place in the sorted neighbour search; the tag is its grid cell.
struct b2ParticleProxy {
  int32 index = 0;
  uint32 tag = 0;
};

// Two particles closer than one diameter, as found (not sorted).
struct b2ParticleContact {
  int32 indexA = 0, indexB = 0;
  uint32 flags = 0;       // both particles' flags
  float32 weight = 0.0f;  // 1 - distance / diameter
  b2Vec2 normal;          // unit, from A to B; zero when the two coincide
};

// A particle within one diameter of a fixture.
struct b2ParticleBodyContact {
  int32 index = 0;
  b2Body* body = nullptr;
  float32 weight = 0.0f;
  b2Vec2 normal;        // from the particle into the body
  float32 mass = 0.0f;  // effective mass of the pair along the normal
};

struct b2ParticlePair {
  int32 indexA = 0, indexB = 0;  // indexA < indexB
  uint32 flags = 0;
  float32 strength = 0.0f;
  float32 distance = 0.0f;  // rest length
};

struct b2ParticleTriad {
  int32 indexA = 0, indexB = 0, indexC = 0;
  uint32 flags = 0;
  float32 strength = 0.0f;
  b2Vec2 pa, pb, pc;  // rest offsets from the triangle's centroid
  float32 ka = 0.0f, kb = 0.0f, kc = 0.0f, s = 0.0f;
};

}  // namespace PhysicsEngine
