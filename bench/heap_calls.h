// Counts every malloc, calloc and realloc of the process, for benchmarks that report heap
// calls around the code they time. Include it in one file of a benchmark program only: it
// defines the allocation functions themselves.
#pragma once

#include <cstddef>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

inline long g_heapCalls = 0;

extern "C" void* malloc(size_t size) {
  ++g_heapCalls;
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  ++g_heapCalls;
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) {
  ++g_heapCalls;
  return __libc_realloc(p, size);
}
