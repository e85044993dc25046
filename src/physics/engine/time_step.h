// What one world step hands its stages: the step's length and iteration counts, and the
// island's position and velocity arrays that the joints and the contact solver read and
// write by the bodies' island indices.
#pragma once

#include "physics/engine/engine_math.h"

namespace PhysicsEngine {

struct b2TimeStep {
  float32 dt = 0.0f;
  float32 inv_dt = 0.0f;   // 0 when dt is not positive
  float32 dtRatio = 0.0f;  // dt times the previous step's inv_dt: scales warm-start impulses
  int32 velocityIterations = 0;
  int32 positionIterations = 0;
  bool warmStarting = false;
};

// Milliseconds per stage of the last step; nothing reads them.
struct b2Profile {
  float32 step = 0.0f;
  float32 collide = 0.0f;
  float32 solve = 0.0f;
  float32 solveInit = 0.0f;
  float32 solveVelocity = 0.0f;
  float32 solvePosition = 0.0f;
  float32 broadphase = 0.0f;
  float32 solveTOI = 0.0f;
};

struct b2Position {
  b2Vec2 c;  // centre of mass
  float32 a = 0.0f;
};

struct b2Velocity {
  b2Vec2 v;
  float32 w = 0.0f;
};

struct b2SolverData {
  b2TimeStep step;
  b2Position* positions = nullptr;
  b2Velocity* velocities = nullptr;
};

}  // namespace PhysicsEngine
