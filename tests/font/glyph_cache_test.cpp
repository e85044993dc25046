// TrueType fonts against FreeType itself: the metrics and kerning pairs of every character of
// Debian's faces, the texture's size rule, glyphs rendered into cells on use and reused least
// recently used first, antialiased or not, the load failures, and the pixel-mode converters
// on synthetic bitmaps.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "font/font.h"
#include "font/glyph_cache.h"
#include "font/truetype_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "texture/texture.h"

namespace glyph_cache_test {

namespace {

using namespace TrueTypeTest::Faces;

using TrueTypeTest::kSize;
using GlyphCacheTest = TrueTypeTest::Fixture;

// FreeType opened by the test on its own: the oracle.
struct Oracle {
  // The face belongs to the library: it is opened after it and closed before it.
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  explicit Oracle(const char* path, float size = kSize) {
    FT_Init_FreeType(&library);
    FT_New_Face(library, path, 0, &face);
    // FreeType takes the size in 64ths of a point, and a width of 0 means the same as the height.
    // At 96 dots per inch a 12 point font is 16 pixels high. The size has to match that of the
    // font under test, or no metric would compare.
    FT_Set_Char_Size(face, 0, (FT_F26Dot6)(size * 64), 96, 96);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  }
  ~Oracle() {
    // Closing the library also frees its open faces, so the face has to be closed first; the other
    // order would free it twice.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // Turns 64ths of a pixel into whole pixels, rounded up: 64 gives 1, 65 gives 2.
  static FT_Pos Ceil(FT_Pos v) { return (v + 63) >> 6; }
  std::vector<uint32_t> CodesUpTo16Bits() const {
    std::vector<uint32_t> codes;
    FT_UInt index = 0;
    // FreeType walks the character map in rising code order and reports the end with glyph index
    // 0, not with a special code.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index; c = FT_Get_Next_Char(face, c, &index))
      if (c <= 0xFFFF) codes.push_back((uint32_t)c);
    return codes;
  }
};

using Pairs = std::map<uint16_t, std::vector<std::pair<uint16_t, int16_t>>>;

// The key is the right-hand character and the list holds each left-hand code with its adjustment,
// as the glyph of the right-hand character stores them. A glyph without pairs adds no key, so a
// font without kerning gives an empty map.
Pairs KerningOf(const CFontVL& font) {
  Pairs pairs;
  for (int32_t i = 0; i < font.glyphCount; ++i) {
    const FontGlyph* g = font.glyphs[i];
    const auto* p = (const int16_t*)(g + 1);
    // Codes are read back as unsigned, or those above 0x7FFF would turn negative.
    for (int16_t k = 0; k < g->kerningCount; ++k) pairs[g->code].push_back({(uint16_t)p[2 * k], p[2 * k + 1]});
  }
  return pairs;
}

TEST_F(GlyphCacheTest, EveryMappedCharacterHasFreeTypesMetricsRoundedUp) {
  REQUIRE_OR_SKIP(Bundle(kSans, "sans.ttf"), kSans);
  // The requested range of -5 to 400 is cut to 0 to 255, as first and last show below.
  const int32_t index = Font_AddTrueType("sans.ttf", false, false, -5, 400, kSize);
  ASSERT_EQ(index, 0);
  const CFontVL& font = *FontTable_Get(index);
  EXPECT_STREQ(font.name, "sans.ttf");
  EXPECT_EQ(font.first, 0);
  EXPECT_EQ(font.last, 255);
  EXPECT_EQ(font.antialias, 3);
  Oracle oracle(kSans);
  const std::vector<uint32_t> codes = oracle.CodesUpTo16Bits();
  // The glyphs follow the face's character map, not the requested range, so there are far more
  // than 256 of them.
  ASSERT_EQ(font.glyphCount, (int32_t)codes.size() + 1);  // and the space made from the advance
  EXPECT_EQ(font.lineHeight, Oracle::Ceil(oracle.face->size->metrics.height));
  const FT_Pos ascender = oracle.face->size->metrics.ascender;
  int32_t checked = 0;
  for (int32_t i = 0; i < font.glyphCount; ++i) {
    const FontGlyph& g = *font.glyphs[i];
    ASSERT_EQ(FT_Load_Glyph(oracle.face, FT_Get_Char_Index(oracle.face, g.code), FT_LOAD_DEFAULT), 0);
    const FT_Glyph_Metrics& m = oracle.face->glyph->metrics;
    if (g.x == 0) {  // the advance-only space
      EXPECT_EQ(g.code, 32);
      EXPECT_EQ(g.shift, Oracle::Ceil(m.horiAdvance));
      continue;
    }
    // A position of -1 marks a glyph that has not been rendered into a cell; its metrics are known
    // before that.
    ASSERT_EQ(g.x, -1) << g.code;
    ASSERT_EQ(g.y, -1) << g.code;
    ASSERT_EQ(g.w, Oracle::Ceil(m.width)) << g.code;
    // The height reaches from the top of the line to the bottom of the glyph, so it includes the
    // gap above the glyph. With height 704, ascender 960 and bearing 640 it is (704 + 960 + 63 -
    // 640) >> 6 = 16 pixels.
    ASSERT_EQ(g.h, (m.height + ascender + 63 - m.horiBearingY) >> 6) << g.code;
    ASSERT_EQ(g.shift, Oracle::Ceil(m.horiAdvance)) << g.code;
    ASSERT_EQ(g.offset, Oracle::Ceil(m.horiBearingX)) << g.code;
    ++checked;
  }
  // Together with the glyph count above, this shows that exactly one glyph took the branch for the
  // made space.
  EXPECT_EQ(checked, (int32_t)codes.size());
  EXPECT_GT(checked, 3000);
}

// The pairs read from the kern table are exactly those of asking FreeType about every pair of
// a lower code on the left; a face without kerning has none.
TEST_F(GlyphCacheTest, KerningPairsAreFreeTypesForEveryLowerCodeOnTheLeft) {
  REQUIRE_OR_SKIP(Bundle(kSans, "sans.ttf"), kSans);
  REQUIRE_OR_SKIP(Bundle(kSansMono, "mono.ttf"), kSansMono);
  const int32_t fromTable = Font_AddTrueType("sans.ttf", false, false, 32, 128, kSize);
  // From here on, new fonts ask FreeType about each pair; the font added before has its pairs
  // already.
  g_GlyphCacheKernFromTable = false;
  const int32_t everyPair = Font_AddTrueType("sans.ttf", false, false, 32, 128, kSize);
  ASSERT_EQ(everyPair, fromTable + 1);
  const Pairs pairs = KerningOf(*FontTable_Get(fromTable));
  EXPECT_EQ(pairs, KerningOf(*FontTable_Get(everyPair)));
  ASSERT_TRUE(pairs.count('V'));
  const auto& v = pairs.at('V');
  // The list under 'V' holds the characters to its left, so this is the pair "AV", drawn one pixel
  // closer.
  auto av = std::find_if(v.begin(), v.end(), [](auto p) { return p.first == 'A'; });
  ASSERT_NE(av, v.end());
  EXPECT_EQ(av->second, -1);
  size_t total = 0;
  for (const auto& [right, list] : pairs) {
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_LT(list[i].first, right);
      if (i) {
        // Strictly rising left codes also rule out a pair stored twice.
        EXPECT_LT(list[i - 1].first, list[i].first);
      }
    }
    total += list.size();
  }
  EXPECT_GT(total, 130u * 2);
  // Table reading is still switched off here, so the empty result comes from asking FreeType about
  // the pairs.
  const int32_t mono = Font_AddTrueType("mono.ttf", false, false, 32, 128, kSize);
  ASSERT_GE(mono, 0);
  EXPECT_TRUE(KerningOf(*FontTable_Get(mono)).empty());
}

TEST_F(GlyphCacheTest, KerningFromTheTableMatchesEveryPairInAnotherFace) {
  REQUIRE_OR_SKIP(Bundle(kLiberation, "liberation.ttf"), kLiberation);
  // A different size from the test above, so the two ways also have to agree on the scaling and
  // rounding of the adjustments.
  const int32_t fromTable = Font_AddTrueType("liberation.ttf", false, false, 32, 128, 20.0f);
  g_GlyphCacheKernFromTable = false;
  const int32_t everyPair = Font_AddTrueType("liberation.ttf", false, false, 32, 128, 20.0f);
  ASSERT_GE(fromTable, 0);
  EXPECT_EQ(KerningOf(*FontTable_Get(fromTable)), KerningOf(*FontTable_Get(everyPair)));
}

// The texture is the page size halved while it would hold more than four cells a character,
// and never halved below one cell with its border; a smaller page keeps its size.
TEST_F(GlyphCacheTest, TheTextureHoldsAtMostFourCellsACharacterAndAtLeastOneCell) {
  REQUIRE_OR_SKIP(Bundle(kSansMono, "mono.ttf"), kSansMono);
  REQUIRE_OR_SKIP(Bundle(kUnifontUpper, "upper.otf"), kUnifontUpper);
  struct Case {
    const char* file;
    float size;
    int32_t pageSize;
  };
  // The cases cover pages that can be halved, a large glyph size on a small page, a face with
  // characters above 16 bits, and pages of 8 and 0, which are smaller than a cell; a page of 0
  // counts as 1.
  for (const Case& c : {Case{"mono.ttf", 12, 1024}, Case{"mono.ttf", 12, 4096}, Case{"mono.ttf", 40, 256},
                        Case{"upper.otf", 12, 1024}, Case{"mono.ttf", 12, 8}, Case{"mono.ttf", 12, 0}}) {
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.pageSize));
    // Set before the font is added, since that is when the texture gets its size.
    g_FontTexturePageSize = c.pageSize;
    const int32_t index = Font_AddTrueType(c.file, false, false, 0, 255, c.size);
    ASSERT_GE(index, 0);
    const CFontVL& font = *FontTable_Get(index);
    const GlyphCacheShape s = GlyphCache_Shape(font.cache);
    Oracle oracle(c.file == std::string("mono.ttf") ? kSansMono : kUnifontUpper, c.size);
    FT_UInt gi = 0;
    // Starts at 1 for the made space. Unlike the glyph count, it includes mapped characters above
    // 16 bits.
    int64_t characters = 1;
    for (FT_ULong code = FT_Get_First_Char(oracle.face, &gi); gi; code = FT_Get_Next_Char(oracle.face, code, &gi))
      ++characters;
    // The widest advance and the line height, each with 4 pixels for the border on both sides.
    const int64_t cellW = Oracle::Ceil(oracle.face->size->metrics.max_advance) + 4, cellH = font.lineHeight + 4;
    const int64_t side = s.textureWidth, least = std::max(cellW, cellH);
    EXPECT_EQ(s.textureHeight, side);
    EXPECT_EQ(s.cellWidth, cellW - 4);
    EXPECT_EQ(s.cellHeight, cellH - 4);
    EXPECT_LE(side, std::max(c.pageSize, 1));
    // The lower bound is one cell, or the page itself where the page is already smaller than a
    // cell.
    EXPECT_GE(side, std::min<int64_t>(std::max(c.pageSize, 1), least));
    // If one more halving would still have left room for a cell, the texture must already be
    // within four cells a character.
    if (side / 2 >= least) {
      EXPECT_LE(side * side / (cellW * cellH), 4 * characters);
    }
    if (side < std::max(c.pageSize, 1)) {  // halved
      // Doubling the side gives the size before the last halving, hence the 4 * side * side. That
      // size must have been over the limit, or the halving was one too many.
      EXPECT_GT(4 * side * side / (cellW * cellH), 4 * characters);
    }
    // Neighbouring cells share their border, so the step is the content plus 2. For a content of
    // 10 by 16 on a side of 64, 60 / 12 = 5 columns and 60 / 18 = 3 rows give 15 cells. The count
    // is at least 1 and at most one for each character.
    EXPECT_EQ(s.cellCount,
              std::max<int64_t>(1, std::min<int64_t>(characters, ((side - 4) / (cellW - 2)) * ((side - 4) / (cellH - 2)))));
    EXPECT_TRUE(TextureTable_IsValid(font.textureId));
  }
}

