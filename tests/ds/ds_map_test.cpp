// Maps: keys across kinds, add/replace/set results, iteration over the buckets, nested ids,
// keys and values into arrays, the routines other modules fill maps with, and the look-up a
// map remembers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ds_test_support.h"
#include "platform/checksum.h"
#include "platform/memory.h"
#include "value/conversions.h"

namespace {

using DsMap = DsTest;

TEST_F(DsMap, AddReplaceAndSetResults) {
  double m = Num("ds_map_create", {});
  DsTest::OwnedText k("k"), first("first"), second("second");
  EXPECT_EQ(Num("ds_map_add", {Real(m), k, first}), 1);
  // Add never overwrites: a key already present gives 0 and keeps its first value.
  EXPECT_EQ(Num("ds_map_add", {Real(m), k, second}), 0);
  EXPECT_EQ(Text("ds_map_find_value", {Real(m), k}), "first");
  // Replace stores the pair either way; the result tells whether the key was there before, so 0
  // means added and not failed.
  EXPECT_EQ(Num("ds_map_replace", {Real(m), Real(7), Real(1)}), 0);
  EXPECT_EQ(Num("ds_map_replace", {Real(m), Real(7), Real(2)}), 1);
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), Real(7)}), 2);
  EXPECT_EQ(Num("ds_map_set_post", {Real(m), Real(8), Real(5)}), 5);  // new key: the value
  // For a key that exists, the post form returns the value it replaces (5) and the pre form the
  // new one (7).
  EXPECT_EQ(Num("ds_map_set_post", {Real(m), Real(8), Real(6)}), 5);
  EXPECT_EQ(Num("ds_map_set_pre", {Real(m), Real(8), Real(7)}), 7);
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 3);
  EXPECT_EQ(Text("ds_map_find_value", {Real(m), Real(99)}), "undefined");
  EXPECT_EQ(RaisedMessage([&] { Num("ds_map_set", {Real(m), Kind(VALUE_NULL), Real(1)}); }),
            "Illegal key type for ds_map");
  {
    VMErrorQuietScope quiet;  // when the error returns, the set goes on
    Num("ds_map_set", {Real(m), Kind(VALUE_NULL), Real(1)});
  }
  // The three keys "k", 7 and 8, plus the null key stored in quiet mode. The call that raised
  // before it added nothing, as the size was still 3 until then.
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 4);
  EXPECT_EQ(RaisedMessage([&] { Num("ds_map_add", {Real(m + 100), k, first}); }), DS_BAD_ID);
  Num("ds_map_delete", {Real(m), k});
  // Deleting a key that is already gone does nothing.
  Num("ds_map_delete", {Real(m), k});
  EXPECT_EQ(Num("ds_map_exists", {Real(m), k}), 0);
  Num("ds_map_clear", {Real(m)});
  EXPECT_EQ(Num("ds_map_empty", {Real(m)}), 1);
}

TEST_F(DsMap, OneKeyAcrossNumberKindsButNotWithinThePrecision) {
  double m = Num("ds_map_create", {});
  RValue i1, i64, t;
  RValue_SetInt32(&i1, 1);
  RValue_SetInt64(&i64, 1);
  RValue_SetBool(&t, true);
  Num("ds_map_add", {Real(m), Real(1), Real(10)});
  // The real, int32, int64 and bool forms of 1 are one key, so this add is refused and the value
  // stays 10.
  EXPECT_EQ(Num("ds_map_add", {Real(m), i1, Real(20)}), 0);
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), i64}), 10);
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), t}), 10);
  // 0.1 + 0.2 is slightly more than 0.3 as a double, and keys must match exactly, so the next add
  // makes a second key. With the key 1 that gives three entries.
  Num("ds_map_add", {Real(m), Real(0.1 + 0.2), Real(1)});
  EXPECT_EQ(Num("ds_map_add", {Real(m), Real(0.3), Real(2)}), 1);
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 3);
  DsTest::OwnedText one("1");
  EXPECT_EQ(Num("ds_map_exists", {Real(m), one}), 0);  // another hash
}

