/*
 * Counts broken invariants while keeping only the first one's text, and ends the process when an
 * assertion fails.
 */
#include "platform/assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

ValidateReport::ValidateReport(char* text, size_t size) : text(text), size(size) {
  if (text && size) text[0] = 0;
}

void ValidateReport::Fault(const char* format, ...) {
  // Counting comes before the buffer checks, so the tally stays right without a buffer.
  if (faults++ > 0 || !text || !size) return;
  va_list args;
  va_start(args, format);
  vsnprintf(text, size, format, args);
  va_end(args);
}

#if RUNNER_ASSERTS
void Assert_Fail(const char* condition, const char* file, int line) {
  fflush(stdout);
  fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  abort();
}
#endif
