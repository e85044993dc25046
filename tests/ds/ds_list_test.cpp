// Lists: growth, extending sets, positions outside the list, search, marks, sort and copy.
#include <gtest/gtest.h>

#include <vector>

#include "ds_test_support.h"

namespace {

using DsList = DsTest;

// Each step adds the larger of 16 and an eighth of the capacity, rounded down. Up to 128 the
// eighth is at most 16, so the steps stay at 16; then 144 + 18 = 162, 162 + 20 = 182 and 182 + 22
// = 204, which holds the 200 items.
TEST_F(DsList, AddGrowsBySixteenThenByAnEighth) {
  CDS_List* list = DsList_Get(DsList_Create());
  std::vector<int32_t> capacities;
  for (int i = 0; i < 200; ++i) {
    RValue v = Real(i);
    list->Add(&v);
    // Only a change of capacity is recorded, so the vector ends up as the sequence of growth steps
    // and not one entry per add.
    if (capacities.empty() || capacities.back() != list->Capacity()) capacities.push_back(list->Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
  EXPECT_EQ(list->Size(), 200);
}

TEST_F(DsList, SetExtendsTheListWithZerosOrWithWhatAClearLeft) {
  double l = Num("ds_list_create", {});
  DsTest::OwnedText x("x");
  // Position 5 of an empty list makes the size 5 + 1 = 6, and the skipped positions 0 to 4 read as
  // 0.
  Num("ds_list_set", {Real(l), Real(5), x});
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(i)}), 0) << i;
  EXPECT_EQ(Text("ds_list_find_value", {Real(l), Real(5)}), "x");

  Num("ds_list_clear", {Real(l)});
  // The clear empties the list but the slots it emptied are used again: positions 0 and 1, skipped
  // by this set, read as undefined here, not as the 0 of storage never used.
  Num("ds_list_set", {Real(l), Real(2), x});
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 3);
  EXPECT_EQ(Text("ds_list_find_value", {Real(l), Real(0)}), "undefined");
  EXPECT_EQ(Text("ds_list_find_value", {Real(l), Real(1)}), "undefined");

  // set_post on position 7 of a list of 3 gives the 0 of the new storage
  EXPECT_EQ(Num("ds_list_set_post", {Real(l), Real(7), Real(9)}), 0);
  EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(7)}), 9);
  // The post form returns the value that was there before (9), while the pre form below returns
  // the value just stored (11).
  EXPECT_EQ(Num("ds_list_set_post", {Real(l), Real(7), Real(10)}), 9);
  EXPECT_EQ(Num("ds_list_set_pre", {Real(l), Real(7), Real(11)}), 11);
  // A negative position is an error that raises in the pre form; the plain set leaves the list
  // alone without raising.
  EXPECT_EQ(RaisedMessage([&] { Num("ds_list_set_pre", {Real(l), Real(-1), Real(1)}); }),
            "DS_LIST index is negative (-1)\n");
  EXPECT_EQ(RaisedMessage([&] { Num("ds_list_set", {Real(l), Real(-1), Real(1)}); }), "");  // a console line only
  // The message counts the bytes the list would need: (2147483647 + 1) items of 16 bytes are
  // 34359738368. The sum has to be made in more than 32 bits, or position + 1 would overflow.
  EXPECT_EQ(RaisedMessage([&] { Num("ds_list_set", {Real(l), Real(2147483647.0), Real(1)}); }),
            "ds_list_set :: list of 34359738368 bytes exceeds 1 GiB");
  // Still 7 + 1 items from the set_post above, so none of the refused sets changed the size.
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 8);
}

// Growth past 1 GiB of items is refused before the list changes; a position past 32 bits
// is that far, not the position its low 32 bits name.
TEST_F(DsList, SetPastTheLimitRaisesAndKeepsTheSizeAndItems) {
  double l = Num("ds_list_create", {});
  Num("ds_list_add", {Real(l), Real(1), Real(2)});
  const struct {
    const char* name;
    double pos;
    const char* message;
  } cases[] = {
      {"ds_list_set", 100000000, "ds_list_set :: list of 1600000016 bytes exceeds 1 GiB"},
      {"ds_list_set", 2000000000, "ds_list_set :: list of 32000000016 bytes exceeds 1 GiB"},
      {"ds_list_set_pre", 4294967297.0, "ds_list_set_pre :: list of 68719476768 bytes exceeds 1 GiB"},
      {"ds_list_set_post", 67108864, "ds_list_set_post :: list of 1073741840 bytes exceeds 1 GiB"},
  };
  // The byte counts are (position + 1) * 16. The last row is the edge: 67108864 items fill 1 GiB
  // exactly, so position 67108864 needs one item more, 1073741840 bytes, and is refused.
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedMessage([&] { Num(c.name, {Real(l), Real(c.pos), Real(9)}); }), c.message) << c.name;
    EXPECT_EQ(Num("ds_list_size", {Real(l)}), 2) << c.name;
    EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(1)}), 2) << c.name;
  }
  {
    // In quiet mode the error returns to the builtin instead of leaving it, so the builtin itself
    // has to stop before it grows the list.
    VMErrorQuietScope quiet;
    Num("ds_list_set", {Real(l), Real(2000000000), Real(9)});
  }
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 2) << "quiet mode";
}

