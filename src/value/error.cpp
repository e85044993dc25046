/*
 * Turns a runtime error into a C++ exception that carries the message as a script string. VM_Error
 * and VM_ErrorText both end in VM_ErrorV, which tests the quiet flag before it formats anything,
 * then gives the installed reporter the first chance to throw. The size helpers raise their
 * refusals by the same route, so quiet mode covers them too.
 */
#include "value/error.h"

#include <cstdarg>
#include <cstdio>

bool g_VMErrorQuiet = false;
bool g_VMErrorSeen = false;

namespace {

VMErrorReporter s_Reporter = nullptr;

}  // namespace

KXVLLException::KXVLLException(const RValue& value) { RValue_CopyShared(&m_value, &value); }

KXVLLException::KXVLLException(const KXVLLException& other) { RValue_CopyShared(&m_value, &other.m_value); }

KXVLLException::~KXVLLException() { RValue_Release(&m_value); }

void VM_SetErrorReporter(VMErrorReporter reporter) { s_Reporter = reporter; }

void VM_Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VM_ErrorV(format, args);
  va_end(args);
}

void VM_ErrorV(const char* format, va_list args) {
  if (g_VMErrorQuiet) {
    g_VMErrorSeen = true;
    return;
  }
  char message[1024];
  vsnprintf(message, sizeof message, format, args);
  if (s_Reporter) s_Reporter(message);
  RValue text;
  RValue_SetString(&text, message);
  KXVLLException thrown(text);
  // The exception already holds its own share of the string; nothing after the throw would run to
  // release this one.
  RValue_Release(&text);
  throw thrown;
}

void VM_ErrorText(const char* text) { VM_Error("%s", text ? text : ""); }

uint64_t VM_BytesOf(int64_t count, uint64_t itemBytes) {
  uint64_t bytes;
  if (count < 1) return 0;
  // Without saturation, 2^61 items of 16 bytes would wrap to 0 and pass the limit.
  return __builtin_mul_overflow((uint64_t)count, itemBytes, &bytes) ? UINT64_MAX : bytes;
}

void VM_SizeErrorText(char* text, size_t capacity, const char* builtin, const char* what, uint64_t bytes) {
  // a saturated count (an index of infinity, a size of 1e300) is named as what it is
  snprintf(text, capacity, "%s%s%s of %s%llu bytes exceeds 1 GiB", builtin, *builtin ? " :: " : "", what,
           bytes == UINT64_MAX ? "more than " : "", (unsigned long long)bytes);
}

bool VM_SizeAllowed(const char* builtin, const char* what, uint64_t bytes) {
  // Exactly 1 GiB still passes.
  if (bytes <= VM_MAX_SIZE_BYTES) return true;
  char text[256];
  VM_SizeErrorText(text, sizeof text, builtin, what, bytes);
  VM_ErrorText(text);
  return false;
}