// Unifont's upper face maps plane-1 characters: they make no glyph and draw as nothing.
TEST_F(GlyphCacheTest, CharactersAboveTheSixteenBitRangeMakeNoGlyph) {
  REQUIRE_OR_SKIP(Bundle(kUnifontUpper, "upper.otf"), kUnifontUpper);
  const int32_t added = Font_AddTrueType("upper.otf", false, false, 0, 255, kSize);
  ASSERT_GE(added, 0);
  CFontVL& font = *FontTable_Get(added);
  Oracle oracle(kUnifontUpper);
  EXPECT_EQ(font.glyphCount, (int32_t)oracle.CodesUpTo16Bits().size() + 1);  // a few beside plane 1
  FT_UInt index = 0;
  FT_ULong upper = FT_Get_First_Char(oracle.face, &index);
  while (index && upper <= 0xFFFF) upper = FT_Get_Next_Char(oracle.face, upper, &index);
  ASSERT_NE(index, 0u);
  // The full code has to be compared: cut to 16 bits, it could match an unrelated character.
  EXPECT_EQ(font.FindGlyph((uint32_t)upper), nullptr);
  const uint32_t low = oracle.CodesUpTo16Bits().at(0);
  // The mixed text is the plain one with two characters that have no glyph put in; a 0 ends each
  // text.
  const uint32_t plain[] = {low, low, 0}, mixed[] = {low, (uint32_t)upper, low, 0x1F600, 0};
  // Guards the next comparison, which would also hold if both widths were 0.
  EXPECT_GT(font.TextWidth(plain), 0);
  EXPECT_EQ(font.TextWidth(mixed), font.TextWidth(plain));
}

