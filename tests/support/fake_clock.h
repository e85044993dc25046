// A clock that stands still until the test moves it: GetTimeMicros reads Now() from the
// moment a FakeClockScope is made, and the real clock is back when the scope ends.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace TestSupport {

struct FakeClockScope {
  static int64_t& Now() {
    static int64_t now = 0;
    return now;
  }
  FakeClockScope() {
    Now() = 0;
    Timing_SetSourceForTest(&Source());
    Timing_Init();
  }
  ~FakeClockScope() {
    Timing_SetSourceForTest(nullptr);
    Timing_Init();
  }
  FakeClockScope(const FakeClockScope&) = delete;
  FakeClockScope& operator=(const FakeClockScope&) = delete;

 private:
  static const TimingSource& Source() {
    static const TimingSource source = {[] { return Now(); }, [](int64_t micros) { Now() += micros; }};
    return source;
  }
};

}  // namespace TestSupport
