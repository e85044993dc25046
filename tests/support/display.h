// Gives X11 tests one of the displays that the xvfb fixture started.
#pragma once

namespace TestSupport {
// Takes one of the X servers the fixture started, for the rest of the process, and sets
// DISPLAY to it; without a fixture, keeps DISPLAY as it is. Returns false when no
// display can be had; X11 tests then skip, except under CI, where they fail.
bool EnsureDisplay();
}

// Use at the top of an X11 test body.
#define REQUIRE_DISPLAY()                                                   \
  do {                                                                      \
    if (!TestSupport::EnsureDisplay()) {                                    \
      if (getenv("CI") && *getenv("CI")) FAIL() << "no X display under CI"; \
      GTEST_SKIP() << "no X display";                                       \
    }                                                                       \
  } while (0)
