// The instances' bookkeeping outside the rooms: the pass stamp, the instance-id map, the
// pending arrays applied between frame stages, and the instance-list cache flags.
//
// Invariants: the id map holds at most one entry per instance; each pending array holds an
// instance at most once, in the order the instances were queued.
#pragma once

#include <cstdint>

class CInstance;

// The pass stamp: every instance records it at creation; a pass takes the current value
// and skips instances whose stamp is greater.
uint64_t Room_CurrentPass();
uint64_t Run_NewPass();

// Instance-id map: chained, 512 buckets, bucket = id AND 511; entries appended at the tail.
void InstanceMap_Add(int32_t id, CInstance* instance);
// Removes the first entry for id (any instance when instance is null); false when none.
bool InstanceMap_Remove(int32_t id, const CInstance* instance);
CInstance* InstanceMap_Find(int32_t id);
int32_t InstanceMap_Count();
// Unlinks and frees one entry and answers its instance; null when the map is empty.
CInstance* InstanceMap_TakeAny();

enum PendingListKind : int32_t {
  PENDING_ACTIVATE = 0,
  PENDING_DEACTIVATE = 1,
  PENDING_DEPTH_CHANGE = 2,
  PENDING_OBJECT_CHANGE = 3,
  PENDING_LIST_COUNT = 4,
};

// Appends unless present (capacity 32 at start, doubled when full). The activation array
// knows its members by a flag bit, so that queueing a whole room stays linear.
void Pending_Add(int32_t list, CInstance* instance);
bool Pending_Contains(int32_t list, const CInstance* instance);
int32_t Pending_Count(int32_t list);
CInstance* Pending_Get(int32_t list, int32_t i);  // null outside 0..count-1
// The instances waiting for the activation pass: the activation array, then the
// deactivation array, as one sequence.
int32_t PendingActivation_Count();
CInstance* PendingActivation_Get(int32_t i);  // null outside 0..count-1
void Pending_Clear(int32_t list);
// Removes the instance from every pending array, order kept.
void Instance_RemoveFromPendingLists(CInstance* instance);
// Applies the pending object changes and clears each instance's change-pending bit.
void Pending_ApplyObjectChanges();
void Pending_FreeAll();

// The two instance-list snapshots: arrays of the room's live instances (active) and of its
// deactivated ones, rebuilt from the room's lists when used while marked stale. Marked
// stale when an instance's deactivated bit changes, when one is destroyed or freed and when
// the current room changes, so a current snapshot never holds a freed instance.
enum InstanceSnapshotKind : int32_t {
  SNAPSHOT_ACTIVE = 0,
  SNAPSHOT_DEACTIVATED = 1,
};
extern bool g_InstanceListCacheDirty[2];  // the stale marks, by snapshot kind
void InstanceSnapshot_MarkStale();        // both
// The snapshot's entries, rebuilt first when stale from the instances of the kind on the
// two lists given (heads of roomNext chains, either null); valid until the next rebuild.
CInstance* const* InstanceSnapshot_Take(int32_t kind, CInstance* first, CInstance* second, int32_t* count);
