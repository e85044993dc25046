// Instance-id map and pending arrays.
#include "instance/instance_lists.h"

#include "instance/instance.h"
#include "platform/memory.h"

// Both start stale so that the first InstanceSnapshot_Take of each kind builds its array.
bool g_InstanceListCacheDirty[2] = {true, true};

namespace {

uint64_t s_PassStamp = 0;

// Must stay a power of two, since Bucket masks with kBuckets - 1.
constexpr int32_t kBuckets = 512;

// One link of a bucket's chain. The map owns the entries but not the instances they point to.
struct IdEntry {
  IdEntry* next;
  int32_t id;
  CInstance* instance;
};

IdEntry* s_Buckets[kBuckets];
int32_t s_IdCount = 0;

// A growing array of borrowed instance pointers. Clearing sets count to 0 and keeps the memory for
// reuse.
struct PendingArray {
  CInstance** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

PendingArray s_Pending[PENDING_LIST_COUNT];
PendingArray s_Snapshots[2];

// Ids 512 apart share a bucket: 100001 and 100513 both land in 161. The unsigned cast keeps
// negative ids in range.
IdEntry** Bucket(int32_t id) { return &s_Buckets[(uint32_t)id & (kBuckets - 1)]; }

bool ValidList(int32_t list) { return list >= 0 && list < PENDING_LIST_COUNT; }

}  // namespace

uint64_t Room_CurrentPass() { return s_PassStamp; }
// Returns the stamp before the increment: if it hands out 5, Room_CurrentPass gives 6 afterwards.
uint64_t Run_NewPass() { return s_PassStamp++; }

void InstanceMap_Add(int32_t id, CInstance* instance) {
  auto* entry = (IdEntry*)MemoryManager::Alloc(sizeof(IdEntry), "Files/Run/Run_InstanceMap", __LINE__, true);
  entry->id = id;
  entry->instance = instance;
  // Adds at the chain's end and does not check for duplicates, so with two entries for one id
  // InstanceMap_Find gives the older.
  IdEntry** link = Bucket(id);
  while (*link) link = &(*link)->next;
  *link = entry;
  ++s_IdCount;
}

// A null instance removes the first entry with the id; a given one removes only its own entry,
// sparing another instance registered under the same id.
bool InstanceMap_Remove(int32_t id, const CInstance* instance) {
  for (IdEntry** link = Bucket(id); *link; link = &(*link)->next) {
    IdEntry* entry = *link;
    if (entry->id != id || (instance && entry->instance != instance)) continue;
    *link = entry->next;
    MemoryManager::Free(entry);
    --s_IdCount;
    return true;
  }
  return false;
}

CInstance* InstanceMap_Find(int32_t id) {
  for (IdEntry* entry = *Bucket(id); entry; entry = entry->next)
    if (entry->id == id) return entry->instance;
  return nullptr;
}

int32_t InstanceMap_Count() { return s_IdCount; }

// Unlinks one entry per call, in bucket order rather than id order, so a caller can empty the map
// by calling until it gets null.
CInstance* InstanceMap_TakeAny() {
  for (IdEntry*& head : s_Buckets) {
    if (!head) continue;
    IdEntry* entry = head;
    head = entry->next;
    CInstance* instance = entry->instance;
    MemoryManager::Free(entry);
    --s_IdCount;
    return instance;
  }
  return nullptr;
}

namespace {

void Append(PendingArray& a, CInstance* instance) {
  if (a.count == a.capacity) {
    // Capacity goes 32, 64, 128 and so on. Growing may move the block, so pointers into items do
    // not survive an Append.
    a.capacity = a.capacity ? a.capacity * 2 : 32;
    a.items = (CInstance**)MemoryManager::Realloc(a.items, sizeof(CInstance*) * (uint64_t)a.capacity,
                                                  "Files/Run/Run_Pending", __LINE__);
  }
  a.items[a.count++] = instance;
}

void ForgetActivationQueued(const PendingArray& a) {
  for (int32_t i = 0; i < a.count; ++i) a.items[i]->flags &= ~INSTFLAG_ACTIVATION_QUEUED;
}

}  // namespace

// Ignores an instance already on the list, which keeps each array free of duplicates.
void Pending_Add(int32_t list, CInstance* instance) {
  if (!ValidList(list) || Pending_Contains(list, instance)) return;
  if (list == PENDING_ACTIVATE) instance->flags |= INSTFLAG_ACTIVATION_QUEUED;
  Append(s_Pending[list], instance);
}

bool Pending_Contains(int32_t list, const CInstance* instance) {
  if (!ValidList(list)) return false;
  // The activation list is answered from a flag instead of a scan, so each change to that array
  // must keep the flag in step.
  if (list == PENDING_ACTIVATE) return (instance->flags & INSTFLAG_ACTIVATION_QUEUED) != 0;
  const PendingArray& a = s_Pending[list];
  for (int32_t i = 0; i < a.count; ++i)
    if (a.items[i] == instance) return true;
  return false;
}

int32_t Pending_Count(int32_t list) { return ValidList(list) ? s_Pending[list].count : 0; }

CInstance* Pending_Get(int32_t list, int32_t i) {
  if (!ValidList(list) || i < 0 || i >= s_Pending[list].count) return nullptr;
  return s_Pending[list].items[i];
}

int32_t PendingActivation_Count() { return Pending_Count(PENDING_ACTIVATE) + Pending_Count(PENDING_DEACTIVATE); }

// Activations come first: with 3 queued, index 4 is entry 1 of the deactivation array. The
// instance iterator relies on this order.
CInstance* PendingActivation_Get(int32_t i) {
  int32_t activating = Pending_Count(PENDING_ACTIVATE);
  return i < activating ? Pending_Get(PENDING_ACTIVATE, i) : Pending_Get(PENDING_DEACTIVATE, i - activating);
}

void Pending_Clear(int32_t list) {
  if (!ValidList(list)) return;
  // The flags are cleared while count still covers the entries; after the reset there is no way to
  // find them.
  if (list == PENDING_ACTIVATE) ForgetActivationQueued(s_Pending[list]);
  s_Pending[list].count = 0;
}

// Closes the gaps in place and keeps the remaining order. Later entries move down, so a position
// held across this call may point at a different instance.
void Instance_RemoveFromPendingLists(CInstance* instance) {
  instance->flags &= ~INSTFLAG_ACTIVATION_QUEUED;
  for (PendingArray& a : s_Pending) {
    int32_t kept = 0;
    for (int32_t i = 0; i < a.count; ++i)
      if (a.items[i] != instance) a.items[kept++] = a.items[i];
    a.count = kept;
  }
}

void Pending_ApplyObjectChanges() {
  PendingArray& a = s_Pending[PENDING_OBJECT_CHANGE];
  // Applying may queue nothing new here; walk by index in case it does.
  for (int32_t i = 0; i < a.count; ++i) {
    // Reads items and count afresh each round, because an addition during the call below can move
    // the array or lengthen it.
    CInstance* instance = a.items[i];
    CInstance_ApplyObjectChange(instance);
    // Cleared only after the move, so the instance counts as pending while its lists are being
    // changed.
    instance->flags &= ~INSTFLAG_CHANGE_PENDING;
  }
  a.count = 0;
}

void Pending_FreeAll() {
  // Writes to the queued instances, so they must still exist at this point.
  ForgetActivationQueued(s_Pending[PENDING_ACTIVATE]);
  for (PendingArray& a : s_Pending) {
    MemoryManager::Free(a.items);
    a = PendingArray{};
  }
  for (PendingArray& a : s_Snapshots) {
    MemoryManager::Free(a.items);
    a = PendingArray{};
  }
  // The snapshot arrays are gone, so the next take must rebuild them rather than return an empty
  // result.
  InstanceSnapshot_MarkStale();
}

void InstanceSnapshot_MarkStale() { g_InstanceListCacheDirty[SNAPSHOT_ACTIVE] = g_InstanceListCacheDirty[SNAPSHOT_DEACTIVATED] = true; }

// The array belongs to this module and is reused: it holds until the next rebuild or
// Pending_FreeAll. The two list heads are read only when the snapshot is stale.
CInstance* const* InstanceSnapshot_Take(int32_t kind, CInstance* first, CInstance* second, int32_t* count) {
  PendingArray& a = s_Snapshots[kind == SNAPSHOT_ACTIVE ? 0 : 1];
  bool& stale = g_InstanceListCacheDirty[kind == SNAPSHOT_ACTIVE ? 0 : 1];
  if (stale) {
    a.count = 0;
    CInstance* lists[2] = {first, second};
    // Both bits are compared at once, so a destroyed instance matches neither kind, even when it
    // is also deactivated.
    uint32_t want = kind == SNAPSHOT_ACTIVE ? 0 : INSTFLAG_DEACTIVATED;
    for (CInstance* head : lists)
      for (CInstance* i = head; i; i = i->roomNext)
        if ((i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) == want) Append(a, i);
    stale = false;
  }
  *count = a.count;
  return a.items;
}
