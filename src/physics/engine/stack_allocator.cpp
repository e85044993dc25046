/*
 * Serves scratch blocks from the fixed buffer by advancing m_index and records each in an entry
 * table. Free reads the top entry to decide between rewinding the buffer and returning heap
 * memory, so blocks must go back in exact reverse order.
 */
#include "physics/engine/stack_allocator.h"

#include <cstring>

#include "platform/assert.h"

namespace PhysicsEngine {

b2StackAllocator::b2StackAllocator()
    : m_index(0),
      m_allocation(0),
      m_maxAllocation(0),
      m_entries(m_fixedEntries),
      m_entryCapacity(b2_maxStackEntries),
      m_entryCount(0) {}

b2StackAllocator::~b2StackAllocator() {
  if (m_entries != m_fixedEntries) b2Free(m_entries);
}

void* b2StackAllocator::Allocate(int32 size) {
  if (m_entryCount == m_entryCapacity) {
    int32 capacity = m_entryCapacity * 2;
    b2StackEntry* entries = (b2StackEntry*)b2Alloc(capacity * (int32)sizeof(b2StackEntry));
    std::memcpy(entries, m_entries, m_entryCount * sizeof(b2StackEntry));
    // The first growth copies out of the member array, which b2Free must not receive; later
    // growths release a heap table.
    if (m_entries != m_fixedEntries) b2Free(m_entries);
    m_entries = entries;
    m_entryCapacity = capacity;
  }

  b2StackEntry* entry = m_entries + m_entryCount;
  entry->size = size;
  // A request that exactly fills the buffer still fits. A spill leaves m_index alone, so a later,
  // smaller request can still use the remaining space.
  if (m_index + size > b2_stackSize) {
    entry->data = (char*)b2Alloc(size);
    entry->usedMalloc = true;
  } else {
    entry->data = m_data + m_index;
    entry->usedMalloc = false;
    m_index += size;
  }

  m_allocation += size;
  if (m_allocation > m_maxAllocation) m_maxAllocation = m_allocation;
  ++m_entryCount;
  return entry->data;
}

void b2StackAllocator::Free(void* p) {
  RUNNER_ASSERT(m_entryCount > 0);
  b2StackEntry* entry = m_entries + m_entryCount - 1;
  RUNNER_ASSERT(p == entry->data);
  if (entry->usedMalloc)
    b2Free(p);
  else
    m_index -= entry->size;
  m_allocation -= entry->size;
  --m_entryCount;
}

}  // namespace PhysicsEngine
