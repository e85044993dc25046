/*
 * Records nested time spans of a frame as bars. Begin pushes a bar's index on a stack and End
 * stamps the bar on top, so calls must pair up innermost first. Starting a frame discards the old
 * bars and opens the total as bar 0.
 */
#include "platform/debug_timing.h"

#include "platform/clock.h"

uint32_t g_DebugOverlayFlags = 0;

namespace {

DebugTimingFrame s_Frame;

}  // namespace

void DebugTiming_StartFrame() {
  s_Frame.depth = 0;
  // Must precede DebugTiming_Begin, which would otherwise call back here without end.
  s_Frame.started = true;
  s_Frame.frameStart = GetTimeMicros();
  s_Frame.count = 0;
  DebugTiming_Begin(kDebugTimingTotalColour, "Total");
}

void DebugTiming_Begin(uint32_t colour, const char* name) {
  if (!s_Frame.started) DebugTiming_StartFrame();
  if (s_Frame.count >= kDebugTimingMaxBars) return;
  DebugTimingBar& bar = s_Frame.bars[s_Frame.count];
  bar.start = bar.end = GetTimeMicros();
  bar.colour = colour;
  bar.name = name;
  s_Frame.openStack[s_Frame.depth++] = s_Frame.count++;
}

void DebugTiming_End() {
  if (s_Frame.depth <= 0) return;
  s_Frame.bars[s_Frame.openStack[--s_Frame.depth]].end = GetTimeMicros();
}

void DebugTiming_CloseFrame() {
  if (!s_Frame.started) DebugTiming_StartFrame();
  DebugTiming_End();
  s_Frame.depth = 0;
}

void DebugTiming_SetStarted(bool started) { s_Frame.started = started; }

const DebugTimingFrame& DebugTiming_Frame() { return s_Frame; }
