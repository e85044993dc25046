// The writer against json-c's spaced writer on random trees: the texts are equal except for
// the differences listed in the first test (form feed, the digits of doubles, NaN), which the
// random trees leave out (their doubles are quarters, which both write alike).
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <random>
#include <string>

#include "platform/json_value.h"

namespace {

std::string Ours(JsonValue* v) {
  std::string text = JsonValue_ToText(v);
  JsonValue_Release(v);
  return text;
}

std::string Theirs(json_object* o) {
  std::string text = json_object_to_json_string_ext(o, JSON_C_TO_STRING_SPACED);
  json_object_put(o);
  return text;
}

TEST(JsonAgainstJsonC, TheListedDifferences) {
  EXPECT_EQ(Ours(JsonValue_NewString("\f")), "\"\\u000c\"");
  EXPECT_EQ(Theirs(json_object_new_string("\f")), "\"\\f\"");
  EXPECT_EQ(Ours(JsonValue_NewDouble(0.1)), "0.10000000000000000555111512312578");
  EXPECT_EQ(Theirs(json_object_new_double(0.1)), "0.10000000000000001");
  EXPECT_EQ(Ours(JsonValue_NewDouble(NAN)), "\"nan\"");
  EXPECT_EQ(Theirs(json_object_new_double(NAN)), "NaN");
  // alike: whole doubles, the escapes of the other control characters and the slash
  EXPECT_EQ(Ours(JsonValue_NewDouble(100)), Theirs(json_object_new_double(100)));
  EXPECT_EQ(Ours(JsonValue_NewString("\b\t\n\r\x01/\"\\")), Theirs(json_object_new_string("\b\t\n\r\x01/\"\\")));
}

struct Pair {
  JsonValue* ours;
  json_object* theirs;
};

std::string RandomText(std::mt19937& rng) {
  static const char* const kPieces[] = {"a", "Z", " ", "\"", "\\", "/", "\t", "\n", "\r", "\b", "\x01", "\x1f",
                                        "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e", "'", "{", "]"};
  std::string text;
  for (int n = (int)(rng() % 8); n > 0; --n) text += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
  return text;
}

Pair RandomTree(std::mt19937& rng, int depth) {
  int kind = (int)(rng() % (depth < 5 ? 8 : 6));
  switch (kind) {
    case 0: return {nullptr, nullptr};
    case 1: {
      bool b = rng() % 2;
      return {JsonValue_NewBoolean(b), json_object_new_boolean(b)};
    }
    case 2: {
      int32_t i = (int32_t)rng();
      return {JsonValue_NewInt(i), json_object_new_int(i)};
    }
    case 3: {
      double d = (double)(int32_t)rng() / 4.0;
      return {JsonValue_NewDouble(d), json_object_new_double(d)};
    }
    case 4:
    case 5: {
      std::string s = RandomText(rng);
      return {JsonValue_NewString(s.c_str()), json_object_new_string(s.c_str())};
    }
    case 6: {
      Pair a{JsonValue_NewArray(), json_object_new_array()};
      for (int n = (int)(rng() % 5); n > 0; --n) {
        Pair item = RandomTree(rng, depth + 1);
        JsonValue_ArrayAdd(a.ours, item.ours);
        json_object_array_add(a.theirs, item.theirs);
      }
      return a;
    }
    default: {
      Pair o{JsonValue_NewObject(), json_object_new_object()};
      for (int n = (int)(rng() % 5); n > 0; --n) {
        std::string key = RandomText(rng) + std::to_string(n);  // distinct keys
        Pair member = RandomTree(rng, depth + 1);
        JsonValue_ObjectAdd(o.ours, key.c_str(), member.ours);
        json_object_object_add(o.theirs, key.c_str(), member.theirs);
      }
      return o;
    }
  }
}

TEST(JsonAgainstJsonC, RandomTreesAreWrittenAlike) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 2000; ++i) {
    Pair tree = RandomTree(rng, 0);
    if (!tree.ours) continue;  // json-c writes no missing top value
    std::string ours = Ours(tree.ours);
    ASSERT_EQ(ours, Theirs(tree.theirs)) << i;
  }
}

}  // namespace