TEST_F(GlyphCacheTest, AGlyphIsRenderedOnFirstUseAndAnEvictedOneLooksTheSameInAnotherCell) {
  REQUIRE_OR_SKIP(Bundle(kSans, "sans.ttf"), kSans);
  g_FontTexturePageSize = 64;  // a few cells
  const int32_t index = Font_AddTrueType("sans.ttf", false, false, 32, 128, kSize);
  ASSERT_GE(index, 0);
  CFontVL& font = *FontTable_Get(index);
  const GlyphCacheShape shape = GlyphCache_Shape(font.cache);
  ASSERT_GE(shape.cellCount, 2);
  // With at most nine cells the loops below stay apart: the first runs from 'B' to at most code
  // 92, the second from 'a' to at most 'i', so neither meets the other's characters or 'z'.
  ASSERT_LT(shape.cellCount, 10);
  // The lookup itself renders the glyph, so x and y are set when it returns. The pointer stays
  // good, but the position changes once the cell is given away.
  const FontGlyph* a = font.FindGlyph('A');
  ASSERT_NE(a, nullptr);
  const int16_t cellX = a->x, cellY = a->y;
  // The first 2 pixels on each side of the texture are border.
  EXPECT_GE(cellX, 2);
  EXPECT_GE(cellY, 2);
  const std::vector<uint8_t> first = CellPixels(font, *a);
  int covered = 0;
  for (size_t i = 3; i < first.size(); i += 4) covered += first[i] != 0;
  EXPECT_GT(covered, 10);
  // Each further character takes the least recently used cell: with 'A' used again after
  // every other one, it stays while the rest take turns.
  for (uint32_t c = 'B'; c < 'B' + 3 * (uint32_t)shape.cellCount; ++c) {
    font.FindGlyph(c);
    EXPECT_EQ(std::make_pair(font.FindGlyph('A')->x, a->y), std::make_pair(cellX, cellY));
  }
  // Now let 'A' go: a full turn of new characters evicts it.
  for (uint32_t c = 'a'; c < 'a' + (uint32_t)shape.cellCount; ++c) font.FindGlyph(c);
  // Read through the old pointer, because another FindGlyph would render 'A' again and hide the
  // eviction.
  EXPECT_EQ(a->x, -1);
  EXPECT_EQ(a->y, -1);
  // One more new character moves the turn on before 'A' comes back.
  font.FindGlyph('z');
  ASSERT_EQ(font.FindGlyph('A'), a);
  EXPECT_NE(a->x, -1);
  // CellPixels reads at the glyph's present position, so the pixels must match wherever it was
  // rendered this time.
  EXPECT_EQ(CellPixels(font, *a), first);
}

