// Path positions (fractions 0..1 of the path's length) and alarms.
#include "instance/instance_internal.h"

namespace {

// NaN stays NaN.
float Clamp01(float p) { return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p); }

}  // namespace

// Stores 1.2 as 1 and -0.3 as 0.
void CInstance_SetPathPosition(CInstance* instance, float p) { CInstance_GetPathState(instance)->pathPosition = Clamp01(p); }

void CInstance_SetPathPositionPrevious(CInstance* instance, float p) {
  CInstance_GetPathState(instance)->pathPositionPrevious = Clamp01(p);
}

int32_t CInstance_GetAlarm(const CInstance* instance, int32_t i) {
  // The unsigned cast turns -1 into 4294967295, so one comparison rejects both ends. A bad index
  // reads as -1.
  return (uint32_t)i < (uint32_t)INSTANCE_ALARM_COUNT ? instance->alarms[i] : -1;
}

void CInstance_SetAlarm(CInstance* instance, int32_t i, int32_t value) {
  // A bad index is dropped without an error, matching the getter's test.
  if ((uint32_t)i < (uint32_t)INSTANCE_ALARM_COUNT) instance->alarms[i] = value;
}
