// JSON values: the writer's layout and number forms, the object table's growth, order and
// deletions against a model, the array list and print buffer, and the value conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/json_value.h"

namespace {

// The value's text; the value is released.
std::string Written(JsonValue* v) {
  // The text belongs to the value, so it is copied before the release. The "<failed>" fallback
  // keeps a null pointer out of std::string and shows up as a plain mismatch.
  const char* text = JsonValue_ToText(v);
  std::string out = text ? text : "<failed>";
  JsonValue_Release(v);
  return out;
}

// The array takes over the caller's reference to each item, so releasing the array is enough. A
// caller who still needs an item must retain it first.
JsonValue* Array(std::initializer_list<JsonValue*> items) {
  JsonValue* a = JsonValue_NewArray();
  for (JsonValue* item : items) JsonValue_ArrayAdd(a, item);
  return a;
}

TEST(JsonWriter, LayoutOfEveryType) {
  JsonValue* ab = JsonValue_NewObject();
  JsonValue_ObjectAdd(ab, "a", JsonValue_NewInt(1));
  JsonValue_ObjectAdd(ab, "b", Array({JsonValue_NewInt(2)}));
  EXPECT_EQ(Written(ab), "{ \"a\": 1, \"b\": [ 2 ] }");
  EXPECT_EQ(Written(JsonValue_NewObject()), "{ }");
  EXPECT_EQ(Written(JsonValue_NewArray()), "[ ]");
  // A null pointer and a null value are written alike, and a boolean made from 7 is written as
  // true, not as a number.
  EXPECT_EQ(Written(Array({nullptr, JsonValue_NewNull(), JsonValue_NewBoolean(7), JsonValue_NewBoolean(0)})),
            "[ null, null, true, false ]");
  JsonValue* holes = JsonValue_NewObject();
  JsonValue_ObjectAdd(holes, "x", nullptr);
  // Keys go through the same escaping as strings: the quote and the slash in k"/ both get a
  // backslash.
  JsonValue_ObjectAdd(holes, "k\"/", JsonValue_NewString(""));
  EXPECT_EQ(Written(holes), "{ \"x\": null, \"k\\\"\\/\": \"\" }");
  EXPECT_STREQ(JsonValue_ToText(nullptr), "null");
}

// Each case owns a live value that Written releases, so a case can be used only once. 1e22 has 23
// digits, fits in the 32 of %.32g and gets ".0"; 1e300 needs an exponent and already shows a
// point. Infinities and nan have no JSON number form, so they come out as quoted words.
TEST(JsonWriter, NumberForms) {
  struct Case {
    JsonValue* value;
    const char* text;
  } cases[] = {
      {JsonValue_NewInt(5), "5"},
      {JsonValue_NewInt(INT32_MIN), "-2147483648"},
      {JsonValue_NewDouble(5), "5.0"},
      {JsonValue_NewDouble(2.5), "2.5"},
      {JsonValue_NewDouble(100), "100.0"},
      {JsonValue_NewDouble(-0.0), "-0.0"},
      {JsonValue_NewDouble(0.1), "0.10000000000000000555111512312578"},
      {JsonValue_NewDouble(1e22), "10000000000000000000000.0"},
      {JsonValue_NewDouble(1e300), "1.0000000000000000525047602552044e+300"},
      {JsonValue_NewDouble(std::numeric_limits<double>::infinity()), "\"infinity\""},
      {JsonValue_NewDouble(-std::numeric_limits<double>::infinity()), "\"-infinity\""},
      {JsonValue_NewDouble(std::nan("")), "\"nan\""},
  };
  for (Case& c : cases) EXPECT_EQ(Written(c.value), c.text);
}

// Doubles are written as printf's %.32g writes them, with ".0" when no point shows.
TEST(JsonWriter, DoublesAsPrintfWritesThem) {
  // The fixed seed gives the same doubles on each run, so a failure can be repeated from the bits
  // it prints.
  std::mt19937_64 rng(31);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double d;
    memcpy(&d, &bits, sizeof d);
    // Infinities and nan are written as quoted words, not in printf's form, so they are left out
    // here.
    if (!std::isfinite(d)) continue;
    // The low six bits of the pattern choose the shift, 0 to 63. A shift of 0 keeps the full width
    // and can give a negative number; a shift of 63 leaves 0 or 1.
    if (i % 2) d = (double)(int64_t)(bits >> (bits & 63));  // whole numbers of every size
    char want[80];
    snprintf(want, sizeof want, "%.32g", d);
    std::string expected = want;
    if (expected.find('.') == std::string::npos) expected += ".0";
    ASSERT_EQ(Written(JsonValue_NewDouble(d)), expected) << bits;
  }
}

