/*
 * Exercises small platform helpers through their results: colour conversion, path splitting,
 * directory creation, file lookup, text clean-up and number formatting. Texts returned by the path
 * and environment helpers belong to the caller, so they pass through one function that copies and
 * frees them. Tests that touch files work in temporary directories or a scoped save area. The
 * newline test changes a global header flag, which decides how its texts are treated, and puts it
 * back afterwards.
 */
#include "platform/support.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/colour.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "support/temp_dir.h"
#include "value/game_header.h"

namespace {

// Takes over a returned text.
std::string Take(char* text) {
  // A std::string can't be built from a null pointer, so null becomes a visible marker that also
  // differs from an empty result.
  std::string s = text ? text : "<null>";
  MemoryManager::Free(text);
  return s;
}

}  // namespace

TEST(Colour, HsvConversions) {
  float h, s, v;
  // Script layout keeps red in the low byte and blue in the high one. Hue, saturation and value
  // all run from 0 to 255, so blue, at 240 of 360 degrees, has hue 240 / 360 * 255 = 170.
  Colour_ToHSV(0x0000FF, &h, &s, &v);  // pure red in script layout
  EXPECT_FLOAT_EQ(h, 0);
  EXPECT_FLOAT_EQ(s, 255);
  EXPECT_FLOAT_EQ(v, 255);
  Colour_ToHSV(0xFF0000, &h, &s, &v);  // pure blue
  EXPECT_FLOAT_EQ(h, 170);
  Colour_ToHSV(0x808080, &h, &s, &v);
  EXPECT_FLOAT_EQ(h, 0);
  EXPECT_FLOAT_EQ(s, 0);
  EXPECT_FLOAT_EQ(v, 128);
  EXPECT_EQ(Colour_FromHSV(0, 0, 255), 0xFFFFFF);
  EXPECT_EQ(Colour_FromHSV(85, 255, 255), 0x00FF00);
  EXPECT_EQ(Colour_FromHSV(0, 255, 255), 0x0000FF);
  EXPECT_EQ(Colour_FromHSV(255, 255, 255), 0x0000FF);  // a full turn is red again
  // This variant puts red in the high byte, so the same blue comes out as 0x0000FF, not 0xFF0000.
  EXPECT_EQ(Colour_HSVToRGB(170, 255, 255), 0x0000FF);
  for (int colour : {0x123456, 0xFF8000, 0x00FFFF, 0x404040}) {
    Colour_ToHSV(colour, &h, &s, &v);
    int back = Colour_FromHSV(h, s, v);
    // The channels are compared one by one, because going through HSV and back may shift each of
    // them by up to 2.
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR((back >> shift) & 0xFF, (colour >> shift) & 0xFF, 2) << std::hex << colour;
  }
}

TEST(Colour, MergePackClamp) {
  EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080);  // 127.5 rounds to even 128
  EXPECT_EQ(Colour_Merge(0x102030, 0x405060, 0.0f), 0x102030);
  EXPECT_EQ(Colour_Merge(0x102030, 0x405060, 1.0f), 0x405060);
  // The lower two parts are cut to eight bits, 0x134 to 0x34 and 0x156 to 0x56, before they are
  // joined below 0x12.
  EXPECT_EQ(Colour_Pack(0x12, 0x134, 0x156), 0x123456);
  EXPECT_EQ(Colour_Pack(0x112, 0, 0), 0x1120000);  // the high part is not masked
  const uint8_t bytes[3] = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(Colour_FromRGBBytes(bytes), 0xAABBCC);
  float h = -3, s = 300, v = 100;
  Colour_ClampHSV(&h, &s, &v);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 255);
  EXPECT_EQ(v, 100);
}

