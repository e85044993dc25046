// The memory manager's system path, its lock, its statistics and the global operator new.
//
// System block: malloc(size + 32), the caller gets the address 32 bytes in. Header:
//   [0] u64 0, [8] u32 size (low 32 bits), [12] 0xDEADC0DE, [16] 0xBAADB00B, [20..32) unused.
// Aligned block shifted off its underlying block: [-8] 0x1234ABCD, [-4] distance | 0x80000000.
// Pool blocks have no header; they are told apart by address (memory_pools.cpp).
//
// One recursive lock guards pools, statistics and flags. It is created from malloc on first
// need and never destroyed, so it works before main and during exit.
//
// In front of the pools each thread keeps a short stack of free elements per size class, so
// that the common allocate and free touch no lock: it is refilled from its pool, and half of
// it handed back, a batch at a time under the lock, and a thread's stack goes back to the pools
// when the thread ends. Finding a block's pool reads the page map, which needs no lock.
// Elements on these stacks count as used in their pool.
//
// Sanitizer builds (RUNNER_SYSTEM_ALLOC) switch the pools on only when a test of the pools
// forces them, and operator new forwards to calloc/free, so the sanitizers see every other
// block at its true size.
#include "platform/memory.h"

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/console.h"
#include "platform/memory_pools.h"
#include "platform/reach.h"
#include "platform/threads.h"

