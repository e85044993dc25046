// The memory manager: every dynamic block of the runner, tagged with its source file and line.
// Blocks of up to 512 bytes and of exactly 16384 bytes come from size-class pools once the
// pools are on; every other block comes from malloc behind a 32-byte guard header. The global
// operator new and delete go through it too. An allocation that fails never returns: the
// failure callback ends the process. Realloc and Grow never shrink a block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MemoryManager {

using FailureCallback = void (*)(const char* format, ...);

void Init();
void* Alloc(uint64_t size, const char* tag, int line, bool clear);  // size 0 gives null
void* AllocAligned(uint64_t size, int alignment, const char* tag, int line, bool clear);
void Free(void* p);
void* Realloc(void* p, uint64_t size, const char* tag, int line);  // grows, never shrinks
// Grows as Realloc does but clears nothing: the bytes past the old block are undefined. A
// system block grows through the C library's realloc, which extends it in place or moves a
// large block's pages rather than copying its bytes.
void* Grow(void* p, uint64_t size, const char* tag, int line);
void* ReallocPtr(void** p, uint64_t size, const char* tag, int line);
bool IsAllocated(const void* p);  // a system block, or an aligned block over one
int GetSize(const void* p);
void LogTotal();
void FrameTick();
void SetFailureCallback(FailureCallback callback);
void EnablePools(bool on);
bool PoolsActive();  // false in sanitizer builds (every block must reach malloc) unless a test forced them

// The system path's totals; all four move together.
struct Stats {
  uint64_t systemBytes;
  uint64_t systemBytesTotal;
  uint32_t systemBlocks;
  uint32_t systemBytes32;
};
Stats GetStats();
uint64_t GetSystemBytes();  // bytes held in system blocks
uint32_t GetFrameCount();

// Walks the pools (their pages' guards, the page map, the free lists and the counts) and the
// calling thread's cached elements. Null when all is sound, else the first fault found; the
// text lives until the next call. Stops nothing: tests and checked builds decide.
const char* ValidateHeap();

// Logs the total, hands the failure message to the callback, and ends the process even if
// the callback returns or none is installed yet.
[[noreturn]] void ReportFailure(uint64_t size);

}  // namespace MemoryManager

// Diagnostic call points that do nothing in this system.
void MemoryTagPush(const char* tag);
void MemoryTagPop();
void MemoryPageHook(size_t pageBytes, size_t elementBytes);
void MemoryDumpStats(int level, const char* title);
void TraceEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
