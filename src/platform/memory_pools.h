// Size-class pools: fixed-size elements carved from large pages, with no per-element header.
// A free element's first word links to the next free element; a page's first word links to
// the pool's next page and its second word names the owning pool. Every element is aligned
// to its own size. Pages are never returned: they live as long as the process.
//
// Registered pools enter each page into a page table, a sorted sequence of
// {first byte, last byte} ranges through which a block's pool is found from its address.
// Nothing here locks: the memory manager's pools run under its lock, and unregistered pools
// (the object model's and the interpreter's cells) under their owners' discipline. Only the
// page table may be read without a lock.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

// One version of the page table. Versions are immutable once published and never freed while
// the table lives, so a lookup needs no lock: an insertion publishes a new version, and a
// reader still walking an older one sees every page that existed when it started.
struct PageRanges {
  const PageRanges* previous;
  uint32_t count;  // entries, each a start and an end
  const uintptr_t* Ranges() const { return (const uintptr_t*)(this + 1); }  // start, end, ... ascending
};

struct PageTable {
  std::atomic<const PageRanges*> current{nullptr};
};

void PageTable_Create(PageTable* table);
void PageTable_Insert(PageTable* table, uintptr_t start, uintptr_t end);  // callers serialise inserts
uint8_t* PageTable_FindPage(const PageTable* table, const void* p);  // page start, or null
uint32_t PageTable_Count(const PageTable* table);
void PageTable_Destroy(PageTable* table);

class CBucketBase {
 public:
  constexpr CBucketBase(uint32_t elementBytes, uint32_t pageBytes, PageTable* table)
      : m_ElementBytes(elementBytes), m_PageBytes(pageBytes), m_Table(table) {}

  void Reset();  // forgets pages and free elements; releases no memory
  void CheckFreeList() const;
  uint32_t ElementSize() const { return m_ElementBytes; }
  bool Release(void* element);
  void* Alloc(bool clear);  // null only when a page could not be taken (already reported)

  uint32_t PageBytes() const { return m_PageBytes; }
  uint64_t PageAllocation() const { return (uint64_t)m_PageBytes + m_ElementBytes + 16; }
  uint32_t ElementsPerPage() const { return m_PageBytes / m_ElementBytes - 1; }
  uint32_t UsedCount() const { return m_UsedCount; }
  uint32_t FreeCount() const { return m_FreeCount; }
  void* Pages() const { return m_Pages; }

  void ReleasePagesForTest();  // gives every page back; only a private pool may do this

 private:
  bool TakePage();

  void* m_Pages = nullptr;
  void* m_FreeList = nullptr;
  uint32_t m_UsedCount = 0;
  uint32_t m_FreeCount = 0;
  uint32_t m_ElementBytes;
  uint32_t m_PageBytes;
  PageTable* m_Table;  // null for an unregistered pool
};

template <uint32_t kElementBytes, uint32_t kPageBytes, bool kRegistered>
class CBucket : public CBucketBase {
  static_assert((kElementBytes & (kElementBytes - 1)) == 0 && kElementBytes >= 8, "element bytes: a power of two");
  static_assert(kPageBytes / kElementBytes >= 2, "a page holds at least one element");

 public:
  constexpr explicit CBucket(PageTable* table = nullptr)
      : CBucketBase(kElementBytes, kPageBytes, kRegistered ? table : nullptr) {}
};

// The memory manager's eight size classes: 8..512 bytes by powers of two, and 16384 bytes.
constexpr int kPoolCount = 8;

struct PoolSet {
  PageTable table;
  CBucketBase pools[kPoolCount];
  bool ready = false;

  constexpr PoolSet()
      : pools{{8, 131072, &table},    {16, 262144, &table},  {32, 262144, &table},   {64, 524288, &table},
              {128, 524288, &table},  {256, 1048576, &table}, {512, 2097152, &table}, {16384, 262144, &table}} {}
};

int Pools_ClassOf(uint64_t size);  // index into PoolSet::pools, or -1 for the system path
void* Pools_Alloc(PoolSet* set, uint64_t size, bool clear);
CBucketBase* Pools_Find(const PoolSet* set, const void* p);
uint64_t Pools_FreeBytes(const PoolSet* set);
void Pools_ReleaseAllForTest(PoolSet* set);

namespace MemoryManager {

// The manager's own pools; each takes the manager's lock.
void* PoolAlloc(uint64_t size, bool clear);
CBucketBase* FindPool(const void* p);
uint32_t PoolElementSize(const void* p);  // 0 for a block of no pool
bool PoolRelease(void* p);
void RegisterPage(uintptr_t start, uintptr_t end);
uint64_t PoolFreeBytes();
void CheckHeap();
const PoolSet* PoolsForTest();
void FlushThreadCache();  // the calling thread's cached elements back to their pools

// Page storage for the pools: a system block of the manager, reported and fatal on failure.
void* AllocPage(uint64_t bytes);
void FreePage(void* page);
void FlagCorruption(const void* p, size_t pageBytes, size_t elementBytes);
bool HeapCorrupted();

}  // namespace MemoryManager

// --- inline: these sit on every allocation and release ----------------------------------

inline uint8_t* PageTable_FindPage(const PageTable* table, const void* p) {
  const PageRanges* version = table->current.load(std::memory_order_acquire);
  if (!version) return nullptr;
  // Lower bound over the flat sequence: an odd position lies inside a range (start < p <= end).
  uintptr_t address = (uintptr_t)p;
  const uintptr_t* ranges = version->Ranges();
  size_t low = 0, high = (size_t)version->count * 2;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (ranges[mid] < address)
      low = mid + 1;
    else
      high = mid;
  }
  return (low & 1) ? (uint8_t*)ranges[low - 1] : nullptr;
}

inline int Pools_ClassOf(uint64_t size) {
  if (size <= 8) return 0;
  if (size <= 512) return std::bit_width(size - 1) - 3;
  return size == 16384 ? 7 : -1;
}

inline CBucketBase* Pools_Find(const PoolSet* set, const void* p) {
  uint8_t* page = PageTable_FindPage(&set->table, p);
  return page ? *(CBucketBase**)(page + 8) : nullptr;
}
