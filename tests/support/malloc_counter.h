// Counts the blocks the calling thread takes from malloc between MallocCounter_Start and
// MallocCounter_Stop. Only sanitizer builds can count (every block, operator new's too,
// reaches malloc there, and the sanitizer runtime has the hook): RUNNER_COUNTS_MALLOCS says
// whether the count means anything; elsewhere it stays 0.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define RUNNER_COUNTS_MALLOCS 1
// The sanitizer runtime's hook (its header is not shipped with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#else
#define RUNNER_COUNTS_MALLOCS 0
#endif

namespace malloc_counter {
inline thread_local bool t_Counting = false;
inline std::atomic<int> s_Mallocs{0};
inline void CountMalloc(const volatile void*, size_t) {
  if (t_Counting) s_Mallocs.fetch_add(1);
}
inline void IgnoreFree(const volatile void*) {}
}  // namespace malloc_counter

// The hooks, installed once; false when they cannot be (or the build cannot count).
inline bool MallocCounter_Install() {
#if RUNNER_COUNTS_MALLOCS
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(malloc_counter::CountMalloc, malloc_counter::IgnoreFree) != 0;
  return installed;
#else
  return false;
#endif
}

inline void MallocCounter_Start() {
  malloc_counter::s_Mallocs = 0;
  malloc_counter::t_Counting = true;
}

// The blocks taken on this thread since the start.
inline int MallocCounter_Stop() {
  malloc_counter::t_Counting = false;
  return malloc_counter::s_Mallocs.load();
}
