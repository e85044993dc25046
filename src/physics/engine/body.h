// A rigid body: a transform, a sweep over the current step, velocities, mass and the lists
// of its fixtures, joints and contacts. Bodies are made and freed only by their world.
//  - A dynamic body always has positive mass (1 when its fixtures give none); static and
//    kinematic bodies have zero mass and inertia.
//  - m_xf is the origin's transform; sweep.c = m_xf applied to sweep.localCenter.
//  - An inactive body has no broad-phase proxies and no contacts.
//  - Structural changes (fixtures, transform, type, mass) are refused, silently, while the
//    world is locked inside its step.
#pragma once

#include "physics/engine/shape.h"

namespace PhysicsEngine {

class b2Contact;
class b2Fixture;
class b2Joint;
class b2World;
struct b2ContactEdge;
struct b2FixtureDef;
struct b2JointEdge;

enum b2BodyType : int32 { b2_staticBody = 0, b2_kinematicBody = 1, b2_dynamicBody = 2 };

struct b2BodyDef {
  b2BodyType type = b2_staticBody;
  b2Vec2 position;
  float32 angle = 0.0f;
  b2Vec2 linearVelocity;  // of the centre of mass
  float32 angularVelocity = 0.0f;
  float32 linearDamping = 0.0f;
  float32 angularDamping = 0.0f;
  bool allowSleep = true;
  bool awake = true;
  bool fixedRotation = false;
  bool bullet = false;
  bool active = true;
  void* userData = nullptr;
  float32 gravityScale = 1.0f;
};

class b2Body {
 public:
  enum : uint16 {
    e_islandFlag = 0x0001,         // placed in the island being built
    e_awakeFlag = 0x0002,
    e_autoSleepFlag = 0x0004,      // may fall asleep
    e_bulletFlag = 0x0008,         // continuous collision also against dynamic bodies
    e_fixedRotationFlag = 0x0010,
    e_activeFlag = 0x0020,         // in the simulation, with proxies
  };

  // Null while the world is locked.
  b2Fixture* CreateFixture(const b2FixtureDef* def);
  // Friction 0.2, no restitution, not a sensor, the default filter.
  b2Fixture* CreateFixture(const b2Shape* shape, float32 density);
  void DestroyFixture(b2Fixture* fixture);

  // Keeps the velocities; new contacts are looked for at once.
  void SetTransform(const b2Vec2& position, float32 angle);
  void SetType(b2BodyType type);
  // Dynamic bodies only.
  void SetMassData(const b2MassData* data);
  // Mass, centre and inertia from the fixtures' densities.
  void ResetMassData();

  void SetLinearVelocity(const b2Vec2& v);
  void SetAngularVelocity(float32 w);
  void ApplyForce(const b2Vec2& force, const b2Vec2& point);
  void ApplyTorque(float32 torque);
  void ApplyLinearImpulse(const b2Vec2& impulse, const b2Vec2& point);
  void ApplyAngularImpulse(float32 impulse);

  void SetAwake(bool flag);
  void SetActive(bool flag);
  void SetFixedRotation(bool flag);

  // False when neither body is dynamic or a joint between them forbids collision.
  bool ShouldCollide(const b2Body* other) const;

  // The proxies cover the motion from the sweep's start to m_xf.
  void SynchronizeFixtures();
  // m_xf from the sweep's end.
  void SynchronizeTransform();
  // Brings the sweep and the transform to fraction alpha of the step.
  void Advance(float32 alpha);

  b2BodyType GetType() const { return m_type; }
  const b2Transform& GetTransform() const { return m_xf; }
  const b2Vec2& GetPosition() const { return m_xf.p; }
  float32 GetAngle() const { return m_sweep.a; }
  const b2Vec2& GetWorldCenter() const { return m_sweep.c; }
  const b2Vec2& GetLocalCenter() const { return m_sweep.localCenter; }
  const b2Vec2& GetLinearVelocity() const { return m_linearVelocity; }
  float32 GetAngularVelocity() const { return m_angularVelocity; }
  float32 GetMass() const { return m_mass; }
  // About the body origin.
  float32 GetInertia() const { return m_I + m_mass * b2Dot(m_sweep.localCenter, m_sweep.localCenter); }
  b2Vec2 GetWorldPoint(const b2Vec2& localPoint) const { return b2Mul(m_xf, localPoint); }
  b2Vec2 GetLocalPoint(const b2Vec2& worldPoint) const { return b2MulT(m_xf, worldPoint); }
  bool IsAwake() const { return (m_flags & e_awakeFlag) != 0; }
  bool IsActive() const { return (m_flags & e_activeFlag) != 0; }
  bool IsBullet() const { return (m_flags & e_bulletFlag) != 0; }
  bool IsFixedRotation() const { return (m_flags & e_fixedRotationFlag) != 0; }
  b2Fixture* GetFixtureList() { return m_fixtureList; }
  b2JointEdge* GetJointList() { return m_jointList; }
  b2ContactEdge* GetContactList() { return m_contactList; }
  b2Body* GetNext() { return m_next; }
  void* GetUserData() const { return m_userData; }
  b2World* GetWorld() { return m_world; }

  void Dump();

  // Called only by the world's CreateBody; no field of the def is checked.
  b2Body(const b2BodyDef* def, b2World* world);

  b2BodyType m_type;
  uint16 m_flags = 0;
  int32 m_islandIndex = 0;
  b2Transform m_xf;
  b2Transform m_xf0;  // m_xf at the start of the last solve
  b2Sweep m_sweep;
  b2Vec2 m_linearVelocity;
  float32 m_angularVelocity;
  b2Vec2 m_force;
  float32 m_torque = 0.0f;
  b2World* m_world;
  b2Body* m_prev = nullptr;
  b2Body* m_next = nullptr;
  b2Fixture* m_fixtureList = nullptr;
  int32 m_fixtureCount = 0;
  b2JointEdge* m_jointList = nullptr;
  b2ContactEdge* m_contactList = nullptr;
  float32 m_mass, m_invMass;
  float32 m_I = 0.0f, m_invI = 0.0f;  // about the centre of mass
  float32 m_linearDamping;
  float32 m_angularDamping;
  float32 m_gravityScale;
  float32 m_sleepTime = 0.0f;
  void* m_userData;

 private:
  // Ends every contact of the body through the contact manager.
  void DestroyContacts();
  // Moves the centre of mass to localCenter, keeping the material points' velocities.
  void PlaceCenter(const b2Vec2& localCenter);
};

}  // namespace PhysicsEngine
