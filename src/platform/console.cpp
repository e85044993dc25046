/*
 * Prints formatted log text through two global console pointers. Output packs its arguments for
 * the virtual OutputV, so the object behind the pointer decides whether text is printed or
 * discarded.
 */
#include "platform/console.h"

#include <cstdio>

#include "platform/debug_output.h"

namespace {
TConsole s_ReleaseConsole;
DummyConsole s_SilentConsole;
bool s_ForwardToDebugger = false;
}  // namespace

tagIConsole* g_pReleaseConsole = &s_ReleaseConsole;
tagIConsole* g_pDebugConsole = &s_SilentConsole;

int tagIConsole::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  OutputV(format, args);
  va_end(args);
  return 0;
}

void TConsole::OutputV(const char* format, va_list args) {
  va_list copy;
  // vfprintf uses up args, so the second formatting needs its own copy, taken beforehand.
  va_copy(copy, args);
  vfprintf(stdout, format, args);
  if (s_ForwardToDebugger) {
    char text[4096];  // the debugger's copy is cut at 4095 characters; stdout gets it whole
    vsnprintf(text, sizeof text, format, copy);
    Debug_AppendOutput(text);
  }
  va_end(copy);
}

void Console_EnableDebugOutput() { g_pDebugConsole = &s_ReleaseConsole; }

void Console_SetDebuggerForwarding(bool on) { s_ForwardToDebugger = on; }
