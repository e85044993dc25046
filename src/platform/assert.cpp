#include "platform/assert.h"

#include <cstdio>
#include <cstdlib>

#if RUNNER_ASSERTS
void Assert_Fail(const char* condition, const char* file, int line) {
  fflush(stdout);
  fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  abort();
}
#endif
