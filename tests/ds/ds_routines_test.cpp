// The routines other modules fill containers with: maps made from pairs, the locked and
// unlocked adds, the routines that run the map built-ins, and the list routines.
#include <gtest/gtest.h>

#include "ds_test_support.h"

namespace {

using DsRoutines = DsTest;

// A pair with a null text stores its number, and one with a text stores the text and ignores the
// number: "result" reads back as "ok", not 0. The third pair repeats "status", so 404 is dropped,
// 200 stays and the size is 2.
TEST_F(DsRoutines, CreateFromPairsGivesNumbersAndStringsAndKeepsTheFirstOfARepeatedKey) {
  const DsMapPair pairs[] = {{"status", 200, nullptr}, {"result", 0, "ok"}, {"status", 404, nullptr}};
  double m = DsMap_CreateFromPairs(3, pairs);
  DsTest::OwnedText status("status"), result("result");
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), status}), 200);
  EXPECT_EQ(Text("ds_map_find_value", {Real(m), result}), "ok");
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 2);
  // No pairs, with a null array, still make a map with an id of its own.
  double empty = DsMap_CreateFromPairs(0, nullptr);
  EXPECT_NE(empty, m);
  EXPECT_EQ(Num("ds_map_size", {Real(empty)}), 0);
}

// The two families answer differently for a key that is already there: DsMap_TryAddReal says true,
// the locked adds say false. For ids that name no map both say false and raise nothing.
TEST_F(DsRoutines, TheAddsAnswerForIdsThatNameNoMap) {
  int32_t m = DsMap_Create();
  EXPECT_TRUE(DsMap_TryAddReal(m, "n", 1));
  EXPECT_TRUE(DsMap_TryAddReal(m, "n", 2)) << "true although the key was there";
  EXPECT_FALSE(DsMap_TryAddReal(m, nullptr, 2));
  EXPECT_FALSE(DsMap_TryAddReal(m + 1, "n", 2));
  EXPECT_FALSE(DsMap_TryAddReal(-1, "n", 2));
  EXPECT_TRUE(DsMap_AddStringLocked(m, "s", "text"));
  EXPECT_FALSE(DsMap_AddStringLocked(m, "s", "again"));
  EXPECT_FALSE(DsMap_AddRealLocked(m + 1, "r", 1));
  EXPECT_FALSE(DsMap_AddStringLocked(-3, "r", "x"));
  EXPECT_TRUE(DsMap_AddRealLocked(m, "r", 3));
  DsTest::OwnedText n("n"), s("s"), r("r");
  // The first value stays in both families: "n" is still 1 after the add of 2, and "s" is still
  // "text" after "again".
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), n}), 1);
  EXPECT_EQ(Text("ds_map_find_value", {Real(m), s}), "text");
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), r}), 3);
}

TEST_F(DsRoutines, TheRoutinesThatRunMapBuiltinsRaiseTheirErrors) {
  int32_t m = DsMap_Create(), l = DsList_Create();
  DsMap_AddInt(m, "i", 7);
  DsMap_AddReal(m, "r", 0.5);
  // 1LL << 40 needs more than 32 bits, so the kind and the value read back below show that it was
  // not narrowed.
  DsMap_AddInt64(m, "big", 1LL << 40);
  DsMap_AddString(m, "s", "text");
  DsMap_AddList(m, "l", l);
  DsTest::OwnedText i("i"), big("big"), lk("l");
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), i}), 7);
  RValue v = Call("ds_map_find_value", {Real(m), big});
  EXPECT_EQ(RValue_Kind(&v), (uint32_t)VALUE_INT64);
  EXPECT_EQ(v.v64, 1LL << 40);
  EXPECT_EQ(Num("ds_map_is_list", {Real(m), lk}), 1);
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 5);
  EXPECT_EQ(RaisedMessage([&] { DsMap_AddReal(m + 1, "x", 1); }), DS_BAD_ID);
  // Here the map is valid and the list id is not, so the error names the value rather than the
  // map's id.
  EXPECT_EQ(RaisedMessage([&] { DsMap_AddList(m, "x", l + 1); }), "Invalid list index for value");
  DsMap_ClearById(m);
  EXPECT_EQ(Num("ds_exists", {Real(l), Real(DS_KIND_LIST)}), 0) << "the nested list went with the clear";
  DsMap_DestroyById(m);
  EXPECT_EQ(Num("ds_exists", {Real(m), Real(DS_KIND_MAP)}), 0);
  // Clearing an emptied slot raises the bad-id error, although the slot was valid before the
  // destroy.
  EXPECT_EQ(RaisedMessage([&] { DsMap_ClearById(m); }), DS_BAD_ID);
}

TEST_F(DsRoutines, AMapAddedToAListIsMarkedAndGoesWithTheList) {
  int32_t l = DsList_Create(), m = DsMap_Create();
  DsList_AddInt64(l, 5);
  // DsList_AddMap marks its entry by itself. The 5 takes position 0, so the map sits at position
  // 1, and the mark is what makes the destroy below take the map along.
  DsList_AddMap(l, m);
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 2);
  EXPECT_EQ(Num("ds_list_is_map", {Real(l), Real(1)}), 1);
  EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(1)}), m);
  EXPECT_EQ(RaisedMessage([&] { DsList_AddMap(l + 1, m); }), DS_BAD_ID);
  EXPECT_EQ(RaisedMessage([&] { DsList_ClearById(l + 1); }), DS_BAD_ID);
  Num("ds_list_destroy", {Real(l)});
  EXPECT_EQ(Num("ds_exists", {Real(m), Real(DS_KIND_MAP)}), 0);
}

}  // namespace
