// Sprites on Mesa's software GL: a frame of many sprites of one texture is drawn in few calls
// once the batch has grown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics/gl/gl_device.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/vertex_batch.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "sprite/page_sprite_support.h"
#include "support/display.h"
#include "support/golden.h"
#include "texture/texture.h"

namespace x11_sprite_draw_test {

namespace {

constexpr int kSide = 128;
constexpr int16_t kSpriteSide = 32;
constexpr uint32_t kBlack = 0xFF000000u;

class X11SpriteDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestSupport::EnsureDisplay()) return;
    TestSupport::PinSoftwareRenderer();
    m_Bundle = std::make_unique<X11Test::TempBundle>();
    m_Window = std::make_unique<X11Test::GameWindow>(kSide, kSide, 0);
    m_Ready = GR_D3D_Init(kSide, kSide, 0);
  }
  void TearDown() override {
    SpriteTable_Clear();
    if (m_Ready) {
      GL_Shutdown();
      GR_Shutdown();
    }
    Texture_Shutdown();
    m_Window.reset();
    m_Bundle.reset();
  }

  std::unique_ptr<X11Test::TempBundle> m_Bundle;
  std::unique_ptr<X11Test::GameWindow> m_Window;
  bool m_Ready = false;
};

#define REQUIRE_GL()      \
  do {                    \
    REQUIRE_DISPLAY();    \
    ASSERT_TRUE(m_Ready); \
  } while (0)

// The frames are swapped, so that a GL trace of this test can count the calls between swaps
// too (tests/graphics/x11_draw_calls_e2e.sh).
TEST_F(X11SpriteDraw, FromTheSecondFrameAFrameOfSpritesOfOneTextureTakesFewDrawCalls) {
  REQUIRE_GL();
  constexpr int kSprites = 5000;
  std::vector<uint32_t> white(kSpriteSide * kSpriteSide, 0xFFFFFFFFu);
  const int32_t page = TextureTable_CreateFromPixels(kSpriteSide, kSpriteSide, white.data(), (int)(white.size() * 4));
  CSprite* sprite = MakePageSprite(0, "spr_white", page, 1, kSpriteSide);
  sprite->maxRadius = 23;
  GR_SetViewMatrices(0, 0, kSide, kSide, 0);
  int calls[2] = {};
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(GR_BeginFrame());
    GL_Clear(kBlack, 0, CLEAR_COLOUR, 1.0f);
    for (int k = 0; k < kSprites; ++k) sprite->DrawAt(0, (float)(k % kSide), (float)(k / kSide % kSide));
    ASSERT_TRUE(GR_EndFrame(true));
    calls[frame] = Batch_State().drawCalls;
    Window_SwapIfPresented();
  }
  EXPECT_LE(calls[1], 6 * kSprites / kMaxBatchVerts + 2) << "first frame: " << calls[0];
}

}  // namespace

}  // namespace x11_sprite_draw_test
