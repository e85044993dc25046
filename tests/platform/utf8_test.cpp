// The UTF-8 routines: decoding by the lead byte, counting, comparing, searching, the strict
// checks, deleting and replacing; the byte searches agree with the code-point walk.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/memory.h"

TEST(Utf8, DecodeByLeadByteWithoutValidation) {
  struct Case {
    const char* bytes;
    uint32_t codePoint;
    int length;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC0\x80", 0, 2},                    // overlong zero
      {"\xA9\x80\x80", 0x9000, 3},           // a lone continuation byte leads three bytes
      {"\x9F\x80", (0x1F << 6), 2},          // 0x80-0x9F lead two bytes
      {"\xF8\x80\x80", 0x8000, 3},           // 0xF8-0xFF lead three bytes
      {"\xE2\x82", (0x2 << 12) | (0x2 << 6), 2},  // cut short: stops at the terminator
  };
  for (const Case& c : cases) {
    const char* p = c.bytes;
    EXPECT_EQ(UTF8_DecodeNext(&p), c.codePoint) << c.bytes;
    EXPECT_EQ(p - c.bytes, c.length) << c.bytes;
    EXPECT_EQ(UTF8_DecodeAt(c.bytes), c.codePoint);
  }
}

TEST(Utf8, EncodeRoundTripsAndDropsHighBits) {
  for (uint32_t cp : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    char buffer[8] = {};
    char* out = buffer;
    UTF8_EncodeNext(&out, cp);
    EXPECT_EQ(out - buffer, UTF8_EncodedLength(cp));
    EXPECT_EQ(UTF8_DecodeAt(buffer), cp);
  }
  char buffer[8] = {};
  char* out = buffer;
  UTF8_EncodeNext(&out, 0x2000041);  // bits above 20 dropped
  EXPECT_EQ(UTF8_DecodeAt(buffer), 0x41u);
}

TEST(Utf8, LengthCountsCodePointsAndStopsAtTheEnd) {
  EXPECT_EQ(UTF8_Length(""), 0);
  EXPECT_EQ(UTF8_Length("\xC3\xA9" "A"), 2);
  EXPECT_EQ(UTF8_Length("ab\xF0\x9F"), 3);  // truncated sequence counts once
  EXPECT_EQ(UTF8_Length("\xE2"), 1);
  // Longer texts, whose plain runs are counted eight bytes at a time: the lead-byte rule still
  // holds where a run starts, stops or is cut (a lead takes its next bytes, even plain ones).
  const char* const texts[] = {"0123456789abcdefg",           "01234567\xC3\xA9" "89abcdef",
                               "0123456\xE2\x82\xAC" "789abcdefgh", "\xE0" "ABCDEFGHIJKLMNOP",
                               "abcdefghijklmnop\xF0\x9F",     "abcdefg\xF0" "abcdefgh"};
  for (const char* text : texts) {
    int decoded = 0;
    for (const char* at = text; *at; ++decoded) UTF8_DecodeNext(&at);
    EXPECT_EQ(UTF8_Length(text), decoded) << text;
  }
  EXPECT_EQ(UTF8_Length("\xE0" "ABCDEFGHIJKLMNOP"), 15);
}

TEST(Utf8, Comparisons) {
  EXPECT_EQ(UTF8_Compare("abc", "abc"), 0);
  EXPECT_LT(UTF8_Compare("abc", "abd"), 0);
  EXPECT_GT(UTF8_Compare("abc", "ab"), 0);
  EXPECT_EQ(UTF8_CompareN("abc", "abd", 2), 0);
  EXPECT_LT(UTF8_CompareN("abc", "abd", 3), 0);
  EXPECT_EQ(UTF8_CompareN("ab", "ab", 5), 0);
  EXPECT_LT(UTF8_CompareN("ab", "abc", 5), 0);
  EXPECT_EQ(UTF8_CompareN("x", "y", 0), 0);
  EXPECT_EQ(UTF8_CompareNoCase("ABC", "abc"), 0);
  EXPECT_NE(UTF8_CompareNoCase("ABC", "abcd"), 0);
  EXPECT_NE(UTF8_CompareNoCase("\xC3\x89", "\xC3\xA9"), 0);  // only ASCII folds
}

