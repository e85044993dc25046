// The dynamics stages of a world step. Until the island and time-of-impact solvers exist a
// step collides contacts and fires their events but moves no body.
#include "physics/engine/world.h"

namespace PhysicsEngine {

void b2World::Solve(const b2TimeStep&) {}

void b2World::SolveTOI(const b2TimeStep&) {}

}  // namespace PhysicsEngine
