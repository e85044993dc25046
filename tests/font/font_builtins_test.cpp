// The font built-ins as scripts call them: their order in the resource list, TrueType fonts
// added by file name, the answers for a deleted font, and the errors of missing fonts and
// sprites, raised and (when errors are quiet) passed over with the default result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font/font_builtins.h"
#include "font/truetype_fixture.h"
#include "value/builtin_call_support.h"
#include "value/value_test_support.h"
#include "vm/error.h"

namespace font_builtins_test {

namespace {

using namespace TrueTypeTest::Faces;

// Each test drives the built-ins by name through the built-in table, as a script call would. SetUp
// empties that table and registers the font routines, so ids start at 0. Call finds a routine,
// compares its argument count and leaves the result in m_Result; Real and Text go through Call,
// expect no message and then read m_Result. Fonts are added first in a test, because the getters,
// replacements and deletions name them by the index the add returned.
class FontBuiltins : public TrueTypeTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // Emptied before registering: the row test takes an id as a position in its list, so a routine
    // left from elsewhere would shift every id.
    BuiltinTable_Free();
    Font_AddBuiltins();
  }
  void TearDown() override {
    // The last call may have left a string here, so it is released before the table and the base
    // fixture go.
    RValue_Release(&m_Result);
    BuiltinTable_Free();
    Fixture::TearDown();
  }
  // The message raised, or ""; the result is kept in m_Result.
  std::string Call(const char* name, std::vector<RValue> args) {
    int32_t argc;
    // FindBuiltin fills in the declared count. A mismatch is reported but does not stop the call,
    // so the message of the call itself is still seen.
    FindBuiltin(name, &argc);
    EXPECT_EQ(argc, (int32_t)args.size()) << name;
    return CallBuiltinCatching(name, std::move(args), &m_Result);
  }
  double Real(const char* name, std::vector<RValue> args) {
    EXPECT_EQ(Call(name, std::move(args)), "") << name;
    return m_Result.real;
  }
  std::string Text(const char* name, std::vector<RValue> args) {
    EXPECT_EQ(Call(name, std::move(args)), "") << name;
    // The kind is checked before the text is read, and a null text becomes the marker too, since
    // building a std::string from a null pointer is undefined.
    const char* text = RValue_Kind(&m_Result) == VALUE_STRING ? RValue_Text(&m_Result) : nullptr;
    return text ? text : "<not a string>";
  }
  // The leading :: picks the global helper that makes a value; a plain Real would be the member
  // above, which calls a built-in. Size 12, bold 1, italic 0 and the range 32 to 127 are what the
  // getters are expected to give back.
  double Add(const char* file) {
    return Real("font_add", {Str(file), ::Real(12), ::Real(1), ::Real(0), ::Real(32), ::Real(127)});
  }
  RValue m_Result = {};
};

TEST_F(FontBuiltins, TheRowsStandInTheirOrderWithTheirArgumentCounts) {
  const std::vector<std::pair<const char*, int32_t>> rows = {
      {"font_name", 1},          {"font_exists", 1},         {"font_get_name", 1},       {"font_get_fontname", 1},
      {"font_get_size", 1},      {"font_get_bold", 1},       {"font_get_italic", 1},     {"font_get_first", 1},
      {"font_get_last", 1},      {"font_add_enable_aa", 1},  {"font_add_get_enable_aa", 0}, {"font_add", 6},
      {"font_add_sprite", 4},    {"font_add_sprite_ext", 4}, {"font_replace_sprite", 5}, {"font_replace_sprite_ext", 5},
      {"font_delete", 1}};
  // An assertion, since the loop below indexes the rows by id and must not run with a different
  // count.
  ASSERT_EQ(BuiltinTable_Count(), (int32_t)rows.size());
  for (int32_t id = 0; id < (int32_t)rows.size(); ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    // No row expects -2, so a lookup that left the count unset would fail the comparison.
    int32_t argc = -2;
    BuiltinTable_Get(id, &record, &routine, &argc);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, rows[(size_t)id].first);
    EXPECT_EQ(argc, rows[(size_t)id].second) << rows[(size_t)id].first;
  }
}

TEST_F(FontBuiltins, AddedFontsTakeConsecutiveIndicesAndAMissingFileAddsNone) {
  REQUIRE_OR_SKIP(Bundle(kSans, "sans.ttf"), kSans);
  {
    ImageTest::CaptureRelease log;
    EXPECT_EQ(Add("nowhere.ttf"), -1);
    EXPECT_NE(log.text.find("FreeType :: unable to find font file nowhere.ttf\n"), std::string::npos) << log.text;
  }
  // The failed add left no hole behind, so the next font takes index 0.
  EXPECT_EQ(FontTable_Count(), 0);
  EXPECT_EQ(Add("sans.ttf"), 0);
  EXPECT_EQ(Add("sans.ttf"), 1);
  // The table name is made from the index, while font_get_fontname gives the file name.
  EXPECT_EQ(Text("font_get_name", {::Real(1)}), "__newfont1");
  EXPECT_EQ(Text("font_name", {::Real(0)}), "__newfont0");
  EXPECT_EQ(Text("font_get_fontname", {::Real(0)}), "sans.ttf");
  EXPECT_EQ(Real("font_get_size", {::Real(0)}), 12);
  EXPECT_EQ(Real("font_get_bold", {::Real(0)}), 1);
  EXPECT_EQ(Real("font_get_italic", {::Real(0)}), 0);
  EXPECT_EQ(Real("font_get_first", {::Real(0)}), 32);
  EXPECT_EQ(Real("font_get_last", {::Real(0)}), 127);
  EXPECT_EQ(Real("font_exists", {::Real(1)}), 1);
}

