/*
 * Keeps frame rate statistics and draws timing bars, text and a tap-driven menu over the frame.
 * DebugOverlay_EndFrame drives it: it closes the timing frame, updates the rates, takes the mouse
 * as a tap and then draws what the bits of g_DebugOverlayFlags ask for. Taps change those bits,
 * and the rest of the state sits in one static OverlayState. Text is laid out from a glyph sheet
 * into vertex batches, so DebugOverlay_Init has to make the texture first. While a recording list
 * is set, formatted text and rectangles are appended to it instead of being drawn.
 */
#include "graphics/debug_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "graphics/builtin_images.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_map.h"
#include "platform/debug_timing.h"
#include "runner/input_frame.h"
#include "runner/object_chunk.h"
#include "runner/options.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/game_data.h"
#include "value/game_header.h"

namespace {

// The window's width stands for 1/15 s of bars.
constexpr float kBarTimeScale = 66666.664f;
// BeginDraw turns the depth test off, so the order of the calls decides what lies on top, not
// these depths.
constexpr float kBarTop = 10, kBarBottom = 20, kBarZ = 0.5f;
constexpr float kTickTop = 8, kTickZ = 0.4f;
constexpr int kTicks = 5;
constexpr float kGlyphZ = 0.7f;
constexpr float kSheetWidth = 256, kSheetHeight = 128;
constexpr int32_t kTabStop = 64;
constexpr int32_t kLineHeightGlyph = '@';
constexpr int kFormatBytes = 2048;
// No real band width has this value, so a width of 0 still asks for centring.
constexpr int32_t kNotCentred = INT32_MIN;
constexpr int kVertsPerQuad = 6;
// The statistics settle for this many frames (start-up frames are slow).
constexpr int64_t kStatsSettleFrames = 101;
constexpr double kMicrosPerSecond = 1000000.0;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
constexpr uint32_t kMenuBand = 0xC0000000u;
constexpr float kMenuHeight = 100;
constexpr float kVersionLineY = 40, kGameLineY = 54;
constexpr float kOrthoNear = 1, kOrthoFar = 32000, kEyeZ = 16000;

// The hidden menu. Taps count on a 10 x 10 grid over the window: opening is the four corners
// clockwise from the top left, the top left again, the bottom right and the centre; expanding
// walks the top edge left, right, left, right and then the bottom edge the same way. A corner
// takes one cell of slack, the centre two, so that a finger finds them without looking.
constexpr int kGridCells = 10;
struct GestureTap {
  int column, row, tolerance;
};
constexpr GestureTap kOpenGesture[] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {0, 0, 1}, {9, 9, 1}, {5, 5, 2}};
constexpr GestureTap kExpandGesture[] = {{0, 0, 1}, {9, 0, 1}, {0, 0, 1}, {9, 0, 1},
                                         {0, 9, 1}, {9, 9, 1}, {0, 9, 1}, {9, 9, 1}};
// The menu's hot areas, in window pixels (CLOSE from the right edge).
constexpr int32_t kCloseLeftFromRight = 80, kCloseRightFromRight = 16, kCloseTop = 81, kCloseBottom = 95;
constexpr int32_t kToggleLeft = 11, kToggleRight = 73;
constexpr int32_t kFpsToggleTop = 11, kFpsToggleBottom = 25, kAudioToggleTop = 31, kAudioToggleBottom = 45;
constexpr float kCloseTextFromRight = 80, kCloseTextY = 80;
constexpr float kToggleTextX = 10, kFpsTextY = 10, kAudioTextY = 30;

struct OverlayState {
  DebugOverlaySettings settings;
  // Made by DebugOverlay_Init, released by DebugOverlay_FreeImage and carried over by
  // DebugOverlay_Reset.
  CGLTexture* glyphTexture = nullptr;
  float previousFps = 0;
  // In microseconds; it counts in the lowest, highest and average rates but not in g_FpsReal.
  int64_t presentTime = 0;
  int64_t framesEnded = 0;
  // Each is the index of the next tap expected in its gesture.
  int openStep = 0, expandStep = 0;
  // The list belongs to the caller of DebugDraw_SetRecording and must outlive its use here; null
  // means drawing for real.
  std::vector<DebugDrawCall>* recording = nullptr;
  // Saved around the drawing.
  Matrix44 view = {}, projection = {};
};

OverlayState s_Overlay;

