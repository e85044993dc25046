// The memory manager: every dynamic block of the runner, tagged with its source file and line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MemoryManager {

using FailureCallback = void (*)(const char* format, ...);

void Init();
void* Alloc(uint64_t size, const char* tag, int line, bool clear);
void* AllocAligned(uint64_t size, int alignment, const char* tag, int line, bool clear);
void Free(void* p);
void* Realloc(void* p, uint64_t size, const char* tag, int line);  // grows, never shrinks
void* ReallocPtr(void** p, uint64_t size, const char* tag, int line);
bool IsAllocated(const void* p);
int GetSize(const void* p);
void LogTotal();
void FrameTick();
void SetFailureCallback(FailureCallback callback);
void EnablePools(bool on);

uint64_t GetSystemBytes();  // bytes held in system blocks

}  // namespace MemoryManager

// Diagnostic call points that do nothing in this system.
void MemoryTagPush(const char* tag);
void MemoryTagPop();
void MemoryPageHook(size_t pageBytes, size_t elementBytes);
void MemoryDumpStats(int level, const char* title);
void TraceEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
