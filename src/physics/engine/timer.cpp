/*
 * Measures elapsed time by subtracting a stored gettimeofday reading from a fresh one, so system
 * clock adjustments in between affect the result.
 */
#include "physics/engine/timer.h"

#include <sys/time.h>

namespace PhysicsEngine {

b2Timer::b2Timer() { Reset(); }

void b2Timer::Reset() {
  timeval t;
  gettimeofday(&t, nullptr);
  m_start_sec = t.tv_sec;
  m_start_usec = t.tv_usec;
}

float32 b2Timer::GetMilliseconds() const {
  timeval t;
  gettimeofday(&t, nullptr);
  return b2TimerElapsedMilliseconds(m_start_sec, m_start_usec, t.tv_sec, t.tv_usec);
}

float32 b2TimerElapsedMilliseconds(int64 startSec, int64 startUsec, int64 nowSec, int64 nowUsec) {
  // Subtracting as integers first keeps digits a float32 would lose; 2 s 900000 us to 3 s 100000
  // us gives 1000 - 800 = 200.
  return 1000.0f * (float32)(nowSec - startSec) + 0.001f * (float32)(nowUsec - startUsec);
}

}  // namespace PhysicsEngine
