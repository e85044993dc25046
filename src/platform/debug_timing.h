// Timing bars: any code path brackets itself with DebugTiming_Begin and DebugTiming_End, and
// the debug overlay draws the frame's bars at its end (graphics/debug_overlay.h). Beside them
// the overlay's flags word, which says what it draws.
// - A frame holds at most kDebugTimingMaxBars bars; bar 0 is the frame's own, "Total".
// - The open bars form a stack of indices into the bar array; an End pops the latest.
// - Names are not owned: callers pass texts that outlive the frame (literals).
// Lives at the foundation so that every layer may time itself and switch the overlay's views.
// Main thread only.
#pragma once

#include <cstdint>

// The overlay's flags word. The command line, the options file, show_debug_overlay, the
// overlay's hidden menu and the audio debug switches write it.
enum DebugOverlayFlag : uint32_t {
  DEBUG_OVERLAY_MENU = 0x1,
  DEBUG_OVERLAY_FPS = 0x2,  // the timing bars and the frame-rate line
  DEBUG_OVERLAY_MENU_EXPANDED = 0x8,
  DEBUG_OVERLAY_AUDIO = 0x10,
  DEBUG_OVERLAY_SYNC_GROUP = 0x20,
};
extern uint32_t g_DebugOverlayFlags;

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
