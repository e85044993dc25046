/*
 * Decides from two fixtures' filter data whether they may collide; a shared nonzero group settles
 * it before the category and mask bits are read.
 */
#include "physics/engine/world_callbacks.h"

#include "physics/engine/fixture.h"

namespace PhysicsEngine {

bool b2ContactFilter::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) {
  const b2Filter& filterA = fixtureA->GetFilterData();
  const b2Filter& filterB = fixtureB->GetFilterData();
  // Groups 3 and -3 differ, so such a pair falls through to the masks.
  if (filterA.groupIndex == filterB.groupIndex && filterA.groupIndex != 0) return filterA.groupIndex > 0;
  return (filterA.maskBits & filterB.categoryBits) != 0 && (filterA.categoryBits & filterB.maskBits) != 0;
}

}  // namespace PhysicsEngine
