// The built-in image table: its sizes and encodings, its accessors' limits, and the two
// built-in fonts made from the program's data.
#include <gtest/gtest.h>

#include <cstring>

#include "font/font.h"
#include "graphics/builtin_images.h"
#include "platform/bytes.h"
#include "texture/texture.h"

namespace {

// Checks the raw and PNG headers inside the built-in image table, then builds the two fonts and
// checks their metrics. PNG fields are read with BigEndian, the raw headers with Bytes_U32. The
// fixture hands the table to BuiltinImages_Init before any accessor or font is used, and shuts the
// textures down afterwards. Each font test owns the font it creates and deletes it itself.
uint32_t BigEndian(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

class BuiltinImages : public ::testing::Test {
 protected:
  void SetUp() override { BuiltinImages_Init(BuiltinImages_Table()); }
  void TearDown() override { Texture_Shutdown(); }
};

TEST_F(BuiltinImages, EighteenImagesInTheirEncodingsAndSizes) {
  ASSERT_NE(BuiltinImages_Table(), nullptr);
  ASSERT_EQ(BuiltinImages_Count(), 18);
  EXPECT_EQ(BuiltinImages_GetSize(15), 131088);
  // Valid indices run from 0 to 17; one step outside on either side gives size 0.
  EXPECT_EQ(BuiltinImages_GetSize(18), 0);
  EXPECT_EQ(BuiltinImages_GetSize(-1), 0);
  EXPECT_EQ(BuiltinImages_GetData(18), nullptr);
  // The first 256 bytes of the table come before image 0.
  EXPECT_EQ(BuiltinImages_GetData(0), BuiltinImages_Table() + 256);
  struct Raw {
    int index;
    uint32_t width, height;
  } raws[] = {{0, 64, 64}, {1, 64, 64}, {7, 64, 64}, {14, 64, 64}, {15, 256, 128}};
  for (const Raw& r : raws) {
    const uint8_t* data = BuiltinImages_GetData(r.index);
    EXPECT_EQ(memcmp(data, "RAW ", 4), 0) << r.index;
    EXPECT_EQ(Bytes_U32(data + 4), r.width) << r.index;
    EXPECT_EQ(Bytes_U32(data + 8), r.height) << r.index;
    EXPECT_EQ(Bytes_U32(data + 12), 0u) << r.index;
    // 16 header bytes and four bytes a pixel: 64 x 64 gives 16400, 256 x 128 gives 131088.
    EXPECT_EQ(BuiltinImages_GetSize(r.index), (int32_t)(16 + r.width * r.height * 4)) << r.index;
  }
  struct Png {
    int index;
    uint32_t width, height;
    uint8_t colourType;  // 6 RGBA, 2 RGB
  } pngs[] = {{16, 64, 64, 6}, {17, 1920, 1080, 2}};
  for (const Png& p : pngs) {
    const uint8_t* data = BuiltinImages_GetData(p.index);
    EXPECT_EQ(memcmp(data, "\x89PNG\r\n\x1a\n", 8), 0) << p.index;
    // The 8-byte signature and the length and type of the IHDR chunk come first, so the width is
    // at byte 16, the height at 20, the depth at 24 and the colour type at 25.
    EXPECT_EQ(BigEndian(data + 16), p.width) << p.index;
    EXPECT_EQ(BigEndian(data + 20), p.height) << p.index;
    EXPECT_EQ(data[24], 8) << p.index;  // bits per channel
    EXPECT_EQ(data[25], p.colourType) << p.index;
  }
  const uint8_t* last = BuiltinImages_GetData(17);
  EXPECT_TRUE(BuiltinImages_Contains(last));
  EXPECT_TRUE(BuiltinImages_Contains(BuiltinImages_Table()));
  // The range includes the bytes before image 0; the probe for outside lies 256 bytes past the end
  // of image 17.
  EXPECT_FALSE(BuiltinImages_Contains(last + BuiltinImages_GetSize(17) + 256));
  EXPECT_FALSE(BuiltinImages_Contains(nullptr));
}

TEST_F(BuiltinImages, TheDebugFontCoversCharacters32To136OverTheGlyphSheet) {
  CFontVL* font = Font_CreateBuiltin(false);
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->name, "debug");
  // Both ends count: 136 - 32 + 1 = 105.
  EXPECT_EQ(font->glyphCount, 105);
  EXPECT_EQ(font->first, 32);
  EXPECT_EQ(font->last, 136);
  EXPECT_FLOAT_EQ(font->texelInset, 0.5f);
  EXPECT_FLOAT_EQ(font->size, 10.0f);
  ASSERT_NE(font->pageEntry, nullptr);
  EXPECT_EQ(font->pageEntry->sourceWidth, 256);
  EXPECT_EQ(font->pageEntry->boundingHeight, 128);
  EXPECT_EQ(font->pageEntry->page, font->textureId);
  EXPECT_TRUE(TextureTable_IsValid(font->textureId));
  const FontGlyph* a = font->FindGlyph('A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->shift, a->w);
  EXPECT_EQ(font->FindGlyph(137), nullptr);
  // Copied now, because the font is gone when the id is checked.
  const int32_t id = font->textureId;
  delete font;
  EXPECT_FALSE(TextureTable_IsValid(id));  // the font's own
}

TEST_F(BuiltinImages, TheDefaultFontHasNinetySixGlyphsOnItsOwnPage) {
  CFontVL* font = Font_CreateBuiltin(true);
  ASSERT_NE(font, nullptr);
  // One glyph for each character from 32 to 127, both included.
  EXPECT_EQ(font->glyphCount, 96);
  EXPECT_EQ(font->first, 32);
  EXPECT_EQ(font->last, 127);
  EXPECT_TRUE(font->bold);
  EXPECT_FLOAT_EQ(font->size, 11.0f);
  EXPECT_EQ(font->charset, 1);
  EXPECT_EQ(font->antialias, 2);
  ASSERT_NE(font->pageEntry, nullptr);
  EXPECT_EQ(font->pageEntry->sourceWidth, 256);
  EXPECT_GT(font->lineHeight, 10);
  // Monospaced: every glyph advances alike.
  EXPECT_EQ(font->GlyphAdvance('i'), font->GlyphAdvance('W'));
  EXPECT_GT(font->GlyphAdvance(' '), 0);
  delete font;
}

}  // namespace
