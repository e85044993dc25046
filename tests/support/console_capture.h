// The release console's lines while a CaptureLog lives, for tests of what a module logs.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"

struct CaptureLog final : tagIConsole {
  tagIConsole* saved = g_pReleaseConsole;
  std::vector<std::string> lines;
  CaptureLog() { g_pReleaseConsole = this; }
  ~CaptureLog() override { g_pReleaseConsole = saved; }
  void OutputV(const char* format, va_list args) override {
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    lines.push_back(text);
  }
};
