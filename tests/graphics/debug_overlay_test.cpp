// The debug overlay: fps_real and the statistics from a controlled clock, the frame counter,
// the frame-rate line through the recording of the debug text, the hidden menu's gestures
// and drawing, and the debug text's glyph quads.
#include "graphics/debug_overlay.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mixing.h"
#include "graphics/batch_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics.h"
#include "support/fake_clock.h"
#include "platform/debug_timing.h"
#include "runner/run.h"

namespace debug_overlay_test {

namespace {

int64_t& s_Now = TestSupport::FakeClockScope::Now();

// The overlay without a device, on a clock the test drives, its drawing recorded.
struct DebugOverlayTest : ::testing::Test {
  void SetUp() override {
    DebugOverlay_Reset();
    GL_ResetTextureBinds();  // the frame-rate line shows the count earlier drawing left
    g_FpsReal = 0;
    g_FrameCounter = 0;
    g_DebugOverlayFlags = 0;
    DebugDraw_SetRecording(&m_Calls);
  }
  void TearDown() override {
    DebugDraw_SetRecording(nullptr);
    DebugOverlay_Reset();
    DebugTiming_SetStarted(false);
    g_DebugOverlayFlags = 0;
    g_FpsReal = 0;
    g_FrameCounter = 0;
  }

  // One frame of the given length before presenting.
  static void Frame(int64_t micros, int64_t presentMicros = 0) {
    GR_BeginFrame();
    s_Now += micros;
    GR_EndFrame(true);
    DebugOverlay_SetPresentTime(presentMicros);
    s_Now += presentMicros;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const DebugDrawCall& c : m_Calls)
      if (c.kind == DebugDrawCall::TEXT) texts.push_back(c.text);
    return texts;
  }