namespace {

constexpr uint32_t kMagicA = 0xDEADC0DE;  // at -20
constexpr uint32_t kMagicB = 0xBAADB00B;  // at -16
constexpr uint32_t kAlignMarker = 0x1234ABCD;
constexpr uint32_t kShiftedBit = 0x80000000u;
constexpr size_t kHeader = 32;
constexpr const char kNewTag[] = "Platform/MemoryManager";

std::atomic<bool> s_PoolsEnabled{false};
bool s_InitDone = false;
MemoryManager::FailureCallback s_Failure = nullptr;
MemoryManager::Stats s_Stats = {};
uint32_t s_FrameCounter = 0;
bool s_HeapCorrupted = false;
constinit PoolSet s_Pools;  // ready before any constructor allocates

#ifdef RUNNER_SYSTEM_ALLOC
constexpr bool kPoolsAllowed = false;
#else
constexpr bool kPoolsAllowed = true;
#endif

// Made once, by whichever thread allocates first (two threads could each have made one), and
// kept to the end of the process: memory is freed during exit too.
CMutex* TheLock() {
  static CMutex* const lock = [] {
    CMutex* made = (CMutex*)malloc(sizeof(CMutex));
    if (!made) abort();
    MutexInitNamed(made, "MemoryManagerMutex");
    return made;
  }();
  return lock;
}

void Lock() { MutexLock(TheLock()); }

void Unlock() { MutexUnlock(TheLock()); }

struct LockGuard {
  LockGuard() { Lock(); }
  ~LockGuard() { Unlock(); }
};

uint32_t ReadU32(const void* p, ptrdiff_t offset) {
  uint32_t value;
  memcpy(&value, (const uint8_t*)p + offset, 4);
  return value;
}

void WriteU32(void* p, ptrdiff_t offset, uint32_t value) { memcpy((uint8_t*)p + offset, &value, 4); }

bool HasGuard(const void* p) { return ReadU32(p, -20) == kMagicA && ReadU32(p, -16) == kMagicB; }

// The underlying system block of a shifted aligned block, or null.
uint8_t* UnderlyingOf(const void* p) {
  uint32_t distance = ReadU32(p, -4);
  if (!(distance & kShiftedBit) || ReadU32(p, -8) != kAlignMarker) return nullptr;
  uint8_t* base = (uint8_t*)p - (distance & ~kShiftedBit);
  return HasGuard(base) ? base : nullptr;
}

uint32_t RecordedSize(const void* p) { return ReadU32(p, -(ptrdiff_t)kHeader + 8); }

void* SystemAlloc(uint64_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  uint8_t* block = (uint8_t*)malloc(size + kHeader);
  if (!block) return nullptr;
  uint8_t* p = block + kHeader;
  memset(block, 0, 8);
  WriteU32(p, -24, (uint32_t)size);
  WriteU32(p, -20, kMagicA);
  WriteU32(p, -16, kMagicB);
  s_Stats.systemBytes += size;
  s_Stats.systemBytesTotal += size;
  s_Stats.systemBlocks += 1;
  s_Stats.systemBytes32 += (uint32_t)size;
  return p;
}

// The C library's realloc of a system block; null when it fails, the block then unchanged.
uint8_t* SystemGrow(uint8_t* p, uint64_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  const uint32_t old = RecordedSize(p);
  uint8_t* block = (uint8_t*)realloc(p - kHeader, size + kHeader);
  if (!block) return nullptr;
  p = block + kHeader;
  WriteU32(p, -24, (uint32_t)size);
  s_Stats.systemBytes += size - old;
  s_Stats.systemBytesTotal += size - old;
  s_Stats.systemBytes32 += (uint32_t)size - old;
  return p;
}

void SystemFree(uint8_t* p) {
  uint32_t size = RecordedSize(p);
  s_Stats.systemBytes -= size;
  s_Stats.systemBytesTotal -= size;
  s_Stats.systemBlocks -= 1;
  s_Stats.systemBytes32 -= size;
  free(p - kHeader);
}

// --- per-thread caches ----------------------------------------------------------------
// A stack of element addresses per class: taking and giving back touch no element, so a
// cached block costs no cache miss until its caller uses it.

constexpr uint32_t kCacheSlots = 64;
constexpr uint32_t kCacheLimit[kPoolCount] = {64, 64, 64, 64, 64, 64, 32, 4};

struct ThreadCache {
  void* slots[kPoolCount][kCacheSlots];  // the last given back on top
  uint32_t count[kPoolCount];
  bool registered;  // its thread hands it back when it ends
};

thread_local ThreadCache t_Cache;
pthread_key_t s_CacheKey;
pthread_once_t s_CacheKeyOnce = PTHREAD_ONCE_INIT;

// Gives back all but `keep` of one class's cached elements, the longest cached first, and
// keeps the rest in their order; the caller holds the lock.
void Drain(ThreadCache* cache, int index, uint32_t keep) {
  uint32_t count = cache->count[index];
  if (count <= keep) return;
  void** slots = cache->slots[index];
  uint32_t given = count - keep;
  for (uint32_t i = 0; i < given; ++i) s_Pools.pools[index].Release(slots[i]);
  memmove(slots, slots + given, keep * sizeof(void*));
  cache->count[index] = keep;
}

void FlushCache(void* record) {
  ThreadCache* cache = (ThreadCache*)record;
  LockGuard guard;
  for (int index = 0; index < kPoolCount; ++index) Drain(cache, index, 0);
  cache->registered = false;
}

void CreateCacheKey() { pthread_key_create(&s_CacheKey, FlushCache); }

// Fills half an empty cache from its pool, in the order the pool would hand the elements
// out, and takes the first; null when the pools are off (they may have been switched since
// the caller looked, so the cache need not be empty).
void* RefillAndTake(ThreadCache* cache, int index) {
  if (!cache->registered) {
    pthread_once(&s_CacheKeyOnce, CreateCacheKey);
    pthread_setspecific(s_CacheKey, cache);
    cache->registered = true;
  }
  LockGuard guard;
  if (!s_PoolsEnabled) return nullptr;
  uint32_t count = cache->count[index];
  if (!count) {
    count = kCacheLimit[index] / 2;
    for (uint32_t i = count; i > 0; --i)
      cache->slots[index][i - 1] = s_Pools.pools[index].Alloc(false);  // a page failure never returns
  }
  cache->count[index] = count - 1;
  return cache->slots[index][count - 1];
}

[[gnu::noinline]] void DrainHalfAndCache(ThreadCache* cache, int index, void* element) {
  {
    LockGuard guard;
    Drain(cache, index, kCacheLimit[index] / 2);
  }
  cache->slots[index][cache->count[index]++] = element;
}

// Every cached element must be an element of its class's pool, cached once.
const char* ValidateCache(const ThreadCache* cache, char* fault, size_t faultBytes) {
  for (int index = 0; index < kPoolCount; ++index) {
    const CBucketBase& pool = s_Pools.pools[index];
    const uint32_t count = cache->count[index];
    if (count > kCacheLimit[index]) {
      snprintf(fault, faultBytes, "%u-byte cache: %u elements, more than it holds", pool.ElementSize(), count);
      return fault;
    }
    for (uint32_t i = 0; i < count; ++i) {
      void* element = cache->slots[index][i];
      bool twice = false;
      for (uint32_t j = 0; j < i; ++j) twice |= cache->slots[index][j] == element;
      if (twice || Pools_Find(&s_Pools, element) != &pool || (uintptr_t)element % pool.ElementSize()) {
        snprintf(fault, faultBytes, "%u-byte cache: %p is no element of its pool, or cached twice",
                 pool.ElementSize(), element);
        return fault;
      }
    }
  }
  return nullptr;
}

// Everything but a cache hit: a refill, or a system block. Never null: running out is
// reported, and ends the process.
[[gnu::noinline]] void* SlowAlloc(uint64_t size, bool clear) {
  int index = s_PoolsEnabled ? Pools_ClassOf(size) : -1;
  if (void* element = index >= 0 ? RefillAndTake(&t_Cache, index) : nullptr)
    return clear ? memset(element, 0, s_Pools.pools[index].ElementSize()) : element;
  void* p;
  {
    LockGuard guard;
    p = SystemAlloc(size);
  }
  if (!p) MemoryManager::ReportFailure(size);
  return clear ? memset(p, 0, size) : p;
}

// Shared by every allocating operation; never null. Pool elements are cleared whole when
// asked, system blocks over the requested size. The cache hit is all inline, every other
// case one call.
inline void* RawAlloc(uint64_t size, bool clear) {
  if (s_PoolsEnabled.load(std::memory_order_relaxed)) {
    if (int found = Pools_ClassOf(size); found >= 0) {
      size_t index = (size_t)found;
      ThreadCache* cache = &t_Cache;
      if (uint32_t count = cache->count[index]) {
        void* element = cache->slots[index][--count];
        cache->count[index] = count;
        return clear ? memset(element, 0, s_Pools.pools[index].ElementSize()) : element;
      }
    }
  }
  return SlowAlloc(size, clear);
}

inline void CachedRelease(size_t index, void* element) {
  ThreadCache* cache = &t_Cache;
  uint32_t count = cache->count[index];
  if (count >= kCacheLimit[index]) return DrainHalfAndCache(cache, index, element);
  cache->slots[index][count] = element;
  cache->count[index] = count + 1;
}

[[gnu::noinline]] void LockedSystemFree(void* p) {
  if (!p) return;
  LockGuard guard;
  if (HasGuard(p)) {
    SystemFree((uint8_t*)p);
  } else if (ReadU32(p, -8) == kAlignMarker && (ReadU32(p, -4) & kShiftedBit)) {
    if (uint8_t* base = UnderlyingOf(p)) SystemFree(base);
  } else {
    free(p);  // a block the system allocator gave out directly
  }
}

// Current usable size of a known block, or -1 for an address the manager never gave out.
int64_t UsableSize(const void* p) {
  if (CBucketBase* pool = Pools_Find(&s_Pools, p)) return pool->ElementSize();
  if (HasGuard(p)) return RecordedSize(p);
  if (uint8_t* base = UnderlyingOf(p)) return (int64_t)RecordedSize(base) - ((const uint8_t*)p - base);
  return -1;
}

// The usable size of a block about to grow; an address the manager never gave out stops
// the process. The caller holds the lock.
int64_t SizeBeforeGrowth(const void* p) {
  int64_t current = UsableSize(p);
  if (current < 0) {
    g_pReleaseConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
    fflush(stdout);
    abort();
  }
  return current;
}

// A new uncleared block of size holding the current bytes of p, which is freed.
uint8_t* MoveToNewBlock(void* p, int64_t current, uint64_t size) {
  uint8_t* grown = (uint8_t*)RawAlloc(size, false);
  memcpy(grown, p, (size_t)current);
  MemoryManager::Free(p);
  return grown;
}

}  // namespace

