// An instance's physics body. The body is built by the physics wrapper from the shape kept
// with the object definition; until a room has a physics world no body is ever made.
#include "instance/instance.h"
#include "instance/object.h"
#include "physics/physics_world.h"
#include "runner/room.h"

void CInstance_CreatePhysicsFixture(CInstance*, CRoom*) {
  // Rooms get physics worlds with the physics step, which builds the fixture here.
}

void CInstance_RecreatePhysicsBody(CInstance* instance, CRoom* room) {
  if (instance->physicsObject) {
    PhysicsWorld_DestroyBody(room ? room->physicsWorld : nullptr, instance->physicsObject);
    instance->physicsObject = nullptr;
  }
  if (instance->objectDef && instance->objectDef->physics.usesPhysics) CInstance_CreatePhysicsFixture(instance, room);
}