// Advances a gesture by a tap; true when the tap completes it.
bool GestureStep(const GestureTap* taps, int count, int* step, int32_t x, int32_t y) {
  const DebugOverlaySettings& s = s_Overlay.settings;
  // Without a window size the divisions below have no meaning.
  if (s.windowWidth <= 0 || s.windowHeight <= 0) return false;
  // In a window 1280 wide, x = 1279 falls in column 9, while x = 1280 gives column 10 and is
  // refused below.
  const int column = (int)((float)x / (float)s.windowWidth * kGridCells);
  const int row = (int)((float)y / (float)s.windowHeight * kGridCells);
  // The signs are tested on the pixels because the cast truncates towards zero: x = -5 would pass
  // as column 0. A tap outside the window leaves the progress as it is.
  if (x < 0 || y < 0 || column >= kGridCells || row >= kGridCells) return false;
  const GestureTap& want = taps[*step];
  // A wrong tap sends the gesture back to its start and is not tried as a first tap itself.
  if (std::abs(column - want.column) > want.tolerance || std::abs(row - want.row) > want.tolerance) {
    *step = 0;
    return false;
  }
  if (++*step < count) return false;
  *step = 0;
  return true;
}

// The mouse in window pixels: the room position scaled by the window over the first view
// (when the room shows views and that one is visible) or over the room.
void MouseInWindow(int32_t* x, int32_t* y) {
  const CRoom* room = g_RunRoom;
  if (!room) {
    *x = Window_GetMouseX();
    *y = Window_GetMouseY();
    return;
  }
  float w = (float)room->width, h = (float)room->height;
  if (room->viewsEnabled && room->views[0].visible) w = room->views[0].wview, h = room->views[0].hview;
  // With a view 320 wide in a window 1280 wide, a position of 160 becomes pixel 640. An extent of
  // zero answers 0 instead of dividing.
  const DebugOverlaySettings& s = s_Overlay.settings;
  *x = w != 0 ? (int32_t)((float)Window_GetDeviceMouseX(0) * (float)s.windowWidth / w) : 0;
  *y = h != 0 ? (int32_t)((float)Window_GetDeviceMouseY(0) * (float)s.windowHeight / h) : 0;
}

void HandleInput() {
  constexpr int kLeftButton = 1;
  if (!IO_MouseButtonReleased(kLeftButton, 0)) return;
  int32_t x, y;
  MouseInWindow(&x, &y);
  DebugOverlay_Tap(x, y);
}

// Does not test the list, so callers must have checked that a recording is set.
void Record(DebugDrawCall call) { s_Overlay.recording->push_back(std::move(call)); }

// The debug glyph of a character, or null for one without.
const uint8_t* Glyph(unsigned char c) { return BuiltinImages_GlyphRect(c); }

// Lays the text out from the truncated origin; with out, writes a quad per glyph drawn.
// Answers the quads written; *pen receives the pen's final x.
int Layout(const char* text, int32_t count, float x, float y, float xScale, float yScale, uint32_t colour,
           VertexTexColourPos* out, float* pen) {
  float p = (float)(int32_t)x;
  const float top = (float)(int32_t)y;
  int quads = 0;
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '\t') {
      // Tab stops are counted from the window's left edge, not from the text's origin. A pen at 65
      // moves to 128, but one already at 64 stays there, so a second tab in a row adds nothing.
      p = std::floor((p + (kTabStop - 1)) / kTabStop) * kTabStop;
      continue;
    }
    const uint8_t* g = Glyph(c);
    // A character without a glyph takes no width and no quad.
    if (!g) continue;
    const float advance = g[2] * xScale;
    if (c != ' ' && out) {
      // The four glyph bytes serve as left, top, width and height in the sheet, and the width is
      // also the advance. A glyph at left 8 with width 6 spans u from 8/256 to 14/256.
      const float l = p, r = p + advance, b = top + g[3] * yScale;
      const float u0 = g[0] / kSheetWidth, u1 = (g[0] + g[2]) / kSheetWidth;
      const float v0 = g[1] / kSheetHeight, v1 = (g[1] + g[3]) / kSheetHeight;
      // Indexed by the quads written, not by the character, so skipped characters leave no gaps
      // and all unused room is at the end, where DebugText_Draw gives it back.
      VertexTexColourPos* v = out + kVertsPerQuad * quads;
      v[0] = {u0, v0, colour, l, top, kGlyphZ};
      v[1] = {u1, v0, colour, r, top, kGlyphZ};
      v[2] = {u1, v1, colour, r, b, kGlyphZ};
      v[3] = v[2];
      v[4] = {u0, v1, colour, l, b, kGlyphZ};
      v[5] = v[0];
    }
    // Counted without an output array too, so a measuring pass answers the same number as a
    // drawing one.
    if (c != ' ') ++quads;
    p += advance;
  }
  *pen = p;
  return quads;
}