TEST_F(DsMap, IterationFollowsTheBucketsAndTheEnds) {
  double m = Num("ds_map_create", {});
  EXPECT_EQ(Text("ds_map_find_first", {Real(m)}), "undefined");
  EXPECT_EQ(Text("ds_map_find_last", {Real(m)}), "undefined");
  std::vector<std::string> keys = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"};
  for (const std::string& key : keys) {
    DsTest::OwnedText k(key.c_str());
    Num("ds_map_add", {Real(m), k, Real(1)});
  }
  // expected: bucket by bucket (CRC AND 255), insertion order within a bucket
  std::vector<std::string> expected;
  // This rebuilds the order from the hash alone: the low 8 bits of the CRC choose one of 256
  // buckets, and the inner loop runs in insertion order, which keeps keys of one bucket in the
  // order they were added.
  for (uint32_t b = 0; b < 256; ++b)
    for (const std::string& key : keys)
      if ((Crc32_String(key.c_str()) & 255) == b) expected.push_back(key);
  std::vector<std::string> walked;
  // The walk passes a newly made text on each step, so find_next has to find its place by the
  // key's content. It ends on "undefined", which none of the keys is called.
  for (std::string key = Text("ds_map_find_first", {Real(m)}); key != "undefined";) {
    walked.push_back(key);
    DsTest::OwnedText k(key.c_str());
    key = Text("ds_map_find_next", {Real(m), k});
  }
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(Text("ds_map_find_last", {Real(m)}), expected.back());
  DsTest::OwnedText last(expected.back().c_str()), firstKey(expected.front().c_str()), missing("missing");
  EXPECT_EQ(Text("ds_map_find_previous", {Real(m), last}), expected[expected.size() - 2]);
  EXPECT_EQ(Text("ds_map_find_previous", {Real(m), firstKey}), "undefined");
  // A key that is not in the map has no neighbour, so the answer is the same as at the end of the
  // walk.
  EXPECT_EQ(Text("ds_map_find_next", {Real(m), missing}), "undefined");
  EXPECT_EQ(Text("ds_map_find_next", {Real(m), last}), "undefined");

  RValue array = Call("ds_map_keys_to_array", {Real(m)});
  ASSERT_EQ(RValue_Kind(&array), (uint32_t)VALUE_ARRAY);
  ASSERT_EQ(array.arr->m_length, (int32_t)expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_STREQ(RValue_Text(&array.arr->m_items[i]), expected[i].c_str());
  // Given an array, the routine appends to it and returns that same array: 7 keys followed by 7
  // values make 14 items. The result is released as well as the original.
  RValue more = Call("ds_map_values_to_array", {Real(m), array});
  EXPECT_EQ(more.arr, array.arr);
  EXPECT_EQ(more.arr->m_length, 2 * (int32_t)expected.size());
  RValue_Release(&more);
  RValue_Release(&array);
}

// A map that stays empty holds no buckets: a script may make a million of them.
TEST_F(DsMap, AnEmptyMapHoldsNoBuckets) {
  constexpr int kMaps = 1000;
  std::vector<double> maps;
  // Reserving keeps the vector from reallocating while the memory is measured.
  maps.reserve(kMaps);
  Num("ds_map_destroy", {Real(Num("ds_map_create", {}))});  // the table's first block
  uint64_t before = MemoryManager::GetSystemBytes();
  for (int i = 0; i < kMaps; ++i) maps.push_back(Num("ds_map_create", {}));
  uint64_t perMap = (MemoryManager::GetSystemBytes() - before) / kMaps;
  // Maps here use 256 buckets, so the limit of 256 bytes is less than one byte per bucket; a
  // bucket array made at creation could not fit in it.
  EXPECT_LT(perMap, 256u) << "bytes per empty map";

  // an empty map walks, reads, writes and clears as before; its first key makes the buckets
  EXPECT_EQ(Text("ds_map_find_first", {Real(maps[0])}), "undefined");
  EXPECT_EQ(Text("ds_map_find_previous", {Real(maps[0]), Real(1)}), "undefined");
  // Write, read, copy and clear each meet a map without buckets here, as source or as target,
  // before the add below puts in the first key.
  std::string written = Text("ds_map_write", {Real(maps[0])});
  DsTest::OwnedText text(written.c_str());
  Num("ds_map_read", {Real(maps[1]), text});
  Num("ds_map_copy", {Real(maps[2]), Real(maps[1])});
  Num("ds_map_clear", {Real(maps[2])});
  EXPECT_EQ(Num("ds_map_size", {Real(maps[2])}), 0);
  Num("ds_map_add", {Real(maps[2]), Real(3), Real(4)});
  EXPECT_EQ(Num("ds_map_find_first", {Real(maps[2])}), 3);
  EXPECT_EQ(Num("ds_map_find_value", {Real(maps[2]), Real(3)}), 4);
  for (double m : maps) Num("ds_map_destroy", {Real(m)});
}

TEST_F(DsMap, KeysToArrayOfAnEmptyMapAndAWrongSecondArgument) {
  double m = Num("ds_map_create", {});
  // Without a second argument an empty map gives undefined and not an empty array, so a caller has
  // to check before using the length. With an array given, that array comes back unchanged.
  EXPECT_EQ(Text("ds_map_keys_to_array", {Real(m)}), "undefined");
  RValue given = Kind(VALUE_ARRAY);
  given.arr = RefArray_New();
  RValue same = Call("ds_map_keys_to_array", {Real(m), given});
  EXPECT_EQ(same.arr, given.arr);
  EXPECT_EQ(same.arr->m_length, 0);
  RValue_Release(&same);
  RValue_Release(&given);
  EXPECT_EQ(RaisedMessage([&] { Num("ds_map_keys_to_array", {Real(m), Real(1)}); }), "expected array got number\n");
}

TEST_F(DsMap, NestedIdsAndTheirErrors) {
  double m = Num("ds_map_create", {}), l = Num("ds_list_create", {});
  DsTest::OwnedText k("k"), k2("k2"), text(std::to_string((int)l).c_str());
  // add_list wants a number that is the id of a live list: the right id as text is refused, and so
  // is a number no list has.
  EXPECT_EQ(RaisedMessage([&] { Num("ds_map_add_list", {Real(m), k, text}); }), "Invalid list index for value");
  EXPECT_EQ(RaisedMessage([&] { Num("ds_map_add_list", {Real(m), k, Real(l + 50)}); }), "Invalid list index for value");
  EXPECT_EQ(RaisedMessage([&] { Num("ds_map_add_map", {Real(m), k, Real(m + 50)}); }), "Invalid map index for value");
  EXPECT_EQ(RaisedMessage([&] { Num("ds_map_replace_map", {Real(m), k, Real(m)}); }),
            "Unable to use same map for replace");
  EXPECT_EQ(Num("ds_map_add_map", {Real(m), k2, Real(m)}), 1);  // the map itself is accepted
  // Unlike add_list, replace_list takes the id as text and stores that text with the list mark.
  // The result 0 means k was new, so the refused adds above left no entry behind.
  EXPECT_EQ(Num("ds_map_replace_list", {Real(m), k, text}), 0);
  EXPECT_EQ(Num("ds_map_is_list", {Real(m), k}), 1);
  EXPECT_EQ(Text("ds_map_find_value", {Real(m), k}), std::to_string((int)l));  // the string, unmarked
  // The key exists, so the add is refused and the marked text stays.
  EXPECT_EQ(Num("ds_map_add_list", {Real(m), k, Real(l)}), 0);
  EXPECT_EQ(Num("ds_map_is_map", {Real(m), k2}), 1);
  // A missing key gives undefined, not the 0 of an entry without the mark.
  EXPECT_EQ(Text("ds_map_is_map", {Real(m), Real(5)}), "undefined");

  double m2 = Num("ds_map_create", {});
  Num("ds_map_add_list", {Real(m2), k, Real(l)});
  RValue found = Call("ds_map_find_value", {Real(m2), k});
  // The look-up hands out the plain kind; the mark stays with the entry.
  EXPECT_EQ(found.kind, (uint32_t)VALUE_REAL);
  EXPECT_EQ(found.real, l);
  // Destroying a map destroys the lists its marked values name, so l goes with m2. After this the
  // text under k in m names a list that no longer exists, and destroying m has to cope with that.
  Num("ds_map_destroy", {Real(m2)});
  EXPECT_EQ(Num("ds_exists", {Real(l), Real(DS_KIND_LIST)}), 0);
  Num("ds_map_destroy", {Real(m)});  // the map marked into itself: destroyed once
  EXPECT_EQ(Num("ds_exists", {Real(m), Real(DS_KIND_MAP)}), 0);
}

TEST_F(DsMap, MarkedValuesLeaveByValuesToArrayAndReadAsTheirKind) {
  double m = Num("ds_map_create", {}), l = Num("ds_list_create", {});
  DsTest::OwnedText k("k");
  Num("ds_map_add_list", {Real(m), k, Real(l)});
  RValue array = Call("ds_map_values_to_array", {Real(m)});
  ASSERT_EQ(RValue_Kind(&array), (uint32_t)VALUE_ARRAY);
  // Unlike find_value, values_to_array keeps the mark on the copied value. Code that reads such an
  // array must mask the kind, as the conversion to text below has to do to print the plain number.
  EXPECT_EQ(array.arr->m_items[0].kind, DS_MARK_LIST | VALUE_REAL);
  char *base = nullptr, *cursor = nullptr;
  int32_t capacity = 0;
  // The conversion allocates the text and hands it over in base, so the test frees it.
  RValueToString(&cursor, &base, &capacity, &array);
  EXPECT_EQ(std::string(base), "[ " + std::to_string((int)l) + " ]");
  MemoryManager::Free(base);
  RValue_Release(&array);
}

TEST_F(DsMap, CopyAndBucketCounts) {
  // The maps are created with different arguments, 0 and 3; what they hold after the copy must not
  // depend on that.
  double a = Num("ds_map_create", {Real(0)}), b = Num("ds_map_create", {Real(3)});
  for (int i = 0; i < 50; ++i) Num("ds_map_add", {Real(a), Real(i), Real(i * 2)});
  Num("ds_map_copy", {Real(b), Real(a)});
  EXPECT_EQ(Num("ds_map_size", {Real(b)}), 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Num("ds_map_find_value", {Real(b), Real(i)}), i * 2) << i;
  // A copy onto itself has to keep the entries; clearing the target first would lose them.
  Num("ds_map_copy", {Real(b), Real(b)});
  EXPECT_EQ(Num("ds_map_size", {Real(b)}), 50);
  // The even keys go and the odd ones stay, so exists must equal i % 2. Entries that shared a
  // place with a deleted one must still be found.
  for (int i = 0; i < 50; i += 2) Num("ds_map_delete", {Real(b), Real(i)});
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Num("ds_map_exists", {Real(b), Real(i)}), i % 2) << i;
}

