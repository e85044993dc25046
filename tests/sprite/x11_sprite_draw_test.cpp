// Sprites on Mesa's software GL: a frame of many sprites of one texture is drawn in few calls
// once the batch has grown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/vertex_batch.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "support/display.h"
#include "support/golden.h"
#include "texture/texture.h"

namespace {

constexpr int kSide = 128;
constexpr int kSpriteSide = 32;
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

  // A one-frame 32 x 32 sprite on a page of its own.
  static CSprite* MakeSprite() {
    std::vector<uint8_t> rgba(kSpriteSide * kSpriteSide * 4, 0xFF);
    const int32_t page = TextureTable_AddTexture(
        CreateTextureFromPixels(rgba.data(), kSpriteSide, kSpriteSide, nullptr), kSpriteSide, kSpriteSide);
    CSprite* s = SpriteTable_Define(0, "spr_white");
    s->width = s->height = kSpriteSide;
    s->maxRadius = 23;
    s->frameCount = 1;
    s->pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*), "test", __LINE__, true);
    auto* e = (TexturePageEntry*)MemoryManager::Alloc(sizeof(TexturePageEntry), "test", __LINE__, true);
    *e = {0, 0, kSpriteSide, kSpriteSide, 0, 0, kSpriteSide, kSpriteSide, kSpriteSide, kSpriteSide, (int16_t)page};
    s->pageEntries[0] = e;
    s->ownsPageEntries = true;
    s->ownedEntryCount = 1;
    return s;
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
  const CSprite* sprite = MakeSprite();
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
