// The release console's lines while a CaptureLog lives, for tests of what a module logs.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"

struct CaptureLog final : tagIConsole {
  tagIConsole* saved = g_pReleaseConsole;
  std::vector<std::string> lines;
  CaptureLog() { g_pReleaseConsole = this; }
  ~CaptureLog() override { g_pReleaseConsole = saved; }
  // Whole, however long: a test of how much a module logs must see all of it.
  void OutputV(const char* format, va_list args) override {
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    vsnprintf(text.data(), text.size() + 1, format, args);
    lines.push_back(std::move(text));
  }
};