TEST(Support, PathParts) {
  struct Case {
    const char* path;
    const char* dirWith;
    const char* dirWithout;
    const char* file;
    // The dot is looked for in the whole path, not just the file name, so dir.v1/file yields
    // .v1/file.
    const char* ext;
  } cases[] = {
      {"a/b/c.txt", "a/b/", "a/b", "c.txt", ".txt"},
      {"c.txt", "", "", "c.txt", ".txt"},
      {"/x", "/", "", "x", ""},
      {"dir.v1/file", "dir.v1/", "dir.v1", "file", ".v1/file"},
      {"a\\b\\c", "a\\b\\", "a\\b", "c", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Take(GetDirectoryPart(c.path, true)), c.dirWith) << c.path;
    EXPECT_EQ(Take(GetDirectoryPart(c.path, false)), c.dirWithout) << c.path;
    EXPECT_EQ(Take(GetFileNamePart(c.path)), c.file) << c.path;
    EXPECT_EQ(Take(GetExtensionPart(c.path)), c.ext) << c.path;
    // Nothing is split off as a drive here: the whole path comes back as a copy.
    EXPECT_EQ(Take(GetDrivePart(c.path)), c.path);
  }
  EXPECT_EQ(GetTempDirectory(), nullptr);
  EXPECT_EQ(GetEnvironmentCopy("RUNNER_TEST_SURELY_UNSET"), nullptr);
  setenv("RUNNER_TEST_VALUE", "v1", 1);
  EXPECT_EQ(Take(GetEnvironmentCopy("RUNNER_TEST_VALUE")), "v1");
  unsetenv("RUNNER_TEST_VALUE");
}

TEST(Support, CreateDirectoryPathMakesParents) {
  TestSupport::TempDir dir;
  std::string deep = dir.Join("a/b/c/");
  EXPECT_TRUE(CreateDirectoryPath(deep.c_str()));
  EXPECT_TRUE(DirectoryExists(dir.Join("a/b/c").c_str()));
  EXPECT_TRUE(CreateDirectoryPath(deep.c_str()));  // existing
  EXPECT_FALSE(CreateDirectoryPath(""));
  EXPECT_FALSE(CreateDirectoryPath(nullptr));
  TestSupport::WriteTextFile(dir.Join("file"), "x");
  // A plain file stands where the parent directory would have to be, so the call must report
  // failure.
  EXPECT_FALSE(CreateDirectoryPath(dir.Join("file/sub").c_str()));
  EXPECT_FALSE(DirectoryExists(dir.Join("file").c_str()));
  CreateDirectoryForFile(dir.Join("p\\q/r.txt").c_str());  // cut at the last backslash
  EXPECT_TRUE(DirectoryExists(dir.Join("p").c_str()));
}

TEST(Support, FileExistsLooksInBothPlaces) {
  TestSupport::SaveAreaScope scope;
  TestSupport::WriteTextFile(scope.Bundle() + "/shipped.txt", "b");
  // The file was written in lower case, so the capital in the request must not hide it.
  EXPECT_TRUE(FileExists("Shipped.txt"));
  EXPECT_FALSE(FileExists("saved.txt"));
  ASSERT_TRUE(LoadSave_ReplaceFile("saved.txt", "s", 1));
  EXPECT_TRUE(FileExists("saved.txt"));
  EXPECT_FALSE(FileExists("../saved.txt"));
}

TEST(Support, HashNewlines) {
  // The flag is global and would leak into other tests. The checks below are all EXPECTs, which
  // don't end the test on failure, so the restoring line is still reached.
  bool wasNew = g_GameHeader.newFormat;
  g_GameHeader.newFormat = false;
  char legacy[] = "a#b\\#c";
  // The result counts code points after the conversion: a, newline, b, # and c make 5, the
  // backslash having been dropped.
  EXPECT_EQ(ConvertHashNewlines(legacy), 5);
  EXPECT_STREQ(legacy, "a\nb#c");
  char accented[] = "\xC3\xA9#";
  EXPECT_EQ(ConvertHashNewlines(accented), 2);
  EXPECT_STREQ(accented, "\xC3\xA9\n");
  char truncated[] = "x\xE2";  // a cut-short sequence never grows the text
  EXPECT_EQ(ConvertHashNewlines(truncated), 2);
  EXPECT_STREQ(truncated, "x\xE2");
  // With the new format a hash stays as it is, and the call just counts: a, # and the accented
  // letter make 3.
  g_GameHeader.newFormat = true;
  char modern[] = "a#\xC3\xA9";
  EXPECT_EQ(ConvertHashNewlines(modern), 3);
  EXPECT_STREQ(modern, "a#\xC3\xA9");
  EXPECT_EQ(ConvertHashNewlines(nullptr), 0);
  g_GameHeader.newFormat = wasNew;
}

