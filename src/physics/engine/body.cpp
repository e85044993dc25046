/*
 * Holds a rigid body's motion state, mass and fixtures, and keeps them in step with the world's
 * broad phase and contacts. The pose is stored twice: m_xf places the body origin, while m_sweep
 * follows the centre of mass from the start (c0, a0) to the end (c, a) of a step, so whatever
 * changes one must update the other. Fixture, type and rotation-lock changes lead to
 * ResetMassData, which recomputes mass and centre. Calls that restructure the body, such as
 * creating fixtures or setting the type or transform, do nothing while the world is locked.
 */
#include "physics/engine/body.h"

#include <new>

#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/joint.h"
#include "physics/engine/world.h"

namespace PhysicsEngine {

b2Body::b2Body(const b2BodyDef* def, b2World* world)
    : m_type(def->type),
      m_linearVelocity(def->linearVelocity),
      m_angularVelocity(def->angularVelocity),
      m_world(world),
      m_linearDamping(def->linearDamping),
      m_angularDamping(def->angularDamping),
      m_gravityScale(def->gravityScale),
      m_userData(def->userData) {
  if (def->bullet) m_flags |= e_bulletFlag;
  if (def->fixedRotation) m_flags |= e_fixedRotationFlag;
  if (def->allowSleep) m_flags |= e_autoSleepFlag;
  if (def->awake) m_flags |= e_awakeFlag;
  if (def->active) m_flags |= e_activeFlag;

  m_xf.p = def->position;
  m_xf.q.Set(def->angle);
  m_xf0 = m_xf;

  m_sweep.localCenter.SetZero();
  // With no fixtures yet the centre of mass is the body origin, and start and end agree, so there
  // is no motion to sweep.
  m_sweep.c0 = m_xf.p;
  m_sweep.c = m_xf.p;
  m_sweep.a0 = def->angle;
  m_sweep.a = def->angle;
  m_sweep.alpha0 = 0.0f;

  // A dynamic body never has zero mass, even before its first fixture.
  m_mass = m_invMass = m_type == b2_dynamicBody ? 1.0f : 0.0f;
}

void b2Body::DestroyContacts() {
  b2ContactEdge* ce = m_contactList;
  while (ce) {
    // Read before Destroy, which takes the edge away together with its contact.
    b2ContactEdge* next = ce->next;
    m_world->m_contactManager.Destroy(ce->contact);
    ce = next;
  }
  m_contactList = nullptr;
}

void b2Body::SetType(b2BodyType type) {
  if (m_world->IsLocked() || m_type == type) return;

  m_type = type;
  // Must follow the type change, because the mass rules depend on m_type.
  ResetMassData();

  if (m_type == b2_staticBody) {
    m_linearVelocity.SetZero();
    m_angularVelocity = 0.0f;
    // The start pose is brought to the end pose first, as SynchronizeFixtures builds its first
    // transform from a0 and c0.
    m_sweep.a0 = m_sweep.a;
    m_sweep.c0 = m_sweep.c;
    SynchronizeFixtures();
  }

  SetAwake(true);
  m_force.SetZero();
  m_torque = 0.0f;

  // Existing contacts were made under the old type, so all are dropped.
  DestroyContacts();

  // Re-pair the proxies so that the contacts the new type allows are made at the next step.
  b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
  for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->TouchProxies(broadPhase);
}

b2Fixture* b2Body::CreateFixture(const b2FixtureDef* def) {
  // Callers must expect null while the world is locked.
  if (m_world->IsLocked()) return nullptr;

  b2BlockAllocator* allocator = &m_world->m_blockAllocator;
  void* mem = allocator->Allocate((int32)sizeof(b2Fixture));
  b2Fixture* fixture = new (mem) b2Fixture;
  fixture->Create(allocator, this, def);

  // An inactive body has no proxies; SetActive creates them later.
  if (m_flags & e_activeFlag) fixture->CreateProxies(&m_world->m_contactManager.m_broadPhase, m_xf);

  fixture->m_next = m_fixtureList;
  m_fixtureList = fixture;
  ++m_fixtureCount;
  fixture->m_body = this;

  // A fixture without density adds no mass, so any mass set by SetMassData survives it.
  if (fixture->m_density > 0.0f) ResetMassData();

  // Its contacts are made before the next step collides.
  m_world->m_flags |= b2World::e_newFixture;
  return fixture;
}

b2Fixture* b2Body::CreateFixture(const b2Shape* shape, float32 density) {
  b2FixtureDef def;
  def.shape = shape;
  def.density = density;
  return CreateFixture(&def);
}

void b2Body::DestroyFixture(b2Fixture* fixture) {
  if (m_world->IsLocked()) return;

  // A fixture of another body is left alone rather than unlinked from the wrong list.
  b2Fixture** node = &m_fixtureList;
  while (*node != nullptr && *node != fixture) node = &(*node)->m_next;
  if (*node == nullptr) return;
  *node = fixture->m_next;

  b2ContactEdge* edge = m_contactList;
  while (edge) {
    b2Contact* c = edge->contact;
    // Advanced before the contact is destroyed, since the edge goes with it. Contacts must go
    // while the fixture they refer to still exists.
    edge = edge->next;
    if (fixture == c->m_fixtureA || fixture == c->m_fixtureB) m_world->m_contactManager.Destroy(c);
  }

  b2BlockAllocator* allocator = &m_world->m_blockAllocator;
  if (m_flags & e_activeFlag) fixture->DestroyProxies(&m_world->m_contactManager.m_broadPhase);
  fixture->Destroy(allocator);
  fixture->m_body = nullptr;
  fixture->m_next = nullptr;
  fixture->~b2Fixture();
  // The size must match the one given to Allocate, because it selects the free list. The
  // destructor is called by hand, as the memory came from placement new.
  allocator->Free(fixture, (int32)sizeof(b2Fixture));

  --m_fixtureCount;
  ResetMassData();
}

void b2Body::PlaceCenter(const b2Vec2& localCenter) {
  b2Vec2 oldCenter = m_sweep.c;
  m_sweep.localCenter = localCenter;
  m_sweep.c0 = m_sweep.c = b2Mul(m_xf, m_sweep.localCenter);
  // Moving the centre on a spinning body changes the velocity measured there, by w x (new - old).
  // With w = 2 and a shift of (1, 0) the velocity gains (0, 2), and the body's actual motion is
  // unchanged.
  m_linearVelocity += b2Cross(m_angularVelocity, m_sweep.c - oldCenter);
}

void b2Body::ResetMassData() {
  m_mass = 0.0f;
  m_invMass = 0.0f;
  m_I = 0.0f;
  m_invI = 0.0f;
  m_sweep.localCenter.SetZero();

  // Static and kinematic bodies keep zero mass and inverse mass, which makes them immovable to
  // impulses, and their centre is the body origin.
  if (m_type == b2_staticBody || m_type == b2_kinematicBody) {
    m_sweep.c0 = m_xf.p;
    m_sweep.c = m_xf.p;
    m_sweep.a0 = m_sweep.a;
    return;
  }

  b2Vec2 localCenter;
  for (b2Fixture* f = m_fixtureList; f; f = f->m_next) {
    if (f->m_density == 0.0f) continue;
    b2MassData massData;
    f->GetMassData(&massData);
    m_mass += massData.mass;
    // A mass-weighted sum, divided by the total below. Masses 1 at (0, 0) and 3 at (4, 0) give 12
    // / 4, a centre at (3, 0).
    localCenter += massData.mass * massData.center;
    m_I += massData.I;
  }

  if (m_mass > 0.0f) {
    m_invMass = 1.0f / m_mass;
    localCenter *= m_invMass;
  } else {
    // A dynamic body without any mass is treated as weighing 1, so the inverse mass stays finite.
    m_mass = 1.0f;
    m_invMass = 1.0f;
  }

  // Zero inverse inertia is how fixed rotation works: torques and impulses then leave the spin
  // unchanged.
  if (m_I > 0.0f && (m_flags & e_fixedRotationFlag) == 0) {
    // Inertia about the centre of mass.
    m_I -= m_mass * b2Dot(localCenter, localCenter);
    m_invI = 1.0f / m_I;
  } else {
    m_I = 0.0f;
    m_invI = 0.0f;
  }

  PlaceCenter(localCenter);
}

void b2Body::SetMassData(const b2MassData* massData) {
  // The values hold only until the next ResetMassData, which recomputes them from the fixtures.
  if (m_world->IsLocked() || m_type != b2_dynamicBody) return;

  m_invMass = 0.0f;
  m_I = 0.0f;
  m_invI = 0.0f;

  m_mass = massData->mass > 0.0f ? massData->mass : 1.0f;
  m_invMass = 1.0f / m_mass;

  if (massData->I > 0.0f && (m_flags & e_fixedRotationFlag) == 0) {
    // The given inertia is about the body origin and is shifted to the centre of mass, as in
    // ResetMassData.
    m_I = massData->I - m_mass * b2Dot(massData->center, massData->center);
    m_invI = 1.0f / m_I;
  }

  PlaceCenter(massData->center);
}

bool b2Body::ShouldCollide(const b2Body* other) const {
  // At least one of the two must be dynamic.
  if (m_type != b2_dynamicBody && other->m_type != b2_dynamicBody) return false;
  for (b2JointEdge* jn = m_jointList; jn; jn = jn->next) {
    // One joint that forbids collision is enough, even if another between the same bodies allows
    // it.
    if (jn->other == other && !jn->joint->m_collideConnected) return false;
  }
  return true;
}

void b2Body::SetTransform(const b2Vec2& position, float32 angle) {
  if (m_world->IsLocked()) return;

  m_xf.q.Set(angle);
  m_xf.p = position;
  m_xf0 = m_xf;

  // The centre is derived from the new transform, and start is set equal to end, so the move is a
  // jump and not a swept motion.
  m_sweep.c = b2Mul(m_xf, m_sweep.localCenter);
  m_sweep.a = angle;
  m_sweep.c0 = m_sweep.c;
  m_sweep.a0 = angle;

  b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
  for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->Synchronize(broadPhase, m_xf, m_xf);

  // Pairs at the new place are looked for at once, not left to the next step.
  m_world->m_contactManager.FindNewContacts();
}

void b2Body::SynchronizeFixtures() {
  b2Transform xf1;
  xf1.q.Set(m_sweep.a0);
  // Recovers the origin from the centre. With local centre (1, 0), a0 of 90 degrees and c0 = (5,
  // 5), the rotated offset is (0, 1) and the origin (5, 4). The fixtures then cover the motion
  // from there to m_xf.
  xf1.p = m_sweep.c0 - b2Mul(xf1.q, m_sweep.localCenter);

  b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
  for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->Synchronize(broadPhase, xf1, m_xf);
}

void b2Body::SynchronizeTransform() {
  m_xf.q.Set(m_sweep.a);
  // Uses the rotation set on the line above, so the order matters.
  m_xf.p = m_sweep.c - b2Mul(m_xf.q, m_sweep.localCenter);
}

void b2Body::Advance(float32 alpha) {
  m_sweep.Advance(alpha);
  // The end pose is pulled back to the advanced start, giving up the rest of the step's motion.
  // Fixture proxies are not updated here.
  m_sweep.c = m_sweep.c0;
  m_sweep.a = m_sweep.a0;
  SynchronizeTransform();
}

void b2Body::SetLinearVelocity(const b2Vec2& v) {
  if (m_type == b2_staticBody) return;
  // A zero velocity is stored without waking a sleeping body.
  if (b2Dot(v, v) > 0.0f) SetAwake(true);
  m_linearVelocity = v;
}

void b2Body::SetAngularVelocity(float32 w) {
  if (m_type == b2_staticBody) return;
  if (w * w > 0.0f) SetAwake(true);
  m_angularVelocity = w;
}

void b2Body::ApplyForce(const b2Vec2& force, const b2Vec2& point) {
  if (m_type != b2_dynamicBody) return;
  SetAwake(true);
  m_force += force;
  // The lever arm runs from the centre of mass: a force (0, 3) applied 2 to its right adds a
  // torque of 6. Force and torque only accumulate here; the velocities are not touched.
  m_torque += b2Cross(point - m_sweep.c, force);
}

void b2Body::ApplyTorque(float32 torque) {
  if (m_type != b2_dynamicBody) return;
  SetAwake(true);
  m_torque += torque;
}

void b2Body::ApplyLinearImpulse(const b2Vec2& impulse, const b2Vec2& point) {
  if (m_type != b2_dynamicBody) return;
  SetAwake(true);
  // Unlike a force, an impulse changes the velocities immediately, scaled by the inverse mass and
  // inertia.
  m_linearVelocity += m_invMass * impulse;
  m_angularVelocity += m_invI * b2Cross(point - m_sweep.c, impulse);
}

void b2Body::ApplyAngularImpulse(float32 impulse) {
  if (m_type != b2_dynamicBody) return;
  SetAwake(true);
  m_angularVelocity += m_invI * impulse;
}

void b2Body::SetAwake(bool flag) {
  if (flag) {
    // A body already awake keeps its sleep time, so repeated calls do not restart it.
    if ((m_flags & e_awakeFlag) == 0) {
      m_flags |= e_awakeFlag;
      m_sleepTime = 0.0f;
    }
    return;
  }
  m_flags &= ~e_awakeFlag;
  m_sleepTime = 0.0f;
  // Sleep discards all motion and pending forces, so waking the body later does not resume them.
  m_linearVelocity.SetZero();
  m_angularVelocity = 0.0f;
  m_force.SetZero();
  m_torque = 0.0f;
}

void b2Body::SetActive(bool flag) {
  // Without this, a repeated call would create the proxies twice or destroy them twice.
  if (flag == IsActive()) return;

  b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
  if (flag) {
    m_flags |= e_activeFlag;
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->CreateProxies(broadPhase, m_xf);
    // Contacts follow at the next step.
    return;
  }
  m_flags &= ~e_activeFlag;
  for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->DestroyProxies(broadPhase);
  DestroyContacts();
}

void b2Body::SetFixedRotation(bool flag) {
  if (flag == IsFixedRotation()) return;
  if (flag) {
    m_flags |= e_fixedRotationFlag;
  } else {
    m_flags &= ~e_fixedRotationFlag;
  }
  m_angularVelocity = 0.0f;
  // The flag must be changed first, since it decides whether inertia is computed.
  ResetMassData();
}

void b2Body::Dump() {
  // Used as the body's number in the printed code, so it must be set to that before the call.
  int32 bodyIndex = m_islandIndex;
  b2Log("{\n");
  b2Log("  b2BodyDef bd;\n");
  b2Log("  bd.type = b2BodyType(%d);\n", (int)m_type);
  // Each number is printed in exponent form followed by a literal f: 0.5 becomes
  // 5.000000000000000e-01f.
  b2Log("  bd.position.Set(%.15lef, %.15lef);\n", (double)m_xf.p.x, (double)m_xf.p.y);
  b2Log("  bd.angle = %.15lef;\n", (double)m_sweep.a);
  b2Log("  bd.linearVelocity.Set(%.15lef, %.15lef);\n", (double)m_linearVelocity.x, (double)m_linearVelocity.y);
  b2Log("  bd.angularVelocity = %.15lef;\n", (double)m_angularVelocity);
  b2Log("  bd.linearDamping = %.15lef;\n", (double)m_linearDamping);
  b2Log("  bd.angularDamping = %.15lef;\n", (double)m_angularDamping);
  // Prints the masked bit, not 0 or 1; the bool(...) in the printed code turns any nonzero value
  // into true.
  b2Log("  bd.allowSleep = bool(%d);\n", m_flags & e_autoSleepFlag);
  b2Log("  bd.awake = bool(%d);\n", m_flags & e_awakeFlag);
  b2Log("  bd.fixedRotation = bool(%d);\n", m_flags & e_fixedRotationFlag);
  b2Log("  bd.bullet = bool(%d);\n", m_flags & e_bulletFlag);
  b2Log("  bd.active = bool(%d);\n", m_flags & e_activeFlag);
  b2Log("  bd.gravityScale = %.15lef;\n", (double)m_gravityScale);
  b2Log("  bodies[%d] = m_world->CreateBody(&bd);\n", bodyIndex);
  b2Log("\n");
  for (b2Fixture* f = m_fixtureList; f; f = f->m_next) {
    b2Log("  {\n");
    f->Dump(bodyIndex);
    b2Log("  }\n");
  }
  b2Log("}\n");
}

}  // namespace PhysicsEngine
