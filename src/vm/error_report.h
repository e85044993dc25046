// The error form and the error console that collects a report's text.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/console.h"

void ErrorForm_Create();

// A console that collects its output in memory (102,400 bytes at first, growing as needed);
// each piece is formatted into 16,384 bytes and cut there.
struct TErrStreamConsole final : tagIConsole {
  TErrStreamConsole();
  ~TErrStreamConsole() override;
  TErrStreamConsole(const TErrStreamConsole&) = delete;
  TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
  void OutputV(const char* format, va_list args) override;
  const char* Text() const { return m_text; }

 private:
  char* m_text;
  int32_t m_capacity;
  int32_t m_length;
};