// A negative limit means the whole text, and a limit beyond the end is cut to the length.
int32_t TextLength(const char* text, int32_t maxChars) {
  const int32_t length = (int32_t)strlen(text);
  return maxChars < 0 ? length : std::min(maxChars, length);
}

// Runs the same layout without output, so a recorded text answers the advance a drawn one would,
// tabs included.
int32_t Advance(const char* text, float x) {
  float pen;
  Layout(text, TextLength(text, -1), x, 0, 1, 1, 0, nullptr, &pen);
  return (int32_t)(pen - (float)(int32_t)x);
}

// Formats into the fixed buffer; false for a null format.
bool Format(char (&buffer)[kFormatBytes], const char* format, va_list args) {
  if (!format) return false;
  // Longer text is cut to 2047 characters and still ends in a zero.
  vsnprintf(buffer, sizeof buffer, format, args);
  return true;
}

void DrawOnce(uint32_t colour, float x, float y, const char* text) {
  if (s_Overlay.recording) {
    DebugDrawCall call;
    call.colour = colour, call.x = x, call.y = y, call.text = text;
    Record(std::move(call));
    return;
  }
  DebugText_Draw(colour, text, -1, x, y, 1, 1);
}

// Formats and draws once, at x, or centred in a band of centreWidth pixels.
void DrawFormatted(uint32_t colour, float x, float y, int32_t centreWidth, const char* format, va_list args) {
  char text[kFormatBytes];
  if (!Format(text, format, args)) return;
  // A text 101 wide in a band of 640 starts at (641 - 101) / 2 = 270. An odd remainder gives a
  // half, which Layout truncates.
  if (centreWidth != kNotCentred) x = (float)(centreWidth + 1 - DebugText_Width(text, -1)) * 0.5f;
  DrawOnce(colour, x, y, text);
}

void DrawBars(int32_t width) {
  const DebugTimingFrame& f = DebugTiming_Frame();
  // Pixels per microsecond: in a window 1280 wide, a bar of 16667 microseconds is about 320 pixels
  // long.
  const float scale = (float)width / kBarTimeScale;
  if (f.count > 0) {
    auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyTexColourPos,
                                                   kVertsPerQuad * f.count);
    for (int i = 0; i < f.count; ++i, v += kVertsPerQuad) {
      const DebugTimingBar& bar = f.bars[i];
      const float l = (float)(bar.start - f.frameStart) * scale, r = (float)(bar.end - f.frameStart) * scale;
      v[0] = {0, 0, bar.colour, l, kBarTop, kBarZ};
      v[1] = {0, 0, bar.colour, r, kBarTop, kBarZ};
      v[2] = {0, 0, bar.colour, r, kBarBottom, kBarZ};
      v[3] = v[2];
      v[4] = {0, 0, bar.colour, l, kBarBottom, kBarZ};
      v[5] = v[0];
    }
  }
  // Quarter ticks, the last at the width rounded down to a multiple of 4.
  const int32_t q = width / 4;
  // A quarter of the width stands for 1/60 s. For a width of 1366 the ticks lie at 0, 341, 682,
  // 1023 and 1364.
  const int32_t ticks[kTicks] = {0, q, 2 * q, 3 * q, width & ~3};
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_LINE_LIST, nullptr, kKeyTexColourPos, 2 * kTicks);
  for (int i = 0; i < kTicks; ++i) {
    v[2 * i] = {0, 0, kWhite, (float)ticks[i], kTickTop, kTickZ};
    v[2 * i + 1] = {0, 0, kWhite, (float)ticks[i], kBarBottom, kTickZ};
  }
}

