// Timing bars: any code path brackets itself with DebugTiming_Begin and DebugTiming_End, and
// the debug overlay draws the frame's bars at its end (graphics/debug_overlay.h).
// - A frame holds at most kDebugTimingMaxBars bars; bar 0 is the frame's own, "Total".
// - The open bars form a stack of indices into the bar array; an End pops the latest.
// - Names are not owned: callers pass texts that outlive the frame (literals).
// Lives at the foundation so that every layer may time itself. Main thread only.
#pragma once

#include <cstdint>

constexpr int kDebugTimingMaxBars = 1024;
constexpr uint32_t kDebugTimingTotalColour = 0xFF000080u;

struct DebugTimingBar {
  int64_t start = 0;  // GetTimeMicros
  int64_t end = 0;
  uint32_t colour = 0;
  const char* name = nullptr;
};

struct DebugTimingFrame {
  DebugTimingBar bars[kDebugTimingMaxBars];
  int openStack[kDebugTimingMaxBars] = {};
  int depth = 0;
  int count = 0;
  int64_t frameStart = 0;
  bool started = false;
};

// Depth 0, started, the frame's start := now, no bars; then opens "Total".
void DebugTiming_StartFrame();
// Starts the frame first when it was not started; a bar beyond the limit is dropped.
void DebugTiming_Begin(uint32_t colour, const char* name);
// Closes the latest open bar; nothing without one.
void DebugTiming_End();
// The end of the frame's measuring: starts it when it was not, closes the latest open bar
// and forgets any other; the caller clears started once it has drawn the bars.
void DebugTiming_CloseFrame();
void DebugTiming_SetStarted(bool started);
const DebugTimingFrame& DebugTiming_Frame();

// Opens a bar for the life of the object.
struct DebugTimingScope {
  DebugTimingScope(uint32_t colour, const char* name) { DebugTiming_Begin(colour, name); }
  ~DebugTimingScope() { DebugTiming_End(); }
  DebugTimingScope(const DebugTimingScope&) = delete;
  DebugTimingScope& operator=(const DebugTimingScope&) = delete;
};
