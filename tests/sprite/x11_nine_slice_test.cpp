// Nine-slice sprites on Mesa's software GL under the OpenGL 2.1 / GLSL 1.20 limits: one sprite
// whose five cells share a tile mode, drawn once per mode, top to bottom stretch, tile, mirror,
// single and hidden, against a golden.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/gl/gl_device.h"
#include "graphics/render_state.h"
#include "graphics/x11_device_fixture.h"
#include "sprite/nine_slice.h"
#include "sprite/page_sprite_support.h"
#include "sprite/sprite.h"
#include "value/object.h"

namespace x11_nine_slice_test {

namespace {

constexpr int kSide = 128;
constexpr int16_t kImageSide = 16;
constexpr int kInset = 4;
constexpr uint32_t kBlack = 0xFF000000u;

class X11NineSlice : public X11DeviceTest {
 protected:
  X11NineSlice() : X11DeviceTest(kSide) {}
  void TearDown() override {
    SpriteTable_Clear();
    ObjectTable_FreeAll();
    NineSlice_Shutdown();
    X11DeviceTest::TearDown();
  }
};

// A 16 x 16 opaque image: red grows to the right and green downwards, so that every copy and
// mirror shows; blue marks the four-pixel border the insets keep.
std::vector<uint8_t> PanelPixels() {
  std::vector<uint8_t> rgba((size_t)kImageSide * kImageSide * 4);
  for (int y = 0; y < kImageSide; ++y)
    for (int x = 0; x < kImageSide; ++x) {
      uint8_t* p = &rgba[((size_t)y * kImageSide + x) * 4];
      const bool border = x < kInset || y < kInset || x >= kImageSide - kInset || y >= kImageSide - kInset;
      p[0] = (uint8_t)(x * 16), p[1] = (uint8_t)(y * 16), p[2] = border ? 255 : 0, p[3] = 255;
    }
  return rgba;
}

// Each row is 118 x 20: the edges take 110 and 12 pixels of 8-pixel sources, so tiled rows end
// in a cut copy.
TEST_F(X11NineSlice, OneSpriteInEachTileMode) {
  REQUIRE_GL();
  const std::vector<uint8_t> pixels = PanelPixels();
  const int32_t page = TextureTable_CreateFromPixels(kImageSide, kImageSide, pixels.data(), (int)pixels.size());
  CSprite* sprite = MakePageSprite(0, "spr_panel", page, 1, kImageSide);
  auto* settings = new CNineSliceData;
  settings->left = settings->top = settings->right = settings->bottom = kInset;
  settings->enabled = true;
  sprite->SetNineSlice(settings);
  g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
  g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
  ASSERT_TRUE(GR_BeginFrame());
  GL_Clear(kBlack, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
  GR_SetViewMatrices(0, 0, kSide, kSide, 0);
  for (int32_t mode = NINESLICE_STRETCH; mode <= NINESLICE_HIDE; ++mode) {
    for (int32_t& m : settings->tileModes) m = mode;
    settings->dirty = true;
    sprite->DrawStretched(0, 0xFFFFFF, 5, (float)(4 + 24 * mode), 118, 20, 1);
  }
  EXPECT_TRUE(Golden("nine_slice_modes", TestSupport::kGoldenExact));
}

}  // namespace

}  // namespace x11_nine_slice_test
