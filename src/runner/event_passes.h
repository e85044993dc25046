// The per-frame event passes: step (begin, normal, end), alarms, the "other" events of
// leaving the room or a view, and the slots of the collision pass and the asynchronous
// stage.
//
// Invariants of every pass: objects come from the per-event object list in list order and,
// for each, its own instances in order, the successor taken before the event runs; an
// instance destroyed, deactivated or created during the pass (stamp above the pass's) is
// skipped.
#pragma once

#include <cstdint>

void StepEvents_Perform(int32_t which);  // an EVENT_STEP_ subtype
void Alarms_Step();
void OtherEvents_Perform();
void Collisions_Perform();
void Async_ProcessRequests();
