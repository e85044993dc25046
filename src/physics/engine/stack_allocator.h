// Stack allocator for a step's scratch arrays: a 100 KiB buffer handed out in order and
// freed in reverse order; a request that does not fit spills to b2Alloc. Empty between steps.
// The entry table starts with room for b2_maxStackEntries and grows when more are live.
#pragma once

#include "physics/engine/settings.h"

namespace PhysicsEngine {

struct b2StackEntry {
  char* data;
  int32 size;
  bool usedMalloc;
};

class b2StackAllocator {
 public:
  b2StackAllocator();
  ~b2StackAllocator();
  b2StackAllocator(const b2StackAllocator&) = delete;
  b2StackAllocator& operator=(const b2StackAllocator&) = delete;

  void* Allocate(int32 size);
  // Frees the most recent allocation, which p must be.
  void Free(void* p);
  // The largest total ever live, heap spills included.
  int32 GetMaxAllocation() const { return m_maxAllocation; }

  int32 GetIndex() const { return m_index; }
  int32 GetAllocation() const { return m_allocation; }
  int32 GetEntryCount() const { return m_entryCount; }

 private:
  alignas(16) char m_data[b2_stackSize];
  int32 m_index;
  int32 m_allocation;
  int32 m_maxAllocation;

  b2StackEntry m_fixedEntries[b2_maxStackEntries];
  b2StackEntry* m_entries;  // m_fixedEntries until more are live, then a grown copy
  int32 m_entryCapacity;
  int32 m_entryCount;
};

}  // namespace PhysicsEngine
