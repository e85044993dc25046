// An instance's physics object: its body, its fixtures by local id (ids count up and are
// never reused), and the body operations behind the phy_ variables and the force built-ins.
#include <cmath>

#include "instance/instance.h"
#include "physics/engine/distance.h"
#include "physics/physics_assert.h"
#include "physics/physics_world.h"

using namespace PhysicsEngine;

namespace {

constexpr float kDegreesToRadians = b2_pi / 180.0f;

void Wake(b2Body* body) {
  if (!body->IsAwake()) body->SetAwake(true);
}

// Guard for the force and impulse functions: a null object, a missing body or a body that isn't
// dynamic makes them do nothing.
bool Dynamic(const CPhysicsObject* o) { return o && o->body && o->body->GetType() == b2_dynamicBody; }

// An index is not an id: after removing 5 from ids 4, 5, 6, id 6 sits at index 1. Look entries up
// again after each removal.
int32_t EntryOf(const CPhysicsObject* o, int32_t localId) {
  for (int32_t k = 0; k < o->fixtureCount; ++k)
    if (o->fixtures[k].id == localId) return k;
  return -1;
}

bool OnBody(b2Body* body, b2Fixture* fixture) {
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
    if (f == fixture) return true;
  return false;
}

}  // namespace

// The body goes first, while the object and its fixture table still exist for
// PhysicsWorld_DestroyBody to use.
void PhysicsObject_Destroy(CPhysicsObject* o) {
  if (!o) return;
  if (o->body) PhysicsWorld_DestroyBody(o->world, o);
  delete[] o->fixtures;
  delete o;
}

namespace {

// Installed before main: an instance destroys its body through this.
[[maybe_unused]] const bool s_InstanceLookSet = (Instance_SetLook({.destroyBody = PhysicsObject_Destroy}), true);

}  // namespace

int32_t PhysicsObject_AddFixture(CPhysicsObject* o, b2Fixture* fixture) {
  // The id is used up even when the fixture turns out not to be on the body. It is still returned,
  // but later lookups of it find nothing.
  int32_t id = o->nextLocalId++;
  if (!o->body || !OnBody(o->body, fixture)) return id;
  if (o->fixtureCount == o->fixtureCapacity) {
    // Capacity runs 4, 8, 16 and so on.
    int32_t capacity = o->fixtureCapacity ? o->fixtureCapacity * 2 : 4;
    auto* grown = new CPhysicsObject::Entry[(size_t)capacity];
    for (int32_t k = 0; k < o->fixtureCount; ++k) grown[k] = o->fixtures[k];
    delete[] o->fixtures;
    o->fixtures = grown;
    o->fixtureCapacity = capacity;
  }
  o->fixtures[o->fixtureCount++] = {id, fixture};
  return id;
}

// Accepts a null object, so the getters and setters built on it do too; the getters then return 0.
b2Fixture* PhysicsObject_FindFixture(const CPhysicsObject* o, int32_t localId) {
  int32_t k = o ? EntryOf(o, localId) : -1;
  return k < 0 ? nullptr : o->fixtures[k].fixture;
}

// Unlike the lookup above, this needs a non-null object.
bool PhysicsObject_RemoveFixture(CPhysicsObject* o, int32_t localId) {
  int32_t k = EntryOf(o, localId);
  if (k < 0 || !o->body) return false;
  b2Fixture* fixture = o->fixtures[k].fixture;
  // Must precede DestroyFixture, which frees the fixture that the contact stack could still point
  // to.
  if (o->world) PhysicsContactStack_ForgetFixture(o->world, fixture);
  o->body->DestroyFixture(fixture);
  PhysicsAssert_RaisePending();
  // Closes the gap and keeps the remaining fixtures in order.
  for (int32_t j = k + 1; j < o->fixtureCount; ++j) o->fixtures[j - 1] = o->fixtures[j];
  o->fixtureCount--;
  return true;
}

float PhysicsObject_GetFriction(const CPhysicsObject* o, int32_t localId) {
  b2Fixture* f = PhysicsObject_FindFixture(o, localId);
  return f ? f->GetFriction() : 0.0f;
}

float PhysicsObject_GetDensity(const CPhysicsObject* o, int32_t localId) {
  b2Fixture* f = PhysicsObject_FindFixture(o, localId);
  return f ? f->GetDensity() : 0.0f;
}

float PhysicsObject_GetRestitution(const CPhysicsObject* o, int32_t localId) {
  b2Fixture* f = PhysicsObject_FindFixture(o, localId);
  return f ? f->GetRestitution() : 0.0f;
}

void PhysicsObject_SetFriction(CPhysicsObject* o, int32_t localId, float value) {
  if (b2Fixture* f = PhysicsObject_FindFixture(o, localId)) f->m_friction = value;
}

void PhysicsObject_SetDensity(CPhysicsObject* o, int32_t localId, float value) {
  b2Fixture* f = PhysicsObject_FindFixture(o, localId);
  if (!f) return;
  f->m_density = value;
  // A new density reaches the body's mass only through this. On a dynamic body whose one fixture
  // has area 6, density 2 gives mass 12. It also replaces values set with
  // PhysicsObject_SetMassData.
  o->body->ResetMassData();
  PhysicsAssert_RaisePending();
}

void PhysicsObject_SetRestitution(CPhysicsObject* o, int32_t localId, float value) {
  if (b2Fixture* f = PhysicsObject_FindFixture(o, localId)) f->m_restitution = value;
}

// Coordinates are in engine units, and the angle is kept. The body is moved directly, without a
// sweep through the space between.
void PhysicsObject_SetPosition(CPhysicsObject* o, float x, float y) {
  o->body->SetTransform(b2Vec2(x, y), o->body->GetAngle());
  Wake(o->body);
}

