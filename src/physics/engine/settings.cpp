/*
 * Implements the engine's allocation, finiteness test and assertion hook, with a log and a default
 * assertion handler that do nothing.
 */
#include "physics/engine/settings.h"

#include <cmath>
#include <cstdlib>

#include "platform/assert.h"
#include "platform/memory.h"

namespace PhysicsEngine {

b2AssertHandler b2_assertHandler = b2DefaultAssertHandler;

void b2DefaultAssertHandler(bool, const wchar_t*) {}

void* b2Alloc(int32 size) {
  RUNNER_ASSERT(size >= 0);
  void* mem = std::malloc((size_t)size);
  // malloc may return null for zero bytes, so only a positive size counts as failure.
  if (mem == nullptr && size > 0) MemoryManager::ReportFailure((uint64_t)size);
  return mem;
}

void b2Free(void* mem) { std::free(mem); }

void b2Log(const char*, ...) {}

bool b2IsValid(float32 x) { return std::isfinite(x); }

}  // namespace PhysicsEngine
