// Internal invariants: RUNNER_ASSERT states what the code itself guarantees. It is compiled
// into the test, sanitizer and fuzz builds (RUNNER_ASSERTS, set by the build) and out of the
// release build, where the condition is not even evaluated. Anything game data, a save, a
// packet or a user's file can break is checked and refused in every build instead.
#pragma once

#include <cstddef>
#include <cstdint>

#if RUNNER_ASSERTS
// Prints the condition and its place to stderr and aborts.
[[noreturn]] void Assert_Fail(const char* condition, const char* file, int line);
#define RUNNER_ASSERT(condition) ((condition) ? (void)0 : Assert_Fail(#condition, __FILE__, __LINE__))
#else
#define RUNNER_ASSERT(condition) ((void)0)
#endif

// What a validate routine found: the number of broken invariants, the first one in words when
// the caller gave room for it. Validators answer the count; asserts expect 0.
struct ValidateReport {
  ValidateReport(char* text, size_t size);  // empties the text
  void Fault(const char* format, ...) __attribute__((format(printf, 2, 3)));

  char* text;
  size_t size;
  int32_t faults = 0;
};