TEST_F(DsList, PositionsPast32BitsAreOutsideTheList) {
  double l = Num("ds_list_create", {});
  Num("ds_list_add", {Real(l), Real(0), Real(1), Real(2)});
  const double far = 4294967296.0;  // 2^32, whose low 32 bits name item 0
  EXPECT_EQ(Text("ds_list_find_value", {Real(l), Real(far + 2)}), "undefined");
  EXPECT_EQ(Text("ds_list_is_map", {Real(l), Real(far)}), "undefined");
  // Marking reports a position outside the list with -1. Cut to 32 bits the position would be 0
  // and item 0 would get the mark, which the last check of this test rules out.
  EXPECT_EQ(Num("ds_list_mark_as_map", {Real(l), Real(far)}), -1);
  Num("ds_list_delete", {Real(l), Real(far)});
  Num("ds_list_replace", {Real(l), Real(far + 1), Real(9)});
  Num("ds_list_insert", {Real(l), Real(far), Real(9)});
  // The low 32 bits of -2^63 are also all zero, so a cut position would insert at the front here
  // too.
  Num("ds_list_insert", {Real(l), Real(-9223372036854775808.0), Real(9)});
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 3);
  // Each item holds its own index, so a delete, replace or insert that reached a wrong position
  // would show as a mismatch.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(i)}), i) << i;
  EXPECT_EQ(Num("ds_list_is_map", {Real(l), Real(0)}), 0);
}

TEST_F(DsList, PositionsOutsideTheList) {
  double l = Num("ds_list_create", {});
  Num("ds_list_add", {Real(l), Real(1), Real(2)});
  Num("ds_list_insert", {Real(l), Real(3), Real(9)});   // past the end + 1: nothing
  Num("ds_list_insert", {Real(l), Real(-1), Real(9)});  // nothing
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 2);
  Num("ds_list_insert", {Real(l), Real(2), Real(3)});  // at the size: appends
  Num("ds_list_insert", {Real(l), Real(0), Real(0)});
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 4);
  // The append at 2 and the insert at 0, which moves the others up by one, give 0, 1, 2, 3.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(i)}), i);
  Num("ds_list_replace", {Real(l), Real(4), Real(9)});
  Num("ds_list_delete", {Real(l), Real(4)});
  EXPECT_EQ(Text("ds_list_find_value", {Real(l), Real(4)}), "undefined");
  // A position outside the list gives undefined, which a script can tell from the 0 of an unmarked
  // item inside it.
  EXPECT_EQ(Text("ds_list_is_map", {Real(l), Real(-1)}), "undefined");
  EXPECT_EQ(Num("ds_list_mark_as_map", {Real(l), Real(4)}), -1);
  EXPECT_EQ(Num("ds_list_is_map", {Real(l), Real(3)}), 0);
  {
    VMErrorQuietScope quiet;
    // No list has this id; with errors quiet the call comes back with -1.
    EXPECT_EQ(Num("ds_list_mark_as_list", {Real(l + 100), Real(0)}), -1);
  }
  Num("ds_list_delete", {Real(l), Real(0)});
  EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(0)}), 1);
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 3);
  // The id is valid here, but an add without a value to add raises the same message as a bad id.
  EXPECT_EQ(RaisedMessage([&] { Num("ds_list_add", {Real(l)}); }), DS_BAD_ID);
}

