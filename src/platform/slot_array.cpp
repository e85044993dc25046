// An id table's reservation and release (slot_array.h).
#include "platform/slot_array.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

int32_t SlotArray_Reserve(SlotArray* table, int32_t firstCapacity, const char* tag) {
  // Slots below firstFree are all taken, so the scan can skip them.
  int32_t id = table->firstFree;
  while (id < table->count && table->slots[id]) ++id;
  table->firstFree = id;  // the caller fills it at once; the next search passes over it
  if (id < table->count) return id;
  if (table->count >= table->capacity) {
    // Doubling in 64 bits lets a capacity past 2^30 be clamped to INT32_MAX instead of
    // overflowing.
    int64_t grown = table->capacity ? 2 * (int64_t)table->capacity : (int64_t)firstCapacity;
    int32_t capacity = (int32_t)std::min<int64_t>(grown, INT32_MAX);
    table->slots = (void**)MemoryManager::Realloc(table->slots, sizeof(void*) * (uint64_t)capacity, tag, __LINE__);
    // Clears just the added slots, since null is what marks a slot free: growing from 16 to 32
    // zeroes slots 16 to 31.
    memset(table->slots + table->capacity, 0, sizeof(void*) * (uint64_t)(capacity - table->capacity));
    table->capacity = capacity;
  }
  return table->count++;
}

void* SlotArray_Take(SlotArray* table, int32_t id) {
  if (id < 0 || id >= table->count || !table->slots[id]) return nullptr;
  void* held = table->slots[id];
  table->slots[id] = nullptr;
  // With firstFree at 5, taking id 2 makes 2 the next id given, while taking id 9 leaves 5.
  if (id < table->firstFree) table->firstFree = id;
  return held;
}

void SlotArray_Free(SlotArray* table) {
  MemoryManager::Free(table->slots);
  SlotArray fresh;
  *table = fresh;
}