// The index beside the chains against an oracle, through growth and deletions.
TEST_F(DsMap, RandomAddsAndDeletesAgreeWithAnOracle) {
  int32_t id = DsMap_Create();
  CDS_Map* map = DsMap_GetById(id);
  std::map<int, int> oracle;
  // The fixed seed makes each run repeat the same steps, and the unsigned arithmetic wraps by
  // definition.
  uint32_t seed = 27;
  for (int step = 0; step < 20000; ++step) {
    seed = seed * 1664525u + 1013904223u;
    int k = (int)(seed >> 8) % 3000;
    RValue key = Real(k), value = Real(step);
    // About a third of the steps delete, often a key that is not there. With 20000 steps over 3000
    // keys, many keys are added, deleted and added again.
    if ((seed >> 4) % 3 == 0) {
      map->Delete(&key);
      oracle.erase(k);
    } else {
      // Both sides refuse a key they already hold and keep its first value, so the results must
      // agree on each add. The stored step number later shows if an entry was overwritten.
      EXPECT_EQ(map->Add(&key, &value), oracle.emplace(k, step).second);
    }
  }
  ASSERT_EQ(map->Size(), (int32_t)oracle.size());
  for (int k = 0; k < 3000; ++k) {
    RValue key = Real(k);
    DsMapEntry* e = map->Find(&key);
    auto it = oracle.find(k);
    ASSERT_EQ(e != nullptr, it != oracle.end()) << k;
    if (e) {
      EXPECT_EQ(e->value.real, it->second) << k;
    }
  }
}

