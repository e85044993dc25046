// One particle step: removal of marked particles, gravity with the speed limit, collision
// with fixtures, rigid groups and walls, one integration of the positions, the contact
// search, and then the velocity stages. Stages after the integration change velocities only,
// each visiting contacts in buffer order and reading what the visits before it wrote.
#include <algorithm>
#include <bit>
#include <cmath>

#include "physics/engine/body.h"
#include "physics/engine/particle_system.h"
#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"

namespace PhysicsEngine {

namespace {

// Weights above this count as this much pressure; pressure starts above the minimum.
constexpr float32 kMaxParticleWeight = 5.0f;
constexpr float32 kMinParticleWeight = 1.0f;
// Powder pushes only once contacts overlap by more than this weight.
constexpr float32 kPowderMinWeight = 0.25f;

// Velocity of the body's material at p, turning about its centre of mass: angular velocity 3 and
// an offset of (0, 1) add (-3, 0).
b2Vec2 BodyVelocityAt(const b2Body* body, const b2Vec2& p) {
  return body->GetLinearVelocity() + b2Cross(body->GetAngularVelocity(), p - body->GetWorldCenter());
}

// Drops the records whose remapped indices went negative, keeping the order.
template <typename T, typename Remap>
int32 CompactRecords(T* records, int32 count, Remap remap) {
  // The callback edits a copy and says whether to keep it. The write position never passes the
  // read position, so unread records are not overwritten.
  int32 kept = 0;
  for (int32 k = 0; k < count; ++k) {
    T record = records[k];
    if (remap(&record)) records[kept++] = record;
  }
  return kept;
}

}  // namespace

// Runs the stages in a fixed order that matters: velocities are settled, positions move once,
// contacts are found at the new positions, and the later stages prepare velocities for the next
// step.
void b2ParticleSystem::Solve(const b2TimeStep& step) {
  // Makes the groups' cached statistics stale, even when there are no particles.
  ++m_timestamp;
  if (m_count == 0) return;

  m_allParticleFlags = 0;
  // The union of the flags lets whole stages be skipped. It is taken before the removal, so a flag
  // carried by removed particles alone merely costs an idle stage.
  for (int32 i = 0; i < m_count; ++i) m_allParticleFlags |= m_flagsBuffer.data[i];
  if (m_allParticleFlags & b2_zombieParticle) SolveZombie();
  m_allGroupFlags = 0;
  // Read after SolveZombie, which may destroy groups.
  for (b2ParticleGroup* group = m_groupList; group; group = group->m_next) m_allGroupFlags |= group->m_groupFlags;

  const b2Vec2 gravity = step.dt * m_gravityScale * m_world->GetGravity();
  // The speed that crosses one particle diameter in a step. With diameter 0.1 and 60 steps a
  // second it is 6; a speed of 12 is then scaled by sqrt(36 / 144) = 0.5.
  const float32 criticalVelocity = m_particleDiameter * step.inv_dt;
  const float32 criticalSquared = criticalVelocity * criticalVelocity;
  b2Vec2* v = m_velocityBuffer.data;
  for (int32 i = 0; i < m_count; ++i) {
    v[i] += gravity;
    float32 v2 = b2Dot(v[i], v[i]);
    if (v2 > criticalSquared) v[i] *= std::sqrt(criticalSquared / v2);
  }

  SolveCollision(step);
  // Follows the collision stage, so the group's common motion is averaged from the velocities that
  // stage left.
  if (m_allGroupFlags & b2_rigidParticleGroup) SolveRigid(step);
  // Last before the integration, so a wall particle stays put whatever the stages above gave it.
  if (m_allParticleFlags & b2_wallParticle) SolveWall();
  b2Vec2* x = m_positionBuffer.data;
  for (int32 i = 0; i < m_count; ++i) x[i] += step.dt * v[i];

  // Both contact lists must be rebuilt after the move, because the stages below take their weights
  // and normals from them.
  UpdateBodyContacts();
  UpdateContacts(false);
  if (m_allParticleFlags & b2_viscousParticle) SolveViscous();
  if (m_allParticleFlags & b2_powderParticle) SolvePowder(step);
  if (m_allParticleFlags & b2_tensileParticle) SolveTensile(step);
  if (m_allParticleFlags & b2_elasticParticle) SolveElastic(step);
  if (m_allParticleFlags & b2_springParticle) SolveSpring(step);
  if (m_allGroupFlags & b2_solidParticleGroup) SolveSolid(step);
  if (m_allParticleFlags & b2_colorMixingParticle) SolveColorMixing();
  SolvePressure(step);
  SolveDamping();
}

// Slides the survivors down in order and records where each went, then rewrites what stores a
// particle index. With particles 1 and 3 of five removed, 0, 2 and 4 become 0, 1 and 2.
void b2ParticleSystem::SolveZombie() {
  const int32 count = m_count;
  int32* newIndex = (int32*)m_world->m_stackAllocator.Allocate((int32)sizeof(int32) * count);
  b2DestructionListener* listener = m_world->m_destructionListener;
  int32 n = 0;
  for (int32 i = 0; i < count; ++i) {
    uint32 flags = m_flagsBuffer.data[i];
    if (flags & b2_zombieParticle) {
      // The listener gets the old index. Slot i has not been overwritten yet, since survivors are
      // written below it.
      if (listener && (flags & b2_destructionListenerParticle)) listener->SayGoodbye(i);
      newIndex[i] = b2_invalidParticleIndex;
      continue;
    }
    newIndex[i] = n;
    if (i != n) {
      m_flagsBuffer.data[n] = flags;
      m_positionBuffer.data[n] = m_positionBuffer.data[i];
      m_velocityBuffer.data[n] = m_velocityBuffer.data[i];
      // The parallel arrays must move together; the depth, colour and user data arrays may not
      // exist.
      m_groupBuffer[n] = m_groupBuffer[i];
      if (m_depthBuffer) m_depthBuffer[n] = m_depthBuffer[i];
      if (m_colorBuffer.data) m_colorBuffer.data[n] = m_colorBuffer.data[i];
      if (m_userDataBuffer.data) m_userDataBuffer.data[n] = m_userDataBuffer.data[i];
    }
    ++n;
  }

  // Stored indices are below the old count; anything else is dropped rather than read.
  auto remap = [&](int32* index) {
    *index = *index >= 0 && *index < count ? newIndex[*index] : b2_invalidParticleIndex;
    // Relies on the invalid index being negative.
    return *index >= 0;
  };
  m_proxyCount = CompactRecords(m_proxyBuffer, m_proxyCount, [&](b2ParticleProxy* p) { return remap(&p->index); });
  m_contactCount = CompactRecords(m_contactBuffer, m_contactCount, [&](b2ParticleContact* c) {
    bool a = remap(&c->indexA);
    bool b = remap(&c->indexB);
    return a && b;
  });
  m_bodyContactCount =
      CompactRecords(m_bodyContactBuffer, m_bodyContactCount, [&](b2ParticleBodyContact* c) { return remap(&c->index); });
  // A spring goes when either end is removed, and a triad below when it loses a corner.
  m_pairCount = CompactRecords(m_pairBuffer, m_pairCount, [&](b2ParticlePair* p) {
    bool a = remap(&p->indexA);
    bool b = remap(&p->indexB);
    return a && b;
  });
  m_triadCount = CompactRecords(m_triadBuffer, m_triadCount, [&](b2ParticleTriad* t) {
    bool a = remap(&t->indexA);
    bool b = remap(&t->indexB);
    bool c = remap(&t->indexC);
    return a && b && c;
  });

  for (b2ParticleGroup* group = m_groupList; group; group = group->m_next) {
    // Starts as an impossible range, so a group without survivors ends with first >= last. In the
    // example above a group [1, 4) keeps just old particle 2 and becomes [1, 2).
    int32 first = n, last = 0;
    bool modified = false;
    for (int32 i = std::max(group->m_firstIndex, 0); i < std::min(group->m_lastIndex, count); ++i) {
      int32 j = newIndex[i];
      if (j >= 0) {
        first = std::min(first, j);
        last = std::max(last, j + 1);
      } else {
        modified = true;
      }
    }
    if (first < last) {
      group->m_firstIndex = first;
      group->m_lastIndex = last;
      // Losing members may have cut a rigid group apart; this just marks it.
      if (modified && (group->m_groupFlags & b2_rigidParticleGroup)) group->m_toBeSplit = true;
    } else {
      // An empty group gets the range [0, 0) and lives on unless it is to be destroyed
      // automatically.
      group->m_firstIndex = 0;
      group->m_lastIndex = 0;
      if (group->m_destroyAutomatically) group->m_toBeDestroyed = true;
    }
  }

  m_count = n;
  m_world->m_stackAllocator.Free(newIndex);

  // A separate walk, after the ranges and the particle count are settled. The next pointer is read
  // first because the group's record may be gone after the call.
  for (b2ParticleGroup* group = m_groupList; group;) {
    b2ParticleGroup* next = group->m_next;
    if (group->m_toBeDestroyed) DestroyParticleGroup(group);
    group = next;
  }
}

// Replaces the members' velocities by ones that carry them as a single rigid body during the
// coming integration. Positions are not touched here, but the group's transform is already
// advanced.
void b2ParticleSystem::SolveRigid(const b2TimeStep& step) {
  b2Vec2* x = m_positionBuffer.data;
  b2Vec2* v = m_velocityBuffer.data;
  for (b2ParticleGroup* group = m_groupList; group; group = group->m_next) {
    if (!(group->m_groupFlags & b2_rigidParticleGroup)) continue;
    // The timestamp moved at the start of Solve, so this takes the mass centre and velocities from
    // the current particles unless they were already refreshed in this step.
    group->UpdateStatistics();
    b2Rot rotation(step.dt * group->m_angularVelocity);
    b2Vec2 center = group->m_center;
    // Turning about the centre c means x goes to R(x - c) + c plus the linear step, so the
    // translation is c + dt * v - R c. For c = (1, 0), a quarter turn and no linear velocity it is
    // (1, -1), and (2, 0) goes to (1, 1).
    b2Transform motion(center + step.dt * group->m_linearVelocity - b2Mul(rotation, center), rotation);
    b2Transform& xf = group->m_transform;
    b2Rot q;
    // Sine and cosine of the summed angles, which avoids going back to an angle.
    q.s = rotation.s * xf.q.c + rotation.c * xf.q.s;
    q.c = rotation.c * xf.q.c - rotation.s * xf.q.s;
    xf = b2Transform(b2Mul(rotation, xf.p) + motion.p, q);
    b2Transform velocityTransform;
    velocityTransform.p.x = step.inv_dt * motion.p.x;
    velocityTransform.p.y = step.inv_dt * motion.p.y;
    velocityTransform.q.s = step.inv_dt * motion.q.s;
    // Not a rotation but (motion(x) - x) / dt as a matrix, hence the cosine minus one. Integrating
    // with this velocity lands each particle exactly where motion puts it, up to rounding.
    velocityTransform.q.c = step.inv_dt * (motion.q.c - 1.0f);
    const int32 last = std::min(group->m_lastIndex, m_count);
    for (int32 i = std::max(group->m_firstIndex, 0); i < last; ++i) v[i] = b2Mul(velocityTransform, x[i]);
  }
}

void b2ParticleSystem::SolveWall() {
  for (int32 i = 0; i < m_count; ++i) {
    if (m_flagsBuffer.data[i] & b2_wallParticle) m_velocityBuffer.data[i].SetZero();
  }
}

// Draws touching velocities together in proportion to the contact weight.
void b2ParticleSystem::SolveViscous() {
  const float32 invMass = GetParticleInvMass();
  const b2Vec2* x = m_positionBuffer.data;
  b2Vec2* v = m_velocityBuffer.data;
  for (int32 k = 0; k < m_bodyContactCount; ++k) {
    const b2ParticleBodyContact& contact = m_bodyContactBuffer[k];
    int32 a = contact.index;
    if (!(m_flagsBuffer.data[a] & b2_viscousParticle)) continue;
    b2Vec2 rel = BodyVelocityAt(contact.body, x[a]) - v[a];
    // An impulse: the particle takes it divided by its mass and the body takes the opposite, so
    // momentum is kept.
    b2Vec2 f = m_viscousStrength * contact.mass * contact.weight * rel;
    v[a] += invMass * f;
    contact.body->ApplyLinearImpulse(-f, x[a]);
  }
  for (int32 k = 0; k < m_contactCount; ++k) {
    const b2ParticleContact& contact = m_contactBuffer[k];
    if (!(contact.flags & b2_viscousParticle)) continue;
    // Particles share one mass, so this is a velocity change and needs no mass factor. With
    // strength 0.25, weight 0.5 and velocities 0 and 8 it is 1, leaving 1 and 7.
    b2Vec2 f = m_viscousStrength * contact.weight * (v[contact.indexB] - v[contact.indexA]);
    v[contact.indexA] += f;
    v[contact.indexB] -= f;
  }
}

// Pushes touching particles apart in proportion to the weight above the threshold. SolvePressure
// leaves powder particles without pressure of their own, so this stage supplies their repulsion.
void b2ParticleSystem::SolvePowder(const b2TimeStep& step) {
  const float32 k = m_powderStrength * m_particleDiameter * step.inv_dt;
  const float32 invMass = GetParticleInvMass();
  const b2Vec2* x = m_positionBuffer.data;
  b2Vec2* v = m_velocityBuffer.data;
  for (int32 c = 0; c < m_bodyContactCount; ++c) {
    const b2ParticleBodyContact& contact = m_bodyContactBuffer[c];
    int32 a = contact.index;
    if (!(m_flagsBuffer.data[a] & b2_powderParticle) || contact.weight <= kPowderMinWeight) continue;
    b2Vec2 f = k * contact.mass * (contact.weight - kPowderMinWeight) * contact.normal;
    // The normal points from the particle to the body, so subtracting drives the particle away
    // from it.
    v[a] -= invMass * f;
    contact.body->ApplyLinearImpulse(f, x[a]);
  }
  for (int32 c = 0; c < m_contactCount; ++c) {
    const b2ParticleContact& contact = m_contactBuffer[c];
    if (!(contact.flags & b2_powderParticle) || contact.weight <= kPowderMinWeight) continue;
    b2Vec2 f = k * (contact.weight - kPowderMinWeight) * contact.normal;
    v[contact.indexA] -= f;
    v[contact.indexB] += f;
  }
}

// Works in two sweeps: the first sums weights and normals per particle, the second turns them into
// velocity changes. The sums must be complete before a contact is resolved.
void b2ParticleSystem::SolveTensile(const b2TimeStep& step) {
  b2Vec2* accumulation2 = RequestAccumulation2Buffer();
  for (int32 i = 0; i < m_count; ++i) {
    m_accumulationBuffer[i] = 0.0f;
    accumulation2[i].SetZero();
  }
  for (int32 k = 0; k < m_contactCount; ++k) {
    const b2ParticleContact& contact = m_contactBuffer[k];
    if (!(contact.flags & b2_tensileParticle)) continue;
    float32 w = contact.weight;
    // The factor is 0 at weights 0 and 1 and peaks at 0.25 for weight 0.5, so barely touching and
    // fully overlapping contacts say little about the surface's direction.
    b2Vec2 weightedNormal = (1.0f - w) * w * contact.normal;
    m_accumulationBuffer[contact.indexA] += w;
    m_accumulationBuffer[contact.indexB] += w;
    accumulation2[contact.indexA] -= weightedNormal;
    accumulation2[contact.indexB] += weightedNormal;
  }
  const float32 criticalVelocity = m_particleDiameter * step.inv_dt;
  const float32 strengthA = m_surfaceTensionStrengthA * criticalVelocity;
  const float32 strengthB = m_surfaceTensionStrengthB * criticalVelocity;
  b2Vec2* v = m_velocityBuffer.data;
  for (int32 k = 0; k < m_contactCount; ++k) {
    const b2ParticleContact& contact = m_contactBuffer[k];
    if (!(contact.flags & b2_tensileParticle)) continue;
    int32 a = contact.indexA, b = contact.indexB;
    float32 h = m_accumulationBuffer[a] + m_accumulationBuffer[b];
    b2Vec2 s = accumulation2[b] - accumulation2[a];
    // Sparse neighbourhoods attract: totals of 0.5 and 0.5 give h - 2 = -1, and with a positive
    // strength the negative force draws the pair together. The second term works against
    // differences in the summed normals.
    float32 fn = (strengthA * (h - 2.0f) + strengthB * b2Dot(s, contact.normal)) * contact.weight;
    b2Vec2 f = fn * contact.normal;
    v[a] -= f;
    v[b] += f;
  }
}

// Finds the rotation that best fits each rest shape to the present corners, then drives the
// corners towards the rotated rest shape placed at their centroid.
void b2ParticleSystem::SolveElastic(const b2TimeStep& step) {
  const float32 k = step.inv_dt * m_elasticStrength;
  const b2Vec2* x = m_positionBuffer.data;
  b2Vec2* v = m_velocityBuffer.data;
  for (int32 t = 0; t < m_triadCount; ++t) {
    const b2ParticleTriad& triad = m_triadBuffer[t];
    if (!(triad.flags & b2_elasticParticle)) continue;
    const b2Vec2 pa = x[triad.indexA], pb = x[triad.indexB], pc = x[triad.indexC];
    const b2Vec2 p = 0.33333334f * (pa + pb + pc);
    // Sums of cross and dot products, proportional to the sine and cosine of the fitted angle. A
    // rest offset of (1, 0) now at (0, 1) contributes 1 and 0, a quarter turn. Absolute positions
    // serve because the rest offsets sum to zero.
    float32 s = b2Cross(triad.pa, pa) + b2Cross(triad.pb, pb) + b2Cross(triad.pc, pc);
    float32 co = b2Dot(triad.pa, pa) + b2Dot(triad.pb, pb) + b2Dot(triad.pc, pc);
    float32 r = b2InvSqrt(s * s + co * co);
    s *= r;
    co *= r;
    const float32 strength = k * triad.strength;
    auto rotated = [&](const b2Vec2& o) { return b2Vec2(co * o.x - s * o.y, s * o.x + co * o.y); };
    // The three corrections sum to zero up to rounding, so a triad does not push itself along.
    v[triad.indexA] += strength * (rotated(triad.pa) - (pa - p));
    v[triad.indexB] += strength * (rotated(triad.pb) - (pb - p));
    v[triad.indexC] += strength * (rotated(triad.pc) - (pc - p));
  }
}

void b2ParticleSystem::SolveSpring(const b2TimeStep& step) {
  const float32 k = step.inv_dt * m_springStrength;
  const b2Vec2* x = m_positionBuffer.data;
  b2Vec2* v = m_velocityBuffer.data;
  for (int32 p = 0; p < m_pairCount; ++p) {
    const b2ParticlePair& pair = m_pairBuffer[p];
    if (!(pair.flags & b2_springParticle)) continue;
    b2Vec2 d = x[pair.indexB] - x[pair.indexA];
    float32 r = d.Length();
    // Negative when stretched, which pulls the ends together: rest length 1 at length 1.5 gives
    // -0.5 along the unit direction, times the strengths.
    b2Vec2 f = k * pair.strength * (pair.distance - r) / r * d;
    v[pair.indexA] -= f;
    v[pair.indexB] += f;
  }
}

// Drives apart touching particles of different groups, harder the deeper they sit, so that one
// group does not stay inside another.
void b2ParticleSystem::SolveSolid(const b2TimeStep& step) {
  float32* depth = RequestDepthBuffer();
  const float32 k = step.inv_dt * m_ejectionStrength;
  b2Vec2* v = m_velocityBuffer.data;
  for (int32 c = 0; c < m_contactCount; ++c) {
    const b2ParticleContact& contact = m_contactBuffer[c];
    int32 a = contact.indexA, b = contact.indexB;
    // Two particles without a group compare equal and are skipped as well.
    if (m_groupBuffer[a] == m_groupBuffer[b]) continue;
    float32 h = depth[a] + depth[b];
    b2Vec2 f = k * h * contact.weight * contact.normal;
    v[a] -= f;
    v[b] += f;
  }
}

void b2ParticleSystem::SolveColorMixing() {
  b2ParticleColor* color = GetParticleColorBuffer();
  // The strength in 256ths, so that mixing is integer work: 0.5 becomes 128.
  const int32 k = (int32)(256.0f * m_colorMixingStrength);
  auto mix = [k](uint8* a, uint8* b) {
    // For channels 100 and 200 with k = 128, d is 50 and both become 150. What one gains the other
    // loses, so the sum is kept; with k from 0 to 256 the results stay between the two old values.
    int32 d = (k * ((int32)*b - (int32)*a)) >> 8;
    *a = (uint8)((int32)*a + d);
    *b = (uint8)((int32)*b - d);
  };
  for (int32 c = 0; c < m_contactCount; ++c) {
    const b2ParticleContact& contact = m_contactBuffer[c];
    int32 a = contact.indexA, b = contact.indexB;
    // Both particles must mix; one flagged particle does not tint an ordinary neighbour.
    if (!(m_flagsBuffer.data[a] & m_flagsBuffer.data[b] & b2_colorMixingParticle)) continue;
    mix(&color[a].r, &color[b].r);
    mix(&color[a].g, &color[b].g);
    mix(&color[a].b, &color[b].b);
    mix(&color[a].a, &color[b].a);
  }
}

// Uses one buffer twice: it first sums the contact weights per particle and then holds the
// pressure made from them. SolveTensile may have left its sums there, so it is cleared first.
void b2ParticleSystem::SolvePressure(const b2TimeStep& step) {
  float32* accumulation = m_accumulationBuffer;
  for (int32 i = 0; i < m_count; ++i) accumulation[i] = 0.0f;
  for (int32 k = 0; k < m_bodyContactCount; ++k) accumulation[m_bodyContactBuffer[k].index] += m_bodyContactBuffer[k].weight;
  for (int32 k = 0; k < m_contactCount; ++k) {
    const b2ParticleContact& contact = m_contactBuffer[k];
    accumulation[contact.indexA] += contact.weight;
    accumulation[contact.indexB] += contact.weight;
  }
  if (m_allParticleFlags & b2_powderParticle) {
    for (int32 i = 0; i < m_count; ++i) {
      // A zero weight falls below the minimum and so gives no pressure.
      if (m_flagsBuffer.data[i] & b2_powderParticle) accumulation[i] = 0.0f;
    }
  }
  const float32 criticalVelocity = m_particleDiameter * step.inv_dt;
  const float32 criticalPressure = m_density * (criticalVelocity * criticalVelocity);
  const float32 pressurePerWeight = m_pressureStrength * criticalPressure;
  for (int32 i = 0; i < m_count; ++i) {
    float32 w = accumulation[i];
    // In units of pressurePerWeight, a weight of 0.8 gives 0, 3 gives 2, and 9 is capped at 5 and
    // gives 4. It is never negative for a positive factor, so this stage does not attract.
    accumulation[i] = pressurePerWeight * b2Max(0.0f, b2Min(w, kMaxParticleWeight) - kMinParticleWeight);
  }
  const float32 velocityPerPressure = step.dt / (m_density * m_particleDiameter);
  const float32 invMass = GetParticleInvMass();
  const b2Vec2* x = m_positionBuffer.data;
  b2Vec2* v = m_velocityBuffer.data;
  for (int32 k = 0; k < m_bodyContactCount; ++k) {
    const b2ParticleBodyContact& contact = m_bodyContactBuffer[k];
    int32 a = contact.index;
    // A body has no entry in the buffer, so the contact's own weight stands for its side of the
    // pressure.
    float32 h = accumulation[a] + pressurePerWeight * contact.weight;
    b2Vec2 f = velocityPerPressure * contact.weight * contact.mass * h * contact.normal;
    v[a] -= invMass * f;
    contact.body->ApplyLinearImpulse(f, x[a]);
  }
  for (int32 k = 0; k < m_contactCount; ++k) {
    const b2ParticleContact& contact = m_contactBuffer[k];
    int32 a = contact.indexA, b = contact.indexB;
    // Using the sum for both particles keeps their velocity changes equal and opposite.
    float32 h = accumulation[a] + accumulation[b];
    b2Vec2 f = velocityPerPressure * contact.weight * h * contact.normal;
    v[a] -= f;
    v[b] += f;
  }
}

// Takes away part of the speed at which touching things approach along the normal; sliding and
// separation are left alone. It reads the velocities after pressure has changed them.
void b2ParticleSystem::SolveDamping() {
  const float32 k = m_dampingStrength;
  const float32 invMass = GetParticleInvMass();
  const b2Vec2* x = m_positionBuffer.data;
  b2Vec2* v = m_velocityBuffer.data;
  for (int32 c = 0; c < m_bodyContactCount; ++c) {
    const b2ParticleBodyContact& contact = m_bodyContactBuffer[c];
    int32 a = contact.index;
    b2Vec2 rel = BodyVelocityAt(contact.body, x[a]) - v[a];
    float32 vn = b2Dot(rel, contact.normal);
    // The normal points to the body and rel is the body's velocity seen from the particle, so a
    // negative value means they are closing.
    if (vn < 0.0f) {
      b2Vec2 f = k * contact.weight * contact.mass * vn * contact.normal;
      v[a] += invMass * f;
      contact.body->ApplyLinearImpulse(-f, x[a]);
    }
  }
  // Without a branch: about half the contacts approach, in no order a predictor could learn,
  // and a receding contact adds a zero impulse.
  for (int32 c = 0; c < m_contactCount; ++c) {
    const b2ParticleContact& contact = m_contactBuffer[c];
    int32 a = contact.indexA, b = contact.indexB;
    float32 vn = b2Dot(v[b] - v[a], contact.normal);
    // All bits cleared unless approaching (a NaN is not), as a mask the compiler keeps flat.
    vn = std::bit_cast<float32>(std::bit_cast<uint32>(vn) & (0u - (uint32)(vn < 0.0f)));
    // With strength 1, weight 0.5 and vn = -4 the factor is -2: both particles change by 2 in
    // opposite directions and the closing speed drops from 4 to 0.
    b2Vec2 f = k * contact.weight * vn * contact.normal;
    v[a] += f;
    v[b] -= f;
  }
}

}  // namespace PhysicsEngine