void DrawMenu(int32_t width) {
  // The band comes first so that the menu's text lies over it.
  Debug_DrawRect(kMenuBand, 0, 0, (float)width, kMenuHeight);
  DebugText_PrintfCentred(kWhite, kVersionLineY, width, "Ruvo Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                          g_DebugOverlayMarker ? '*' : ' ');
  if (g_GameData.base)
    DebugText_PrintfCentred(kWhite, kGameLineY, width, "Game : %s v%d.%d", g_GameHeader.displayName,
                            g_Options.versionMajor, g_Options.versionMinor);
  DebugText_PrintfAt(kWhite, (float)width - kCloseTextFromRight, kCloseTextY, "CLOSE");
  if (g_DebugOverlayFlags & DEBUG_OVERLAY_MENU_EXPANDED) {
    DebugText_PrintfAt(kWhite, kToggleTextX, kFpsTextY, "FPS : %s", (g_DebugOverlayFlags & DEBUG_OVERLAY_FPS) ? "ON" : "OFF");
    DebugText_PrintfAt(kWhite, kToggleTextX, kAudioTextY, "AUDIO : %s",
                       (g_DebugOverlayFlags & DEBUG_OVERLAY_AUDIO) ? "ON" : "OFF");
  }
}

void BeginDraw() {
  OverlayState& s = s_Overlay;
  RenderStateManager& m = g_RenderStateManager;
  m.PushStates();
  // Both matrices are kept for EndDraw, which puts them back; the two functions must be called as
  // a pair, with no second BeginDraw between them.
  GetMatrix(MATRIX_VIEW, &s.view);
  GetMatrix(MATRIX_PROJECTION, &s.projection);
  const float w = (float)s.settings.windowWidth, h = (float)s.settings.windowHeight;
  Matrix44 view = kIdentityMatrix, projection;
  // Moves the middle of the window onto the view axis, so that pixel 0, 0 lands at the top left
  // corner. The depth of 16000 puts the overlay well between the near and far planes.
  view.m[12] = -w / 2 - 1 / w;
  view.m[13] = -h / 2 + 1 / h;
  view.m[14] = kEyeZ;
  // The negative height makes y grow downwards, as window pixels do.
  Matrix_Ortho(&projection, w, -h, kOrthoNear, kOrthoFar);
  SetMatrices(&kIdentityMatrix, &view, &projection);
  m.SetRenderState(RS_CULL_MODE, 0);
  m.SetRenderState(RS_ZTEST_ENABLE, 0);
  m.SetRenderState(RS_LIGHTING, 0);
  m.SetRenderState(RS_FOG_ENABLE, 0);
  m.SetRenderState(RS_BLEND_ENABLE, 1);
  BindTexture(Batch_State().batchStage, s.glyphTexture);
}

void EndDraw() {
  OverlayState& s = s_Overlay;
  // The batch must go out before the states and matrices are restored, or the waiting overlay
  // vertices would be drawn with the game's.
  FlushBatch();
  BindTexture(Batch_State().batchStage, nullptr);
  g_RenderStateManager.PopStates();
  SetMatrix(MATRIX_VIEW, s.view);
  SetMatrix(MATRIX_PROJECTION, s.projection);
}

void Draw() {
  const uint32_t flags = g_DebugOverlayFlags;
  const int32_t width = s_Overlay.settings.windowWidth;
  if (flags & DEBUG_OVERLAY_FPS) {
    // The bars write vertices directly and have no recorded form, so a recording leaves them out.
    if (!g_GamePaused && !s_Overlay.recording) DrawBars(width);
    DebugText_Printf(kBlack, kWhite, 0, 0, "%dfps\t\t(%d)(%d)", (int32_t)s_Overlay.previousFps, GL_GetTextureBinds(),
                     Batch_State().drawCalls);
  }
  if (flags & DEBUG_OVERLAY_MENU) DrawMenu(width);
  if (flags & DEBUG_OVERLAY_AUDIO) DebugOverlay_DrawAudio();
  if (flags & DEBUG_OVERLAY_SYNC_GROUP) DebugOverlay_DrawSyncGroup();
}

}  // namespace

void DebugOverlay_Init() {
  OverlayState& s = s_Overlay;
  // The null test keeps a repeated call from making a second texture, and the count test makes
  // sure the glyph sheet exists among the images.
  if (!s.glyphTexture && BuiltinImages_Count() > kBuiltinImageGlyphSheet)
    s.glyphTexture = BuiltinImages_CreateTexture(kBuiltinImageGlyphSheet);
  DebugTiming_SetStarted(false);
  // A line is as high as the '@' glyph plus two pixels.
  if (const uint8_t* g = Glyph(kLineHeightGlyph)) s.settings.lineHeight = (float)g[3] + 2;
}

