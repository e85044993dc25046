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
// In front of the pools each thread keeps a short free list per size class, so that the common
// allocate and free touch no lock: it is refilled from its pool, and half of it handed back,
// a batch at a time under the lock, and a thread's list goes back to the pools when the thread
// ends. Finding a block's pool reads the page table, whose published versions never change.
// Elements on these lists count as used in their pool.
//
// Sanitizer builds (RUNNER_SYSTEM_ALLOC) never switch the pools on, and operator new forwards
// to calloc/free, so the sanitizers see every block at its true size.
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
#include "platform/threads.h"

namespace {

constexpr uint32_t kMagicA = 0xDEADC0DE;  // at -20
constexpr uint32_t kMagicB = 0xBAADB00B;  // at -16
constexpr uint32_t kAlignMarker = 0x1234ABCD;
constexpr uint32_t kShiftedBit = 0x80000000u;
constexpr size_t kHeader = 32;
constexpr const char kNewTag[] = "Platform/MemoryManager";

CMutex* s_Lock = nullptr;
std::atomic<bool> s_PoolsEnabled{false};
bool s_InitDone = false;
MemoryManager::FailureCallback s_Failure = nullptr;
MemoryManager::Stats s_Stats = {};
uint32_t s_FrameCounter = 0;
bool s_HeapCorrupted = false;
PoolSet s_Pools;

#ifdef RUNNER_SYSTEM_ALLOC
constexpr bool kPoolsAllowed = false;
#else
constexpr bool kPoolsAllowed = true;
#endif

void CreateLock() {
  CMutex* lock = (CMutex*)malloc(sizeof(CMutex));
  if (!lock) abort();
  MutexInitNamed(lock, "MemoryManagerMutex");
  s_Lock = lock;
}

void Lock() {
  if (!s_Lock) CreateLock();
  MutexLock(s_Lock);
}

void Unlock() { MutexUnlock(s_Lock); }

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

void SystemFree(uint8_t* p) {
  uint32_t size = RecordedSize(p);
  s_Stats.systemBytes -= size;
  s_Stats.systemBytesTotal -= size;
  s_Stats.systemBlocks -= 1;
  s_Stats.systemBytes32 -= size;
  free(p - kHeader);
}

// --- per-thread free lists ------------------------------------------------------------

struct ThreadCache {
  void* head[kPoolCount];
  uint32_t count[kPoolCount];
  bool registered;  // its thread hands it back when it ends
};

constexpr uint32_t kCacheLimit[kPoolCount] = {64, 64, 64, 64, 64, 64, 32, 4};
thread_local ThreadCache t_Cache;
pthread_key_t s_CacheKey;
pthread_once_t s_CacheKeyOnce = PTHREAD_ONCE_INIT;

void* PopCached(ThreadCache* cache, int index) {
  void* element = cache->head[index];
  cache->head[index] = *(void**)element;
  --cache->count[index];
  return element;
}

void PushCached(ThreadCache* cache, int index, void* element) {
  *(void**)element = cache->head[index];
  cache->head[index] = element;
  ++cache->count[index];
}

// Gives back all but `keep` of one class's cached elements; the caller holds the lock.
void Drain(ThreadCache* cache, int index, uint32_t keep) {
  while (cache->count[index] > keep) s_Pools.pools[index].Release(PopCached(cache, index));
}

void FlushCache(void* record) {
  ThreadCache* cache = (ThreadCache*)record;
  LockGuard guard;
  for (int index = 0; index < kPoolCount; ++index) Drain(cache, index, 0);
  cache->registered = false;
}

void CreateCacheKey() { pthread_key_create(&s_CacheKey, FlushCache); }

void* RefillAndPop(ThreadCache* cache, int index) {
  if (!cache->registered) {
    pthread_once(&s_CacheKeyOnce, CreateCacheKey);
    pthread_setspecific(s_CacheKey, cache);
    cache->registered = true;
  }
  LockGuard guard;
  uint32_t bytes = s_PoolsEnabled ? s_Pools.pools[index].ElementSize() : 0;
  if (!bytes) return nullptr;  // switched off meanwhile
  for (uint32_t i = 0; i < kCacheLimit[index] / 2; ++i)
    PushCached(cache, index, Pools_Alloc(&s_Pools, bytes, false));  // a page failure never returns
  return PopCached(cache, index);
}

void* CachedAlloc(int index, bool clear) {
  ThreadCache* cache = &t_Cache;
  void* element = cache->count[index] ? PopCached(cache, index) : RefillAndPop(cache, index);
  if (element && clear) memset(element, 0, s_Pools.pools[index].ElementSize());
  return element;
}

void CachedRelease(int index, void* element) {
  ThreadCache* cache = &t_Cache;
  if (cache->count[index] >= kCacheLimit[index]) {
    LockGuard guard;
    Drain(cache, index, kCacheLimit[index] / 2);
  }
  PushCached(cache, index, element);
}

// Shared by every allocating operation. Pool elements are cleared whole when asked; system
// blocks over the requested size.
void* RawAlloc(uint64_t size, bool clear) {
  if (s_PoolsEnabled.load(std::memory_order_relaxed)) {
    int index = Pools_ClassOf(size);
    if (index >= 0)
      if (void* element = CachedAlloc(index, clear)) return element;
  }
  LockGuard guard;
  void* p = SystemAlloc(size);
  if (p && clear) memset(p, 0, size);
  return p;
}

// Current usable size of a known block, or -1 for an address the manager never gave out.
int64_t UsableSize(const void* p) {
  if (CBucketBase* pool = Pools_Find(&s_Pools, p)) return pool->ElementSize();
  if (HasGuard(p)) return RecordedSize(p);
  if (uint8_t* base = UnderlyingOf(p)) return (int64_t)RecordedSize(base) - ((const uint8_t*)p - base);
  return -1;
}

}  // namespace

