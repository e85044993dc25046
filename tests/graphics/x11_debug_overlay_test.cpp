// The debug overlay on Mesa's software GL: the timing bars and the frame-rate line of a frame
// with a fixed timing, and the audio view's heading over a mixer context, against goldens.
#include <gtest/gtest.h>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mixing.h"
#include "graphics/builtin_images.h"
#include "graphics/debug_overlay.h"
#include "graphics/render_state.h"
#include "graphics/x11_device_fixture.h"
#include "support/fake_clock.h"
#include "platform/debug_timing.h"

namespace x11_debug_overlay_test {

namespace {

constexpr int kSide = 128;

int64_t& s_Now = TestSupport::FakeClockScope::Now();

class X11DebugOverlay : public X11DeviceTest {
 protected:
  X11DebugOverlay() : X11DeviceTest(kSide) {}
  void SetUp() override {
    X11DeviceTest::SetUp();
    BuiltinImages_Init(BuiltinImages_Table());
    DebugOverlay_Init();
    DebugOverlay_Reset();
  }
  void TearDown() override {
    g_DebugOverlayFlags = 0;
    DebugOverlay_FreeImage();
    DebugTiming_SetStarted(false);
    X11DeviceTest::TearDown();
  }
  TestSupport::FakeClockScope m_Clock;
};

TEST_F(X11DebugOverlay, TheBarsAndTheFrameRateLineOfAFixedTiming) {
  REQUIRE_GL();
  g_DebugOverlayFlags = DEBUG_OVERLAY_FPS;
  g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
  g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
  // A frame of 20,000 us: the next frame's line shows 50.
  ASSERT_TRUE(GR_BeginFrame());
  s_Now += 20000;
  ASSERT_TRUE(GR_EndFrame(true));
  s_Now = 100000;
  ASSERT_TRUE(GR_BeginFrame());
  GL_Clear(0xFF000000u, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
  s_Now += 5000;
  DebugTiming_Begin(0xFF0000FFu, "Update");  // red: the colour word holds red in its low byte
  s_Now += 15000;
  DebugTiming_Begin(0xFF00FFFFu, "Draw");
  s_Now += 10000;
  DebugTiming_End();
  s_Now += 5000;
  DebugTiming_End();
  s_Now += 15000;  // the whole frame: 50,000 us, three quarters of the width
  ASSERT_TRUE(GR_EndFrame(false));
  EXPECT_FLOAT_EQ(g_FpsReal, 20.0f);
  EXPECT_TRUE(Golden("debug_overlay_bars", TestSupport::kGoldenExact));
}

TEST_F(X11DebugOverlay, TheAudioViewsHeading) {
  REQUIRE_GL();
  ALCdevice_struct device;
  SetupPanning(&device);
  ALCcontext* mixer = alcCreateContext(&device, nullptr);
  alcMakeContextCurrent(mixer);
  g_DebugOverlayFlags = DEBUG_OVERLAY_AUDIO;
  g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
  g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
  ASSERT_TRUE(GR_BeginFrame());
  GL_Clear(0xFF000000u, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
  s_Now += 20000;
  bool ended = GR_EndFrame(false);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(mixer);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(Golden("debug_overlay_audio", TestSupport::kGoldenExact));
}

}  // namespace

}  // namespace x11_debug_overlay_test
