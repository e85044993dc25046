/*
 * Supplies time relative to a base, sleeps, and a frame clock that runs in real time or at a fixed
 * speed. Readings and SleepMicros go through s_Source, which a test can replace; Timing_Init
 * stores the base that GetTimeMicros subtracts. GameClock_SetFps picks the mode and resets the
 * clock, then GameClock_Tick moves it on once per frame.
 */
#include "platform/clock.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>

GameClock g_GameClock;

namespace {

int64_t s_Base = 0;

int64_t ReadSystemMonotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)(((double)ts.tv_nsec + (double)ts.tv_sec * 1e9) / 1000.0);
}

void SystemSleepMicros(int64_t micros) { usleep((useconds_t)micros); }

const TimingSource kSystemSource = {ReadSystemMonotonic, SystemSleepMicros};
const TimingSource* s_Source = &kSystemSource;

}  // namespace

// Only the pointer is kept, so the source must outlive its use. The base is left alone; call
// Timing_Init afterwards to count from zero.
void Timing_SetSourceForTest(const TimingSource* source) { s_Source = source ? source : &kSystemSource; }

void Timing_Init() { s_Base = s_Source->readMonotonicMicros(); }
int64_t Timing_GetBase() { return s_Base; }
int64_t GetTimeMicros() { return s_Source->readMonotonicMicros() - s_Base; }

int64_t ThreadCpuMicros() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

int64_t SleepMicros(int64_t micros, bool precise) {
  if (!precise) {
    s_Source->systemSleepMicros(micros);
    return 0;
  }
  int64_t remaining = micros;
  int64_t t0 = GetTimeMicros();
  while (remaining > 1000) {
    s_Source->systemSleepMicros(1000);
    int64_t now = GetTimeMicros();
    // Subtracts the measured time, not the nominal 1000, as a sleep may overrun: 2500 with two
    // sleeps of 1100 leaves 300 to spin. A test clock must advance, or these loops never end.
    remaining -= now - t0;
    t0 = now;
  }
  int64_t now = t0;
  while (remaining > 0) {
    now = GetTimeMicros();
    remaining -= now - t0;
    t0 = now;
  }
  return now;
}

int64_t Timing_Sleep(int64_t micros, bool precise) { return SleepMicros(micros, precise); }

void SleepMs(int ms) {
  timespec ts;
  ts.tv_sec = ms / 1000;
  // nanosleep wants less than a second here: 2500 ms is 2 s and 500000000 ns.
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}

void GameClock_Reset(GameClock* clock) {
  clock->accumulated = 0;
  clock->lastFrameTime = 0;
  clock->paused = false;
  clock->lastTick = clock->fixedFps > 0.0 ? GetTimeMicros() : 0;
}

void GameClock_SetFps(GameClock* clock, double fps) {
  // Not a number and the speeds at or below zero mean real time.
  clock->fixedFps = fps > 0.0 ? std::clamp(fps, GAMECLOCK_MIN_FPS, GAMECLOCK_MAX_FPS) : 0.0;
  GameClock_Reset(clock);
}

void GameClock_Tick(GameClock* clock) {
  // A fixed speed ignores the real clock; 60 fps steps by 16666, the fraction cut off.
  int64_t next = clock->fixedFps > 0.0 ? clock->lastTick + (int64_t)(1.0 / clock->fixedFps * 1000000.0)
                                       : GetTimeMicros();
  clock->lastFrameTime = next - clock->lastTick;
  if (!clock->paused) clock->accumulated += clock->lastFrameTime;
  // Moves on while paused too, so paused time isn't added on resuming.
  clock->lastTick = next;
}

double GameClock_GetFps(const GameClock* clock) {
  if (clock->fixedFps > 0.0) return clock->fixedFps;
  if (clock->lastFrameTime >= 1) return 1000000.0 / (double)clock->lastFrameTime;
  return 30.0;
}