TEST(Support, NextPowerOfTwo) {
  struct Case {
    // Powers of two map to themselves, zero stays zero, and 0x80000000 is the largest power that
    // 32 bits can hold.
    uint32_t n, expect;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {1024, 1024}, {1025, 2048}, {0x80000000u, 0x80000000u}};
  for (const Case& c : cases) EXPECT_EQ(NextPowerOfTwo(c.n), c.expect) << c.n;
  EXPECT_FALSE(Platform_IsBigEndian());
}

TEST(PositiveFmod, WrapsIntoTheRange) {
  EXPECT_FLOAT_EQ(PositiveFmod(-1.0f, 4.0f), 3.0f);
  EXPECT_FLOAT_EQ(PositiveFmod(9.5f, 4.0f), 1.5f);
  // A zero divisor hands the value back unchanged, where a plain fmod would give NaN.
  EXPECT_FLOAT_EQ(PositiveFmod(-7.0f, 0.0f), -7.0f);
}

TEST(Support, StringTrim) {
  // Starts as null and is passed on from call to call. The last call, with a null source, sets it
  // to null again, so the test ends with no text to free.
  char* dest = nullptr;
  StringTrim(&dest, "  ab c \t");
  EXPECT_STREQ(dest, "ab c");
  StringTrim(&dest, "   ");
  EXPECT_STREQ(dest, "");
  StringTrim(&dest, "x\xC2\xA9");  // bytes from 0x80 up count as blanks
  EXPECT_STREQ(dest, "x");
  StringTrim(&dest, dest);  // trimming a text into itself
  EXPECT_STREQ(dest, "x");
  StringTrim(&dest, nullptr);
  EXPECT_EQ(dest, nullptr);
}

TEST(Support, StrToDIgnoresTheProcessLocale) {
  char* end = nullptr;
  EXPECT_DOUBLE_EQ(Support_StrToD("  1.5e2xyz", &end), 150.0);
  EXPECT_STREQ(end, "xyz");
  EXPECT_DOUBLE_EQ(Support_StrToD("-0.25", nullptr), -0.25);
}

TEST(Support, FormatIntBaseWritesAnyBaseFromTwoTo36) {
  struct Case {
    int value, base;
    const char* text;
  };
  // A base outside 2 to 36 gives an empty text. Negative numbers are written as a sign and a
  // magnitude in each base, so -1 in base 2 is "-1", not a row of ones.
  const Case cases[] = {
      {255, 16, "ff"},  {-255, 16, "-ff"}, {5, 2, "101"},       {0, 10, "0"},
      {35, 36, "z"},    {7, 1, ""},        {7, 37, ""},         {-2147483647 - 1, 10, "-2147483648"},
      {-1, 2, "-1"},    {2147483647, 2, "1111111111111111111111111111111"},
  };
  for (const Case& c : cases) {
    char buffer[40];
    EXPECT_STREQ(FormatIntBase(c.value, buffer, c.base), c.text) << c.value << " in base " << c.base;
  }
}

TEST(Support, FormatIntBaseFitsTheLongestNumberInItsBuffer) {
  char buffer[34];  // the size the header promises is enough: '-', 32 digits, the zero
  // The magnitude is 2 to the power 31, a one followed by 31 zeros, which is the longest case: 1 +
  // 32 + 1 = 34 bytes.
  EXPECT_STREQ(FormatIntBase(-2147483647 - 1, buffer, 2), ("-1" + std::string(31, '0')).c_str());
  EXPECT_STREQ(FormatIntBase(-2147483647 - 1, buffer, 16), "-80000000");
  EXPECT_STREQ(FormatIntBase(-255, buffer, 16), "-ff");
  EXPECT_STREQ(FormatIntBase(-255, buffer, 37), "");
}
