// The id table of one container kind: a growable array of container pointers indexed by id.
//
// Invariants: count is the number of slots handed out (highest id ever given + 1) and never
// shrinks; a freed slot holds null and is reused lowest first; slots from count to capacity
// are null; every slot below firstFree is set, so a search for a free slot starts there and
// creating n containers costs O(n) however many exist. The map table is used under DsMutex
// (ds/ds_map.h); the others on the main thread.
#pragma once

#include <cstdint>

#include "ds/ds.h"
#include "vm/error.h"

struct DsSlotArray {
  void** slots = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t firstFree = 0;
};
// The first empty slot below count, else count (the array grown geometrically when full).
int32_t DsSlots_Reserve(DsSlotArray* table);
// Empties a slot and returns what it held (null for an empty slot or an id outside the table).
void* DsSlots_Take(DsSlotArray* table, int32_t id);

template <typename T>
class CDsTable {
 public:
  T* Get(int32_t id) const { return id >= 0 && id < m_slots.count ? static_cast<T*>(m_slots.slots[id]) : nullptr; }
  // The container, or the runtime error "Data structure with index does not exist." and null.
  T* GetChecked(int32_t id) const {
    if (T* c = Get(id)) return c;
    VM_Error("%s", DS_BAD_ID);
    return nullptr;
  }
  int32_t Reserve() { return DsSlots_Reserve(&m_slots); }  // the caller stores at once
  void Store(int32_t id, T* container) { m_slots.slots[id] = container; }
  int32_t Add(T* container) {
    int32_t id = Reserve();
    Store(id, container);
    return id;
  }
  // The container leaves the table undestroyed; the caller deletes it.
  T* Take(int32_t id) { return static_cast<T*>(DsSlots_Take(&m_slots, id)); }
  // An empty slot or an id outside the table: nothing.
  void Destroy(int32_t id) {
    delete Take(id);  // emptied first: a cascade from inside its clear finds the slot empty
  }
  void FreeAll() {
    for (int32_t id = 0; id < m_slots.count; ++id) Destroy(id);
  }
  int32_t Count() const { return m_slots.count; }
  int32_t CountLive() const {
    int32_t live = 0;
    for (int32_t id = 0; id < m_slots.count; ++id) live += m_slots.slots[id] != nullptr;
    return live;
  }

 private:
  DsSlotArray m_slots;
};