  TestSupport::FakeClockScope m_Clock;
  std::vector<DebugDrawCall> m_Calls;
};

TEST_F(DebugOverlayTest, AFrameOf20000MicrosecondsRunsAt50AndCountsOnce) {
  Frame(20000);
  EXPECT_FLOAT_EQ(g_FpsReal, 50.0f);
  EXPECT_EQ(g_FrameCounter, 1);
  Frame(40000);
  EXPECT_FLOAT_EQ(g_FpsReal, 25.0f);
  EXPECT_EQ(g_FrameCounter, 2);
}

TEST_F(DebugOverlayTest, AnInstantFrameCountsAsOneMicrosecond) {
  Frame(0);
  EXPECT_FLOAT_EQ(g_FpsReal, 1000000.0f);
}

TEST_F(DebugOverlayTest, TheStatisticsStayUntouchedForTheFirst101Frames) {
  for (int i = 0; i < 101; ++i) Frame(10000);
  const DebugOverlaySettings& s = DebugOverlay_Settings();
  EXPECT_EQ(s.lowestFps, INT_MAX);
  EXPECT_EQ(s.highestFps, INT_MIN);
  EXPECT_EQ(s.averageFps, 30);
  // The present time of the frame before is added: 20,000 + 5,000 us is 40 a second.
  DebugOverlay_SetPresentTime(5000);
  GR_BeginFrame();
  s_Now += 20000;
  GR_EndFrame(false);
  EXPECT_EQ(s.lowestFps, 40);
  EXPECT_EQ(s.highestFps, 40);
  EXPECT_EQ(s.averageFps, 35);
  DebugOverlay_SetPresentTime(0);
  Frame(10000);
  EXPECT_EQ(s.lowestFps, 40);
  EXPECT_EQ(s.highestFps, 100);
  EXPECT_EQ(s.averageFps, 67);
}

TEST_F(DebugOverlayTest, TheFrameRateLineShowsThePreviousFramesValue) {
  g_DebugOverlayFlags = DEBUG_OVERLAY_FPS;
  Frame(20000);
  Frame(40000);
  ASSERT_EQ(m_Calls.size(), 2u);
  EXPECT_EQ(m_Calls[0].text, "0fps\t\t(0)(0)");
  const DebugDrawCall& line = m_Calls[1];
  EXPECT_EQ(line.text, "50fps\t\t(0)(0)");
  EXPECT_TRUE(line.outlined);
  EXPECT_EQ(line.outlineColour, 0xFF000000u);
  EXPECT_EQ(line.colour, 0xFFFFFFFFu);
  EXPECT_EQ(line.x, 0);
  EXPECT_EQ(line.y, 0);
  EXPECT_FLOAT_EQ(g_FpsReal, 25.0f);
}

TEST_F(DebugOverlayTest, NothingIsDrawnWithoutAFlag) {
  Frame(20000);
  EXPECT_TRUE(m_Calls.empty());
}

// Taps in window pixels of the default 640 x 480 window; cells are 64 x 48.
struct Tap {
  int32_t x, y;
};
constexpr Tap kOpen[] = {{10, 10}, {630, 10}, {630, 470}, {10, 470}, {10, 10}, {630, 470}, {320, 240}};

TEST_F(DebugOverlayTest, TheOpeningGestureShowsTheMenu) {
  struct Case {
    const char* what;
    std::vector<Tap> taps;
    bool opens;
  };
  const std::vector<Tap> open(std::begin(kOpen), std::end(kOpen));
  std::vector<Tap> slack = open;
  slack[1] = {560, 90};   // one cell off each way still counts
  slack[6] = {200, 350};  // two cells off the centre too
  std::vector<Tap> outside = open;
  outside.insert(outside.begin() + 3, Tap{700, 100});  // outside the window: ignored
  std::vector<Tap> wrong = open;
  wrong.insert(wrong.begin() + 3, Tap{320, 240});  // a wrong cell starts again
  std::vector<Tap> again = wrong;
  again.insert(again.end(), open.begin(), open.end());
  const Case cases[] = {{"the taps in order", open, true},
                        {"within the tolerances", slack, true},
                        {"with a tap outside the window", outside, true},
                        {"with a wrong tap", wrong, false},
                        {"after a wrong tap, from the start", again, true},
                        {"one tap short", std::vector<Tap>(open.begin(), open.end() - 1), false}};
  for (const Case& c : cases) {
    DebugOverlay_Reset();
    g_DebugOverlayFlags = 0;
    for (const Tap& t : c.taps) DebugOverlay_Tap(t.x, t.y);
    EXPECT_EQ((g_DebugOverlayFlags & DEBUG_OVERLAY_MENU) != 0, c.opens) << c.what;
  }
}

TEST_F(DebugOverlayTest, TheMenuExpandsTogglesAndCloses) {
  g_DebugOverlayFlags = DEBUG_OVERLAY_MENU;
  const Tap expand[] = {{10, 10}, {630, 10}, {10, 10}, {630, 10}, {10, 470}, {630, 470}, {10, 470}, {630, 470}};
  for (const Tap& t : expand) DebugOverlay_Tap(t.x, t.y);
  EXPECT_EQ(g_DebugOverlayFlags, (uint32_t)(DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_MENU_EXPANDED));
  DebugOverlay_Tap(11, 11);
  EXPECT_TRUE(g_DebugOverlayFlags & DEBUG_OVERLAY_FPS);
  DebugOverlay_Tap(73, 45);
  EXPECT_TRUE(g_DebugOverlayFlags & DEBUG_OVERLAY_AUDIO);
  DebugOverlay_Tap(74, 11);  // right of the toggles
  EXPECT_TRUE(g_DebugOverlayFlags & DEBUG_OVERLAY_FPS);
  DebugOverlay_Tap(560, 81);  // the left edge of CLOSE is outside it
  EXPECT_TRUE(g_DebugOverlayFlags & DEBUG_OVERLAY_MENU);
  DebugOverlay_Tap(561, 95);
  EXPECT_EQ(g_DebugOverlayFlags, (uint32_t)(DEBUG_OVERLAY_FPS | DEBUG_OVERLAY_AUDIO));
}

TEST_F(DebugOverlayTest, TheExpandedMenuAndTheAudioViewAreDrawnWithTheDebugText) {
  g_DebugOverlayFlags = DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_MENU_EXPANDED | DEBUG_OVERLAY_AUDIO;
  // The audio view draws only over a current mixer context.
  ALCdevice_struct device;
  SetupPanning(&device);
  ALCcontext* mixer = alcCreateContext(&device, nullptr);
  alcMakeContextCurrent(mixer);
  Frame(20000);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(mixer);
  ASSERT_FALSE(m_Calls.empty());
  const DebugDrawCall& band = m_Calls[0];
  EXPECT_EQ(band.kind, DebugDrawCall::RECT);
  EXPECT_EQ(band.colour, 0xC0000000u);
  EXPECT_EQ(band.w, 640);
  EXPECT_EQ(band.h, 100);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Ruvo Games Runner v1.0(999)[r32908] ", "CLOSE", "FPS : OFF",
                                                "AUDIO : ON", "Audio Debug!", "Active Sources"}));
  const DebugDrawCall& version = m_Calls[1];
  EXPECT_EQ(version.x, (float)(641 - DebugText_Width(version.text.c_str(), -1)) * 0.5f);
  EXPECT_EQ(version.y, 40);
  EXPECT_EQ(m_Calls[2].x, 560);
  EXPECT_EQ(m_Calls[6].y, 100 + DebugText_LineHeight());
}

