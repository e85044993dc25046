// What the image tests share: their fixture files, the reference pixels made by
// tools/gen_image_fixtures.py, the PngSuite folder and a capture of the release console.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"

namespace ImageTest {

struct Reference {
  std::string name;
  int width;
  int height;
  int tolerance;  // the largest channel difference allowed
  std::vector<uint8_t> rgba;
};

std::vector<uint8_t> ReadFile(const std::string& path);  // empty when missing
std::string Fixture(const std::string& name);            // tests/texture/data/NAME
std::vector<Reference> ReadReferences(const std::string& path);
// The PngSuite folder of the test data (tests/data), or "" when it is not there.
std::string PngSuiteFolder();
// The first pixel (as "x,y: got r g b a, want r g b a") that differs by more than the
// tolerance, or "" when none does.
std::string FirstDifference(const Reference& want, const uint8_t* got);

// Collects the release console's lines while in scope.
struct CaptureRelease final : tagIConsole {
  std::string text;
  tagIConsole* saved = g_pReleaseConsole;
  CaptureRelease() { g_pReleaseConsole = this; }
  ~CaptureRelease() override { g_pReleaseConsole = saved; }
  void OutputV(const char* format, va_list args) override {
    char buffer[4096];
    vsnprintf(buffer, sizeof buffer, format, args);
    text += buffer;
  }
};

}  // namespace ImageTest

// Shared data and tools are installed on CI: there a missing one fails the test.
#define REQUIRE_OR_SKIP(condition, what)                                \
  do {                                                                  \
    if (!(condition)) {                                                 \
      if (getenv("CI") && *getenv("CI")) FAIL() << what << " missing";  \
      GTEST_SKIP() << what << " missing";                               \
    }                                                                   \
  } while (0)
