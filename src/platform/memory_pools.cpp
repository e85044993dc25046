// Size-class pools and the page table. A page is one system block of the memory manager:
//   [0] link to the pool's next page, [8] the owning pool, [16..] elements filled with 'x'.
// The first element lies at (page + 16 + element bytes) rounded down to a multiple of the
// element bytes; a page holds page bytes / element bytes - 1 elements without gaps.
// A new page's elements are handed out from the highest address down; released elements
// are reused first, the last released first.
#include "platform/memory_pools.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace {

void*& LinkOf(void* element) { return *(void**)element; }

void ReportTableFailure(uint64_t bytes) {
  // The table lives outside the manager; running out here is as fatal as any allocation.
  MemoryManager::ReportFailure(bytes);
}

}  // namespace

// --- page table -----------------------------------------------------------------------
// Every insertion copies the table, so old versions add up to count^2 / 2 entries over a
// process: a few kilobytes for a few hundred pages, small beside the pages themselves.

namespace {

PageRanges* NewVersion(const PageRanges* previous, uint32_t count) {
  uint64_t bytes = sizeof(PageRanges) + sizeof(uintptr_t) * 2 * (uint64_t)count;
  PageRanges* version = (PageRanges*)malloc(bytes);
  if (!version) ReportTableFailure(bytes);
  version->previous = previous;
  version->count = count;
  return version;
}

}  // namespace

void PageTable_Create(PageTable* table) {
  if (!table->current.load(std::memory_order_acquire))
    table->current.store(NewVersion(nullptr, 0), std::memory_order_release);
}

void PageTable_Insert(PageTable* table, uintptr_t start, uintptr_t end) {
  PageTable_Create(table);
  const PageRanges* old = table->current.load(std::memory_order_acquire);
  PageRanges* next = NewVersion(old, old->count + 1);
  const uintptr_t* from = old->Ranges();
  uintptr_t* to = (uintptr_t*)next->Ranges();
  uint32_t at = 0;
  while (at < old->count && from[2 * at] <= start) ++at;
  memcpy(to, from, sizeof(uintptr_t) * 2 * at);
  to[2 * at] = start;
  to[2 * at + 1] = end;
  memcpy(to + 2 * at + 2, from + 2 * at, sizeof(uintptr_t) * 2 * (old->count - at));
  table->current.store(next, std::memory_order_release);
}

uint32_t PageTable_Count(const PageTable* table) {
  const PageRanges* version = table->current.load(std::memory_order_acquire);
  return version ? version->count : 0;
}

void PageTable_Destroy(PageTable* table) {
  const PageRanges* version = table->current.exchange(nullptr);
  while (version) {
    const PageRanges* previous = version->previous;
    free((void*)version);
    version = previous;
  }
}

// --- one pool -------------------------------------------------------------------------

void CBucketBase::Reset() {
  m_Pages = nullptr;
  m_FreeList = nullptr;
  m_UsedCount = 0;
  m_FreeCount = 0;
}

void CBucketBase::CheckFreeList() const {
  for (void* element = m_FreeList; element; element = LinkOf(element)) {
    bool inPage = false;
    for (uint8_t* page = (uint8_t*)m_Pages; page && !inPage; page = (uint8_t*)LinkOf(page))
      inPage = (uint8_t*)element >= page + 16 && (uint8_t*)element < page + 16 + m_PageBytes;
    if (!inPage) {
      MemoryManager::FlagCorruption(element, m_PageBytes, m_ElementBytes);
      abort();
    }
  }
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
  *(CBucketBase**)(page + 8) = this;  // before the page becomes visible to lookups
  if (m_Table) PageTable_Insert(m_Table, (uintptr_t)page, (uintptr_t)page + PageAllocation() - 1);

  uintptr_t first = ((uintptr_t)page + 16 + m_ElementBytes) & ~(uintptr_t)(m_ElementBytes - 1);
  uint32_t count = ElementsPerPage();
  uint8_t* element = (uint8_t*)first;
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
    PageTable_Create(&set->table);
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

void Pools_ReleaseAllForTest(PoolSet* set) {
  for (CBucketBase& pool : set->pools) pool.ReleasePagesForTest();
  PageTable_Destroy(&set->table);
  set->ready = false;
}
