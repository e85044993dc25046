// Time of impact: the first fraction of a step at which two moving convex shapes come within
// a target distance (their skins less three linear slops), by conservative advancement along
// separating axes with a bisection-and-secant root finder.
#pragma once

#include "physics/engine/distance.h"

namespace PhysicsEngine {

struct b2TOIInput {
  b2DistanceProxy proxyA;
  b2DistanceProxy proxyB;
  b2Sweep sweepA;
  b2Sweep sweepB;
  float32 tMax = 1.0f;  // the part of the step searched, at most 1
};

struct b2TOIOutput {
  enum State { e_undecided = 0, e_failed = 1, e_overlapped = 2, e_touching = 3, e_separated = 4 };
  State state = e_undecided;
  float32 t = 0.0f;
};

// e_failed reports non-convergence; t is then the last safe time.
void b2TimeOfImpact(b2TOIOutput* output, const b2TOIInput* input);

}  // namespace PhysicsEngine