namespace MemoryManager {

void Init() {
  if (!s_InitDone) {
    s_InitDone = true;
    if (!s_Lock) CreateLock();
  }
  s_PoolsEnabled = kPoolsAllowed;
}

void EnablePools(bool on) {
  LockGuard guard;
  s_PoolsEnabled = on && kPoolsAllowed;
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
  void* p = RawAlloc(size, clear);
  if (!p) ReportFailure(size);
  return p;
}

void* AllocAligned(uint64_t size, int alignment, const char*, int, bool clear) {
  if (size == 0) return nullptr;
  if (alignment <= 1) alignment = 1;
  if (size > UINT64_MAX - (uint64_t)alignment) ReportFailure(size);  // the slack must not wrap
  uint64_t raw = size + (uint64_t)alignment - 1;
  uint8_t* block = (uint8_t*)RawAlloc(raw, false);
  if (!block) ReportFailure(raw);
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
  if (!p) return;
  if (CBucketBase* pool = Pools_Find(&s_Pools, p)) {
    CachedRelease(Pools_ClassOf(pool->ElementSize()), p);
    return;
  }
  LockGuard guard;
  if (HasGuard(p)) {
    SystemFree((uint8_t*)p);
  } else if (ReadU32(p, -8) == kAlignMarker && (ReadU32(p, -4) & kShiftedBit)) {
    if (uint8_t* base = UnderlyingOf(p)) SystemFree(base);
  } else {
    free(p);  // a block the system allocator gave out directly
  }
}

void* Realloc(void* p, uint64_t size, const char* tag, int line) {
  if (!p) return Alloc(size, tag, line, true);
  LockGuard guard;
  int64_t current = UsableSize(p);
  if (current < 0) {
    g_pReleaseConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
    fflush(stdout);
    abort();
  }
  if (size <= (uint64_t)current) return p;
  uint8_t* grown = (uint8_t*)RawAlloc(size, true);
  if (!grown) ReportFailure(size);
  memcpy(grown, p, (size_t)current);
  Free(p);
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

bool PoolRelease(void* p) {
  LockGuard guard;
  CBucketBase* pool = Pools_Find(&s_Pools, p);
  return pool && pool->Release(p);
}

void RegisterPage(uintptr_t start, uintptr_t end) {
  LockGuard guard;
  PageTable_Insert(&s_Pools.table, start, end);
}

uint64_t PoolFreeBytes() {
  LockGuard guard;
  return Pools_FreeBytes(&s_Pools);
}

void CheckHeap() {
  LockGuard guard;
  for (const CBucketBase& pool : s_Pools.pools) pool.CheckFreeList();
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

bool HeapCorrupted() { return s_HeapCorrupted; }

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
void MemoryDumpStats(int, const char*) {}
void TraceEvent(const char*, ...) {}