TEST_F(DsMap, RoutinesOfOtherModules) {
  int32_t id = DsMap_Create();
  {
    // The hold lasts as long as the raw map pointer is used; the builtins are called after the
    // block has ended.
    DsMutexHold hold;
    CDS_Map* map = DsMap_GetById(id);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(DsMap_AddPair(map, "event_type", "gamepad discovered", 0));
    // With a null text the number is stored as the value; with a text, as in the call before, the
    // text is. The repeated key below returns false and leaves the 3.
    EXPECT_TRUE(DsMap_AddPair(map, "pad_index", nullptr, 3));
    EXPECT_FALSE(DsMap_AddPair(map, "pad_index", nullptr, 4));
  }
  DsTest::OwnedText type("event_type"), pad("pad_index");
  EXPECT_EQ(Text("ds_map_find_value", {Real(id), type}), "gamepad discovered");
  EXPECT_EQ(Num("ds_map_find_value", {Real(id), pad}), 3);
  EXPECT_EQ(DsMap_CountLive(), 1);
  DsMap_Destroy(id);
  // Destroying an id a second time is harmless: the count stays at 0 and the id gives no map.
  DsMap_Destroy(id);
  EXPECT_EQ(DsMap_GetById(id), nullptr);
  EXPECT_EQ(DsMap_CountLive(), 0);
}

