// The id table of one container kind: a growable array of container pointers indexed by id.
//
// The ids follow platform/slot_array.h (lowest free id first, creating n containers costs
// O(n)). The map table is used under DsMutex (ds/ds_map.h); the others on the main thread.
#pragma once

#include <cstdint>

#include "ds/ds.h"
#include "platform/slot_array.h"
#include "value/args.h"
#include "vm/error.h"

constexpr int32_t kDsTableFirstCapacity = 16;

template <typename T>
class CDsTable {
 public:
  // The container, pinned for the running call (value/args.h); null for none.
  T* Get(int32_t id) const {
    T* c = GetUnpinned(id);
    if (c) Builtin_Pin(c);
    return c;
  }
  // The same unpinned, for code outside a call of its own that runs no code of the game while
  // it holds the container: the run loop's direct forms, and other threads (under DsMutex).
  T* GetUnpinned(int32_t id) const { return static_cast<T*>(SlotArray_Get(&m_slots, id)); }
  // The container, or the runtime error "Data structure with index does not exist." and null.
  T* GetChecked(int32_t id) const {
    if (T* c = Get(id)) return c;
    VM_Error("%s", DS_BAD_ID);
    return nullptr;
  }
  int32_t Reserve() { return SlotArray_Reserve(&m_slots, kDsTableFirstCapacity, DS_TABLE_TAG); }  // the caller stores at once
  void Store(int32_t id, T* container) { m_slots.slots[id] = container; }
  int32_t Add(T* container) {
    int32_t id = Reserve();
    Store(id, container);
    return id;
  }
  // The container leaves the table undestroyed; the caller deletes it.
  T* Take(int32_t id) { return static_cast<T*>(SlotArray_Take(&m_slots, id)); }
  // An empty slot or an id outside the table: nothing.
  void Destroy(int32_t id) {
    T* container = Take(id);  // emptied first: a cascade from inside its clear finds the slot empty
    if (!container) return;
    // a list or map is cleared now, so that the containers it names go with it while their ids
    // still name them; the record goes once no built-in can hold it
    if constexpr (requires { T::kClearCascades; }) container->Clear();
    Builtin_DeferDelete(container);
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
  SlotArray m_slots;
};

// A routine's hold on a container it looked up, across conversions that can run code of the
// game (ds/ds.h): the id and the shape it was found with. The kind keeps an m_shape.
template <typename T>
class CDsHeld {
 public:
  // The container of the id, or the bad-id error and a hold on nothing.
  CDsHeld(const CDsTable<T>& table, int32_t id)
      : m_table(table), m_id(id), m_found(table.GetChecked(id)), m_shape(m_found ? m_found->m_shape : 0) {}
  T* Get() const { return m_found; }  // as found: valid until code of the game runs
  // After such code: the container when it is still there with the shape it had; else the
  // runtime error DS_CHANGED and null.
  T* Again() const {
    T* c = m_table.Get(m_id);
    if (c && c == m_found && c->m_shape == m_shape) return c;
    VM_Error("%s", DS_CHANGED);
    return nullptr;
  }
  int32_t Id() const { return m_id; }

 private:
  const CDsTable<T>& m_table;
  int32_t m_id;
  T* m_found;
  uint64_t m_shape;
};
