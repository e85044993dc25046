// The dynamics stages of a world step. Until the island and time-of-impact solvers exist a
// step collides contacts and fires their events but moves no body; proxies touched since
// the last step (a filter or type change) are still paired at the end of the solve.
#include "physics/engine/timer.h"
#include "physics/engine/world.h"

namespace PhysicsEngine {

void b2World::Solve(const b2TimeStep&) {
  b2Timer timer;
  m_contactManager.FindNewContacts();
  m_profile.broadphase = timer.GetMilliseconds();
}

void b2World::SolveTOI(const b2TimeStep&) {}

}  // namespace PhysicsEngine
