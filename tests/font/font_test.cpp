// Fonts: the FONT chunk as the builder writes it, read by the real loader; glyph lookup and
// its stand-in glyph; the font table's growth and holes; sprite fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "font/font.h"
#include "font/text.h"
#include "gamebuild.h"
#include "graphics/fake_gl_fixture.h"
#include "platform/memory.h"
#include "runner/game_file_support.h"
#include "sprite/sprite.h"
#include "support/temp_dir.h"
#include "texture/png.h"
#include "texture/texture.h"

namespace {

using game_file_test::LoadedGame;

// Game images are built from source text, loaded, and then checked through the font table. Png
// makes the opaque white page that Build stores beside the source; Build returns the bytes of the
// image, and Load turns them into m_Game and fills the tables. A test can alter the bytes between
// Build and Load, which is how damaged files are made. Fonts made from sprites need a loaded game
// first, because they take their frames from its sprites.
std::vector<uint8_t> Png(int w, int h) {
  std::vector<uint8_t> rgba((size_t)w * h * 4, 255);
  int size = 0;
  uint8_t* png = PNG_EncodeRGBA(rgba.data(), w, h, &size);
  std::vector<uint8_t> bytes(png, png + size);
  // The encoder's buffer is freed through MemoryManager, after its bytes have been copied into the
  // vector.
  MemoryManager::Free(png);
  return bytes;
}

class Fonts : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    Font_Init();
  }
  void TearDown() override {
    // Fonts and sprites are cleared while the loaded game still exists, and the base fixture is
    // torn down last.
    Font_FreeAll();
    SpriteTable_Clear();
    m_Game.reset();
    FakeGLTest::TearDown();
  }

  static std::vector<uint8_t> Build(const std::string& body) {
    // The folder has to outlive the build, which reads page.png from it; it goes when the function
    // returns.
    TestSupport::TempDir folder;
    std::vector<uint8_t> png = Png(32, 16);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the build opens it.
    std::ofstream(folder.Join("page.png"), std::ios::binary).write((const char*)png.data(), (std::streamsize)png.size());
    std::string source = ".game name=f format=2\n.room r\n" + body + "\n";
    gamebuild::Output out;
    std::string error;
    EXPECT_TRUE(gamebuild::Build(source, folder.Path(), gamebuild::Damage::None, &out, &error)) << error;
    return out.game;
  }

  bool Load(const std::vector<uint8_t>& image) {
    // The old game goes first. With the assignment alone, the new one would be constructed while
    // the old one still existed.
    m_Game.reset();
    m_Game = std::make_unique<LoadedGame>(image);
    return m_Game->Loaded();
  }

  // The position of the first FONT entry in the image.
  static uint32_t FirstEntry(const std::vector<uint8_t>& image) {
    // Starts behind the 8-byte outer header and steps from chunk to chunk: a 4-byte tag, a 4-byte
    // length, then the data, so the next chunk is 8 + length further on.
    for (uint32_t p = 8; p + 8 <= image.size();) {
      uint32_t length, entry;
      memcpy(&length, &image[p + 4], 4);
      // The first entry's offset stands behind the tag, the length and one more word, at p + 12.
      // It counts from the start of the image, so callers can index the image with it.
      if (memcmp(&image[p], "FONT", 4) == 0) return memcpy(&entry, &image[p + 12], 4), entry;
      p += 8 + length;
    }
    ADD_FAILURE() << "no FONT chunk";
    return 0;
  }

  std::unique_ptr<LoadedGame> m_Game;
};

constexpr char kTwoFonts[] =
    ".font fnt_small display=Small size=12 bold=1 first=32 last=90 charset=1 aa=2 file=page.png "
    "glyphs=65:0:0:5:7:6:0:66:-1,66:6:0:5:8:6:1,9647:12:0:4:7:5:0\n"
    ".font\n"
    ".font fnt_half size=-12.5 ascender=3 sx=2 glyphs=32:0:0:1:1:4:0,67:0:0:3:5:4:0\n";

