// Text layout: the splitter's line table, wrapping and trimming, measures, the text state and
// the draw built-ins' text form, over a monospaced font of 7-pixel advances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_capture.h"
#include "font/font.h"
#include "font/text.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/game_header.h"

namespace {

constexpr int kAdvance = 7, kHeight = 10;


class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* font = new CFontVL;
    const int count = 127 - 32 + 1;  // and TAB
    font->glyphStore = (uint8_t*)MemoryManager::Alloc(sizeof(FontGlyph) * count, __FILE__, __LINE__, true);
    font->glyphs = (FontGlyph**)MemoryManager::Alloc(sizeof(FontGlyph*) * count, __FILE__, __LINE__, true);
    auto* glyphs = (FontGlyph*)font->glyphStore;
    for (int i = 0; i < count; ++i) {
      glyphs[i].code = (uint16_t)(i < count - 1 ? 32 + i : 9);
      glyphs[i].w = 6, glyphs[i].h = kHeight, glyphs[i].shift = kAdvance;
      font->glyphs[i] = &glyphs[i];
    }
    font->glyphCount = count;
    font->FinishGlyphs();
    FontTable_SetSlots(1);
    FontTable_Put(0, font, "mono");
    Text_SetFont(0);
    g_GameHeader.newFormat = true;
  }
  void TearDown() override {
    FontTable_Reset();
    Text_Shutdown();
    g_GameHeader = GameHeaderValues{};
  }

  // The lines of the text split at the width, TAB shown as "\t".
  static std::vector<std::string> Split(const std::string& text, int width) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    TextLines lines;
    Text_SplitLines(copy.data(), width, &lines);
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i) {
      std::string line;
      for (const uint32_t* c = lines.Line(i); *c; ++c) line += (char)*c;
      out.push_back(line);
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(Text, LineBreaksAndTheirPairsAsOneTable) {
  struct Case {
    const char* text;
    int width;
    Lines lines;
  } cases[] = {
      {"a\r\nb", -1, {"a", "b"}},
      {"a\n\rb", -1, {"a", "b"}},
      {"a\nb", -1, {"a", "b"}},
      {"a\rb", -1, {"a", "b"}},
      {"a\n\nb", -1, {"a", "", "b"}},
      {"a\r\n\nb", -1, {"a", "b"}},
      {"a\r\nb", 100, {"a", "b"}},
      {"a\n\nb", 100, {"a", "", "b"}},
      {"", -1, {}},
      {"abc", -1, {"abc"}},
      // 14 characters fit 100 pixels; the word that crosses goes to the next line.
      {"aaaa bbbb cccc dddd", 100, {"aaaa bbbb cccc", "dddd"}},
      // A word wider than the width stays whole on a line of its own.
      {"hi abcdefghijklmnopqrstu xy", 100, {"hi", "abcdefghijklmnopqrstu", "xy"}},
      // Trailing white space is cut at a break, not before a line break; leading spaces
      // of a wrapped line stay.
      {"aaaa bbbb cccc   \r\n  dd  ", 100, {"aaaa bbbb cccc", "  ", "  dd"}},
      {"aaaa bbbb   cccc", 70, {"aaaa bbbb", " cccc"}},
      // A TAB is neither a break nor white.
      {"a\tb\t", -1, {"a\tb\t"}},
      {"aaaaaaaaaaaaa\tb cc", 100, {"aaaaaaaaaaaaa\tb", "cc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.width), c.lines) << c.text << " at " << c.width;
}

TEST_F(Text, LeadingSpacesAreDrawnButNotCountedWhileWrapping) {
  // "     " + 14 characters: the spaces do not use up the width.
  EXPECT_EQ(Split("     aaaa bbbb cccc dd", 100), (Lines{"     aaaa bbbb cccc", "dd"}));
}

TEST_F(Text, WidthZeroOnAWordWritesTheMessageAndMakesNoLines) {
  CaptureLog log;
  EXPECT_EQ(Split("abc def", 0), Lines{});
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("string \"abc def\" with width 0 - unable to fit\ncallstack - ", 0), 0u);
  EXPECT_EQ(Text_Width("abc", -1, 0), 0);
}

TEST_F(Text, OldFormatHashesBreakLinesAndAnEscapedHashIsDrawn) {
  g_GameHeader.newFormat = false;
  EXPECT_EQ(Split("a#b\\#c", -1), (Lines{"a", "b#c"}));
  g_GameHeader.newFormat = true;
  EXPECT_EQ(Split("a#b", -1), (Lines{"a#b"}));
}

TEST_F(Text, MeasuresFollowTheSplit) {
  EXPECT_EQ(Text_Width("", -1, -1), 0);
  EXPECT_EQ(Text_Height("", -1, -1), 0);
  EXPECT_EQ(Text_Height("one", -1, -1), kHeight);
  EXPECT_EQ(Text_Height("a\nb\nc", 10, -1), kHeight + 20);
  EXPECT_EQ(Text_Height("a\nb\nc", -1, -1), 3 * kHeight);
  EXPECT_EQ(Text_Width("ab\nabcd\nc", -1, -1), 4 * kAdvance);
  EXPECT_EQ(Text_Width("aaaa bbbb cccc dddd", -1, 100), 14 * kAdvance);
  // A character the font lacks (and no stand-in) measures nothing.
  EXPECT_EQ(Text_Width("a\xC3\xA9" "b", -1, -1), 2 * kAdvance);
}

TEST_F(Text, TheStateKeepsOnlyValidAlignmentsAndFallsBackFromMissingFonts) {
  EXPECT_EQ(Text_SetHAlign(2), 2);
  EXPECT_EQ(Text_SetHAlign(3), 0);
  EXPECT_EQ(Text_SetVAlign(-1), 0);
  EXPECT_EQ(Text_SetVAlign(1), 1);
  EXPECT_EQ(Text_GetVAlign(), 1);
  Text_SetFont(5);
  EXPECT_EQ(Text_GetFont(), -1);
  Text_SetFont(0);
  EXPECT_EQ(Text_GetFont(), 0);
  EXPECT_EQ(Text_SelectFont(), FontTable_Get(0));
  Text_Reset();
  EXPECT_EQ(Text_GetFont(), -1);
  EXPECT_EQ(Text_GetHAlign(), 0);
}

TEST_F(Text, ValuesDrawAsTheirTextForm) {
  struct Case {
    RValue value;
    const char* text;
  } cases[] = {{{}, "12.50"}, {{}, "12"}, {{}, "-0.25"}};
  RValue_SetReal(&cases[0].value, 12.5);
  RValue_SetReal(&cases[1].value, 12);
  RValue_SetReal(&cases[2].value, -0.25);
  for (const Case& c : cases) {
    char* text = ValueToDrawText(&c.value, 1024);
    EXPECT_STREQ(text, c.text);
    MemoryManager::Free(text);
  }
}

}  // namespace
