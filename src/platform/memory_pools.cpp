// Size-class pools and the page map. A page is one system block of the memory manager:
//   [0] link to the pool's next page, [8] the owning pool, [16..] elements filled with 'x'.
// The first element lies at (page + 16 + element bytes) rounded down to a multiple of the
// element bytes; a page holds page bytes / element bytes - 1 elements without gaps.
// A new page's elements are handed out from the highest address down; released elements
// are reused first, the last released first.
#include "platform/memory_pools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace {

void*& LinkOf(void* element) { return *(void**)element; }

constexpr uint32_t kLeafChunks = 1u << kLeafShift;

}  // namespace

// --- page map -------------------------------------------------------------------------

void PageMap_Insert(PageMap* map, uintptr_t start, uintptr_t end, CBucketBase* pool) {
  for (uintptr_t chunk = start >> kChunkShift; chunk <= end >> kChunkShift; ++chunk) {
    std::atomic<PageChunk*>& slot = map->leaves[chunk >> kLeafShift];
    PageChunk* leaf = slot.load(std::memory_order_acquire);
    if (!leaf) {
      // The map lives outside the manager; running out here is as fatal as any allocation.
      leaf = (PageChunk*)calloc(kLeafChunks, sizeof(PageChunk));
      if (!leaf) MemoryManager::ReportFailure(kLeafChunks * sizeof(PageChunk));
      slot.store(leaf, std::memory_order_release);
    }
    PageChunk& entry = leaf[chunk & (kLeafChunks - 1)];
    if (chunk == start >> kChunkShift) {
      entry.highStart.store(start, std::memory_order_relaxed);
      entry.high.store(pool, std::memory_order_release);
    } else {
      entry.low.store(pool, std::memory_order_relaxed);
      entry.lowEnd.store(end, std::memory_order_release);
    }
  }
  ++map->pages;
}

void PageMap_Destroy(PageMap* map) {
  for (std::atomic<PageChunk*>& slot : map->leaves) free(slot.exchange(nullptr));
  map->pages = 0;
}

// --- one pool -------------------------------------------------------------------------

void CBucketBase::Reset() {
  m_Pages = nullptr;
  m_FreeList = nullptr;
  m_UsedCount = 0;
  m_FreeCount = 0;
}

uint8_t* CBucketBase::FirstElement(const uint8_t* page) const {
  return (uint8_t*)(((uintptr_t)page + 16 + m_ElementBytes) & ~(uintptr_t)(m_ElementBytes - 1));
}

const uint8_t* CBucketBase::PageHolding(const void* p) const {
  for (const uint8_t* page = (const uint8_t*)m_Pages; page; page = *(const uint8_t* const*)page)
    if ((const uint8_t*)p >= page + 16 && (const uint8_t*)p < page + 16 + m_PageBytes) return page;
  return nullptr;
}

void CBucketBase::CheckFreeList() const {
  for (void* element = m_FreeList; element; element = LinkOf(element)) {
    if (!PageHolding(element)) {
      MemoryManager::FlagCorruption(element, m_PageBytes, m_ElementBytes);
      abort();
    }
  }
}

