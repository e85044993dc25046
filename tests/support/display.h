// Gives X11 tests the display that the xvfb fixture started.
#pragma once

namespace TestSupport {
// Sets DISPLAY from the fixture's state file when it is unset. Returns false when no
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
