// Instance iteration by target: turns a target (self, other, all, global, an object index or
// an instance id) into a sequence of instances with one small cursor on the caller's stack.
//
// The cursor filters nothing: callers skip instances whose flags have INSTFLAG_DESTROYED or
// INSTFLAG_DEACTIVATED. Each instance is given at most once, even when it is both on its
// object's list and in a pending array, unless repeats is set after Init (the with-statement
// moves an instance met again to the end of what it collects). Calling pattern: Current,
// stop on null, Next, then use the instance.
#pragma once

#include <cstdint>

class CInstance;
class CObject;
class KXObjectBase;
struct ObjectInstanceNode;

constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t TARGET_GLOBAL = -5;
constexpr int32_t TARGET_FIRST_INSTANCE_ID = 100000;

enum InstanceIteratorMode : int32_t {
  ITER_SINGLE = -1,
  ITER_ROOM = -2,
  ITER_OBJECT_LIST = 0,
  ITER_CHANGED_OBJECTS = 1,
  ITER_PENDING_ACTIVATION = 2,
  ITER_FINISHED = 3,
};

struct InstanceIterator {
  ObjectInstanceNode* node;
  CInstance* roomInstance;
  CObject* object;
  KXObjectBase* single;  // self, other, the global object or the instance found by id
  int32_t target;
  int32_t mode;
  int32_t position;
  bool repeats;  // the pending arrays also give instances an earlier part gave
};

void InstanceIterator_Init(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other);
// The current instance (or the global object); null when the sequence is exhausted.
KXObjectBase* InstanceIterator_Current(InstanceIterator* it);
void InstanceIterator_Next(InstanceIterator* it);
