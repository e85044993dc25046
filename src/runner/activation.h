// Instance deactivation and activation: an instance's deactivated bit changes at once (it
// leaves every query and pass), while its move between the room's active and deactivated
// lists waits on the pending activation array until the step's arrays are applied.
//
// Invariants: an instance is queued only when its bit changes, and at most once per step.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// The room's snapshot of the kind (see InstanceSnapshot_Take); no instances without a room.
CInstance* const* InstanceSnapshot_Get(int32_t kind, const CRoom* room, int32_t* count);

// Queues the instance and sets or clears its deactivated bit; nothing when the bit already
// says so.
void Activation_Set(CInstance* instance, bool deactivated);
// Regions run from (left, top) to (left + width, top + height); inside acts on the instances
// whose boxes overlap it (touching edges count), otherwise on those wholly outside it.
void Activation_DeactivateAll(CInstance* self, bool notme);
void Activation_DeactivateObject(int32_t target, CInstance* self, CInstance* other);
void Activation_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                                 bool notme);
void Activation_ActivateAll();
void Activation_ActivateObject(int32_t target, CInstance* self, CInstance* other);
void Activation_ActivateRegion(float left, float top, float width, float height, bool inside);