// Whole numbers at the edges of what an integer holds, and near-whole ones, still as %.32g.
TEST(JsonWriter, WholeDoublesAtTheEdges) {
  // 9007199254740992 is 2^53, beyond which doubles skip odd numbers. 9223372036854774784 is the
  // largest double below 2^63; 2^63 itself no longer fits a signed 64-bit integer, though -2^63
  // does. -0.0 is here because a detour through an integer would lose its sign.
  const double cases[] = {0.0, -0.0, 1.0, -1.0, 9007199254740992.0, 9007199254740994.0, -9007199254740992.0,
                          9223372036854774784.0, -9223372036854774784.0, 9223372036854775808.0,
                          -9223372036854775808.0, 18446744073709551616.0, 1e15 + 0.5, -0.5, 1e300};
  for (double d : cases) {
    char want[400];
    snprintf(want, sizeof want, "%.32g", d);
    std::string expected = want;
    if (expected.find('.') == std::string::npos) expected += ".0";
    EXPECT_EQ(Written(JsonValue_NewDouble(d)), expected) << d;
  }
}

TEST(JsonWriter, StringEscapes) {
  EXPECT_EQ(Written(JsonValue_NewString("\t/\x1f")), "\"\\t\\/\\u001f\"");
  EXPECT_EQ(Written(JsonValue_NewString("\"\\\b\f\n\r\x01\x7f\xc3\xa9")), "\"\\\"\\\\\\b\\u000c\\n\\r\\u0001\x7f\xc3\xa9\"");
}

TEST(JsonWriter, TextIsKeptUntilWrittenAgain) {
  JsonValue* v = Array({JsonValue_NewString("a")});
  const char* first = JsonValue_ToText(v);
  EXPECT_STREQ(first, "[ \"a\" ]");
  // Changing the array after it was written must show in the next text, so the kept text may not
  // simply be returned again. The pointer in first is not used past this point.
  JsonValue_ArrayAdd(v, JsonValue_NewInt(2));
  EXPECT_STREQ(JsonValue_ToText(v), "[ \"a\", 2 ]");
  // For a value that is not a string, GetString gives its written text.
  EXPECT_STREQ(JsonValue_GetString(v), "[ \"a\", 2 ]");
  JsonValue_Release(v);
}

// Keys run from k11 down to k0, so insertion order differs from sorted order. The table still has
// 16 buckets with eleven entries; the twelfth insert, at i = 11, doubles it to 32. The one key
// buffer is reused on each round, so the object has to keep its own copy of the key.
TEST(JsonObjectTable, GrowsAtTheInsertThatFindsElevenAndKeepsOrder) {
  JsonValue* o = JsonValue_NewObject();
  std::string expected = "{";
  for (int i = 0; i < 12; ++i) {
    char key[8];
    snprintf(key, sizeof key, "k%d", 11 - i);
    JsonValue_ObjectAdd(o, key, JsonValue_NewInt(i));
    EXPECT_EQ(o->object->size, i < 11 ? 16 : 32) << i;
    expected += std::string(i ? ", " : " ") + "\"" + key + "\": " + std::to_string(i);
  }
  EXPECT_EQ(o->object->resizes, 1u);
  EXPECT_EQ(Written(o), expected + " }");
}

// Adding "b" again does not update it in place: the entry leaves the front and is appended, so "a"
// is written first.
TEST(JsonObjectTable, ARepeatedKeyKeepsTheLastValueAndMovesToTheEnd) {
  JsonValue* o = JsonValue_NewObject();
  JsonValue_ObjectAdd(o, "b", JsonValue_NewInt(1));
  JsonValue_ObjectAdd(o, "a", JsonValue_NewInt(2));
  JsonValue_ObjectAdd(o, "b", JsonValue_NewInt(3));
  EXPECT_EQ(JsonValue_GetInt(JsonValue_ObjectGet(o, "b")), 3);
  EXPECT_EQ(JsonValue_ObjectGet(o, "c"), nullptr);
  EXPECT_EQ(Written(o), "{ \"a\": 2, \"b\": 3 }");
}

