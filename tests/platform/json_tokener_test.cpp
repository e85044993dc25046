// The JSON parser: a table of texts with the value written back or the error code (the
// leniencies, the mended escapes and numbers, depth, end of input), texts cut short in exact
// buffers, and the same texts fed in pieces of every size giving the same results.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/json_tokener.h"

namespace {

// "=" and the value's text, or "error N".
std::string Outcome(JsonValue* value, JsonError error) {
  std::string out;
  if (error != JSON_SUCCESS) {
    out = "error " + std::to_string(error);
  } else {
    const char* text = JsonValue_ToText(value);
    out = std::string("=") + (text ? text : "<failed>");
  }
  JsonValue_Release(value);
  return out;
}

// The text parsed whole from a buffer of exactly its size, so that a read past it is seen.
std::string ParseWhole(const std::string& text) {
  std::vector<char> exact(text.begin(), text.end());
  exact.push_back(0);
  JsonParsed parsed = Json_Parse(exact.data());
  return Outcome(parsed.value, parsed.error);
}

std::string Nested(int levels, const char* inner) {
  return std::string((size_t)levels, '[') + inner + std::string((size_t)levels, ']');
}

// The writer's text of the value inside that many arrays.
std::string WrittenNested(int levels, std::string inner) {
  for (int i = 0; i < levels; ++i) inner = inner.empty() ? "[ ]" : "[ " + inner + " ]";
  return "=" + inner;
}

struct Case {
  std::string text;
  std::string outcome;
};

TEST(JsonTokener, TableOfTexts) {
  const Case cases[] = {
      // numbers
      {"2147483647", "=2147483647"},
      {"-2147483648", "=-2147483648"},
      {"2147483648", "=2147483648.0"},
      {"-2147483649", "=-2147483649.0"},
      {"123456789012345678901234", "=9223372036854775808.0"},  // the scan's limit, as a double
      {"1E5", "=100000.0"},
      {"1e5", "=100000.0"},
      {"1.5.3", "=1.5"},
      {"-0", "=0"},
      {"-0.0", "=-0.0"},
      {"007", "=7"},
      {"-.5", "=-0.5"},
      {"1.", "=1.0"},
      {"0.3e+", "=0.29999999999999998889776975374843"},
      {"1-2", "=1"},
      {"[-]", "error 7"},
      {"[--1]", "error 7"},
      {"-", "error 3"},  // the terminating 0 ends the input: 3 whatever failed at it
      {"[1e999]", "=[ \"infinity\" ]"},
      // literals
      {"TRUE", "=true"},
      {"fAlSe", "=false"},
      {"NuLL", "=null"},
      {"nullx", "=null"},
      {"[nullx]", "error 8"},
      {"[truex]", "error 8"},
      {"nul", "error 3"},
      {"[nul]", "error 5"},
      {"[tru]", "error 6"},
      {"[fals]", "error 6"},
      // strings
      {"'single'", "=\"single\""},
      {"[\"a'b\", 'a\"b']", "=[ \"a'b\", \"a\\\"b\" ]"},
      {"\"\\u00e9\"", "=\"\xc3\xa9\""},
      {"\"\\u00E9\"", "=\"\xc3\xa9\""},
      {"\"\\f\"", "=\"\\u000c\""},
      {"\"\\\"\\\\\\/\\b\\n\\r\\t\"", "=\"\\\"\\\\\\/\\b\\n\\r\\t\""},
      {"\"\\x\"", "error 12"},
      {"\"\\'\"", "error 12"},
      {"\"\\u12g4\"", "error 12"},
      {"\"\\u12", "error 3"},
      {"\"a\\u0000b\"", "=\"a\""},
      {"\"tab\there\"", "=\"tab\\there\""},
      {"\"\\ud834\\udd1e\"", "=\"\xf0\x9d\x84\x9e\""},
      {"\"\\uD834\\uDD1E\"", "=\"\xf0\x9d\x84\x9e\""},
      {"\"\\ud800\"", "=\"\xed\xa0\x80\""},
      {"\"\\udd1e\\ud834\"", "=\"\xed\xb4\x9e\xed\xa0\xb4\""},
      {"\"\\ud834x\\udd1e\"", "=\"\xed\xa0\xb4x\xed\xb4\x9e\""},
      {"\"\\ud834\\\\\\udd1e\"", "=\"\xed\xa0\xb4\\\\\xed\xb4\x9e\""},
      {"[\"\\ud834\", \"\\udd1e\"]", "=[ \"\xed\xa0\xb4\", \"\xed\xb4\x9e\" ]"},
      {"{\"\\ud834\": \"\\udd1e\"}", "={ \"\xed\xa0\xb4\": \"\xed\xb4\x9e\" }"},
      {"\"\xc3\xa9\"", "=\"\xc3\xa9\""},
      {"\"\xc3\"]", "error 3"},  // the lead byte takes the quote with it
      {"\"\xc0\xa2\"", "=\"\xc0\xa2\""},  // an overlong quote is no quote
      {"\"\xe0", "error 3"},
      {"\"\xf0\x9d", "error 3"},
      // containers
      {"[1,2,]", "=[ 1, 2 ]"},
      {"{\"a\":1,}", "={ \"a\": 1 }"},
      {"[,1]", "error 4"},
      {"[1,,2]", "error 4"},
      {"[1 2]", "error 8"},
      {"{\"a\":1,\"a\":2}", "={ \"a\": 2 }"},
      {"{\"b\":1,\"a\":2,\"b\":3}", "={ \"a\": 2, \"b\": 3 }"},
      {"{'k':1}", "={ \"k\": 1 }"},
      {"{\"\\u0041\\n\":1}", "={ \"A\\n\": 1 }"},
      {"{a:1}", "error 9"},
      {"{\"a\" 1}", "error 10"},
      {"{\"a\":1 \"b\":2}", "error 11"},
      {"{\"a\"}", "error 10"},
      {"[1", "error 3"},
      {"{\"a\":1", "error 3"},
      {"{", "error 3"},
      {"[", "error 3"},
      {"", "error 3"},
      {" \t\r\n", "error 3"},
      {"]", "error 4"},
      {Nested(JSON_TOKENER_MAX_DEPTH, ""), WrittenNested(JSON_TOKENER_MAX_DEPTH, "")},
      {Nested(JSON_TOKENER_MAX_DEPTH, "1"), "error 2"},
      {Nested(JSON_TOKENER_MAX_DEPTH - 1, "{}"), WrittenNested(JSON_TOKENER_MAX_DEPTH - 1, "{ }")},
      {Nested(JSON_TOKENER_MAX_DEPTH - 1, "{\"a\":1}"), "error 2"},
      {Nested(JSON_TOKENER_MAX_DEPTH - 1, "1"), WrittenNested(JSON_TOKENER_MAX_DEPTH - 1, "1")},
      {Nested(100000, ""), "error 2"},
      // comments and what follows the value
      {"1 /* c */", "=1"},
      {"/* a **/ 1", "=1"},
      {"// line\n[1, // one\n 2]", "=[ 1, 2 ]"},
      {"[1] x", "=[ 1 ]"},
      {"{} }", "={ }"},
      {"1 // open", "=1"},
      {"1 /* open", "=1"},
      {"1 /", "=1"},
      {"/x", "error 13"},
      {"[1 /* open", "error 3"},
      {"[1 /", "error 3"},
      {"/* only */", "error 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWhole(c.text), c.outcome) << c.text;
}

// Feeds the text in pieces of explicit length (each in a buffer of its exact size), then the
// terminating 0 when a value is still open.
std::string ParsePieces(const std::string& text, const std::vector<size_t>& cuts) {
  JsonTokener* tok = JsonTokener_New();
  JsonValue* value = nullptr;
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t to = i < cuts.size() ? cuts[i] : text.size();
    std::vector<char> piece(text.begin() + (ptrdiff_t)from, text.begin() + (ptrdiff_t)to);
    value = JsonTokener_Parse(tok, piece.data(), (int32_t)piece.size());
    from = to;
    if (tok->err != JSON_CONTINUE) break;
  }
  if (tok->err == JSON_CONTINUE) value = JsonTokener_Parse(tok, "", -1);
  std::string out = Outcome(value, tok->err);
  JsonTokener_Free(tok);
  return out;
}

TEST(JsonTokener, PiecesOfEverySizeGiveTheWholeResult) {
  const char* texts[] = {
      "{\"a\": [1, 2.5, -3e2, true, null, 'x\\ty'], \"b\": {\"c\": \"\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\"}} ",
      "[\"\\ud834\\udd1e\", /* c */ \"\\u00E9\", 123456789012] // end\n",
      "12345",
      "\"\xe2\x82\"",
      "[1, 2",
      "{\"a\" 1}",
  };
  std::mt19937 rng(5);
  for (const char* t : texts) {
    std::string text = t;
    std::string whole = ParseWhole(text);
    for (size_t cut = 0; cut <= text.size(); ++cut) ASSERT_EQ(ParsePieces(text, {cut}), whole) << text << " at " << cut;
    for (int round = 0; round < 50; ++round) {
      std::vector<size_t> cuts;
      for (size_t at = 0; at < text.size(); at += 1 + rng() % 4) cuts.push_back(at);
      ASSERT_EQ(ParsePieces(text, cuts), whole) << text;
    }
  }
}

// Texts whose strings, numbers and literals the parser reads in bulk, with what ends a run
// right next to it: each whole, cut in two at every position, and fed one byte at a time.
TEST(JsonTokener, BulkReadItemsGiveTheSameResultsInPieces) {
  const Case cases[] = {
      // escapes and quotes next to runs of plain bytes
      {"[\"ab\\ncd\", \"\\u00e9x\", \"x\\u00e9\", \"\\\"\\\"\", \"\\\\\"]",
       "=[ \"ab\\ncd\", \"\xc3\xa9x\", \"x\xc3\xa9\", \"\\\"\\\"\", \"\\\\\" ]"},
      {"['a\"b', \"a'b\", '']", "=[ \"a\\\"b\", \"a'b\", \"\" ]"},
      {"[\"a\\u0000b\", \"c\"]", "=[ \"a\", \"c\" ]"},
      {"[\"\\ud834\\udd1e\", \"\\ud834x\"]", "=[ \"\xf0\x9d\x84\x9e\", \"\xed\xa0\xb4x\" ]"},
      {"[\"\\q\"]", "error 12"},
      {"{\"k\\u0041\":\"v\\tw\",'s':'t'}", "={ \"kA\": \"v\\tw\", \"s\": \"t\" }"},
      // multi-byte sequences at the ends of runs, and a lead byte that takes the quote
      {"[\"\xc3\xa9\", \"a\xe2\x82\xac\", \"\xf0\x9d\x84\x9e\", {\"\xc3\xa9\":\"\xe2\x82\xac\"}]",
       "=[ \"\xc3\xa9\", \"a\xe2\x82\xac\", \"\xf0\x9d\x84\x9e\", { \"\xc3\xa9\": \"\xe2\x82\xac\" } ]"},
      {"[\"\xc3\"]", "error 3"},
      {"{\"\xc3\":1}", "error 3"},
      // numbers ended by each kind of character, and the loose forms
      {"[1,-2,3.5,-0.25e2,007,1.,-.5,1.5.3,2147483648,12345678901]",
       "=[ 1, -2, 3.5, -25.0, 7, 1.0, -0.5, 1.5, 2147483648.0, 12345678901.0 ]"},
      {"{\"a\":1,\"b\":-2}", "={ \"a\": 1, \"b\": -2 }"},
      {"[1 ,2/**/,3\t]", "=[ 1, 2, 3 ]"},
      {"[1-2]", "=[ 1 ]"},
      {"[-]", "error 7"},
      {"[1x]", "error 8"},
      {"{\"a\":1]", "error 11"},
      // literals
      {"[true,FALSE,nUll,{\"t\":tRue}]", "=[ true, false, null, { \"t\": true } ]"},
      {"[tru]", "error 6"},
      {"[nulL1]", "error 8"},
      {"[falsey]", "error 8"},
      // containers and separators around bulk items
      {"{\"a\":\"x\",\"b\":[],\"c\":{},\"d\":[\"y\",2],}", "={ \"a\": \"x\", \"b\": [ ], \"c\": { }, \"d\": [ \"y\", 2 ] }"},
      {"[\"a\" , 'b' ,]", "=[ \"a\", \"b\" ]"},
      {"[\"a\"x]", "error 8"},
      {"{\"a\":\"b\" \"c\":1}", "error 11"},
      {"{\"a\" :  \"b\" }", "={ \"a\": \"b\" }"},
      {"[\"a\"}", "error 8"},
      {Nested(JSON_TOKENER_MAX_DEPTH - 1, "\"s\""), WrittenNested(JSON_TOKENER_MAX_DEPTH - 1, "\"s\"")},
      {Nested(JSON_TOKENER_MAX_DEPTH - 1, "true"), WrittenNested(JSON_TOKENER_MAX_DEPTH - 1, "true")},
      {Nested(JSON_TOKENER_MAX_DEPTH, "\"s\""), "error 2"},
      {Nested(JSON_TOKENER_MAX_DEPTH, "null"), "error 2"},
      {Nested(JSON_TOKENER_MAX_DEPTH, "-1"), "error 2"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ParseWhole(c.text), c.outcome) << c.text;
    // A cut among the brackets of a deep nesting, away from its item, reads as any other.
    const size_t item = c.text.find_first_not_of('['), itemEnd = c.text.find_last_not_of(']');
    for (size_t cut = 0; cut <= c.text.size(); ++cut)
      if (item == std::string::npos || itemEnd == std::string::npos || (cut + 4 >= item && cut <= itemEnd + 4) || cut % 64 == 0)
        ASSERT_EQ(ParsePieces(c.text, {cut}), c.outcome) << c.text << " at " << cut;
    std::vector<size_t> everyByte;
    for (size_t at = 1; at < c.text.size(); ++at) everyByte.push_back(at);
    ASSERT_EQ(ParsePieces(c.text, everyByte), c.outcome) << c.text << " byte by byte";
  }
}

TEST(JsonTokener, AFinishedPieceSucceedsAtItsEndAndTheTokenerCanBeReset) {
  JsonTokener* tok = JsonTokener_New();
  JsonValue* v = JsonTokener_Parse(tok, "[1, {\"a\"", 8);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(tok->err, JSON_CONTINUE);
  EXPECT_EQ(tok->depth, 1);
  JsonTokener_Reset(tok);
  EXPECT_EQ(tok->depth, 0);
  v = JsonTokener_Parse(tok, "[1] trailing", 3);
  EXPECT_EQ(tok->err, JSON_SUCCESS);
  EXPECT_STREQ(JsonValue_ToText(v), "[ 1 ]");
  JsonValue_Release(v);
  JsonTokener_Reset(tok);
  v = JsonTokener_Parse(tok, "{\"k\": 12", 8);  // a number is open until a character ends it
  EXPECT_EQ(tok->err, JSON_CONTINUE);
  v = JsonTokener_Parse(tok, "}", 1);
  EXPECT_EQ(tok->err, JSON_SUCCESS);
  EXPECT_STREQ(JsonValue_ToText(v), "{ \"k\": 12 }");
  JsonValue_Release(v);
  JsonTokener_Free(tok);
}

TEST(JsonTokener, ParsedValuesHaveTheirTypes) {
  JsonParsed p = Json_Parse("[2147483647, 2147483648, 1.0, \"s\", true, null, {}]");
  ASSERT_FALSE(p.Failed());
  const JsonType types[] = {JSON_TYPE_INT,    JSON_TYPE_DOUBLE, JSON_TYPE_DOUBLE, JSON_TYPE_STRING,
                            JSON_TYPE_BOOLEAN, JSON_TYPE_NULL,   JSON_TYPE_OBJECT};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(JsonValue_GetType(JsonValue_ArrayGet(p.value, i)), types[i]) << i;
  EXPECT_EQ(JsonValue_ArrayGet(p.value, 5), nullptr);  // the literal null is a missing value
  JsonValue_Release(p.value);
  p = Json_Parse("null");
  EXPECT_FALSE(p.Failed());
  EXPECT_EQ(p.value, nullptr);
  p = Json_Parse("[1");
  EXPECT_TRUE(p.Failed());
  EXPECT_EQ(p.error, JSON_ERROR_EOF);
  EXPECT_EQ(p.value, nullptr);
}

}  // namespace