namespace MemoryManager {

void Init() {
  if (!s_InitDone) {
    s_InitDone = true;
    TheLock();
  }
  s_PoolsEnabled = kPoolsAllowed;
}

void EnablePools(bool on) {
  LockGuard guard;
  s_PoolsEnabled = on && kPoolsAllowed;
}

void ForcePoolsForTest(bool on) {
  LockGuard guard;
  s_PoolsEnabled = on;
}

bool PoolsActive() { return s_PoolsEnabled; }
void SetFailureCallback(FailureCallback callback) { s_Failure = callback; }

void ReportFailure(uint64_t size) {
  LogTotal();
  char message[1024];
  snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
           (unsigned long long)size);
  if (s_Failure) s_Failure(message, 1);
  fputs(message, stderr);
  abort();
}

void* Alloc(uint64_t size, const char*, int, bool clear) {
  if (size == 0) return nullptr;
  return RawAlloc(size, clear);
}

void* AllocAligned(uint64_t size, int alignment, const char*, int, bool clear) {
  if (size == 0) return nullptr;
  if (alignment <= 1) alignment = 1;
  if (size > UINT64_MAX - (uint64_t)alignment) ReportFailure(size);  // the slack must not wrap
  uint64_t raw = size + (uint64_t)alignment - 1;
  uint8_t* block = (uint8_t*)RawAlloc(raw, false);
  uint8_t* aligned = (uint8_t*)(((uintptr_t)block + alignment - 1) & ~(uintptr_t)(alignment - 1));
  if (aligned != block) {
    // Clear the slack first so that stale bytes can never look like a guard header.
    memset(block, 0, (size_t)(aligned - block) - 8);
    WriteU32(aligned, -8, kAlignMarker);
    WriteU32(aligned, -4, (uint32_t)(aligned - block) | kShiftedBit);
  }
  if (clear) memset(aligned, 0, size);
  return aligned;
}