void PhysicsObject_SetRotation(CPhysicsObject* o, float degrees) {
  // The sign is kept as given, whereas PhysicsWorld_BindFixture negates the instance's angle.
  o->body->SetTransform(o->body->GetPosition(), degrees * kDegreesToRadians);
  Wake(o->body);
}

void PhysicsObject_SetLinearVelocity(CPhysicsObject* o, float vx, float vy) {
  b2Body* b = o->body;
  float q = vx * vx + vy * vy;
  // The engine ignores a velocity on a static body, so one given a real velocity becomes kinematic
  // first: (3, 4) gives q = 25 and switches it. A zero velocity leaves it static.
  if (q > 0.0f && b->GetType() == b2_staticBody) b->SetType(b2_kinematicBody);
  if (b->GetType() != b2_staticBody) {
    if (q > 0.0f) Wake(b);
    b->SetLinearVelocity(b2Vec2(vx, vy));
  }
  Wake(b);
}

// A static body stays static here and the value is dropped, unlike with a linear velocity.
void PhysicsObject_SetAngularVelocity(CPhysicsObject* o, float degreesPerSecond) {
  b2Body* b = o->body;
  if (b->GetType() != b2_staticBody) {
    float w = degreesPerSecond * kDegreesToRadians;
    if (w * w > 0.0f) Wake(b);
    b->SetAngularVelocity(w);
  }
  Wake(b);
}

// The point is in world coordinates. Forces add up until the engine's step uses them. Off-centre
// pushes also turn the body: (0, 5) applied 2 to the right of the centre adds a torque of 10.
void PhysicsObject_ApplyForce(CPhysicsObject* o, float px, float py, float fx, float fy) {
  if (!Dynamic(o)) return;
  b2Body* b = o->body;
  Wake(b);
  b->m_force += b2Vec2(fx, fy);
  b2Vec2 c = b->GetWorldCenter();
  b->m_torque += (px - c.x) * fy - (py - c.y) * fx;
}

// Changes the velocity at once instead of waiting for a step: an impulse of (4, 0) on mass 2 adds
// 2 to the x velocity. A body with fixed rotation has zero inverse inertia and gains no spin.
void PhysicsObject_ApplyImpulse(CPhysicsObject* o, float px, float py, float ix, float iy) {
  if (!Dynamic(o)) return;
  b2Body* b = o->body;
  Wake(b);
  b->m_linearVelocity += b->m_invMass * b2Vec2(ix, iy);
  b2Vec2 c = b->GetWorldCenter();
  b->m_angularVelocity += b->m_invI * ((px - c.x) * iy - (py - c.y) * ix);
}

void PhysicsObject_ApplyLocalForce(CPhysicsObject* o, float px, float py, float fx, float fy) {
  if (!Dynamic(o)) return;
  const b2Transform& xf = o->body->GetTransform();
  // The point takes the full transform but the force only the rotation, since a direction has no
  // position. For a body at (10, 0) turned by 90 degrees, point (1, 0) becomes (10, 1) and force
  // (5, 0) becomes (0, 5).
  b2Vec2 p = b2Mul(xf, b2Vec2(px, py));
  b2Vec2 f = b2Mul(xf.q, b2Vec2(fx, fy));
  PhysicsObject_ApplyForce(o, p.x, p.y, f.x, f.y);
}

void PhysicsObject_ApplyLocalImpulse(CPhysicsObject* o, float px, float py, float ix, float iy) {
  if (!Dynamic(o)) return;
  const b2Transform& xf = o->body->GetTransform();
  b2Vec2 p = b2Mul(xf, b2Vec2(px, py));
  b2Vec2 i = b2Mul(xf.q, b2Vec2(ix, iy));
  PhysicsObject_ApplyImpulse(o, p.x, p.y, i.x, i.y);
}

void PhysicsObject_ApplyTorque(CPhysicsObject* o, float torque) {
  if (!Dynamic(o)) return;
  Wake(o->body);
  o->body->m_torque += torque;
}

void PhysicsObject_ApplyAngularImpulse(CPhysicsObject* o, float impulse) {
  if (!Dynamic(o)) return;
  Wake(o->body);
  o->body->m_angularVelocity += o->body->m_invI * impulse;
}

// The centre is in the body's local coordinates. The engine ignores the call unless the body is
// dynamic.
void PhysicsObject_SetMassData(CPhysicsObject* o, float mass, float cx, float cy, float inertia) {
  b2MassData data;
  data.mass = mass;
  data.center = b2Vec2(cx, cy);
  data.I = inertia;
  o->body->SetMassData(&data);
  PhysicsAssert_RaisePending();
}

// Asks whether the first instance would touch the other if it stood at x, y and angle, given in
// engine units and radians. Nothing is moved: only the transform passed to the test is
// hypothetical, and the other body is taken where it is now.
bool PhysicsWorld_TestOverlap(CPhysicsWorld*, CInstance* instance, CInstance* other, float x, float y, float angle) {
  CPhysicsObject* a = instance ? instance->physicsObject : nullptr;
  CPhysicsObject* b = other ? other->physicsObject : nullptr;
  if (!a || !b || !a->body || !b->body || !a->body->GetFixtureList()) return false;
  b2Transform at(b2Vec2(x, y), b2Rot(angle));
  for (b2Fixture* fa = a->body->GetFixtureList(); fa; fa = fa->GetNext())
    for (b2Fixture* fb = b->body->GetFixtureList(); fb; fb = fb->GetNext())
      if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, at, b->body->GetTransform())) return true;
  return false;
}
