// Text on Mesa's software GL under the OpenGL 2.1 / GLSL 1.20 limits: goldens of the debug
// font, the default font, a sprite font and a TrueType font, turned and coloured runs, and a
// texture of the built-in image table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "font/font.h"
#include "font/text.h"
#include "font/truetype_fixture.h"
#include "graphics/builtin_images.h"
#include "graphics/draw_colour.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/render_state.h"
#include "graphics/x11_device_fixture.h"
#include "sprite/page_sprite_support.h"
#include "sprite/sprite.h"
#include "value/game_header.h"

namespace {

// Draws text into a 128-pixel square window and compares the result with stored images. The
// fixture hands over the image table before a test; the test then calls Begin and only afterwards
// chooses font and alignment, because Begin resets the text state. Page size, game header, fonts
// and sprites are global, so TearDown puts them back for the next test.
constexpr int kSide = 128;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int16_t kLetterSide = 8;
// Each letter occurs once, so every one needs a cell of its own, and the break makes two rows of
// 13 that have to fit in half the screen's height.
constexpr char kLetters[] = "ABCDEFGHIJKLM\nNOPQRSTUVWXYZ";
constexpr int kDistinctLetters = 26;

class X11TextDraw : public X11DeviceTest {
 protected:
  X11TextDraw() : X11DeviceTest(kSide) {}
  void SetUp() override {
    X11DeviceTest::SetUp();
    BuiltinImages_Init(BuiltinImages_Table());
  }
  void TearDown() override {
    Font_FreeAll();
    Text_Shutdown();
    SpriteTable_Clear();
    g_FontTexturePageSize = 1024;
    g_GameHeader = GameHeaderValues{};
    X11DeviceTest::TearDown();
  }