TEST_F(GlyphCacheTest, WithoutAntialiasingCellsHoldOnlyFullOrNoCoverage) {
  REQUIRE_OR_SKIP(Bundle(kSans, "sans.ttf"), kSans);
  for (bool antialias : {true, false}) {
    // Applies to the font added next, so it is set before the add in each round.
    g_FontAddAntialias = antialias;
    const int32_t index = Font_AddTrueType("sans.ttf", false, false, 32, 128, kSize);
    ASSERT_GE(index, 0);
    CFontVL& font = *FontTable_Get(index);
    EXPECT_EQ(font.antialias, antialias ? 3 : 0);
    std::set<uint8_t> levels;
    // Letters with curves, whose edges give many partial coverages when antialiased.
    for (uint32_t c : {'O', 'g', 'S'}) {
      const std::vector<uint8_t> cell = CellPixels(font, *font.FindGlyph(c));
      for (size_t i = 0; i < cell.size(); i += 4) {
        levels.insert(cell[i + 3]);
        // The bitwise and is 255 only when red, green and blue all are; coverage lives in the
        // alpha alone.
        ASSERT_EQ(cell[i] & cell[i + 1] & cell[i + 2], 255);  // always white
      }
    }
    if (antialias) EXPECT_GT(levels.size(), 10u);
    else EXPECT_EQ(levels, (std::set<uint8_t>{0, 255}));
  }
}