TEST(Utf8, FindSubstringByCodePoints) {
  const char* haystack = "a\xC3\xA9z";
  EXPECT_EQ(UTF8_FindSubstring(haystack, "\xC3\xA9z"), haystack + 1);
  const char* abc = "abc";
  EXPECT_EQ(UTF8_FindSubstring(abc, ""), abc);
  EXPECT_EQ(UTF8_FindSubstring("", "a"), nullptr);
  EXPECT_EQ(UTF8_FindSubstring("", ""), nullptr);
  EXPECT_EQ(UTF8_FindSubstring(abc, "bd"), nullptr);
}

TEST(Utf8, FindLastOfEitherStepsOnCharacterStarts) {
  const char* path = "dir/sub\\file";
  EXPECT_EQ(UTF8_FindLastOfEither(path, '/', '\\'), path + 7);
  EXPECT_EQ(UTF8_FindLastOfEither("plain", '/', '\\'), nullptr);
  EXPECT_EQ(UTF8_FindLastOfEither("", '/', '\\'), nullptr);
  const char* accented = "a/\xC3\xA9\xC3\xA9";
  EXPECT_EQ(UTF8_FindLastOfEither(accented, '/', '\\'), accented + 1);
  const char* first = "/x";
  EXPECT_EQ(UTF8_FindLastOfEither(first, '/', '\\'), first);
}

TEST(Utf8, WellFormedLengthIsStrict) {
  struct Case {
    const char* bytes;
    int length;
  } cases[] = {
      {"A", 1},          {"\xC3\xA9", 2},   {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4}, {"\xF4\x8F\xBF\xBF", 4},
      {"", 0},           {"\xC0\x80", 0},   {"\xC1\xBF", 0},     {"\xE0\x9F\xBF", 0},     // overlong forms
      {"\xED\xA0\x80", 0},                                                                 // a surrogate
      {"\xF4\x90\x80\x80", 0}, {"\xF5\x80\x80\x80", 0},                                    // above U+10FFFF
      {"\x80", 0},       {"\xE9.u", 0},     {"\xE2\x82", 0},     {"\xF0\x9F\x98", 0},     // stray or cut short
  };
  for (const Case& c : cases) EXPECT_EQ(UTF8_WellFormedLength(c.bytes), c.length) << c.bytes;
  EXPECT_TRUE(UTF8_IsWellFormed("caf\xC3\xA9.unx"));
  EXPECT_FALSE(UTF8_IsWellFormed("caf\xE9.unx"));
}

TEST(Utf8, EscapeForDisplayShowsStrayBytesAndControlsAndCutsBetweenItems) {
  char out[64];
  UTF8_EscapeForDisplay("caf\xE9.unx", out, sizeof out);
  EXPECT_STREQ(out, "caf\\xe9.unx");
  UTF8_EscapeForDisplay("caf\xC3\xA9\n\x7F", out, sizeof out);
  EXPECT_STREQ(out, "caf\xC3\xA9\\x0a\\x7f");
  char small[6];
  UTF8_EscapeForDisplay("ab\xFF", small, sizeof small);
  EXPECT_STREQ(small, "ab");  // the escape would not fit whole
  UTF8_EscapeForDisplay("\xC3\xA9\xC3\xA9\xC3\xA9", small, sizeof small);
  EXPECT_STREQ(small, "\xC3\xA9\xC3\xA9");
  UTF8_EscapeForDisplay(nullptr, small, sizeof small);
  EXPECT_STREQ(small, "");
}

TEST(Utf8, WellFormedCountCountsOnlyWholeWellFormedRuns) {
  const char* mixed = "abcdefghij\xC3\xA9klmnopqrstu\xE2\x82\xAC";  // past eight bytes and back
  EXPECT_EQ(UTF8_WellFormedCount(mixed, strlen(mixed)), 23);
  EXPECT_EQ(UTF8_WellFormedCount(mixed, 11), -1);  // ends inside the e with acute accent
  EXPECT_EQ(UTF8_WellFormedCount(mixed, 12), 11);
  EXPECT_EQ(UTF8_WellFormedCount("", 0), 0);
  EXPECT_EQ(UTF8_WellFormedCount("abcdefgh\xC0\x80", 10), -1);
  EXPECT_EQ(UTF8_WellFormedCount("ab\xE2\x82", 4), -1);  // cut by the terminator
}