void Free(void* p) {
  if (!p) return;  // objects without weak references or slots free null on every release
  if (CBucketBase* pool = Pools_Find(&s_Pools, p)) {
    CachedRelease((size_t)(pool - s_Pools.pools), p);  // the map leads only into this array
    return;
  }
  LockedSystemFree(p);
}

void* Realloc(void* p, uint64_t size, const char* tag, int line) {
  if (!p) return Alloc(size, tag, line, true);
  LockGuard guard;
  int64_t current = SizeBeforeGrowth(p);
  if (size <= (uint64_t)current) return p;
  // Cleared as a new cleared block would be, past the bytes the copy fills.
  uint8_t* grown = MoveToNewBlock(p, current, size);
  CBucketBase* pool = Pools_Find(&s_Pools, grown);
  memset(grown + current, 0, (size_t)((pool ? pool->ElementSize() : size) - (uint64_t)current));
  return grown;
}

void* Grow(void* p, uint64_t size, const char* tag, int line) {
  if (!p) return Alloc(size, tag, line, false);
  LockGuard guard;
  int64_t current = SizeBeforeGrowth(p);
  if (size <= (uint64_t)current) return p;
  if (Pools_Find(&s_Pools, p) || !HasGuard(p)) return MoveToNewBlock(p, current, size);
  uint8_t* grown = SystemGrow((uint8_t*)p, size);
  if (!grown) ReportFailure(size);
  return grown;
}

void* ReallocPtr(void** p, uint64_t size, const char* tag, int line) {
  *p = Realloc(*p, size, tag, line);
  return *p;
}

bool IsAllocated(const void* p) {
  if (!p) return false;
  LockGuard guard;
  if (Pools_Find(&s_Pools, p)) return false;
  return HasGuard(p) || UnderlyingOf(p);
}

int GetSize(const void* p) {
  if (!p) return 0;
  LockGuard guard;
  int64_t size = UsableSize(p);
  return size < 0 ? 0 : (int)(size & 0x7fffffff);
}

