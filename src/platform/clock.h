// The monotonic microsecond clock, the sleep routines and the game-speed object.
// Readings are microseconds since Timing_Init (absolute monotonic microseconds before it).
#pragma once

#include <cstdint>

void Timing_Init();
int64_t Timing_GetBase();
int64_t GetTimeMicros();  // safe from any thread
// The calling thread's processor time in microseconds: what it ran, not what it waited for a
// core. A system call, where GetTimeMicros is not: read it seldom.
int64_t ThreadCpuMicros();

// Precise mode sleeps in 1 ms steps and spins for the rest; it returns the last reading.
int64_t SleepMicros(int64_t micros, bool precise);
int64_t Timing_Sleep(int64_t micros, bool precise);
void SleepMs(int ms);

// Seams for tests: a clock and a system sleep that the test controls. Null restores
// the real ones.
struct TimingSource {
  int64_t (*readMonotonicMicros)();  // absolute monotonic microseconds
  void (*systemSleepMicros)(int64_t micros);
};
void Timing_SetSourceForTest(const TimingSource* source);

// Fixed speed (> 0) advances by exactly one frame time per tick; otherwise real time.
// A fixed speed is held within [GAMECLOCK_MIN_FPS, GAMECLOCK_MAX_FPS], so that its frame
// time and its whole frames per second are whole microseconds and integers in range.
constexpr double GAMECLOCK_MIN_FPS = 1e-3;
constexpr double GAMECLOCK_MAX_FPS = 1e6;
struct GameClock {
  int64_t accumulated = 0;  // sum of unpaused frame times; nothing reads it
  int64_t lastTick = 0;
  bool paused = false;
  double fixedFps = 0.0;
  int64_t lastFrameTime = 0;
};

extern GameClock g_GameClock;

void GameClock_Reset(GameClock* clock);
void GameClock_SetFps(GameClock* clock, double fps);
void GameClock_Tick(GameClock* clock);
double GameClock_GetFps(const GameClock* clock);
