// The physics module's answers to the runner's hooks: a world per room that uses it, the
// frame's step, and the body an instance gets from the shape stored with its object definition.
#include <cmath>

#include "instance/instance.h"
#include "instance/object.h"
#include "physics/physics_world.h"
#include "platform/console.h"
#include "runner/physics_hooks.h"
#include "runner/room.h"
#include "sprite/sprite.h"
#include "value/error.h"

namespace {

// Below this the two image scales count as equal for a circle.
constexpr float kCircleScaleTolerance = 0.0001f;

CPhysicsWorld* CreateForRoom(const CRoom* room) {
  CPhysicsWorld* w = PhysicsWorld_Create(Room_GameSpeed(room), room->physicsScale);
  PhysicsWorld_SetGravity(w, (float)room->gravityX, (float)room->gravityY);
  return w;
}

}  // namespace

void Physics_InstallRunnerHooks() {
  RunnerPhysicsHooks hooks;
  hooks.createWorld = CreateForRoom;
  hooks.copyWorld = PhysicsWorld_CreateFromWorld;
  hooks.destroyWorld = PhysicsWorld_Destroy;
  hooks.step = PhysicsWorld_Step;
  hooks.createFixture = PhysicsInstance_CreateFixture;
  hooks.releaseBody = PhysicsObject_Destroy;
  Runner_SetPhysicsHooks(hooks);
}

CPhysicsWorld* Physics_CurrentWorld() { return g_RunRoom ? g_RunRoom->physicsWorld : nullptr; }

void PhysicsInstance_CreateFixture(CInstance* instance, CPhysicsWorld* w) {
  CObject* object = instance ? instance->objectDef : nullptr;
  if (!object || !object->physics.usesPhysics || !SpriteTable_Has(instance->spriteIndex) || !w) return;
  const ObjectPhysicsData& p = object->physics;
  if (p.shapePointCount <= 0 || !p.shapePoints) {
    g_pReleaseConsole->Output("Physics data with no vertices found, ignoring\n");
    return;
  }
  float m = w->scale;
  const char* name = Object_GetName(instance->objectIndex);
  CPhysicsFixture* f = CPhysicsFixture_Create();
  // The template goes on every way out, a raised error included.
  struct DeleteTemplate {
    int32_t id;
    ~DeleteTemplate() { CPhysicsFixture_Delete(id); }
  } guard{f->id};
  float offsetX = 0.0f, offsetY = 0.0f;
  switch (p.shapeKind) {
    case 1:
    case 2: {
      CPhysicsFixture_SetPolygon(f);
      float sx = instance->imageXScale, sy = instance->imageYScale;
      bool mirrored = sx * sy < 0.0f;  // reversed, so that the winding stays clockwise
      for (int32_t k = 0; k < p.shapePointCount; ++k) {
        const PhysicsShapePoint& pt = p.shapePoints[mirrored ? p.shapePointCount - 1 - k : k];
        if (!CPhysicsFixture_AddPoint(f, pt.x * m * sx, pt.y * m * sy))
          VM_Error("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
      }
      break;
    }
    case 0: {
      if (p.shapePointCount < 2) {
        VM_Error("Corrupt shape data for %s\n", name);
        return;
      }
      float k = instance->imageXScale;
      if (std::fabs(instance->imageXScale - instance->imageYScale) >= kCircleScaleTolerance) {
        VM_Error("Image scale for physics object using circle collision should not vary across axes: %s\n", name);
        k = 1.0f;  // errors are quiet: the circle is built with scale 1
      }
      CPhysicsFixture_SetCircle(f, m * p.shapePoints[1].x * k);
      offsetX = -(k * p.shapePoints[0].x);
      offsetY = -(k * p.shapePoints[0].y);
      break;
    }
    default: break;
  }
  f->linearDamping = p.linearDamping;
  f->angularDamping = p.angularDamping;
  f->definition.isSensor = p.sensor;
  f->definition.filter.groupIndex = (int16_t)p.collisionGroup;
  f->definition.density = p.density;
  f->definition.restitution = p.restitution;
  f->definition.friction = p.friction;
  f->awake = p.awake;
  if (p.kinematic) f->kinematic = true;
  PhysicsWorld_BindFixture(w, f, instance, true, offsetX, offsetY);
}