TEST_F(GlyphCacheTest, AFileThatCannotBeUsedLogsWhyAndAddsNoFont) {
  REQUIRE_OR_SKIP(Bundle(kPcf, "fixed.pcf.gz"), kPcf);
  TestSupport::WriteTextFile(m_Area.Bundle() + "/junk.ttf", "not a font");
  struct Case {
    const char* file;
    const char* log;
  };
  // The three files fail at successive steps: finding the file, opening it as a font, and setting
  // its size. The last one opens, but as a bitmap font it refuses the requested size.
  for (const Case& c : {Case{"missing.ttf", "FreeType :: unable to find font file missing.ttf\n"},
                        Case{"junk.ttf", ":: Unable to open font file junk.ttf\n"},
                        Case{"fixed.pcf.gz", ":: Unable to set font pixel size\n"}}) {
    ImageTest::CaptureRelease log;
    const int32_t count = FontTable_Count();
    EXPECT_EQ(Font_AddTrueType(c.file, false, false, 32, 128, kSize), -1) << c.file;
    EXPECT_EQ(FontTable_Count(), count);
    EXPECT_NE(log.text.find(c.log), std::string::npos) << log.text;
    // Position 0 means that FreeType's error code is logged ahead of the reason. A missing file is
    // noticed before FreeType is asked, so it has no such line.
    EXPECT_EQ(log.text.find("FreeType :: error = "), c.file == std::string("missing.ttf") ? std::string::npos : 0u);
  }
}

// ---- Pixel modes ---------------------------------------------------------------------------

struct BlitCase {
  const char* what;
  // Given in the cases as pixels, rows, width, pitch and pixel mode; the pitch is the number of
  // bytes from one row to the next.
  GlyphBitmap bitmap;
  // How many rows below the top of the cell the bitmap starts; rows pushed past the bottom are
  // dropped.
  int32_t rowOffset;
  std::vector<uint8_t> alpha;  // the 4 x 3 cell's alphas, rows top first
};