// Each change of the entries after a look-up of k remembered its entry, by every way in: the
// next look-up of k gives the map's real answer.
TEST_F(DsMap, TheRememberedLookUpFollowsEveryChange) {
  // sameText has the characters of k in a separate string, so a change made through it must reach
  // the answer remembered for k even though the string objects differ.
  DsTest::OwnedText k("word"), sameText("word"), one("one"), two("two");
  using Change = std::function<void(double m)>;
  const struct {
    const char* change;
    Change run;
    const char* found;  // ds_map_find_value of k afterwards
  } rows[] = {
      {"delete", [&](double m) { Num("ds_map_delete", {Real(m), k}); }, "undefined"},
      {"clear", [&](double m) { Num("ds_map_clear", {Real(m)}); }, "undefined"},
      {"replace in place", [&](double m) { Num("ds_map_replace", {Real(m), k, two}); }, "two"},
      {"set by another text", [&](double m) { Num("ds_map_set", {Real(m), sameText, two}); }, "two"},
      {"missed, then added by another text",
       [&](double m) {
         Num("ds_map_delete", {Real(m), k});
         // This look-up fails on purpose, so that a miss is what could be remembered when the add
         // follows.
         EXPECT_EQ(Num("ds_map_exists", {Real(m), k}), 0);
         Num("ds_map_add", {Real(m), sameText, two});
       },
       "two"},
      {"missed, then added by a producer's routine",
       [&](double m) {
         Num("ds_map_delete", {Real(m), k});
         EXPECT_EQ(Num("ds_map_exists", {Real(m), k}), 0);
         // This route fills the map without the script builtin, and it too must end a remembered
         // miss.
         DsMap_AddStringLocked((int32_t)m, "word", "two");
       },
       "two"},
      {"copied over",
       [&](double m) {
         double other = Num("ds_map_create", {});
         Num("ds_map_add", {Real(other), sameText, two});
         Num("ds_map_copy", {Real(m), Real(other)});
       },
       "two"},
      {"read over",
       [&](double m) {
         double other = Num("ds_map_create", {});
         Num("ds_map_add", {Real(other), sameText, two});
         DsTest::OwnedText text(Text("ds_map_write", {Real(other)}).c_str());
         Num("ds_map_read", {Real(m), text});
       },
       "two"},
      {"destroyed and its id made again",
       [&](double m) {
         Num("ds_map_destroy", {Real(m)});
         // The new map must get the same id, or the row would not show that an answer kept for
         // that id outlives its map.
         EXPECT_EQ(Num("ds_map_create", {}), m);
       },
       "undefined"},
  };
  for (const auto& row : rows) {
    double m = Num("ds_map_create", {});
    Num("ds_map_add", {Real(m), k, one});
    // The look-up of k just before the change is what gives the map something to remember.
    EXPECT_EQ(Num("ds_map_exists", {Real(m), k}), 1) << row.change;
    row.run(m);
    EXPECT_EQ(Text("ds_map_find_value", {Real(m), k}), row.found) << row.change;
    EXPECT_EQ(Num("ds_map_exists", {Real(m), k}), std::string(row.found) == "undefined" ? 0 : 1) << row.change;
    // Frees the row's maps, also the extra ones made inside a change, so each row starts with
    // none. After it only the local text may hold a reference; a remembered key that kept one
    // would make the count 2.
    DS_FreeAll();
    EXPECT_EQ(k.v.str->refCount, 1) << row.change << ": a freed map still holds the key's text";
  }
}

// Two texts of one hash are two keys, whichever of them was looked up last.
TEST_F(DsMap, ARememberedLookUpIsOfTheTextNotOfTheHash) {
  DsTest::OwnedText a("eyvvutsc"), b("upevjpj");
  // The test rests on these two texts having the same hash, so it stops here if they do not.
  ASSERT_EQ(Crc32_String("eyvvutsc"), Crc32_String("upevjpj"));
  double m = Num("ds_map_create", {});
  Num("ds_map_add", {Real(m), a, Real(1)});
  EXPECT_EQ(Num("ds_map_exists", {Real(m), a}), 1);
  // The last look-up was of a, whose hash equals that of b; an answer matched by hash alone would
  // return 1 here.
  EXPECT_EQ(Text("ds_map_find_value", {Real(m), b}), "undefined");
  // The 0 means b was added as a new key and did not overwrite the entry of a.
  EXPECT_EQ(Num("ds_map_replace", {Real(m), b, Real(2)}), 0);
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), a}), 1);
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), b}), 2);
  Num("ds_map_delete", {Real(m), a});
  // Deleting a must take out only its own entry from those with this hash; b stays, and the size
  // drops from 2 to 1.
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), b}), 2);
  EXPECT_EQ(Num("ds_map_exists", {Real(m), a}), 0);
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 1);
}

}  // namespace
