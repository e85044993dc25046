// The runtime error routine that every layer calls, its quiet mode, and the native exception
// that carries a thrown script value through native code.
//
// VM_Error leaves its caller only by throwing KXVLLException, except in quiet mode, where it
// sets the error-seen flag and returns so that the caller carries on with its fall-back
// value. Whoever sets the quiet flag saves and restores both flags (VMErrorQuietScope).
// The report that VM_Error throws (where the error happened, the call stack) is the
// interpreter's: it installs it when it is linked in.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

extern bool g_VMErrorQuiet;  // errors only set g_VMErrorSeen
extern bool g_VMErrorSeen;   // an error was raised while quiet; cleared as each code run starts

// The thrown script value. The exception owns its value: copies share it by the value's own
// rules and destruction releases it.
class KXVLLException {
 public:
  explicit KXVLLException(const RValue& value);
  KXVLLException(const KXVLLException& other);
  KXVLLException& operator=(const KXVLLException&) = delete;
  ~KXVLLException();

  const RValue& Value() const { return m_value; }

 private:
  RValue m_value;
};

void VM_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VM_ErrorText(const char* text);  // the text is not a format
void VM_ErrorV(const char* format, va_list args);  // VM_Error with its arguments in a list

// The largest block that a text, an array or a grid made from a count or by joining may
// take; a larger one is refused before anything is built.
constexpr uint64_t VM_MAX_SIZE_BYTES = 1ull << 30;
// count items of itemBytes each, saturated at UINT64_MAX; 0 for a count below 1.
uint64_t VM_BytesOf(int64_t count, uint64_t itemBytes);
// The error text of a block past the limit: "builtin :: what of N bytes exceeds 1 GiB"
// ("array_create", "array"), without the name and its separator when builtin is empty.
void VM_SizeErrorText(char* text, size_t capacity, const char* builtin, const char* what, uint64_t bytes);
// True when bytes is within the limit; else false (in quiet mode) after that error.
bool VM_SizeAllowed(const char* builtin, const char* what, uint64_t bytes);

// Builds the report of an error and throws it; never returns. Without one, the error is
// thrown as its message text.
using VMErrorReporter = void (*)(const char* message);
void VM_SetErrorReporter(VMErrorReporter reporter);

// Saves both flags, sets quiet mode, and restores both flags when it goes out of scope.
// Inside, g_VMErrorSeen tells only of errors raised inside: an earlier one is not seen again.
class VMErrorQuietScope {
 public:
  VMErrorQuietScope() : m_quiet(g_VMErrorQuiet), m_seen(g_VMErrorSeen) {
    g_VMErrorQuiet = true;
    g_VMErrorSeen = false;
  }
  ~VMErrorQuietScope() {
    g_VMErrorQuiet = m_quiet;
    g_VMErrorSeen = m_seen;
  }
  VMErrorQuietScope(const VMErrorQuietScope&) = delete;
  VMErrorQuietScope& operator=(const VMErrorQuietScope&) = delete;

 private:
  bool m_quiet;
  bool m_seen;
};
