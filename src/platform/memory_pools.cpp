// Size-class pools and the page table. A page is one system block of the memory manager:
//   [0] link to the pool's next page, [8] the owning pool, [16..] elements filled with 'x'.
// The first element lies at (page + 16 + element bytes) rounded down to a multiple of the
// element bytes; a page holds page bytes / element bytes - 1 elements without gaps.
// A new page's elements are handed out from the highest address down; released elements
// are reused first, the last released first.
#include "platform/memory_pools.h"

#include <bit>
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

void PageTable_Create(PageTable* table, uint32_t capacity) {
  table->ranges = (uintptr_t*)malloc(sizeof(uintptr_t) * 2 * capacity);
  if (!table->ranges) ReportTableFailure(sizeof(uintptr_t) * 2 * capacity);
  table->count = 0;
  table->capacity = capacity;
}

void PageTable_Insert(PageTable* table, uintptr_t start, uintptr_t end) {
  if (table->count + 1 >= table->capacity) {
    uint32_t capacity = table->capacity + table->capacity / 2;
    void* grown = realloc(table->ranges, sizeof(uintptr_t) * 2 * capacity);
    if (!grown) ReportTableFailure(sizeof(uintptr_t) * 2 * capacity);
    table->ranges = (uintptr_t*)grown;
    table->capacity = capacity;
  }
  uint32_t at = 0;
  while (at < table->count && table->ranges[2 * at] <= start) ++at;
  memmove(&table->ranges[2 * at + 2], &table->ranges[2 * at], sizeof(uintptr_t) * 2 * (table->count - at));
  table->ranges[2 * at] = start;
  table->ranges[2 * at + 1] = end;
  ++table->count;
}

uint8_t* PageTable_FindPage(const PageTable* table, const void* p) {
  if (!table->ranges) return nullptr;
  // Lower bound over the flat sequence: an odd position lies inside a range (start < p <= end).
  uintptr_t address = (uintptr_t)p;
  const uintptr_t* ranges = table->ranges;
  size_t low = 0, high = (size_t)table->count * 2;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (ranges[mid] < address)
      low = mid + 1;
    else
      high = mid;
  }
  return (low & 1) ? (uint8_t*)ranges[low - 1] : nullptr;
}

void PageTable_Destroy(PageTable* table) {
  free(table->ranges);
  *table = PageTable{};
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
  if (m_Table) PageTable_Insert(m_Table, (uintptr_t)page, (uintptr_t)page + PageAllocation() - 1);
  *(CBucketBase**)(page + 8) = this;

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

int Pools_ClassOf(uint64_t size) {
  if (size <= 8) return 0;
  if (size <= 512) return std::bit_width(size - 1) - 3;
  return size == 16384 ? 7 : -1;
}

void* Pools_Alloc(PoolSet* set, uint64_t size, bool clear) {
  int index = Pools_ClassOf(size);
  if (index < 0) return nullptr;
  if (!set->ready) {
    PageTable_Create(&set->table, 16);
    for (CBucketBase& pool : set->pools) pool.Reset();
    set->ready = true;
  }
  return set->pools[index].Alloc(clear);
}

CBucketBase* Pools_Find(const PoolSet* set, const void* p) {
  uint8_t* page = PageTable_FindPage(&set->table, p);
  return page ? *(CBucketBase**)(page + 8) : nullptr;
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
