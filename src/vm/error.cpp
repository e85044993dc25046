// The runtime error routine. For now the thrown value is the message as a string; the
// interpreter's error report (where, call stack, the error struct) is built around it later.
#include "vm/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

bool g_VMErrorQuiet = false;
bool g_VMErrorSeen = false;
RValue g_ErrorLast = {{0}, 0, VALUE_UNDEFINED};
bool g_ErrorOccurred = false;

KXVLLException::KXVLLException(const RValue& value) { RValue_CopyShared(&m_value, &value); }

KXVLLException::KXVLLException(const KXVLLException& other) { RValue_CopyShared(&m_value, &other.m_value); }

KXVLLException::~KXVLLException() { RValue_Release(&m_value); }

void VM_Error(const char* format, ...) {
  if (g_VMErrorQuiet) {
    g_VMErrorSeen = true;
    return;
  }
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  VM_ReportError(message);
}

void VM_ErrorText(const char* text) { VM_Error("%s", text ? text : ""); }

void VM_ReportError(const char* message) {
  RValue value;
  RValue_InitString(&value, message);
  KXVLLException error(value);
  RValue_Release(&value);
  throw error;
}

void VM_ReportUnhandledException(const RValue* thrown) {
  const char* text = "";
  if (thrown && (thrown->kind & KIND_MASK) == VALUE_STRING && thrown->str && thrown->str->text)
    text = thrown->str->text;
  g_pReleaseConsole->Output("ERROR!!! :: %s\n", text);
  fflush(stdout);
  exit(1);
}