TEST(Utf8, FormOfTellsAsciiWellFormedAndOther) {
  struct Case {
    const char* text;
    UTF8Form form;
    int64_t codePoints;  // -1 for neither ASCII nor well-formed
  } const cases[] = {
      {"", UTF8_FORM_ASCII, 0},
      {"plain text, longer than eight bytes", UTF8_FORM_ASCII, 35},
      {"caf\xC3\xA9", UTF8_FORM_WELL_FORMED, 4},
      {"abcdefghijklmnop\xE2\x82\xAC", UTF8_FORM_WELL_FORMED, 17},
      {"abcdefghijklmnop\xC1\x81", UTF8_FORM_OTHER, -1},  // overlong
      {"ab\xA9", UTF8_FORM_OTHER, -1},                     // a stray continuation byte
      {"ab\xE2\x82", UTF8_FORM_OTHER, -1},                // cut by the terminator
  };
  for (const Case& c : cases) {
    int64_t codePoints = -2;
    EXPECT_EQ(UTF8_FormOf(c.text, strlen(c.text), &codePoints), c.form) << c.text;
    EXPECT_EQ(codePoints, c.codePoints) << c.text;
  }
  std::string longText;  // past the span a counting lane holds before it is summed
  for (int i = 0; i < 3000; ++i) longText += i % 3 ? "\xC3\xA9" : "a";
  longText += "\xE2\x82\xACx";
  int before = -1;
  const char* t = longText.c_str();
  EXPECT_EQ(UTF8_FindSubstringIn(t, longText.size(), UTF8_FormOf(t, longText.size()), "x", &before), t + longText.size() - 1);
  EXPECT_EQ(before, 3001);
}

TEST(Utf8, SearchesDecideByCodePointsWhereBytesWouldNot) {
  int before = -1;
  const char* overlong = "x\xC1\x81y";  // an overlong A
  EXPECT_EQ(UTF8_FindSubstring(overlong, "Ay", &before), overlong + 1);
  EXPECT_EQ(before, 1);
  const char* accented = "\xC3\xA9t\xC3\xA9";
  EXPECT_EQ(UTF8_FindSubstring(accented, "\xC3\xA9", &before), accented);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(UTF8_FindSubstring(accented, "t\xC3\xA9", &before), accented + 2);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(UTF8_FindSubstring("\xC3\xA9", "\xA9"), nullptr);  // not at a character start
  EXPECT_EQ(UTF8_CountSubstring("aaaa", "aa"), 3);
  EXPECT_EQ(UTF8_CountSubstring("abc", "b"), 1);
  EXPECT_EQ(UTF8_CountSubstring("a\xC3\xA9" "c", ""), 3);
  EXPECT_EQ(UTF8_CountSubstring("A\xC1\x81", "A"), 2);
}

TEST(Utf8, DeleteCharsReencodesTheRestAndKeepsACutSequenceInItsBlock) {
  struct Case {
    const char* text;
    int index, count;
    const char* expected;
  } cases[] = {
      {"abc", 2, 99, "a"},         {"abc", 0, 1, "abc"},  {"abc", 4, 1, "abc"},      {"abc", 1, 0, "abc"},
      {"a\xC3\xA9z", 1, 1, "\xC3\xA9z"}, {"ab\xC1\x81", 1, 1, "bA"},  // overlong A comes out short
      {"ab\xF1", 1, 1, "b\xF1"},    // a cut sequence would grow re-encoded: it keeps its byte
  };
  for (const Case& c : cases) {
    size_t size = strlen(c.text) + 1;
    char* block = (char*)MemoryManager::Alloc(size, __FILE__, __LINE__, false);
    memcpy(block, c.text, size);
    UTF8_DeleteChars(block, c.index, c.count);
    EXPECT_STREQ(block, c.expected) << c.text << " " << c.index;
    MemoryManager::Free(block);
  }
  UTF8_DeleteChars(nullptr, 1, 1);
}