void DebugOverlay_EndFrame() {
  OverlayState& s = s_Overlay;
  // Has to come before the bars are read: the first one gives the length of the whole frame.
  DebugTiming_CloseFrame();
  const DebugTimingBar& total = DebugTiming_Frame().bars[0];
  // A frame the clock saw as instant counts as one microsecond.
  const int64_t d = std::max<int64_t>(total.end - total.start, 1);
  // Tested before the count goes up, so the 102nd call is the first to enter the statistics.
  if (s.framesEnded >= kStatsSettleFrames) {
    // A frame of 12000 microseconds with 4000 of presenting counts as 62 frames per second here,
    // while g_FpsReal below becomes about 83.
    const int64_t t = std::max<int64_t>(d + s.presentTime, 1);
    const int32_t r = (int32_t)(kMicrosPerSecond / (double)t);
    DebugOverlaySettings& st = s.settings;
    st.lowestFps = std::min(st.lowestFps, r);
    st.highestFps = std::max(st.highestFps, r);
    // Each frame weighs as much as all before it together: an average of 60 followed by a frame at
    // 30 gives 45.
    st.averageFps = (int32_t)(((int64_t)r + st.averageFps) / 2);
  }
  ++s.framesEnded;
  ++g_FrameCounter;
  if (g_GLDevice.deviceExists) {
    // Refreshed before the input is handled, because taps are placed by the window's size.
    s.settings.windowWidth = GL_GetBackBufferWidth();
    s.settings.windowHeight = GL_GetBackBufferHeight();
  }
  HandleInput();
  // Taken before g_FpsReal is replaced, so the overlay shows the rate of the frame before this
  // one.
  s.previousFps = g_FpsReal;
  g_FpsReal = (float)(kMicrosPerSecond / (double)d);
  constexpr uint32_t kDrawn = DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_FPS | DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_SYNC_GROUP;
  if (g_DebugOverlayFlags & kDrawn) {
    // A recording needs neither a device nor the saved states, so Draw runs alone.
    if (s.recording) {
      Draw();
    } else if (g_GLDevice.deviceExists) {
      BeginDraw();
      Draw();
      EndDraw();
    }
  }
  DebugTiming_SetStarted(false);
}

void DebugOverlay_SetPresentTime(int64_t micros) { s_Overlay.presentTime = micros; }

void DebugOverlay_FreeImage() {
  if (s_Overlay.glyphTexture) FreeTexture(s_Overlay.glyphTexture);
  // Cleared so that later text does not use the freed texture and DebugOverlay_Init can make a new
  // one.
  s_Overlay.glyphTexture = nullptr;
}

const DebugOverlaySettings& DebugOverlay_Settings() { return s_Overlay.settings; }

// Everything but the texture and the recording list returns to its defaults, including gesture
// progress, statistics and line height. The flags are global and are not touched.
void DebugOverlay_Reset() {
  OverlayState fresh;
  fresh.glyphTexture = s_Overlay.glyphTexture;
  fresh.recording = s_Overlay.recording;
  s_Overlay = fresh;
}

void DebugOverlay_Tap(int32_t x, int32_t y) {
  OverlayState& s = s_Overlay;
  uint32_t& flags = g_DebugOverlayFlags;
  const int32_t w = s.settings.windowWidth;
  // While the menu is closed, a tap can do nothing but advance the opening gesture.
  if (!(flags & DEBUG_OVERLAY_MENU)) {
    if (GestureStep(kOpenGesture, (int)std::size(kOpenGesture), &s.openStep, x, y)) flags |= DEBUG_OVERLAY_MENU;
    return;
  }
  // Tested before anything else in the open menu, so a tap on CLOSE never counts towards the
  // expanding gesture. In a window 1280 wide the area covers x 1201 to 1263.
  if (x > w - kCloseLeftFromRight && x < w - kCloseRightFromRight && y >= kCloseTop && y <= kCloseBottom) {
    // Dropping the expanded bit as well makes the menu open collapsed next time; the FPS and audio
    // displays stay as they were switched.
    flags &= ~(uint32_t)(DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_MENU_EXPANDED);
    return;
  }
  if (flags & DEBUG_OVERLAY_MENU_EXPANDED) {
    if (x < kToggleLeft || x > kToggleRight) return;
    if (y >= kFpsToggleTop && y <= kFpsToggleBottom) flags ^= DEBUG_OVERLAY_FPS;
    else if (y >= kAudioToggleTop && y <= kAudioToggleBottom) flags ^= DEBUG_OVERLAY_AUDIO;
  } else if (GestureStep(kExpandGesture, (int)std::size(kExpandGesture), &s.expandStep, x, y)) {
    flags |= DEBUG_OVERLAY_MENU_EXPANDED;
  }
}

