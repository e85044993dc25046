// Instance iteration by target. For an object index the sequence is the object's
// all-instances list, then the changed-object array, then the pending activation array; the
// two arrays match the object index exactly (descendants only come through the list), and
// give only instances no earlier part of the sequence gave (unless the cursor asks for repeats).
#include "instance/instance_iterator.h"

#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "value/variables.h"

namespace {

int32_t PendingCount(int32_t mode) {
  return mode == ITER_CHANGED_OBJECTS ? Pending_Count(PENDING_OBJECT_CHANGE) : PendingActivation_Count();
}

CInstance* PendingAt(int32_t mode, int32_t i) {
  return mode == ITER_CHANGED_OBJECTS ? Pending_Get(PENDING_OBJECT_CHANGE, i) : PendingActivation_Get(i);
}

void StartPending(InstanceIterator* it, int32_t mode) {
  it->mode = mode;
  it->position = 0;
}

// Whether an earlier part of the sequence gave the instance at position i of the current
// array: the object's list (it is on it), the changed-object array (it is there with the
// target's index, or this scan would not ask), or, in the deactivation half of the pending
// activation sequence, the activation half.
bool GivenBefore(const InstanceIterator* it, const CInstance* instance, int32_t i) {
  if (it->object && Object_HasInstance(it->object, instance, false)) return true;
  if (it->mode != ITER_PENDING_ACTIVATION) return false;
  if ((instance->flags & INSTFLAG_CHANGE_PENDING) && Pending_Contains(PENDING_OBJECT_CHANGE, instance)) return true;
  return i >= Pending_Count(PENDING_ACTIVATE) && Pending_Contains(PENDING_ACTIVATE, instance);
}

// Moves the position to the next instance of exactly the target object in the current
// pending array that was not given before; switches arrays (or finishes) when there is none.
CInstance* ScanPending(InstanceIterator* it) {
  while (it->mode == ITER_CHANGED_OBJECTS || it->mode == ITER_PENDING_ACTIVATION) {
    for (int32_t i = it->position; i < PendingCount(it->mode); ++i) {
      CInstance* instance = PendingAt(it->mode, i);
      if (instance && instance->objectIndex == it->target && (it->repeats || !GivenBefore(it, instance, i))) {
        it->position = i;
        return instance;
      }
    }
    if (it->mode == ITER_CHANGED_OBJECTS)
      StartPending(it, ITER_PENDING_ACTIVATION);
    else
      it->mode = ITER_FINISHED;
  }
  return nullptr;
}

}  // namespace

void InstanceIterator_Init(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other) {
  *it = InstanceIterator{nullptr, nullptr, nullptr, nullptr, target, ITER_SINGLE, 0, false};
  switch (target) {
    case TARGET_SELF:
      it->single = self;
      return;
    case TARGET_OTHER:
      it->single = other;
      return;
    case TARGET_GLOBAL:
      it->single = GlobalObject;
      return;
    case TARGET_ALL:
      if (Instance_RoomFirstActive(&it->roomInstance)) it->mode = ITER_ROOM;
      return;
    default:
      break;
  }
  if (target >= TARGET_FIRST_INSTANCE_ID) {
    it->single = InstanceMap_Find(target);
    return;
  }
  it->mode = ITER_OBJECT_LIST;
  it->object = target >= 0 ? Object_Get(target) : nullptr;
  it->node = it->object ? it->object->instances.head : nullptr;
  if (!it->node || !it->node->instance) StartPending(it, ITER_CHANGED_OBJECTS);
}

KXObjectBase* InstanceIterator_Current(InstanceIterator* it) {
  switch (it->mode) {
    case ITER_SINGLE:
      return it->single;
    case ITER_ROOM:
      return it->roomInstance;
    case ITER_OBJECT_LIST:
      return it->node->instance;
    default:
      return ScanPending(it);
  }
}

void InstanceIterator_Next(InstanceIterator* it) {
  switch (it->mode) {
    case ITER_SINGLE:
      it->single = nullptr;
      return;
    case ITER_ROOM:
      if (it->roomInstance) it->roomInstance = it->roomInstance->roomNext;
      return;
    case ITER_OBJECT_LIST:
      it->node = it->node->next;
      if (!it->node || !it->node->instance) StartPending(it, ITER_CHANGED_OBJECTS);
      return;
    case ITER_CHANGED_OBJECTS:
    case ITER_PENDING_ACTIVATION:
      if (it->position < PendingCount(it->mode))
        ++it->position;
      else if (it->mode == ITER_CHANGED_OBJECTS)
        StartPending(it, ITER_PENDING_ACTIVATION);
      else
        it->mode = ITER_FINISHED;
      return;
    default:
      return;
  }
}