TEST_F(FontBuiltins, ADeletedFontAnswersTheDefaultsOfNoFont) {
  REQUIRE_OR_SKIP(Bundle(kSans, "sans.ttf"), kSans);
  ASSERT_EQ(Add("sans.ttf"), 0);
  EXPECT_EQ(Real("font_delete", {::Real(0)}), 1);
  // The count covers the deleted slot as well; it tells how far indices go, not how many fonts are
  // alive.
  EXPECT_EQ(FontTable_Count(), 1);
  for (const char* getter : {"font_get_first", "font_get_last"}) EXPECT_EQ(Real(getter, {::Real(0)}), -1) << getter;
  for (const char* getter : {"font_exists", "font_get_size", "font_get_bold", "font_get_italic"})
    EXPECT_EQ(Real(getter, {::Real(0)}), 0) << getter;
  // The two name getters differ for a deleted font: one gives a marker text, the other an empty
  // string.
  EXPECT_EQ(Text("font_get_name", {::Real(0)}), "<undefined>");
  EXPECT_EQ(Text("font_get_fontname", {::Real(0)}), "");
  EXPECT_EQ(Add("sans.ttf"), 1);  // the hole is not reused
}

TEST_F(FontBuiltins, MissingFontsAndSpritesRaiseTheirErrorsOrGiveTheDefaultResultWhenQuiet) {
  REQUIRE_OR_SKIP(Bundle(kSans, "sans.ttf"), kSans);
  ASSERT_EQ(Add("sans.ttf"), 0);
  // Font 0 exists, font 5 and sprite 7 do not. The third row lacks both font and sprite and
  // expects the font's message, so the font has to be checked before the sprite.
  const struct {
    const char* name;
    std::vector<double> args;
    const char* error;
    double quietResult;
  } rows[] = {
      {"font_add_sprite", {7, 32, 1, 0}, "Trying to create font from non-existing sprite.", -1},
      {"font_replace_sprite", {0, 7, 32, 1, 0}, "Trying to replace font from non-existing sprite.", 0},
      {"font_replace_sprite", {5, 7, 32, 1, 0}, "Trying to replace non-existing font.", 0},
      {"font_delete", {5}, "Trying to delete non-existing font.", 0},
  };
  for (const auto& r : rows) {
    std::vector<RValue> args;
    for (double a : r.args) args.push_back(::Real(a));
    EXPECT_EQ(Call(r.name, args), r.error) << r.name;
    // Both flags are global. Without restoring them, the next row would still be quiet and its
    // first call would raise nothing.
    bool wasQuiet = g_VMErrorQuiet, wasSeen = g_VMErrorSeen;
    g_VMErrorQuiet = true, g_VMErrorSeen = false;
    EXPECT_EQ(Call(r.name, args), "") << r.name;
    // The flag was cleared just before the call, so it shows that this call met an error although
    // it raised no message.
    EXPECT_TRUE(g_VMErrorSeen) << r.name;
    EXPECT_EQ(m_Result.real, r.quietResult) << r.name;
    g_VMErrorQuiet = wasQuiet, g_VMErrorSeen = wasSeen;
  }
  std::vector<RValue> ext = {::Real(0), ::Real(7), Str("ab"), ::Real(1), ::Real(0)};
  EXPECT_EQ(Call("font_replace_sprite_ext", ext), "Trying to replace font from non-existing sprite.");
  // The failed replacements, raised and quiet, have left font 0 in place.
  EXPECT_TRUE(FontTable_Has(0));
}

TEST_F(FontBuiltins, DisablingAntialiasingMakesTheNextFontRenderInMono) {
  REQUIRE_OR_SKIP(Bundle(kSans, "sans.ttf"), kSans);
  EXPECT_EQ(Real("font_add_get_enable_aa", {}), 1);
  EXPECT_EQ(Add("sans.ttf"), 0);
  Call("font_add_enable_aa", {::Real(0)});
  EXPECT_EQ(Real("font_add_get_enable_aa", {}), 0);
  EXPECT_EQ(Add("sans.ttf"), 1);
  // The switch acts on fonts added after it: font 0 keeps its level of 3.
  EXPECT_EQ(FontTable_Get(0)->antialias, 3);
  EXPECT_EQ(FontTable_Get(1)->antialias, 0);
  CFontVL& mono = *FontTable_Get(1);
  const std::vector<uint8_t> cell = CellPixels(mono, *mono.FindGlyph('S'));
  // Starting at 3 and stepping by 4 visits the alpha byte of each pixel.
  for (size_t i = 3; i < cell.size(); i += 4) ASSERT_TRUE(cell[i] == 0 || cell[i] == 255) << cell[i];
}

}  // namespace

}  // namespace font_builtins_test
