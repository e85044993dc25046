// The index tables of particle types and systems: a growable array of owned records where a
// new record takes the lowest empty slot and scripts hold the slot numbers. An index is valid
// while it lies in the table and its slot holds a record. Main thread only.
#pragma once

#include <cstdint>

#include "platform/memory.h"

template <typename T>
struct CParticleSlots {
  T** slots = nullptr;
  int32_t count = 0;

  T* Get(int32_t index) const { return index >= 0 && index < count ? slots[index] : nullptr; }

  // The record in the lowest empty slot, the table grown by one when none is empty.
  int32_t Take(T* record) {
    int32_t index = 0;
    while (index < count && slots[index]) ++index;
    if (index == count) {
      MemoryManager::ReallocPtr((void**)&slots, sizeof(T*) * (uint64_t)(count + 1), "Files/Particle/Particle_Slots",
                                __LINE__);
      slots[count++] = nullptr;
    }
    slots[index] = record;
    return index;
  }

  int32_t Occupied() const {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) n += slots[i] != nullptr;
    return n;
  }

  // The table itself freed; the records are the caller's to free first.
  void FreeTable() {
    MemoryManager::Free(slots);
    slots = nullptr;
    count = 0;
  }
};