TEST(GlyphBitmap, EveryPixelModeBecomesCoverageClippedToTheCell) {
  static const uint8_t mono[] = {0xA0, 0x00, 0x50, 0x00};                 // 1010, 0101 (pitch 2)
  static const uint8_t gray[] = {0, 10, 200, 255, 7, 9, 1, 2, 3, 4};     // 5 wide, 2 rows
  // Two bits a pixel, highest bits first. The levels 0 to 3 are multiplied by 85, so that 3
  // becomes 255.
  static const uint8_t gray2[] = {0x1B, 0xE4};                           // 0123, 3210
  // Four bits a pixel, multiplied by 17: 5 becomes 85 and 14 becomes 238.
  static const uint8_t gray4[] = {0x0F, 0x5A, 0xF0, 0x1E};               // 0 15 5 10, 15 0 1 14
  // With a pitch of -1 the second byte, 0x80, is the top row, so the set pixel is on the left
  // above and on the right below.
  static const uint8_t upward[] = {0x40, 0x80};                          // rows stored bottom first
  // The last two cases must draw nothing: a pitch of 4 cannot hold a row of 5 bytes, and mode 7 is
  // none of the supported ones. The lcd case is read like gray, one byte a pixel.
  const std::vector<BlitCase> cases = {
      {"mono", {mono, 2, 4, 2, GLYPH_PIXEL_MONO}, 0, {255, 0, 255, 0, 0, 255, 0, 255, 0, 0, 0, 0}},
      {"gray wider than the cell", {gray, 2, 5, 5, GLYPH_PIXEL_GRAY}, 1, {0, 0, 0, 0, 0, 10, 200, 255, 9, 1, 2, 3}},
      {"gray2", {gray2, 2, 4, 1, GLYPH_PIXEL_GRAY2}, 0, {0, 85, 170, 255, 255, 170, 85, 0, 0, 0, 0, 0}},
      {"gray4", {gray4, 2, 4, 2, GLYPH_PIXEL_GRAY4}, 0, {0, 255, 85, 170, 255, 0, 17, 238, 0, 0, 0, 0}},
      {"lcd", {gray, 1, 3, 5, GLYPH_PIXEL_LCD}, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 200, 0}},
      {"negative pitch", {upward, 2, 2, -1, GLYPH_PIXEL_MONO}, 0, {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0}},
      {"rows below the cell", {gray, 2, 5, 5, GLYPH_PIXEL_GRAY}, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 200, 255}},
      {"pitch shorter than a row", {gray, 2, 5, 4, GLYPH_PIXEL_GRAY}, 0, std::vector<uint8_t>(12, 0)},
      {"colour bitmap", {gray, 1, 2, 8, 7}, 0, std::vector<uint8_t>(12, 0)},
  };
  // The cell lies away from all edges of the texture, so a write past any of its sides lands on a
  // pixel that is checked.
  constexpr int32_t kTexture = 8, kCellX = 2, kCellY = 3, kCellW = 4, kCellH = 3;
  for (const BlitCase& c : cases) {
    std::vector<uint8_t> rgba(kTexture * kTexture * 4, 0);
    // White with an alpha of 0, the state of an empty texture: the blit has to leave the colour
    // white and change coverage only.
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
    GlyphBitmap_Blit(c.bitmap, rgba.data(), kTexture, kTexture, kCellX, kCellY, kCellW, kCellH, c.rowOffset);
    std::vector<uint8_t> cell;
    for (int32_t y = 0; y < kTexture; ++y)
      for (int32_t x = 0; x < kTexture; ++x) {
        const uint8_t* p = &rgba[((size_t)y * kTexture + x) * 4];
        EXPECT_EQ(p[0] & p[1] & p[2], 255) << c.what;
        const bool inside = x >= kCellX && x < kCellX + kCellW && y >= kCellY && y < kCellY + kCellH;
        // Rows run on the outside and columns inside, which gives the order of the expected
        // alphas.
        if (inside) cell.push_back(p[3]);
        else EXPECT_EQ(p[3], 0) << c.what << " wrote outside the cell at " << x << "," << y;
      }
    EXPECT_EQ(cell, c.alpha) << c.what;
  }
}

TEST(GlyphBitmap, ACellAtTheTexturesEdgeIsClippedToTheTexture) {
  static const uint8_t full[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  std::vector<uint8_t> rgba(4 * 4 * 4, 0);
  // The cell claims 10 by 10 pixels from (2,2) in a texture of 4 by 4. The row offset of 1 starts
  // the bitmap at y = 3, the last row, where only columns 2 and 3 exist; going on would write past
  // the buffer.
  GlyphBitmap_Blit({full, 4, 4, 4, GLYPH_PIXEL_GRAY}, rgba.data(), 4, 4, 2, 2, 10, 10, 1);
  int set = 0;
  for (size_t i = 3; i < rgba.size(); i += 4) set += rgba[i] == 255;
  EXPECT_EQ(set, 2);  // (2,3) and (3,3)
  EXPECT_EQ(rgba[(3 * 4 + 2) * 4 + 3], 255);
}

}  // namespace

}  // namespace glyph_cache_test
