#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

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
