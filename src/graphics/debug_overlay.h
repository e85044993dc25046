// The debug overlay: at the end of every GL frame it closes the frame's timing bars
// (platform/debug_timing.h), measures the frame rate that fps_real reports, advances the
// global frame counter, and, as its flags ask, draws the bars with a frame-rate line, a small
// hidden menu and the audio debug views across the top of the window. Beside it: the tiny
// text renderer over the built-in glyph sheet (256 x 128, the debug font's glyph table) and
// the rectangle routine the audio views use.
// - The frame rate of a frame is 1,000,000 / the "Total" bar's length; the frame-rate line
//   shows the previous frame's value.
// - The lowest, highest and average rates are kept only from the 102nd frame on.
// - While a recording is installed the text and rectangle routines record their calls
//   instead of drawing them (no GL needed).
// Main thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/debug_timing.h"  // the flags word

struct DebugOverlaySettings {
  int32_t windowWidth = 640;  // the back buffer's, refreshed every frame
  int32_t windowHeight = 480;
  int32_t lowestFps = INT_MAX;
  int32_t highestFps = INT_MIN;
  int32_t averageFps = 30;
  float lineHeight = 15.0f;  // the height of the glyph of '@' plus 2
};

// At device creation: the glyph-sheet texture when not held yet, no frame started.
void DebugOverlay_Init();
// The end of the GL frame: timing, the frame counter, the menu's input and the drawing.
void DebugOverlay_EndFrame();
// The present time of the frame just shown (GR_EndFrame), added to the next frame's time
// in the statistics.
void DebugOverlay_SetPresentTime(int64_t micros);
// Frees the glyph-sheet texture (text shutdown, device teardown).
void DebugOverlay_FreeImage();
const DebugOverlaySettings& DebugOverlay_Settings();
// Forgets the statistics, the gestures' progress and the frames counted (a new run).
void DebugOverlay_Reset();

// The hidden menu's input, for a left-button release at window pixel (x, y).
void DebugOverlay_Tap(int32_t x, int32_t y);

// Draws up to maxChars characters (-1: all) at (x, y), glyph sizes scaled; answers the
// pen's advance in pixels. TAB moves to the next multiple of 64 pixels from the origin.
int32_t DebugText_Draw(uint32_t colour, const char* text, int32_t maxChars, float x, float y, float xScale,
                       float yScale);
// Formatted text in textColour over a one-pixel outline; answers the width + 2 (0 for a null
// format).
int32_t DebugText_Printf(uint32_t outlineColour, uint32_t textColour, float x, float y, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void DebugText_PrintfAt(uint32_t colour, float x, float y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Centred in a band of the given width.
void DebugText_PrintfCentred(uint32_t colour, float y, int32_t width, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The sum of the glyphs' advances up to the first 0 or maxChars (-1: all).
int32_t DebugText_Width(const char* text, int32_t maxChars);
float DebugText_LineHeight();
// An untextured rectangle in the colour.
void Debug_DrawRect(uint32_t colour, float x, float y, float w, float h);

// The audio views (audio_debug_view.cpp): every mixer source with its queue, and the sync
// group the audio module's switch names with its queue and channels.
void DebugOverlay_DrawAudio();
void DebugOverlay_DrawSyncGroup();

// What the text and rectangle routines were asked to draw, for tests.
struct DebugDrawCall {
  enum Kind { TEXT, RECT } kind = TEXT;
  bool outlined = false;  // DebugText_Printf
  uint32_t outlineColour = 0;
  uint32_t colour = 0;
  float x = 0, y = 0;
  float w = 0, h = 0;  // rectangles
  std::string text;    // formatted
};
// While calls is not null, the routines append to it and draw nothing; null draws again.
void DebugDraw_SetRecording(std::vector<DebugDrawCall>* calls);
