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

#include "instance/instance.h"
#include "instance/object.h"

class CRoom;

// Calls visit(instance) for every live instance of the objects listed for (type, subtype)
// that existed when the pass began. The list is read again after each object, so objects
// an event adds to it are reached.
template <typename Visit>
void ForEachListed(int32_t type, int32_t subtype, uint64_t stamp, Visit visit) {
  for (int32_t k = 0; k < Object_EventListCount(type, subtype); ++k) {
    CObject* object = Object_Get(Object_EventList(type, subtype)[k]);
    if (!object) continue;
    for (ObjectInstanceNode *node = object->ownInstances.head, *next; node; node = next) {
      next = node->next;
      CInstance* i = node->instance;
      if (!i) break;
      if ((i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) || i->creationSerial > stamp) continue;
      visit(i);
    }
  }
}

void StepEvents_Perform(int32_t which);  // an EVENT_STEP_ subtype
void Alarms_Step();
void OtherEvents_Perform();
void Collisions_Perform();

// What the asynchronous stage asks of the modules above the runner, installed at start-up; a
// null entry does nothing.
struct AsyncStageLink {
  void (*processRequests)() = nullptr;  // the transfers' pump, then the request list's walk
  void (*sequenceEvent)(CRoom* room, int32_t type, int32_t subtype) = nullptr;  // the room's sequences
};
void Async_InstallStageLink(const AsyncStageLink& link);
const AsyncStageLink& Async_StageLink();
void Async_ProcessRequests();
// Raises asynchronous event subtype (60..75, never 65; others do nothing) with async_load as
// the caller set it: the room's sequences first, then every instance listed for it.
void Async_DispatchEvent(int32_t subtype);