void LogTotal() {
  LockGuard guard;
  g_pReleaseConsole->Output("Total memory used = %ld(0x%08lx) bytes\n", (long)s_Stats.systemBytes,
                            (long)s_Stats.systemBytes);
}

void FrameTick() { ++s_FrameCounter; }
uint32_t GetFrameCount() { return s_FrameCounter; }

Stats GetStats() {
  LockGuard guard;
  return s_Stats;
}

uint64_t GetSystemBytes() { return GetStats().systemBytes; }

// --- the manager's pools --------------------------------------------------------------

void* PoolAlloc(uint64_t size, bool clear) {
  LockGuard guard;
  return s_PoolsEnabled ? Pools_Alloc(&s_Pools, size, clear) : nullptr;
}

void FlushThreadCache() {
  if (t_Cache.registered) FlushCache(&t_Cache);
}

CBucketBase* FindPool(const void* p) {
  LockGuard guard;
  return Pools_Find(&s_Pools, p);
}

uint32_t PoolElementSize(const void* p) {
  CBucketBase* pool = FindPool(p);
  return pool ? pool->ElementSize() : 0;
}

uint64_t PoolFreeBytes() {
  LockGuard guard;
  return Pools_FreeBytes(&s_Pools);
}

void CheckHeap() {
  LockGuard guard;
  for (const CBucketBase& pool : s_Pools.pools) pool.CheckFreeList();
}

const char* ValidateHeap() {
  static char fault[160];
  LockGuard guard;
  if (Pools_Validate(&s_Pools, fault, sizeof fault)) return fault;
  return ValidateCache(&t_Cache, fault, sizeof fault);
}

const PoolSet* PoolsForTest() { return &s_Pools; }

void* AllocPage(uint64_t bytes) {
  LockGuard guard;
  void* page = SystemAlloc(bytes);
  if (!page) ReportFailure(bytes);
  return page;
}

void FreePage(void* page) {
  LockGuard guard;
  SystemFree((uint8_t*)page);
}

void FlagCorruption(const void*, size_t, size_t) {
  if (!s_HeapCorrupted) s_HeapCorrupted = true;
}

}  // namespace MemoryManager

// --- global operator new and delete ---------------------------------------------------
// Every block from new is zero-filled; size 0 still gives a unique block; new never gives
// null, not even the nothrow forms: a failure ends the process.

namespace {

#ifdef RUNNER_SYSTEM_ALLOC

void* NewBlock(size_t size) {
  void* p = calloc(1, size ? size : 1);
  if (!p) MemoryManager::ReportFailure(size);
  return p;
}

void* NewAligned(size_t size, std::align_val_t alignment) {
  size_t align = (size_t)alignment;
  size_t rounded = ((size ? size : 1) + align - 1) & ~(align - 1);
  void* p = aligned_alloc(align, rounded);
  if (!p) MemoryManager::ReportFailure(size);
  memset(p, 0, rounded);
  return p;
}

void DeleteBlock(void* p) { free(p); }

#else

void* NewBlock(size_t size) { return MemoryManager::Alloc(size ? size : 1, kNewTag, 0, true); }

void* NewAligned(size_t size, std::align_val_t alignment) {
  return MemoryManager::AllocAligned(size ? size : 1, (int)alignment, kNewTag, 0, true);
}

void DeleteBlock(void* p) { MemoryManager::Free(p); }

#endif

}  // namespace

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new(size_t size, std::align_val_t alignment) { return NewAligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return NewAligned(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAligned(size, alignment);
}

void operator delete(void* p) noexcept { DeleteBlock(p); }
void operator delete[](void* p) noexcept { DeleteBlock(p); }
void operator delete(void* p, size_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, size_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteBlock(p); }

// --- diagnostic call points -----------------------------------------------------------

void MemoryTagPush(const char*) {}
void MemoryTagPop() {}
void MemoryPageHook(size_t, size_t) {}
void MemoryDumpStats(int, const char*) { Reach_Note(REACH_MEMORY_STATS); }
void TraceEvent(const char*, ...) {}