// Keys alike but for their digits (whose byte sums repeat) spread over the buckets: the
// probes past a key's first bucket stay a small multiple of the keys, not their square.
TEST(JsonObjectTable, NumberedKeysDoNotPileIntoOneRun) {
  JsonValue* o = JsonValue_NewObject();
  constexpr int kKeys = 20000;
  for (int i = 0; i < kKeys; ++i) {
    char key[24];
    snprintf(key, sizeof key, "member_%d", i);
    JsonValue_ObjectAdd(o, key, JsonValue_NewInt(i));
  }
  EXPECT_EQ(o->object->count, kKeys);
  // The limit is 80000 extra probes for 20000 keys; one long run would cost on the order of 200
  // million.
  EXPECT_LT(o->object->collisions, 4u * kKeys);
  EXPECT_EQ(JsonValue_GetInt(JsonValue_ObjectGet(o, "member_12345")), 12345);
  JsonValue_Release(o);
}

// Inserts and deletes at random, with keys that collide, against a model of the insertion
// order; the statistics and freed buckets must never lose or repeat an entry.
TEST(JsonObjectTable, RandomInsertsAndDeletesMatchAModel) {
  std::mt19937 rng(7);
  // Starting from 4 buckets makes the table grow while entries are also being deleted. The table
  // stores the key pointers as given, so the keys are static and outlive it.
  LinkHashTable* t = lh_table_new(4, "model", nullptr, LinkHash_StringHash, LinkHash_StringEqual);
  static char keys[64][12];
  for (int i = 0; i < 64; ++i) snprintf(keys[i], sizeof keys[i], "%d", i);
  std::vector<int> order;
  for (int step = 0; step < 5000; ++step) {
    int k = (int)(rng() % 64);
    bool present = std::find(order.begin(), order.end(), k) != order.end();
    if (rng() % 3 == 0) {
      // Deleting an absent key is tried as well and must report -1 without changing the count.
      EXPECT_EQ(LinkHash_Delete(t, keys[k]), present ? 0 : -1);
      if (present) order.erase(std::find(order.begin(), order.end(), k));
    } else if (!present) {
      LinkHash_Insert(t, keys[k], keys[k]);
      order.push_back(k);
    }
    ASSERT_EQ(t->count, (int32_t)order.size());
    // At least one bucket must stay without an entry, even after growth and deletions.
    ASSERT_LT(t->count, t->size);
    size_t i = 0;
    // Keys are compared as pointers, so this checks that the list holds the very entries inserted,
    // in the model's order. The count after the loop catches a list that ends early.
    for (LinkHashEntry* e = t->head; e; e = e->next, ++i) ASSERT_EQ(e->key, keys[order[i]]);
    ASSERT_EQ(i, order.size());
    // Looking up all 64 keys after each step shows that a bucket freed by a delete does not hide a
    // colliding key stored beyond it.
    for (int j = 0; j < 64; ++j) {
      bool in = std::find(order.begin(), order.end(), j) != order.end();
      ASSERT_EQ(LinkHash_Lookup(t, keys[j]), in ? keys[j] : nullptr);
    }
  }
  LinkHash_Free(t);
}

TEST(JsonArrayList, GrowsFromThirtyTwoAndZeroesTheNewSlots) {
  JsonValue* a = JsonValue_NewArray();
  EXPECT_EQ(a->array->capacity, 32);
  // The 33rd add finds 32 slots full and doubles them. Slots 33 to 63 are then unused, and the
  // first and last of them are checked for null.
  for (int i = 0; i < 33; ++i) JsonValue_ArrayAdd(a, JsonValue_NewInt(i));
  EXPECT_EQ(a->array->capacity, 64);
  EXPECT_EQ(a->array->items[33], nullptr);
  EXPECT_EQ(a->array->items[63], nullptr);
  EXPECT_EQ(JsonValue_ArrayLength(a), 33);
  EXPECT_EQ(JsonValue_GetInt(JsonValue_ArrayGet(a, 32)), 32);
  EXPECT_EQ(JsonValue_ArrayGet(a, 33), nullptr);
  EXPECT_EQ(JsonValue_ArrayGet(a, -1), nullptr);
  JsonValue_Release(a);
}

