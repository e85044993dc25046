// Wall-clock timer for the engine's profile figures.
#pragma once

#include "physics/engine/settings.h"

namespace PhysicsEngine {

class b2Timer {
 public:
  b2Timer();  // starts it
  void Reset();
  float32 GetMilliseconds() const;

 private:
  int64 m_start_sec;
  int64 m_start_usec;
};

// Milliseconds between two wall-clock readings given as seconds and microseconds; the
// microsecond difference may be negative (the field wrapped into the next second).
float32 b2TimerElapsedMilliseconds(int64 startSec, int64 startUsec, int64 nowSec, int64 nowUsec);

}  // namespace PhysicsEngine
