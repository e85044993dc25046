// Physics bodies of instances.
#include "physics/physics_world.h"

void PhysicsObject_Destroy(CPhysicsObject* object) { delete object; }

void PhysicsWorld_DestroyBody(CPhysicsWorld*, CPhysicsObject* object) { delete object; }
