// The runner's side of physics: the room's world, the frame's step and the instances' bodies,
// asked of the physics module through its hooks; without them no room gets a world and no
// instance a body.
#include "runner/physics_hooks.h"

#include "instance/instance.h"
#include "instance/object.h"
#include "platform/clock.h"
#include "runner/room.h"
#include "value/game_data.h"

namespace {
RunnerPhysicsHooks s_Hooks;
}

// Replaces the whole table: a hook left null in the new one is no longer installed.
void Runner_SetPhysicsHooks(const RunnerPhysicsHooks& hooks) { s_Hooks = hooks; }
const RunnerPhysicsHooks& Runner_PhysicsHooks() { return s_Hooks; }

int32_t Room_GameSpeed(const CRoom* room) {
  if (g_GameData.newFormat) return (int32_t)GameClock_GetFps(&g_GameClock);
  return room ? room->speed : 0;
}

void Room_CreatePhysicsWorld(CRoom* room, const CRoom* source) {
  // An existing world is kept, so a second call changes nothing.
  if (room->physicsWorld || !room->hasPhysics) return;
  // Without the copy hook, a room whose source has a world is made from its own settings instead.
  if (source && source->physicsWorld && s_Hooks.copyWorld)
    room->physicsWorld = s_Hooks.copyWorld(source->physicsWorld);
  else if (s_Hooks.createWorld)
    room->physicsWorld = s_Hooks.createWorld(room);
}

void Room_DestroyPhysicsWorld(CRoom* room) {
  if (!room->physicsWorld) return;
  if (s_Hooks.destroyWorld) s_Hooks.destroyWorld(room->physicsWorld);
  // Cleared even when no hook tore the world down, so the room counts as having none.
  room->physicsWorld = nullptr;
}

bool Room_StepPhysics(CRoom* room, bool anyPath) {
  // False also when the step hook is not installed, so a caller can tell that nothing was stepped.
  if (!room || !room->physicsWorld || !s_Hooks.step) return false;
  s_Hooks.step(room->physicsWorld, Room_GameSpeed(room), anyPath);
  return true;
}

void CInstance_CreatePhysicsFixture(CInstance* instance, CRoom* room) {
  if (!room || !room->physicsWorld || !s_Hooks.createFixture) return;
  s_Hooks.createFixture(instance, room->physicsWorld);
}

void CInstance_RecreatePhysicsBody(CInstance* instance, CRoom* room) {
  if (instance->physicsObject) {
    // The old body goes before a new one is made; an object that does not use physics leaves the
    // instance without one.
    if (s_Hooks.releaseBody) s_Hooks.releaseBody(instance->physicsObject);
    instance->physicsObject = nullptr;
  }
  if (instance->objectDef && instance->objectDef->physics.usesPhysics) CInstance_CreatePhysicsFixture(instance, room);
}
