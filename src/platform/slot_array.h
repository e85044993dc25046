// An id table: a growable array of pointers indexed by small integer ids, the shape behind
// the ds container tables and the buffer table.
//
// Invariants: count is the number of slots handed out (highest id ever given + 1) and never
// shrinks; a freed slot holds null and is reused lowest first; slots from count to capacity
// are null; every slot below firstFree is set, so a search for a free slot starts there and
// reserving n ids costs O(n) however many exist. The owner of a table guards it.
#pragma once

#include <cstdint>

struct SlotArray {
  void** slots = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t firstFree = 0;
};

// The first empty slot below count, else count; a full array grows to firstCapacity, then
// doubles (its block tagged with tag). The caller sets the slot at once.
int32_t SlotArray_Reserve(SlotArray* table, int32_t firstCapacity, const char* tag);
// Empties a slot and returns what it held (null for an empty slot or an id outside the table).
void* SlotArray_Take(SlotArray* table, int32_t id);
// The slot's pointer, null for an id outside the table.
inline void* SlotArray_Get(const SlotArray* table, int32_t id) {
  return (uint32_t)id < (uint32_t)table->count ? table->slots[id] : nullptr;  // a negative id too
}
// Frees the array (not what its slots point to) and leaves the table empty.
void SlotArray_Free(SlotArray* table);
