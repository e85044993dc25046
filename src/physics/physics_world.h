// The game side of physics: a room's world and the bodies it keeps for instances. The
// physics step fills the simulation; instances only hand their bodies back.
#pragma once

class CPhysicsWorld;

class CPhysicsObject {
 public:
  CPhysicsWorld* world = nullptr;
};

// Destroys the body and frees the record.
void PhysicsObject_Destroy(CPhysicsObject* object);
// Destroys the body in the world and frees the record.
void PhysicsWorld_DestroyBody(CPhysicsWorld* world, CPhysicsObject* object);
