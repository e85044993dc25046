// System-block path of the memory manager: blocks behind a 32-byte guard header.
#include "platform/memory.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/console.h"

namespace {

constexpr uint32_t kMagicA = 0xDEADC0DE;
constexpr uint32_t kMagicB = 0xBAADB00B;
constexpr size_t kHeader = 32;

std::recursive_mutex s_Lock;
uint64_t s_SystemBytes = 0;
uint32_t s_SystemBlocks = 0;
uint32_t s_FrameCounter = 0;
bool s_PoolsEnabled = false;
MemoryManager::FailureCallback s_Failure = nullptr;

uint8_t* HeaderOf(const void* p) { return (uint8_t*)p - kHeader; }

bool HasGuard(const void* p) {
  uint32_t a, b;
  memcpy(&a, (const uint8_t*)p - 20, 4);
  memcpy(&b, (const uint8_t*)p - 16, 4);
  return a == kMagicA && b == kMagicB;
}

void* RawAlloc(uint64_t size) {
  std::lock_guard<std::recursive_mutex> guard(s_Lock);
  uint8_t* block = (uint8_t*)malloc(size + kHeader);
  if (!block) return nullptr;
  uint64_t zero = 0;
  uint32_t low = (uint32_t)size;
  memcpy(block, &zero, 8);
  memcpy(block + 8, &low, 4);
  memcpy(block + 12, &kMagicA, 4);
  memcpy(block + 16, &kMagicB, 4);
  s_SystemBytes += size;
  ++s_SystemBlocks;
  return block + kHeader;
}

void ReportFailure(uint64_t size) {
  char message[256];
  snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
           (unsigned long long)size);
  MemoryManager::LogTotal();
  if (s_Failure) s_Failure(message, 1);
  fputs(message, stderr);
  abort();
}

}  // namespace

namespace MemoryManager {

void Init() { s_PoolsEnabled = true; }
void EnablePools(bool on) { s_PoolsEnabled = on; }
void SetFailureCallback(FailureCallback callback) { s_Failure = callback; }

void* Alloc(uint64_t size, const char*, int, bool clear) {
  if (size == 0) return nullptr;
  void* p = RawAlloc(size);
  if (!p) ReportFailure(size);
  if (clear) memset(p, 0, size);
  return p;
}

void* AllocAligned(uint64_t size, int alignment, const char* tag, int line, bool clear) {
  uint8_t* base = (uint8_t*)Alloc(size + (uint64_t)alignment + 8, tag, line, clear);
  uintptr_t aligned = ((uintptr_t)base + 8 + (uintptr_t)alignment - 1) & ~((uintptr_t)alignment - 1);
  if ((uint8_t*)aligned == base) return base;
  uint32_t marker = 0x1234ABCD, distance = (uint32_t)(aligned - (uintptr_t)base) | 0x80000000u;
  memcpy((uint8_t*)aligned - 8, &marker, 4);
  memcpy((uint8_t*)aligned - 4, &distance, 4);
  return (void*)aligned;
}

static void* UnderlyingBlock(void* p) {
  uint32_t marker, distance;
  memcpy(&marker, (uint8_t*)p - 8, 4);
  memcpy(&distance, (uint8_t*)p - 4, 4);
  if (marker == 0x1234ABCD && (distance & 0x80000000u)) return (uint8_t*)p - (distance & 0x7fffffffu);
  return p;
}

void Free(void* p) {
  if (!p) return;
  std::lock_guard<std::recursive_mutex> guard(s_Lock);
  if (!HasGuard(p)) p = UnderlyingBlock(p);
  uint32_t size;
  memcpy(&size, HeaderOf(p) + 8, 4);
  s_SystemBytes -= size;
  --s_SystemBlocks;
  free(HeaderOf(p));
}

void* Realloc(void* p, uint64_t size, const char* tag, int line) {
  if (!p) return Alloc(size, tag, line, false);
  uint64_t old = (uint64_t)GetSize(p);
  if (size <= old) return p;
  void* grown = Alloc(size, tag, line, false);
  memcpy(grown, p, old);
  Free(p);
  return grown;
}

void* ReallocPtr(void** p, uint64_t size, const char* tag, int line) {
  *p = Realloc(*p, size, tag, line);
  return *p;
}

bool IsAllocated(const void* p) { return p && (HasGuard(p) || HasGuard(UnderlyingBlock((void*)p))); }

int GetSize(const void* p) {
  if (!p) return 0;
  uint32_t size;
  memcpy(&size, HeaderOf(p) + 8, 4);
  return (int)(size & 0x7fffffffu);
}

void LogTotal() {
  std::lock_guard<std::recursive_mutex> guard(s_Lock);
  g_pReleaseConsole->Output("Total memory used = %ld(0x%08lx) bytes\n", (long)s_SystemBytes, (long)s_SystemBytes);
}

void FrameTick() { ++s_FrameCounter; }
uint64_t GetSystemBytes() { return s_SystemBytes; }

}  // namespace MemoryManager

void MemoryTagPush(const char*) {}
void MemoryTagPop() {}
void MemoryPageHook(size_t, size_t) {}
void MemoryDumpStats(int, const char*) {}
void TraceEvent(const char*, ...) {}
