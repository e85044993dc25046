// The sequence manager: slot allocation, look-ups by index and name, and the track map.
#include "sequence/sequence_manager.h"

#include <cstring>

#include "platform/assert.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_object.h"
#include "value/object_container.h"

namespace {

// Keeps sequences and sequence instances in two slot tables, where an object's slot number is the
// index the rest of the program uses to name it. New objects take the lowest free slot and become
// global roots; removing one empties its slot and drops the root, leaving the object itself to the
// collector. Slots are reused, so an index kept after a removal may later name a different object.
// Each change has to keep slot, index and count in step, which the validation checks after an
// object is entered or removed.
const char* const kTag = "Files/Sequence/SequenceManager";

// The lowest free slot, growing the array (doubling from 1) when every slot is taken.
template <typename T>
int32_t TakeSlot(T*** slots, int32_t count, int32_t* capacity) {
  // Count equal to capacity means no hole is left. Capacities run 1, 2, 4, 8: with 4 slots all
  // taken the array grows to 8 and slot 4 is returned.
  if (count == *capacity) {
    const int32_t grown = *capacity ? *capacity * 2 : 1;
    *slots = (T**)MemoryManager::Realloc(*slots, sizeof(T*) * (uint64_t)grown, kTag, __LINE__);
    // Null marks a free slot, so the added part has to be cleared before the search below reads
    // it.
    for (int32_t i = *capacity; i < grown; ++i) (*slots)[i] = nullptr;
    *capacity = grown;
  }
  for (int32_t i = 0; i < *capacity; ++i)
    if (!(*slots)[i]) return i;
  return -1;
}

// Puts a new object into the lowest free slot, gives it the slot as its index and makes it a
// root.
template <typename T>
T* Enter(T* object, T*** slots, int32_t* count, int32_t* capacity) {
  const int32_t slot = TakeSlot(slots, *count, capacity);
  if (slot < 0) {
    delete object;  // cannot happen while the count matches the occupied slots
    return nullptr;
  }
  (*slots)[slot] = object;
  object->index = slot;
  ++*count;
  GlobalRoots_Add(object);
  // Checked last, because slot, index and count agree only once all three are set.
  RUNNER_ASSERT(SequenceManager_Validate(nullptr, 0) == 0);
  return object;
}

// One table: the array and its capacity agree, the capacity doubled from 1, every occupied
// slot holds the object of that index and the count is the number occupied.
template <typename T>
void CheckSlots(ValidateReport& check, const char* table, T* const* slots, int32_t count, int32_t capacity) {
  // Both tables start out, and end up after a clear, with a null array and capacity 0; one without
  // the other is a fault.
  if ((slots == nullptr) != (capacity == 0))
    check.Fault("%s: the slot array and its capacity %d disagree", table, capacity);
  // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and is
  // reported. Capacity 0 passes as an empty table.
  if (capacity < 0 || (capacity & (capacity - 1)) != 0)
    check.Fault("%s: capacity %d is no power of two", table, capacity);
  int32_t occupied = 0;
  for (int32_t i = 0; slots && i < capacity; ++i) {
    if (!slots[i]) continue;
    ++occupied;
    if (slots[i]->index != i) check.Fault("%s: slot %d holds index %d", table, i, slots[i]->index);
  }
  if (occupied != count) check.Fault("%s: %d slots occupied, the count says %d", table, occupied, count);
}

}  // namespace

CSequenceManager g_SequenceManager;

CSequence* SequenceManager_NewSequence() {
  CSequenceManager& m = g_SequenceManager;
  return Enter(new CSequence(), &m.sequences, &m.sequenceCount, &m.sequenceCapacity);
}

// Searches by pointer, so a null or unlisted sequence changes nothing.
void SequenceManager_RemoveSequence(CSequence* sequence) {
  CSequenceManager& m = g_SequenceManager;
  for (int32_t i = 0; sequence && i < m.sequenceCapacity; ++i) {
    if (m.sequences[i] != sequence) continue;
    m.sequences[i] = nullptr;
    --m.sequenceCount;
    GlobalRoots_Remove(sequence);
    RUNNER_ASSERT(SequenceManager_Validate(nullptr, 0) == 0);
    return;
  }
}

// Compares addresses without reading through the pointer, so it can be asked about an object that
// may already be gone.
bool SequenceManager_HasSequence(const CSequence* sequence) {
  for (int32_t i = 0; sequence && i < g_SequenceManager.sequenceCapacity; ++i)
    if (g_SequenceManager.sequences[i] == sequence) return true;
  return false;
}