TEST_F(Fonts, TheChunkFillsTheTableWithItsNamesStylesAndGlyphs) {
  ASSERT_TRUE(Load(Build(kTwoFonts))) << GameFile_LastError();
  EXPECT_EQ(FontTable_Count(), 3);
  EXPECT_EQ(FontTable_LiveCount(), 2);
  EXPECT_FALSE(FontTable_Has(1));
  EXPECT_STREQ(FontTable_NameOf(0), "fnt_small");
  EXPECT_STREQ(FontTable_NameOf(1), "<undefined>");
  // Index 3 is one past the end and gets the same answer as the hole at 1.
  EXPECT_STREQ(FontTable_NameOf(3), "<undefined>");
  EXPECT_EQ(FontTable_IndexOf("fnt_half"), 2);
  // The lookup by name respects case.
  EXPECT_EQ(FontTable_IndexOf("FNT_HALF"), -1);
  const CFontVL* small = FontTable_Get(0);
  ASSERT_NE(small, nullptr);
  // This is the display name; the table's own name for the same font is fnt_small.
  EXPECT_STREQ(small->name, "Small");
  EXPECT_FLOAT_EQ(small->size, 12.0f);
  EXPECT_TRUE(small->bold);
  EXPECT_FALSE(small->italic);
  EXPECT_EQ(small->first, 32);
  EXPECT_EQ(small->last, 90);
  EXPECT_EQ(small->charset, 1);
  EXPECT_EQ(small->antialias, 2);
  EXPECT_EQ(small->glyphCount, 3);
  EXPECT_EQ(small->lineHeight, 8);  // the tallest glyph
  ASSERT_NE(small->pageEntry, nullptr);
  EXPECT_EQ(small->textureWidth, 32);
  // The texture handle is the address of the page entry as a number, or -1 for a font without a
  // page, as below.
  EXPECT_EQ(small->GetTexture(), (int64_t)(intptr_t)small->pageEntry);
  const CFontVL* half = FontTable_Get(2);
  EXPECT_FLOAT_EQ(half->size, 12.5f);  // a negative float word
  EXPECT_EQ(half->ascenderOffset, 3);
  EXPECT_FLOAT_EQ(half->scaleX, 2.0f);
  EXPECT_EQ(half->pageEntry, nullptr);
  EXPECT_EQ(half->GetTexture(), -1);
  // Kerning pairs are kept behind their glyph.
  const FontGlyph* a = small->FindGlyph('A');
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->kerningCount, 1);
  int16_t pair[2];
  // a + 1 points just past the glyph structure, where its pairs lie as two 16-bit numbers each:
  // the other character's code, then the adjustment.
  memcpy(pair, a + 1, sizeof pair);
  EXPECT_EQ(pair[0], 66);
  EXPECT_EQ(pair[1], -1);
}

TEST_F(Fonts, AMissingCharacterTakesTheStandInGlyphWhenTheFontHasOne) {
  ASSERT_TRUE(Load(Build(kTwoFonts))) << GameFile_LastError();
  const CFontVL* small = FontTable_Get(0);
  const CFontVL* half = FontTable_Get(2);
  EXPECT_EQ(small->FindGlyph('B')->x, 6);
  // 'Z' is code 90, inside the font's range of 32 to 90, yet it has no glyph: the range does not
  // tell which characters exist.
  EXPECT_EQ(small->FindGlyph('Z')->code, kMissingGlyphCode);
  EXPECT_EQ(small->FindGlyph(0x1F600)->code, kMissingGlyphCode);
  EXPECT_EQ(small->GlyphAdvance('Z'), 5);
  EXPECT_EQ(half->FindGlyph('Z'), nullptr);
  EXPECT_EQ(half->FindGlyph(kMissingGlyphCode), nullptr);
  EXPECT_EQ(half->GlyphAdvance('Z'), 0);
  // Measured with the font's x scale, truncated after each glyph.
  const uint32_t text[] = {'C', 'Z', 'C', 0};
  // Each 'C' advances 4 * 2 = 8 and the missing 'Z' adds nothing, so 8 + 0 + 8 = 16.
  EXPECT_EQ(half->TextWidth(text), 16);
  EXPECT_EQ(half->LineHeight(), 5);
}

TEST_F(Fonts, DamagedEntriesFailTheLoad) {
  std::vector<uint8_t> image = Build(kTwoFonts);
  const uint32_t entry = FirstEntry(image);
  struct Case {
    const char* what;
    // Counted in 4-byte words: word 11 is the glyph count and word 12, at byte 48, the offset of
    // the first glyph.
    uint32_t word;   // of the entry
    uint32_t value;
  } cases[] = {
      {"a glyph offset of 0", 12, 0},
      {"a glyph offset past the file", 12, (uint32_t)image.size() + 8},
      {"a glyph offset that is odd", 12, 0},  // set below: the real offset + 1
      {"a glyph count past the chunk", 11, 100000},
  };
  uint32_t glyph;
  memcpy(&glyph, &image[entry + 48], 4);
  // One past the real offset is still inside the file, so it is the oddness that has to be
  // refused, not the range.
  cases[2].value = glyph + 1;
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so one kind of damage cannot hide another.
    std::vector<uint8_t> damaged = image;
    memcpy(&damaged[entry + 4 * c.word], &c.value, 4);
    EXPECT_FALSE(Load(damaged)) << c.what;
    m_Game.reset();
  }
}