TEST_F(DebugOverlayTest, TextWidthsAndFormats) {
  EXPECT_EQ(DebugText_Width("MMM", -1), 18);  // the glyphs are 6 wide
  EXPECT_EQ(DebugText_Width("MMM", 2), 12);
  EXPECT_EQ(DebugText_Width("a\x01\tb", -1), 12);  // no glyph, no width
  EXPECT_EQ(DebugText_Width(nullptr, -1), 0);
  EXPECT_EQ(DebugText_Printf(0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(DebugText_Printf(0, 0, 0, 0, "%d", 42), 14);
  EXPECT_EQ(DebugText_LineHeight(), 15.0f);
  Debug_DrawRect(0xFF0000FFu, 1, 2, 3, 4);
  ASSERT_EQ(m_Calls.size(), 2u);
  EXPECT_EQ(m_Calls[0].text, "42");
  EXPECT_EQ(m_Calls[1].kind, DebugDrawCall::RECT);
  EXPECT_EQ(m_Calls[1].h, 4);
}

// The text and rectangles as they reach GL.
using DebugTextDraw = BatchCaptureTest;

TEST_F(DebugTextDraw, ATabMovesThePenToTheNextMultipleOf64) {
  int32_t advance = 0;
  auto draws = Drawn([&] { advance = DebugText_Draw(0xFF102030u, "a\tb", -1, 0.0f, 5.0f, 1, 1); });
  EXPECT_EQ(advance, 70);
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].v.size(), 12u);
  EXPECT_EQ(draws[0].kind, PRIM_TRIANGLE_LIST);
  EXPECT_EQ(draws[0].v[6].x, 64);
  EXPECT_EQ(draws[0].v[7].x, 70);
  EXPECT_EQ(draws[0].v[0].y, 5);
  EXPECT_EQ(draws[0].v[2].y, 18);
  EXPECT_FLOAT_EQ(draws[0].v[0].z, 0.7f);
  EXPECT_EQ(draws[0].v[6].colour, 0xFF102030u);
}

TEST_F(DebugTextDraw, SpacesAndUnknownCodesDrawNothingAndTheOriginIsTruncated) {
  int32_t advance = 0;
  auto draws = Drawn([&] { advance = DebugText_Draw(0xFFFFFFFFu, "a b\x01" "c", -1, 10.7f, 0.0f, 2, 1); });
  EXPECT_EQ(advance, 48);  // four advances of 6, doubled; the unknown code does not move
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].v.size(), 18u);  // a, b and c: the vertices kept for the others are given back
  EXPECT_EQ(draws[0].v[0].x, 10);
  EXPECT_EQ(draws[0].v[1].x, 22);
  EXPECT_EQ(draws[0].v[6].x, 34);
  EXPECT_EQ(draws[0].v[12].x, 46);
  // Up to a maximum of characters.
  draws = Drawn([&] { advance = DebugText_Draw(0xFFFFFFFFu, "abc", 2, 0, 0, 1, 1); });
  EXPECT_EQ(advance, 12);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].v.size(), 12u);
}

TEST_F(DebugTextDraw, ARectangleIsAStripFromTheBottomLeft) {
  auto draws = Drawn([] { Debug_DrawRect(0xFF0000FFu, 1, 2, 3, 4); });
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].kind, PRIM_TRIANGLE_STRIP);
  ASSERT_EQ(draws[0].v.size(), 4u);
  const float expected[4][2] = {{1, 6}, {1, 2}, {4, 6}, {4, 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(draws[0].v[i].x, expected[i][0]) << i;
    EXPECT_EQ(draws[0].v[i].y, expected[i][1]) << i;
    EXPECT_EQ(draws[0].v[i].colour, 0xFF0000FFu);
  }
}

}  // namespace

}  // namespace debug_overlay_test