  // Starts a frame in which one unit is one pixel, since the view of kSide by kSide starts at 0,
  // 0. Font and alignment go back to their defaults here, so set them after this call.
  void Begin() {
    g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
    g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
    ASSERT_TRUE(GR_BeginFrame());
    GL_Clear(kBlack, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
    GR_SetViewMatrices(0, 0, kSide, kSide, 0);
    Text_Reset();
  }
};

TEST_F(X11TextDraw, TheDebugFontOfOlderGamesBreaksLinesAtHashes) {
  REQUIRE_GL();
  g_GameHeader.newFormat = false;
  Begin();
  // The C literal holds #\#42: the first hash breaks the line and the escaped one is drawn, giving
  // the lines "Debug font" and "#42 ~{}".
  Text_Draw("Debug font#\\#42 ~{}", -1, -1, 4, 4);
  GR_SetDrawColour(0x00FFFF);
  Text_SetHAlign(1);
  Text_Draw("centre#of 64", -1, -1, 64, 40);
  Text_SetHAlign(2);
  Text_SetVAlign(2);
  Text_Draw("bottom right", -1, -1, 124, 124);
  EXPECT_TRUE(Golden("text_debug_font", TestSupport::kGoldenExact));
}

TEST_F(X11TextDraw, TheDefaultFontOfNewerGamesWrapsAtAWidth) {
  REQUIRE_GL();
  g_GameHeader.newFormat = true;
  Begin();
  Text_Draw("Hello, world!", -1, -1, 2, 2);
  GR_SetDrawColour(0x40C0FF);
  // 14 is the distance between lines and 70 the width to wrap at; the -1 values elsewhere leave
  // the font's own line height and no wrapping.
  Text_Draw("wrapped at seventy pixels", 14, 70, 2, 24);
  Text_DrawColour("gradient", -1, -1, 0x0000FF, 0xFF0000, 0x00FF00, 2, 100, 1, 0xFFFFFF);
  EXPECT_TRUE(Golden("text_default_font", TestSupport::kGoldenBlended));
}

TEST_F(X11TextDraw, TurnedAndScaledRuns) {
  REQUIRE_GL();
  g_GameHeader.newFormat = true;
  Begin();
  Text_DrawTransformed("up", -1, -1, 20, 110, 1, 1, 90);
  Text_DrawTransformed("big", -1, -1, 40, 4, 2, 2, 0);
  Text_DrawTransformedColour("tilt", -1, -1, 0xFFFFFF, 0x00FFFF, 0xFF00FF, 50, 90, 1.5f, 1, 30, 1, 0xFFFF00);
  EXPECT_TRUE(Golden("text_transformed", TestSupport::kGoldenBlended));
}

// Four 8 x 8 frames: a block, a frame, a bar and a dot, in four colours.
TEST_F(X11TextDraw, ASpriteFontDrawsItsFramesAndSkipsTheSpace) {
  REQUIRE_GL();
  const int frames = 4;
  std::vector<uint8_t> rgba((size_t)frames * kLetterSide * kLetterSide * 4);
  const uint8_t colours[frames][3] = {{255, 64, 64}, {64, 255, 64}, {64, 64, 255}, {255, 255, 255}};
  for (int f = 0; f < frames; ++f)
    for (int y = 0; y < kLetterSide; ++y)
      for (int x = 0; x < kLetterSide; ++x) {
        bool on = f == 0 || (f == 1 && (x == 0 || y == 0 || x == 7 || y == 7)) || (f == 2 && x >= 3 && x <= 4) ||
                  (f == 3 && x >= 3 && x <= 4 && y >= 3 && y <= 4);
        // The sheet is one image 32 pixels wide, so a row steps over all four frames: x 3, y 1 of
        // frame 2 is pixel 32 + 16 + 3 = 51, byte 204.
        uint8_t* p = &rgba[((size_t)y * frames * kLetterSide + (size_t)f * kLetterSide + x) * 4];
        p[0] = colours[f][0], p[1] = colours[f][1], p[2] = colours[f][2], p[3] = on ? 255 : 0;
      }
  const int32_t page = TextureTable_CreateFromPixels(frames * kLetterSide, kLetterSide, rgba.data(), (int)rgba.size());
  ASSERT_GE(page, 0);
  MakePageSprite(0, "spr_letters", page, frames, kLetterSide);
  // Frames go to characters in order, A to frame 0 up to D at frame 3; the space in the text below
  // has no frame.
  const int32_t font = Font_AddSpriteMap(0, "ABCD", false, 1);
  ASSERT_GE(font, 0);
  Begin();
  Text_SetFont(font);
  Text_Draw("ABCD DCBA\nBAD CAB", -1, -1, 4, 4);
  Text_DrawColour("AAAA", -1, -1, 0xFFFFFF, 0x000000, 0x000000, 4, 40, 1, 0xFFFFFF);
  Text_DrawTransformed("ABC", -1, -1, 60, 100, 2, 2, 45);
  EXPECT_TRUE(Golden("text_sprite_font", TestSupport::kGoldenBlended));
}

// More distinct characters in one frame than the cache has cells draw exactly as with a cache
// that holds them all, flushing the batch once before each cell used in the frame is rewritten.
TEST_F(X11TextDraw, TrueTypeTextWithMoreCharactersThanCellsDrawsAsIfTheCacheHeldThemAll) {
  REQUIRE_GL();
  REQUIRE_OR_SKIP(std::filesystem::exists(TrueTypeTest::Faces::kSans), TrueTypeTest::Faces::kSans);
  std::filesystem::copy_file(TrueTypeTest::Faces::kSans, m_Bundle->Asset("sans.ttf"));
  FontTable_Reset();
  const int32_t roomy = Font_AddTrueType("sans.ttf", false, false, 32, 128, 12);
  // The page size counts when a font is added, so the order matters: roomy is made before the
  // change, cramped with 64-pixel pages.
  g_FontTexturePageSize = 64;
  const int32_t cramped = Font_AddTrueType("sans.ttf", false, false, 32, 128, 12);
  ASSERT_GE(roomy, 0);
  ASSERT_GE(cramped, 0);
  ASSERT_GE(GlyphCache_Shape(FontTable_Get(roomy)->cache).cellCount, kDistinctLetters);
  // Fewer than 13 cells, so not even one row of kLetters fits and cells must be reused within the
  // frame.
  ASSERT_LT(GlyphCache_Shape(FontTable_Get(cramped)->cache).cellCount, kDistinctLetters / 2);

  Begin();
  GR_SetDrawColour(0x80FFFF);
  Text_SetFont(roomy);
  Text_Draw(kLetters, -1, -1, 2, 2);
  // Sends off roomy's pending glyphs before the count is cleared, or their flush would be charged
  // to cramped.
  FlushBatch();
  Batch_ResetDrawCalls();
  Text_SetFont(cramped);
  Text_Draw(kLetters, -1, -1, 2, 2 + kSide / 2);
  // Every glyph after the first took back a cell used in this frame: one flush before each.
  EXPECT_EQ(Batch_State().drawCalls, kDistinctLetters - 1);

  EXPECT_TRUE(Golden("text_truetype", TestSupport::kGoldenExact));
  uint8_t* pixels = ReadScreenPixels(0, 0, kSide, kSide);
  ASSERT_NE(pixels, nullptr);
  // 128 * 128 / 2 pixels of 4 bytes are 32768 bytes, the offset from row 0 to row 64. The cramped
  // text was drawn 64 pixels lower at the same x, so the halves must match.
  const size_t half = (size_t)kSide * kSide / 2 * 4;
  EXPECT_EQ(memcmp(pixels, pixels + half, half), 0) << "the cramped cache drew differently";
  MemoryManager::Free(pixels);
}

TEST_F(X11TextDraw, ATextureOfTheParticleImageIsSixtyFourSquareAfterItsFirstBind) {
  REQUIRE_GL();
  EXPECT_EQ(BuiltinImages_GetSize(15), 131088);
  EXPECT_EQ(BuiltinImages_GetSize(18), 0);
  CGLTexture* texture = BuiltinImages_CreateTexture(kBuiltinImageParticleExtra);
  ASSERT_NE(texture, nullptr);
  // The bind comes first because the checks are on the size that the first upload leaves in the
  // texture.
  BindTexture(0, texture);
  EXPECT_EQ(texture->width, 64);
  EXPECT_EQ(texture->height, 64);
  const int32_t id = TextureTable_AddTexture(texture, 64, 64);
  TextureTable_Free(id);
}

}  // namespace
