// Size-class pools: fixed-size elements carved from large pages, with no per-element header.
// A free element's first word links to the next free element; a page's first word links to
// the pool's next page and its second word names the owning pool. Every element is aligned
// to its own size. Pages are never returned: they live as long as the process.
//
// Registered pools enter each page into a page table, a sorted sequence of
// {first byte, last byte} ranges through which a block's pool is found from its address.
// Nothing here locks: the memory manager's pools run under its lock, and unregistered pools
// (the object model's and the interpreter's cells) under their owners' discipline.
#pragma once

#include <cstddef>
#include <cstdint>

struct PageTable {
  uintptr_t* ranges = nullptr;  // start, end, start, end, ... ascending
  uint32_t count = 0;           // entries, each a start and an end
  uint32_t capacity = 0;
};

void PageTable_Create(PageTable* table, uint32_t capacity);
void PageTable_Insert(PageTable* table, uintptr_t start, uintptr_t end);
uint8_t* PageTable_FindPage(const PageTable* table, const void* p);  // page start, or null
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

// Page storage for the pools: a system block of the manager, reported and fatal on failure.
void* AllocPage(uint64_t bytes);
void FreePage(void* page);
void FlagCorruption(const void* p, size_t pageBytes, size_t elementBytes);
bool HeapCorrupted();

}  // namespace MemoryManager