int32_t DebugText_Draw(uint32_t colour, const char* text, int32_t maxChars, float x, float y, float xScale,
                       float yScale) {
  if (!text) return 0;
  const int32_t count = TextLength(text, maxChars);
  float pen = (float)(int32_t)x;
  if (count > 0) {
    // Reserves a quad for every character, since the number drawn is known only after the layout.
    // For "A b", 18 vertices are reserved and the space's 6 are handed back, which must happen
    // before anything else is allocated.
    auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, s_Overlay.glyphTexture, kKeyTexColourPos,
                                                   kVertsPerQuad * count);
    const int quads = Layout(text, count, x, y, xScale, yScale, colour, v, &pen);
    FreeBatchVerts(kVertsPerQuad * (count - quads));
  }
  return (int32_t)(pen - (float)(int32_t)x);
}

int32_t DebugText_Printf(uint32_t outlineColour, uint32_t textColour, float x, float y, const char* format, ...) {
  char text[kFormatBytes];
  va_list args;
  va_start(args, format);
  const bool ok = Format(text, format, args);
  va_end(args);
  if (!ok) return 0;
  if (s_Overlay.recording) {
    DebugDrawCall call;
    call.outlined = true;
    call.outlineColour = outlineColour, call.colour = textColour, call.x = x, call.y = y, call.text = text;
    Record(std::move(call));
    // The 2 added here matches the drawn path below, so callers advance equally in both modes.
    return Advance(text, x) + 2;
  }
  // The outline is four copies of the text, each one pixel off diagonally, drawn first so that the
  // text itself covers their middle.
  const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto& o : offsets) DebugText_Draw(outlineColour, text, -1, x + o[0], y + o[1], 1, 1);
  return DebugText_Draw(textColour, text, -1, x, y, 1, 1) + 2;
}

void DebugText_PrintfAt(uint32_t colour, float x, float y, const char* format, ...) {
  va_list args;
  va_start(args, format);
  DrawFormatted(colour, x, y, kNotCentred, format, args);
  va_end(args);
}

void DebugText_PrintfCentred(uint32_t colour, float y, int32_t width, const char* format, ...) {
  va_list args;
  va_start(args, format);
  DrawFormatted(colour, 0, y, width, format, args);
  va_end(args);
}

// Adds up unscaled glyph widths and knows no tab stops, so for text with tabs it can differ from
// what DebugText_Draw answers.
int32_t DebugText_Width(const char* text, int32_t maxChars) {
  if (!text) return 0;
  int32_t width = 0;
  for (int32_t i = 0; text[i] && (maxChars < 0 || i < maxChars); ++i)
    if (const uint8_t* g = Glyph((unsigned char)text[i])) width += g[2];
  return width;
}

float DebugText_LineHeight() { return s_Overlay.settings.lineHeight; }

void Debug_DrawRect(uint32_t colour, float x, float y, float w, float h) {
  if (s_Overlay.recording) {
    DebugDrawCall call;
    call.kind = DebugDrawCall::RECT;
    call.colour = colour, call.x = x, call.y = y, call.w = w, call.h = h;
    Record(std::move(call));
    return;
  }
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_STRIP, nullptr, kKeyTexColourPos, 4);
  // Strip order: bottom left, top left, bottom right, top right.
  v[0] = {0, 0, colour, x, y + h, 0};
  v[1] = {0, 0, colour, x, y, 0};
  v[2] = {0, 0, colour, x + w, y + h, 0};
  v[3] = {0, 0, colour, x + w, y, 0};
}

// New calls are appended without clearing the list; null goes back to drawing.
void DebugDraw_SetRecording(std::vector<DebugDrawCall>* calls) { s_Overlay.recording = calls; }
