// JSONTestSuite (tests/data) through the parser, whole and in one piece of explicit length,
// each text in a buffer of its exact size: every y_ case gives the value Python's json module
// reads (written by tests/stdlib/json_oracle.py in our layout), every n_ case fails unless it
// is one of the leniencies listed below, and the i_ cases go as listed. json_parse raises its
// error exactly where the parser fails or reads the literal null.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_paths.h"
#include "../texture/image_test_data.h"
#include "../value/builtin_call_support.h"
#include "stdlib/json_builtins.h"
#include "platform/json_tokener.h"

namespace jsontestsuite_test {

namespace {

// Why an invalid text is read.
const char* const kTrailingText = "text after the top value is not read";
const char* const kTrailingComma = "a comma may close an array or object";
const char* const kLeadingZero = "leading zeros";
const char* const kLooseNumber = "numbers as the C scanners read them, up to what they cannot use";
const char* const kSingleQuotes = "single quotes";
const char* const kComments = "comments";
const char* const kAnyCase = "literals in any case";
const char* const kRawControl = "raw control characters in strings";
const char* const kIsSpace = "white space as isspace has it (form feed)";
const char* const kFirstZero = "the text ends at its first 0";

// The n_ cases the parser accepts, each by one of its leniencies.
const std::map<std::string, const char*> kAcceptedInvalid = {
    {"n_array_comma_after_close.json", kTrailingText},
    {"n_array_extra_close.json", kTrailingText},
    {"n_object_trailing_comment_slash_open_incomplete.json", kTrailingText},
    {"n_object_with_trailing_garbage.json", kTrailingText},
    {"n_string_with_trailing_garbage.json", kTrailingText},
    {"n_structure_array_trailing_garbage.json", kTrailingText},
    {"n_structure_array_with_extra_array_close.json", kTrailingText},
    {"n_structure_close_unopened_array.json", kTrailingText},
    {"n_structure_double_array.json", kTrailingText},
    {"n_structure_number_with_trailing_garbage.json", kTrailingText},
    {"n_structure_object_followed_by_closing_object.json", kTrailingText},
    {"n_structure_object_with_trailing_garbage.json", kTrailingText},
    {"n_structure_trailing_#.json", kTrailingText},
    {"n_array_extra_comma.json", kTrailingComma},
    {"n_array_number_and_comma.json", kTrailingComma},
    {"n_object_trailing_comma.json", kTrailingComma},
    {"n_number_-01.json", kLeadingZero},
    {"n_number_neg_int_starting_with_zero.json", kLeadingZero},
    {"n_number_with_leading_zero.json", kLeadingZero},
    {"n_number_-1.0..json", kLooseNumber},
    {"n_number_-2..json", kLooseNumber},
    {"n_number_0.1.2.json", kLooseNumber},
    {"n_number_0.3e+.json", kLooseNumber},
    {"n_number_0.3e.json", kLooseNumber},
    {"n_number_0.e1.json", kLooseNumber},
    {"n_number_0_capital_E+.json", kLooseNumber},
    {"n_number_0_capital_E.json", kLooseNumber},
    {"n_number_0e+.json", kLooseNumber},
    {"n_number_0e.json", kLooseNumber},
    {"n_number_1.0e+.json", kLooseNumber},
    {"n_number_1.0e-.json", kLooseNumber},
    {"n_number_1.0e.json", kLooseNumber},
    {"n_number_1eE2.json", kLooseNumber},
    {"n_number_2.e+3.json", kLooseNumber},
    {"n_number_2.e-3.json", kLooseNumber},
    {"n_number_2.e3.json", kLooseNumber},
    {"n_number_9.e+.json", kLooseNumber},
    {"n_number_expression.json", kLooseNumber},
    {"n_number_invalid+-.json", kLooseNumber},
    {"n_number_neg_real_without_int_part.json", kLooseNumber},
    {"n_number_real_without_fractional_part.json", kLooseNumber},
    {"n_object_single_quote.json", kSingleQuotes},
    {"n_string_single_quote.json", kSingleQuotes},
    {"n_object_trailing_comment.json", kComments},
    {"n_object_trailing_comment_open.json", kComments},
    {"n_object_trailing_comment_slash_open.json", kComments},
    {"n_structure_object_with_comment.json", kComments},
    {"n_structure_capitalized_True.json", kAnyCase},
    {"n_string_unescaped_newline.json", kRawControl},
    {"n_string_unescaped_tab.json", kRawControl},
    {"n_structure_whitespace_formfeed.json", kIsSpace},
    {"n_multidigit_number_then_00.json", kFirstZero},
};

// The i_ cases the parser accepts: numbers beyond a double's range (infinities, 0) or beyond
// 64 bits (the largest), escaped surrogates alone (three bytes each), and bytes that are no
// UTF-8 but whose lead bytes leave the closing quote alone. The others fail: a lead byte that
// takes the closing quote with it, UTF-16, a byte order mark, 500 levels.
const std::set<std::string> kAcceptedImplementationDefined = {
    "i_number_double_huge_neg_exp.json",
    "i_number_huge_exp.json",
    "i_number_neg_int_huge_exp.json",
    "i_number_pos_double_huge_exp.json",
    "i_number_real_neg_overflow.json",
    "i_number_real_pos_overflow.json",
    "i_number_real_underflow.json",
    "i_number_too_big_neg_int.json",
    "i_number_too_big_pos_int.json",
    "i_number_very_big_negative_int.json",
    "i_object_key_lone_2nd_surrogate.json",
    "i_string_1st_surrogate_but_2nd_missing.json",
    "i_string_1st_valid_surrogate_2nd_invalid.json",
    "i_string_UTF8_surrogate_U+D800.json",
    "i_string_incomplete_surrogate_and_escape_valid.json",
    "i_string_incomplete_surrogate_pair.json",
    "i_string_incomplete_surrogates_escape_valid.json",
    "i_string_invalid_lonely_surrogate.json",
    "i_string_invalid_surrogate.json",
    "i_string_inverted_surrogates_U+1D11E.json",
    "i_string_lone_second_surrogate.json",
    "i_string_not_in_unicode_range.json",
    "i_string_overlong_sequence_2_bytes.json",
    "i_string_overlong_sequence_6_bytes.json",
};

std::string SuiteFolder() {
  std::string folder = std::string(RUNNER_TEST_DATA) + "/jsontestsuite/test_parsing";
  return std::filesystem::is_directory(folder) ? folder : "";
}

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Outcome(JsonValue* value, JsonError error) {
  std::string out = error == JSON_SUCCESS ? std::string("=") + JsonValue_ToText(value) : "error " + std::to_string(error);
  JsonValue_Release(value);
  return out;
}

// Whole: the bytes and a terminating 0, in a block of exactly that size.
std::string ParseWhole(const std::vector<char>& bytes) {
  std::vector<char> text(bytes);
  text.push_back(0);
  JsonParsed parsed = Json_Parse(text.data());
  return Outcome(parsed.value, parsed.error);
}

// One piece of explicit length without a terminator, then the terminator alone.
std::string ParseExplicit(const std::vector<char>& bytes) {
  std::vector<char> piece(bytes);
  JsonTokener* tok = JsonTokener_New();
  JsonValue* v = JsonTokener_Parse(tok, piece.data(), (int32_t)piece.size());
  if (tok->err == JSON_CONTINUE) v = JsonTokener_Parse(tok, "", -1);
  std::string out = Outcome(v, tok->err);
  JsonTokener_Free(tok);
  return out;
}

// name -> the expected text of each y_ case, from the oracle.
std::map<std::string, std::string> OracleTexts(const std::string& folder) {
  std::string command = std::string("python3 ") + RUNNER_SOURCE_DIR + "/tests/stdlib/json_oracle.py " + folder + "/y_*";
  std::map<std::string, std::string> texts;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return texts;
  char line[1 << 16];
  while (fgets(line, sizeof line, pipe)) {
    std::string l = line;
    size_t tab = l.find('\t');
    if (tab == std::string::npos) continue;
    std::string text;
    for (size_t i = tab + 1; i + 1 < l.size() && l[i] != '\n'; i += 2) text += (char)std::stoi(l.substr(i, 2), nullptr, 16);
    texts[l.substr(0, tab)] = text;
  }
  pclose(pipe);
  return texts;
}

TEST(JsonTestSuite, EveryCaseAsExpected) {
  const std::string folder = SuiteFolder();
  REQUIRE_OR_SKIP(!folder.empty(), "JSONTestSuite");
  std::map<std::string, std::string> oracle = OracleTexts(folder);
  ASSERT_EQ(oracle.size(), 95u);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    std::vector<char> bytes = ReadBytes(entry.path().string());
    std::string whole = ParseWhole(bytes);
    EXPECT_EQ(ParseExplicit(bytes), whole) << name;
    bool accepted = whole[0] == '=';
    ++count;
    switch (name[0]) {
      case 'y': EXPECT_EQ(whole, "=" + oracle[name]) << name; break;
      case 'n': EXPECT_EQ(accepted, kAcceptedInvalid.count(name) == 1) << name << " " << whole; break;
      case 'i': EXPECT_EQ(accepted, kAcceptedImplementationDefined.count(name) == 1) << name << " " << whole; break;
      default: ADD_FAILURE() << name;
    }
  }
  EXPECT_EQ(count, 318);
}

using JsonTestSuiteBuiltin = ValueTest;

TEST_F(JsonTestSuiteBuiltin, JsonParseFailsExactlyWhereTheParserDoes) {
  const std::string folder = SuiteFolder();
  REQUIRE_OR_SKIP(!folder.empty(), "JSONTestSuite");
  int32_t id;
  if (!FunctionId_FromName("json_parse", &id)) BuiltinTable_AddRows(kJsonBuiltinRows);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::vector<char> text = ReadBytes(entry.path().string());
    text.push_back(0);
    JsonParsed parsed = Json_Parse(text.data());
    bool fails = parsed.Failed() || !parsed.value;
    JsonValue_Release(parsed.value);
    RValue result;
    RValue_SetUndefined(&result);
    std::string raised = CallBuiltinCatching("json_parse", {Str(text.data())}, &result);
    EXPECT_EQ(raised, fails ? "JSON parse error" : "") << entry.path().filename();
    RValue_Release(&result);
  }
}

}  // namespace

}  // namespace jsontestsuite_test
