// Size-class pools: fixed-size elements carved from large pages, with no per-element header.
// A free element's first word links to the next free element; a page's first word links to
// the pool's next page and its second word names the owning pool. Every element is aligned
// to its own size. Pages are never returned: they live as long as the process.
//
// Registered pools enter each page into a page map, through which a block's pool is found
// from its address in one step. The map cuts the address space into chunks of 64 KiB and
// records for each chunk the page that covers its first byte and the page that starts inside
// it; as every registered page is longer than a chunk, no chunk meets a third page. A page's
// range is (start, end]: its first byte is the page link, never an element.
// Nothing here locks: the memory manager's pools run under its lock, and unregistered pools
// (the object model's and the interpreter's cells) under their owners' discipline. Only the
// page map may be read without a lock: a chunk only ever gains pages, a low page's end
// published after its pool and a high page's pool after its start, and nobody asks about an
// address inside a page that is still being entered.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

class CBucketBase;

constexpr int kChunkShift = 16;
constexpr uintptr_t kChunkBytes = (uintptr_t)1 << kChunkShift;
constexpr int kLeafShift = 16;  // chunks per leaf of the map: a leaf maps 4 GiB in 2 MiB
constexpr uint32_t kMapLeaves = 1u << (47 - kChunkShift - kLeafShift);  // user space is 47 bits

struct PageChunk {
  std::atomic<CBucketBase*> low;  // pool of the page covering the chunk's first byte
  std::atomic<uintptr_t> lowEnd;  // that page's last byte
  std::atomic<CBucketBase*> high;  // pool of the page starting inside the chunk
  std::atomic<uintptr_t> highStart;
};

// Leaves are zeroed system memory taken on first need; a zeroed chunk records no page.
struct PageMap {
  std::atomic<PageChunk*> leaves[kMapLeaves] = {};
  uint32_t pages = 0;
};

void PageMap_Insert(PageMap* map, uintptr_t start, uintptr_t end, CBucketBase* pool);  // callers serialise inserts
CBucketBase* PageMap_Find(const PageMap* map, const void* p);  // the pool of the page holding p, or null
void PageMap_Destroy(PageMap* map);  // forgets every page

// A pool's size is a power of two, so that its place in an array is a shift away.
class alignas(64) CBucketBase {
 public:
  constexpr CBucketBase(uint32_t elementBytes, uint32_t pageBytes, PageMap* map)
      : m_ElementBytes(elementBytes), m_PageBytes(pageBytes), m_Map(map) {}

  void Reset();  // forgets pages and free elements; releases no memory
  void CheckFreeList() const;
  // Null when the pool is sound, else the first fault found, written into `fault`.
  const char* Validate(char* fault, size_t faultBytes) const;
  uint32_t ElementSize() const { return m_ElementBytes; }
  bool Release(void* element);
  void* Alloc(bool clear);  // null only when a page could not be taken (already reported)

  uint64_t PageAllocation() const { return (uint64_t)m_PageBytes + m_ElementBytes + 16; }
  uint32_t ElementsPerPage() const { return m_PageBytes / m_ElementBytes - 1; }
  uint32_t UsedCount() const { return m_UsedCount; }
  uint32_t FreeCount() const { return m_FreeCount; }
  void* Pages() const { return m_Pages; }

  void ReleasePagesForTest();  // gives every page back; only a private pool may do this

 private:
  bool TakePage();
  uint8_t* FirstElement(const uint8_t* page) const;
  const uint8_t* PageHolding(const void* p) const;  // the page whose elements span p, or null

  void* m_Pages = nullptr;
  void* m_FreeList = nullptr;
  uint32_t m_UsedCount = 0;
  uint32_t m_FreeCount = 0;
  uint32_t m_ElementBytes;
  uint32_t m_PageBytes;
  PageMap* m_Map;  // null for an unregistered pool
};

