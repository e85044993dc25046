// Motion planners: move an instance towards a goal one step at a time, in a straight line
// (linear) or turning away from what is in the way (potential), or simulate such steps and
// write the route into a path.
//
// Invariants: a place is tried with the placement tests (with object -3: check-all means no
// instance at all may be there, else no solid one; any other object must not be met there),
// which leave the instance where it stands. The path planners put the instance back at its
// starting position and direction whatever their result.
#pragma once

#include <cstdint>

class CInstance;

constexpr int32_t kPlannerAnyObject = -3;  // the plain variants: solid or all instances

bool MPLinear_Step(CInstance* self, int32_t object, bool checkAll, float xGoal, float yGoal, float step);
bool MPLinear_Path(CInstance* self, int32_t pathIndex, int32_t object, bool checkAll, float xGoal, float yGoal,
                   float step);
bool MPPotential_Step(CInstance* self, int32_t object, bool checkAll, float xGoal, float yGoal, float step);
bool MPPotential_Path(CInstance* self, int32_t pathIndex, int32_t object, bool checkAll, float xGoal, float yGoal,
                      float step, float factor);
// Each number is stored as at least 1.
void MPPotential_Settings(bool onTheSpot, float maxRotation, float rotateStep, float ahead);

struct PotentialSettings {
  float maxRotation = 30.0f;  // degrees per step
  float rotateStep = 10.0f;   // degrees
  float ahead = 3.0f;         // look-ahead in steps
  bool onTheSpot = true;      // turn in place when every direction is blocked
};
const PotentialSettings& MPPotential_GetSettings();