CSequence* SequenceManager_GetSequence(int32_t index) {
  // The bound is the capacity, not the count, because removals leave holes: with slots 0 and 3
  // occupied the count is 2, yet index 3 is valid.
  if (index < 0 || index >= g_SequenceManager.sequenceCapacity) return nullptr;
  return g_SequenceManager.sequences[index];
}

bool Sequence_Exists(int32_t index) { return SequenceManager_GetSequence(index) != nullptr; }

const char* Sequence_GetName(int32_t index) {
  const CSequence* sequence = SequenceManager_GetSequence(index);
  return sequence ? sequence->name : nullptr;
}

CSequence* Sequence_FindByName(const char* text) {
  if (!text) return nullptr;
  for (int32_t i = 0; i < g_SequenceManager.sequenceCapacity; ++i) {
    CSequence* s = g_SequenceManager.sequences[i];
    // Names are compared by exact case, unnamed sequences are passed over, and the lowest index
    // wins among duplicates.
    if (s && s->name && strcmp(s->name, text) == 0) return s;
  }
  return nullptr;
}

int32_t Sequence_FindIndex(const char* text) {
  const CSequence* sequence = Sequence_FindByName(text);
  return sequence ? sequence->index : -1;
}

// Empties both tables without deleting the objects or destroying bound game instances;
// SequenceManager_FreeInstance is the route that releases those. Pointer, count and capacity are
// reset together so that the next entry starts again from capacity 1.
void SequenceManager_Clear() {
  CSequenceManager& m = g_SequenceManager;
  for (int32_t i = 0; i < m.sequenceCapacity; ++i)
    if (m.sequences[i]) GlobalRoots_Remove(m.sequences[i]);
  MemoryManager::Free(m.sequences);
  m.sequences = nullptr;
  m.sequenceCount = m.sequenceCapacity = 0;
  for (int32_t i = 0; i < m.instanceCapacity; ++i)
    if (m.instances[i]) GlobalRoots_Remove(m.instances[i]);
  MemoryManager::Free(m.instances);
  m.instances = nullptr;
  m.instanceCount = m.instanceCapacity = 0;
}

int32_t SequenceManager_Validate(char* report, size_t size) {
  ValidateReport check(report, size);
  const CSequenceManager& m = g_SequenceManager;
  CheckSlots(check, "sequences", m.sequences, m.sequenceCount, m.sequenceCapacity);
  CheckSlots(check, "sequence instances", m.instances, m.instanceCount, m.instanceCapacity);
  return check.faults;
}

CSequenceInstance* SequenceInstance_New() {
  CSequenceManager& m = g_SequenceManager;
  return Enter(new CSequenceInstance(), &m.instances, &m.instanceCount, &m.instanceCapacity);
}

void SequenceManager_FreeInstance(CSequenceInstance* instance) {
  if (!instance) return;
  // Releasing may run destroy events. The instance is still in its slot and still a root at that
  // point, so those events can look it up and the collector keeps it.
  SequenceInstance_ReleaseInstances(instance);
  SequenceInstance_ReleaseAudio(instance);
  CSequenceManager& m = g_SequenceManager;
  // The search starts only after the release and reads the array anew, since an event may have
  // grown the table or freed this instance already.
  for (int32_t i = 0; i < m.instanceCapacity; ++i) {
    if (m.instances[i] != instance) continue;
    m.instances[i] = nullptr;
    --m.instanceCount;
    GlobalRoots_Remove(instance);
    RUNNER_ASSERT(SequenceManager_Validate(nullptr, 0) == 0);
    return;
  }
}

CSequenceInstance* SequenceManager_GetInstance(int32_t index) {
  if (index < 0 || index >= g_SequenceManager.instanceCapacity) return nullptr;
  return g_SequenceManager.instances[index];
}

void SequenceManager_ResetForLoad() {
  SequenceManager_Clear();
  SequenceManager_ClearTrackMap();
  // Numbering restarts at 0, so the map is emptied as well; old entries would otherwise share ids
  // with newly loaded tracks.
  g_SequenceObjects.nextTrackId = 0;
}

TrackIdMap& SequenceManager_TrackMap() {
  // The map is made on first use, so even clearing it creates one. Clearing empties the same map
  // object rather than replacing it.
  if (!g_SequenceManager.trackMap) g_SequenceManager.trackMap = new TrackIdMap(kTrackMapCapacity);
  return *g_SequenceManager.trackMap;
}

void SequenceManager_ClearTrackMap() { SequenceManager_TrackMap().Clear(); }