template <uint32_t kElementBytes, uint32_t kPageBytes, bool kRegistered>
class CBucket : public CBucketBase {
  static_assert((kElementBytes & (kElementBytes - 1)) == 0 && kElementBytes >= 8, "element bytes: a power of two");
  static_assert(kPageBytes / kElementBytes >= 2, "a page holds at least one element");
  static_assert(!kRegistered || kPageBytes > kChunkBytes, "a registered page spans more than a chunk of the map");

 public:
  constexpr explicit CBucket(PageMap* map = nullptr)
      : CBucketBase(kElementBytes, kPageBytes, kRegistered ? map : nullptr) {}
};

// The memory manager's eight size classes: 8..512 bytes by powers of two, and 16384 bytes.
constexpr int kPoolCount = 8;

struct PoolSet {
  PageMap map;
  CBucketBase pools[kPoolCount];
  bool ready = false;

  // The smallest page, the 8-byte class's, is still longer than a chunk of the map.
  constexpr PoolSet()
      : pools{{8, 131072, &map},   {16, 262144, &map},   {32, 262144, &map},   {64, 524288, &map},
              {128, 524288, &map}, {256, 1048576, &map}, {512, 2097152, &map}, {16384, 262144, &map}} {}
};
static_assert(131072 > kChunkBytes);

int Pools_ClassOf(uint64_t size);  // index into PoolSet::pools, or -1 for the system path
void* Pools_Alloc(PoolSet* set, uint64_t size, bool clear);
CBucketBase* Pools_Find(const PoolSet* set, const void* p);
uint64_t Pools_FreeBytes(const PoolSet* set);
const char* Pools_Validate(const PoolSet* set, char* fault, size_t faultBytes);  // as CBucketBase::Validate
void Pools_ReleaseAllForTest(PoolSet* set);

namespace MemoryManager {

// The manager's own pools; each takes the manager's lock.
void* PoolAlloc(uint64_t size, bool clear);
CBucketBase* FindPool(const void* p);
uint32_t PoolElementSize(const void* p);  // 0 for a block of no pool
uint64_t PoolFreeBytes();
void CheckHeap();
const PoolSet* PoolsForTest();
void FlushThreadCache();  // the calling thread's cached elements back to their pools
// Switches the manager's pools on or off even in builds that forward every block to malloc,
// so that the pools are tested there too. Init and EnablePools restore the build's choice.
void ForcePoolsForTest(bool on);

// Page storage for the pools: a system block of the manager, reported and fatal on failure.
void* AllocPage(uint64_t bytes);
void FreePage(void* page);
void FlagCorruption(const void* p, size_t pageBytes, size_t elementBytes);

}  // namespace MemoryManager

// --- inline: these sit on every allocation and release ----------------------------------

inline CBucketBase* PageMap_Find(const PageMap* map, const void* p) {
  uintptr_t address = (uintptr_t)p;
  uintptr_t leafIndex = address >> (kChunkShift + kLeafShift);
  if (leafIndex >= kMapLeaves) return nullptr;
  const PageChunk* leaf = map->leaves[leafIndex].load(std::memory_order_acquire);
  if (!leaf) return nullptr;
  const PageChunk& chunk = leaf[(address >> kChunkShift) & ((1u << kLeafShift) - 1)];
  // A chunk without a low page has its end at 0; a high page's pool is published after its start.
  if (address <= chunk.lowEnd.load(std::memory_order_acquire)) return chunk.low.load(std::memory_order_relaxed);
  CBucketBase* high = chunk.high.load(std::memory_order_acquire);
  if (high && address > chunk.highStart.load(std::memory_order_relaxed)) return high;
  return nullptr;
}

inline int Pools_ClassOf(uint64_t size) {
  if (size - 1 < 512) return std::bit_width((size - 1) | 7) - 3;  // 1..512 bytes, without a branch per class
  return size == 16384 ? 7 : size == 0 ? 0 : -1;
}

inline CBucketBase* Pools_Find(const PoolSet* set, const void* p) { return PageMap_Find(&set->map, p); }