const char* CBucketBase::Validate(char* fault, size_t faultBytes) const {
  uint32_t pages = 0;
  for (uint8_t* page = (uint8_t*)m_Pages; page; page = (uint8_t*)LinkOf(page), ++pages) {
    if (!MemoryManager::IsAllocated(page) || (uint64_t)MemoryManager::GetSize(page) != PageAllocation()) {
      snprintf(fault, faultBytes, "%u-byte pool: the guard of page %p is damaged", m_ElementBytes, (void*)page);
      return fault;
    }
    if (*(const CBucketBase* const*)(page + 8) != this) {
      snprintf(fault, faultBytes, "%u-byte pool: page %p names another owner", m_ElementBytes, (void*)page);
      return fault;
    }
    if (!m_Map) continue;
    // The first byte, the last, and one address in every chunk between must lead here.
    uint8_t* end = page + PageAllocation() - 1;
    bool mapped = !PageMap_Find(m_Map, page) && PageMap_Find(m_Map, end) == this;
    for (uintptr_t at = (uintptr_t)page + 1; mapped && at < (uintptr_t)end; at = (at | (kChunkBytes - 1)) + 1)
      mapped = PageMap_Find(m_Map, (void*)at) == this;
    if (!mapped) {
      snprintf(fault, faultBytes, "%u-byte pool: page %p is not mapped to its pool", m_ElementBytes, (void*)page);
      return fault;
    }
  }

  uint32_t length = 0;
  for (void* element = m_FreeList; element; element = LinkOf(element)) {
    if (++length > m_FreeCount) {
      snprintf(fault, faultBytes, "%u-byte pool: the free list is longer than its count of %u", m_ElementBytes,
               m_FreeCount);
      return fault;
    }
    const uint8_t* page = PageHolding(element);
    const uint8_t* first = page ? FirstElement(page) : nullptr;
    if (!page || element < first || ((uint8_t*)element - first) % m_ElementBytes ||
        (uint8_t*)element >= first + (size_t)ElementsPerPage() * m_ElementBytes) {
      snprintf(fault, faultBytes, "%u-byte pool: free element %p is no element of its pages", m_ElementBytes, element);
      return fault;
    }
  }
  if (length != m_FreeCount || (uint64_t)m_UsedCount + m_FreeCount != (uint64_t)pages * ElementsPerPage()) {
    snprintf(fault, faultBytes, "%u-byte pool: %u used and %u free (%u on the list) in %u pages of %u", m_ElementBytes,
             m_UsedCount, m_FreeCount, length, pages, ElementsPerPage());
    return fault;
  }
  return nullptr;
}

bool CBucketBase::Release(void* element) {
  LinkOf(element) = m_FreeList;
  m_FreeList = element;
  ++m_FreeCount;
  --m_UsedCount;
  return true;
}

bool CBucketBase::TakePage() {
  uint8_t* page = (uint8_t*)MemoryManager::AllocPage(PageAllocation());
  if (!page) return false;
  memset(page, 0, 16);
  memset(page + 16, 0x78, PageAllocation() - 16);
  LinkOf(page) = m_Pages;
  m_Pages = page;
  *(CBucketBase**)(page + 8) = this;
  if (m_Map) PageMap_Insert(m_Map, (uintptr_t)page, (uintptr_t)page + PageAllocation() - 1, this);

  uint32_t count = ElementsPerPage();
  uint8_t* element = FirstElement(page);
  LinkOf(element) = m_FreeList;
  for (uint32_t i = 1; i < count; ++i, element += m_ElementBytes) LinkOf(element + m_ElementBytes) = element;
  m_FreeList = element;
  m_FreeCount += count;
  return true;
}

void* CBucketBase::Alloc(bool clear) {
  if (!m_FreeList && !TakePage()) return nullptr;
  void* element = m_FreeList;
  m_FreeList = LinkOf(element);
  // Released elements come back in any order, each a likely miss: asking for the next one's
  // link now lets that miss overlap the caller's work instead of stalling the next call.
  __builtin_prefetch(m_FreeList);
  ++m_UsedCount;
  --m_FreeCount;
  if (clear) memset(element, 0, m_ElementBytes);
  return element;
}

void CBucketBase::ReleasePagesForTest() {
  while (m_Pages) {
    void* next = LinkOf(m_Pages);
    MemoryManager::FreePage(m_Pages);
    m_Pages = next;
  }
  Reset();
}

// --- the eight classes ----------------------------------------------------------------

void* Pools_Alloc(PoolSet* set, uint64_t size, bool clear) {
  int index = Pools_ClassOf(size);
  if (index < 0) return nullptr;
  if (!set->ready) {
    for (CBucketBase& pool : set->pools) pool.Reset();
    set->ready = true;
  }
  return set->pools[index].Alloc(clear);
}

uint64_t Pools_FreeBytes(const PoolSet* set) {
  uint64_t bytes = 0;
  for (const CBucketBase& pool : set->pools) bytes += (uint64_t)pool.FreeCount() * pool.ElementSize();
  return bytes;
}

const char* Pools_Validate(const PoolSet* set, char* fault, size_t faultBytes) {
  for (const CBucketBase& pool : set->pools)
    if (pool.Validate(fault, faultBytes)) return fault;
  return nullptr;
}

void Pools_ReleaseAllForTest(PoolSet* set) {
  for (CBucketBase& pool : set->pools) pool.ReleasePagesForTest();
  PageMap_Destroy(&set->map);
  set->ready = false;
}