TEST(JsonPrintBuf, GrowsAndFormatsLongTexts) {
  JsonPrintBuf* buf = JsonPrintBuf_New();
  EXPECT_EQ(buf->capacity, 32);
  // 31 characters and the terminating 0 fill the 32 bytes exactly, so the buffer does not grow
  // yet.
  EXPECT_EQ(JsonPrintBuf_Append(buf, "0123456789012345678901234567890", 31), 31);
  EXPECT_EQ(buf->capacity, 32);
  EXPECT_EQ(JsonPrintBuf_Append(buf, "x", 1), 1);  // 1 is not below the free space
  EXPECT_EQ(buf->capacity, 64);
  std::string long_(300, 'y');
  // The result counts the 300 letters and two brackets. With the 32 characters already there the
  // text reaches 334, far past the capacity of 64, so one call has to grow the buffer enough for
  // all of it.
  EXPECT_EQ(JsonPrintBuf_Printf(buf, "<%s>", long_.c_str()), 302);
  EXPECT_EQ(std::string(buf->text), "0123456789012345678901234567890x<" + long_ + ">");
  EXPECT_EQ((int32_t)strlen(buf->text), buf->used);
  JsonPrintBuf_Reset(buf);
  EXPECT_STREQ(buf->text, "");
  JsonPrintBuf_Free(buf);
}

TEST(JsonValue, ConversionsAndReferences) {
  // Number parsing skips the leading space and stops at the first letter, giving 42; a string with
  // no digits gives 0.
  JsonValue* s = JsonValue_NewString(" 42abc");
  EXPECT_EQ(JsonValue_GetInt(s), 42);
  EXPECT_EQ(JsonValue_GetDouble(s), 42.0);
  EXPECT_TRUE(JsonValue_GetBoolean(s));
  JsonValue* d = JsonValue_NewDouble(-3.9);
  // The fraction is cut toward zero: -3.9 becomes -3, not -4.
  EXPECT_EQ(JsonValue_GetInt(d), -3);
  EXPECT_TRUE(JsonValue_GetBoolean(d));
  JsonValue* big = JsonValue_NewDouble(4294967301.0);  // 2^32 + 5
  // An oversized double keeps its low 32 bits, here 5, instead of stopping at the largest int.
  EXPECT_EQ(JsonValue_GetInt(big), 5);
  JsonValue* b = JsonValue_NewBoolean(1);
  EXPECT_EQ(JsonValue_GetDouble(b), 1.0);
  JsonValue* word = JsonValue_NewString("x");
  EXPECT_EQ(JsonValue_GetInt(word), 0);
  EXPECT_EQ(JsonValue_GetDouble(word), 0.0);
  EXPECT_FALSE(JsonValue_GetBoolean(nullptr));
  EXPECT_EQ(JsonValue_GetString(nullptr), nullptr);
  EXPECT_EQ(JsonValue_GetType(nullptr), JSON_TYPE_NULL);
  EXPECT_EQ(JsonValue_GetObject(s), nullptr);
  EXPECT_STREQ(JsonValue_GetString(d), "-3.8999999999999999111821580299875");
  // a value shared by two containers lives until both let it go
  JsonValue* shared = JsonValue_NewString("shared");
  // The array gets the retained reference and the object gets the original one. Releasing the
  // array drops only its own, so the string is still readable through the object.
  JsonValue* a = Array({JsonValue_Retain(shared)});
  JsonValue* o = JsonValue_NewObject();
  JsonValue_ObjectAdd(o, "s", shared);
  JsonValue_Release(a);
  EXPECT_STREQ(JsonValue_GetString(JsonValue_ObjectGet(o, "s")), "shared");
  // The shared string is not in this list because the object holds its last reference.
  for (JsonValue* v : {s, d, big, b, word, o}) JsonValue_Release(v);
}

}  // namespace
