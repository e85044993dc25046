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
  RValue_Release(&text);
  throw thrown;
}

void VM_ErrorText(const char* text) { VM_Error("%s", text ? text : ""); }
