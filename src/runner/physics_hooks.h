// What the runner asks of the physics module: a world for a room that uses physics (from the
// room's settings or copied from its template's world), the world's teardown, the frame's
// physics step in place of ordinary motion, and the bodies of instances. The physics module
// installs the hooks at start-up; a hook not installed does nothing.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsWorld;
class CPhysicsObject;
class CRoom;

struct RunnerPhysicsHooks {
  CPhysicsWorld* (*createWorld)(const CRoom* room) = nullptr;
  CPhysicsWorld* (*copyWorld)(const CPhysicsWorld* source) = nullptr;
  void (*destroyWorld)(CPhysicsWorld* world) = nullptr;
  void (*step)(CPhysicsWorld* world, int32_t fps, bool pathsActive) = nullptr;
  void (*createFixture)(CInstance* instance, CPhysicsWorld* world) = nullptr;
  // Destroys the body in its own engine world and frees the physics object.
  void (*releaseBody)(CPhysicsObject* object) = nullptr;
};
void Runner_SetPhysicsHooks(const RunnerPhysicsHooks& hooks);
const RunnerPhysicsHooks& Runner_PhysicsHooks();
// The room's world when it uses physics: copied from the source's world when it has one,
// else made from the room's settings.
void Room_CreatePhysicsWorld(CRoom* room, const CRoom* source);
void Room_DestroyPhysicsWorld(CRoom* room);
// The frame's physics step in place of ordinary motion; false when the room has no world.
bool Room_StepPhysics(CRoom* room, bool anyPath);
// Frames per second of the game: the game clock's for new-format games, else the room's speed.
int32_t Room_GameSpeed(const CRoom* room);
