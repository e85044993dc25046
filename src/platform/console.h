// Consoles: every log line of the runner goes through one of two process-wide consoles.
// The release console writes to standard output (and, while forwarding is on, into the
// debugger's output buffer); the debug console is silent until "-debugoutput" makes it
// behave as the release console. There is no log file.
#pragma once

#include <cstdarg>

struct tagIConsole {
  virtual ~tagIConsole() = default;
  virtual void OutputV(const char* format, va_list args) = 0;

  int Output(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

struct DummyConsole final : tagIConsole {
  void OutputV(const char*, va_list) override {}
};

struct TConsole final : tagIConsole {
  void OutputV(const char* format, va_list args) override;
};

// The two consoles. Users always go through these pointers, so switching the debug
// console's behaviour is seen everywhere at once.
extern tagIConsole* g_pReleaseConsole;
extern tagIConsole* g_pDebugConsole;

// "-debugoutput": from now on the debug console prints as the release console does.
// Never switched back, not even by a restart.
void Console_EnableDebugOutput();

// Set once by the start-up sequence when the debug server has started.
void Console_SetDebuggerForwarding(bool on);
