// An island: bodies joined by touching contacts and joints, solved together. The world
// fills one island record at a time (Clear, Add) and solves it: a full step with joints,
// warm starting and sleeping, or a time-of-impact sub-step of two bodies and their contacts.
//  - All arrays come from the world's stack allocator for the island's lifetime.
//  - A body's m_islandIndex addresses the position and velocity arrays.
#pragma once

#include "physics/engine/time_step.h"

namespace PhysicsEngine {

class b2Body;
class b2Contact;
class b2ContactListener;
class b2ContactSolver;
class b2Joint;
class b2StackAllocator;

class b2Island {
 public:
  b2Island(int32 bodyCapacity, int32 contactCapacity, int32 jointCapacity, b2StackAllocator* allocator,
           b2ContactListener* listener);
  ~b2Island();
  b2Island(const b2Island&) = delete;
  b2Island& operator=(const b2Island&) = delete;

  void Clear() { m_bodyCount = m_contactCount = m_jointCount = 0; }
  void Add(b2Body* body);
  void Add(b2Contact* contact) { m_contacts[m_contactCount++] = contact; }
  void Add(b2Joint* joint) { m_joints[m_jointCount++] = joint; }

  void Solve(b2Profile* profile, const b2TimeStep& step, const b2Vec2& gravity, bool allowSleep);
  void SolveTOI(const b2TimeStep& subStep, int32 toiIndexA, int32 toiIndexB);
  // PostSolve with each contact's impulses of the last velocity iteration.
  void Report(const b2ContactSolver& solver);

  b2StackAllocator* m_allocator;
  b2ContactListener* m_listener;
  b2Body** m_bodies;
  b2Contact** m_contacts;
  b2Joint** m_joints;
  b2Position* m_positions;
  b2Velocity* m_velocities;
  int32 m_bodyCount = 0;
  int32 m_jointCount = 0;
  int32 m_contactCount = 0;
  int32 m_bodyCapacity;
  int32 m_contactCapacity;
  int32 m_jointCapacity;

 private:
  // Moves every body by its velocity over h, the step's translation and rotation capped.
  void IntegratePositions(float32 h);
  // The solved positions and velocities back to the bodies, their transforms with them.
  void StoreBodies();
};

}  // namespace PhysicsEngine