TEST(Utf8, ReplaceFirstOrAllWithoutOverlaps) {
  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    bool all;
    const char* expected;
  } cases[] = {
      {"aaa", "aa", "b", true, "ba"},
      {"aaa", "", "b", true, "aaa"},
      {"xaxa", "a", "\xC3\xA9", false, "x\xC3\xA9xa"},
      {"\xC1\x81-\xC1\x81-", "-", "+", false, "A+\xC1\x81-"},  // re-encoded up to the match, as is after
      {"\xC3\xA9\xC3\xA9", "\xC3", "", true, "\xE9\x83\xA9"},  // a partial find: the walk decides
      {"", "a", "b", true, ""},
  };
  for (const Case& c : cases) {
    char* out = nullptr;
    size_t length = strlen(c.expected);
    EXPECT_EQ(UTF8_Replace(&out, c.text, c.find, c.replacement, c.all), length);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.expected) << c.text;
    MemoryManager::Free(out);
    // a result past the limit is measured, not made
    char* unmade = nullptr;
    if (length > 0) EXPECT_EQ(UTF8_Replace(&unmade, c.text, c.find, c.replacement, c.all, length - 1), length);
    EXPECT_EQ(unmade, nullptr) << c.text;
  }
  char* untouched = nullptr;
  UTF8_Replace(&untouched, nullptr, "a", "b", true);
  EXPECT_EQ(untouched, nullptr);
}

// The byte searches of well-formed text against the code-point walk of the definition, over
// random texts of a few characters, some with stray bytes.
TEST(Utf8, ByteSearchesAgreeWithTheCodePointWalk) {
  const char* const pieces[] = {"a", "b", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC1\x81", "\xA9", "\xC3"};
  std::mt19937 rng(44);
  auto make = [&](int maxLength, int pieceCount) {
    std::string s;
    int n = (int)(rng() % (unsigned)(maxLength + 1));
    for (int i = 0; i < n; ++i) s += pieces[rng() % (unsigned)pieceCount];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    int kinds = round % 2 ? 5 : 8;  // odd rounds well-formed only
    std::string text = make(12, kinds), needle = make(3, kinds);
    const char* t = text.c_str();
    int n = UTF8_Length(needle.c_str());
    const char* expected = nullptr;
    int expectedBefore = 0, expectedCount = 0, position = 0;
    for (const char* p = t; *p; UTF8_DecodeNext(&p), ++position) {
      if (UTF8_CompareN(p, needle.c_str(), n) != 0) continue;
      if (!expected) expected = p, expectedBefore = position;
      ++expectedCount;
    }
    int before = -1;
    EXPECT_EQ(UTF8_FindSubstring(t, needle.c_str(), &before), expected) << text << " / " << needle;
    if (expected) {
      EXPECT_EQ(before, expectedBefore);
    }
    before = -1;  // the same search told the text's form
    EXPECT_EQ(UTF8_FindSubstringIn(t, text.size(), UTF8_FormOf(t, text.size()), needle.c_str(), &before), expected)
        << text << " / " << needle;
    if (expected) {
      EXPECT_EQ(before, expectedBefore);
    }
    EXPECT_EQ(UTF8_CountSubstring(t, needle.c_str()), expectedCount) << text << " / " << needle;
    if (needle.empty()) continue;
    std::string replaced;  // the walk: compare the find's bytes at each code point
    for (const char* p = t; *p;) {
      if (strncmp(p, needle.c_str(), needle.size()) == 0) {
        replaced += "_";
        p += needle.size();
      } else {
        UTF8_Append(&replaced, UTF8_DecodeNext(&p));
      }
    }
    char* out = nullptr;
    UTF8_Replace(&out, t, needle.c_str(), "_", true);
    EXPECT_STREQ(out, replaced.c_str()) << text << " / " << needle;
    MemoryManager::Free(out);
  }
}