TEST_F(DsList, FindIndexComparesAcrossKindsAndFindValueDropsTheMarks) {
  double l = Num("ds_list_create", {});
  DsTest::OwnedText three("3");
  RValue i3;
  RValue_SetInt32(&i3, 3);
  Num("ds_list_add", {Real(l), Real(1), three, i3});
  // The text "3" at index 1 equals the number 3 in this search, so it is found before the int32 at
  // index 2.
  EXPECT_EQ(Num("ds_list_find_index", {Real(l), Real(3)}), 1);
  Num("ds_list_delete", {Real(l), Real(1)});
  // The delete moved the int32 3 down from index 2 to 1, so the same answer now comes from another
  // item.
  EXPECT_EQ(Num("ds_list_find_index", {Real(l), Real(3)}), 1);
  EXPECT_EQ(Num("ds_list_find_index", {Real(l), Real(4)}), -1);
  Num("ds_list_mark_as_list", {Real(l), Real(0)});
  // The second mark joins the first: the stored kind below carries both, and the item still
  // answers as a list. The marks are bits in the stored kind, which the value handed to the script
  // does not have.
  Num("ds_list_mark_as_map", {Real(l), Real(0)});
  RValue found = Call("ds_list_find_value", {Real(l), Real(0)});
  EXPECT_EQ(found.kind, (uint32_t)VALUE_REAL);
  EXPECT_EQ(DsList_Get((int32_t)l)->GetPtr(0)->kind, DS_MARKS | VALUE_REAL);
  EXPECT_EQ(Num("ds_list_is_list", {Real(l), Real(0)}), 1);
}

TEST_F(DsList, SortCarriesMarksWithTheirItemsAndReportsUnsetOnceDone) {
  double l = Num("ds_list_create", {});
  Num("ds_list_add", {Real(l), Real(3), Real(1), Real(2)});
  Num("ds_list_mark_as_map", {Real(l), Real(1)});  // the 1
  Num("ds_list_sort", {Real(l), Real(1)});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(i)}), i + 1);
  EXPECT_EQ(Num("ds_list_is_map", {Real(l), Real(0)}), 1);
  // Sort argument 1 is ascending and 0 descending, so the marked 1 goes from index 0 to index 2
  // and its mark must go with it.
  Num("ds_list_sort", {Real(l), Real(0)});
  EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(0)}), 3);
  EXPECT_EQ(Num("ds_list_is_map", {Real(l), Real(2)}), 1);

  double words = Num("ds_list_create", {});
  DsTest::OwnedText b("b"), a("a");
  Num("ds_list_add", {Real(words), b, a});
  Num("ds_list_sort", {Real(words), Real(1)});
  EXPECT_EQ(Text("ds_list_find_value", {Real(words), Real(0)}), "a");

  RValue unset;
  RValue_SetUnset(&unset);
  DsList_Get((int32_t)l)->Add(&unset);
  // The unset item makes the sort raise, yet the list keeps all four items.
  EXPECT_EQ(RaisedMessage([&] { Num("ds_list_sort", {Real(l), Real(1)}); }), "Cannot compare unset variables");
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 4);
}

TEST_F(DsList, CopyKeepsMarksAndDropsWhatTheTargetHeldBeyondTheSourceCount) {
  double src = Num("ds_list_create", {}), dst = Num("ds_list_create", {}), inner = Num("ds_list_create", {});
  Num("ds_list_add", {Real(src), Real(inner)});
  Num("ds_list_mark_as_list", {Real(src), Real(0)});
  DsTest::OwnedText s("held");
  Num("ds_list_add", {Real(dst), s, s, s});
  Num("ds_list_copy", {Real(dst), Real(src)});
  EXPECT_EQ(Num("ds_list_size", {Real(dst)}), 1);
  EXPECT_EQ(Num("ds_list_is_list", {Real(dst), Real(0)}), 1);
  // The list held one reference for each of its three items; only the one of the local text is
  // left.
  EXPECT_EQ(s.v.str->refCount, 1);  // the three copies went with the copy
  // Copying a list onto itself must not clear the target first, since that would also empty the
  // source.
  Num("ds_list_copy", {Real(dst), Real(dst)});
  EXPECT_EQ(Num("ds_list_size", {Real(dst)}), 1);
  EXPECT_EQ(RaisedMessage([&] { Num("ds_list_copy", {Real(dst), Real(src + 100)}); }), DS_BAD_ID);
  EXPECT_EQ(Num("ds_list_empty", {Real(src)}), 0);
}

TEST_F(DsList, ShuffleKeepsEveryItem) {
  double l = Num("ds_list_create", {});
  for (int i = 0; i < 10; ++i) Num("ds_list_add", {Real(l), Real(i)});
  Num("ds_list_shuffle", {Real(l)});
  double sum = 0;
  for (int i = 0; i < 10; ++i) sum += Num("ds_list_find_value", {Real(l), Real(i)});
  // The order is random, so the test checks what does not depend on it: 0 + 1 + ... + 9 = 45, and
  // ten items.
  EXPECT_EQ(sum, 45);
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 10);
}

}  // namespace