// A sprite of three frames of different widths on page.png, for sprite fonts.
constexpr char kSpriteGame[] =
    ".texture file=page.png\n"
    ".tpage page=0 x=0 y=0 w=4 h=8 tx=1 ty=0 tw=4 th=8 bw=10 bh=8\n"
    ".tpage page=0 x=4 y=0 w=6 h=8 tx=0 ty=0 tw=6 th=8 bw=10 bh=8\n"
    ".tpage page=0 x=10 y=0 w=2 h=8 tx=3 ty=0 tw=2 th=8 bw=10 bh=8\n"
    ".sprite spr_letters w=10 h=8 frames=0,1,2\n"
    ".font fnt_a glyphs=65:0:0:1:1:1:0\n"
    ".font fnt_b glyphs=65:0:0:1:1:1:0\n";

TEST_F(Fonts, ASpriteFontWithoutASpaceGetsOneAsWideAsItsWidestGlyph) {
  ASSERT_TRUE(Load(Build(kSpriteGame))) << GameFile_LastError();
  // The game brings two fonts, so the new one takes index 2. Its three characters map to frames 0,
  // 1 and 2, which cover 4, 6 and 2 pixels of the 10-pixel sprite.
  const int32_t index = Font_AddSpriteMap(0, "xyz", true, 1);
  ASSERT_EQ(index, 2);
  EXPECT_STREQ(FontTable_NameOf(2), "__newfont2");
  const CFontVL* font = FontTable_Get(index);
  ASSERT_EQ(font->glyphCount, 4);
  EXPECT_EQ(font->sprite, 0);
  EXPECT_EQ(font->lineHeight, 8);
  EXPECT_EQ(font->first, 32);
  // The range is not taken from the characters: 'x' is 120, outside 32 to 36, and is still found.
  EXPECT_EQ(font->last, 36);
  // Proportional: the frame's covered width plus the separation, drawn left by its offset.
  EXPECT_EQ(font->FindGlyph('x')->shift, 5);
  EXPECT_EQ(font->FindGlyph('x')->offset, -1);
  EXPECT_EQ(font->FindGlyph('y')->shift, 7);
  EXPECT_EQ(font->FindGlyph('z')->shift, 3);
  EXPECT_EQ(font->FindGlyph('z')->w, 2);  // the frame
  // The widest frame covers 6 pixels and the separation adds 1, which gives the space 7.
  EXPECT_EQ(font->FindGlyph(' ')->shift, 7);
  // Not proportional: the sprite's width; a map longer than the frames keeps three.
  const CFontVL* mono = FontTable_Get(Font_AddSpriteMap(0, "ab cd", false, 2));
  ASSERT_NE(mono, nullptr);
  // Three frames take 'a', 'b' and the space; 'c' and 'd' are dropped. The map has its own space
  // here, so no extra glyph is made and the space shows the third frame.
  EXPECT_EQ(mono->glyphCount, 3);
  // The sprite's full width of 10 plus the separation of 2.
  EXPECT_EQ(mono->FindGlyph('b')->shift, 12);
  EXPECT_EQ(mono->FindGlyph(' ')->w, 2);
  EXPECT_EQ(Font_AddSprite(0, 'A', false, 0), 4);
  // Counting on from 'A', the third frame belongs to 'C'.
  EXPECT_EQ(FontTable_Get(4)->FindGlyph('C')->w, 2);
  EXPECT_EQ(Font_AddSprite(7, 'A', false, 0), -1);  // no such sprite
  // Two fonts from the game and three added; the failed add took no index.
  EXPECT_EQ(FontTable_Count(), 5);
}

TEST_F(Fonts, AddingToAFullTableGrowsItByFiveAndDeletedIndicesStayEmpty) {
  ASSERT_TRUE(Load(Build(kSpriteGame))) << GameFile_LastError();
  EXPECT_EQ(FontTable_Capacity(), 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Font_AddSprite(0, 'a', false, 0), 2 + i);
  // The load leaves the table full at 2. The first add grows it to 7, which lasts for indices 2 to
  // 6, and the sixth add, index 7, grows it to 12.
  EXPECT_EQ(FontTable_Capacity(), 12);
  EXPECT_TRUE(Font_Delete(3));
  EXPECT_FALSE(Font_Delete(3));
  EXPECT_FALSE(FontTable_Has(3));
  EXPECT_STREQ(FontTable_NameOf(3), "<undefined>");
  // Slot 3 is free by now, yet the new font goes to the end, so an old index cannot come to mean
  // another font.
  EXPECT_EQ(Font_AddSprite(0, 'a', false, 0), 8);
  EXPECT_FALSE(Font_ReplaceSprite(3 + 100, 0, 'a', false, 0));
  EXPECT_TRUE(Font_ReplaceSprite(0, 0, 'a', false, 0));
  EXPECT_STREQ(FontTable_NameOf(0), "fnt_a");  // the slot keeps its name
  EXPECT_EQ(FontTable_Get(0)->sprite, 0);
  EXPECT_FALSE(Font_ReplaceSprite(1, 9, 'a', false, 0));
  // A replacement from a missing sprite leaves the font as it was, with no sprite.
  EXPECT_EQ(FontTable_Get(1)->sprite, -1);
}

}  // namespace
