// What every container shares: the comparison table, ids and their errors, the clear cascade
// over nested containers and rings, ds_exists, and the proxy that keeps values alive.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "ds_test_support.h"
#include "platform/memory.h"
#include "../value/gc_test_support.h"

namespace ds_test {

namespace {

// These helpers build values that own no memory, so the tests can put them in tables without
// releasing them.
RValue Int32(int32_t i) {
  RValue v;
  RValue_SetInt32(&v, i);
  return v;
}
RValue Int64(int64_t i) {
  RValue v;
  RValue_SetInt64(&v, i);
  return v;
}
RValue Bool(bool b) {
  RValue v;
  RValue_SetBool(&v, b);
  return v;
}
RValue Undefined() {
  RValue v;
  RValue_SetUndefined(&v);
  return v;
}

using DsCompare = DsTest;

// The exact result counts, not just its sign. Numbers within the precision give 0, while a number
// against undefined gives -2 in both orders. A pair without an order, such as 1 and "abc", gives 1
// whichever comes first, so swapping the arguments does not always flip the sign and a caller
// can't infer one order from the other.
TEST_F(DsCompare, TableOfKindPairs) {
  DsTest::OwnedText one("1"), oneish("1.0000001"), word("abc"), empty(""), ab("ab"), b("b"), yes("true"), minusTwo("-2");
  RValue noText;
  // A string value built from a null pointer is distinct from an empty text: it equals "" but
  // gives 1 against "ab" in both orders, where two ordinary texts would be ordered.
  RValue_InitString(&noText, nullptr);
  struct Case {
    RValue a, b;
    int expected;
  } cases[] = {
      {Real(1), Real(1.000000001), 0},
      {Real(1), Real(1.1), -1},
      {Real(2), Bool(true), 1},
      {Real(INFINITY), Real(INFINITY), 0},
      {Real(NAN), Real(1), 1},
      {Real(1), Int32(1), 0},
      {Int32(2), Real(1.5), 1},
      {Real(1), Int64(2), -1},
      {Int64(3), Real(3), 0},
      {Real(1), one, 0},
      {one, Real(1), 0},
      {Real(1), oneish, -1},
      {Real(1), word, 1},
      {word, Real(1), 1},
      {Real(0), empty, 1},
      {ab, b, -1},
      {noText, empty, 0},
      {ab, noText, 1},
      {noText, ab, 1},
      {Int64(INT64_MIN), Int64(1), -1},  // no difference taken: it would wrap
      {Int64(INT64_MAX), Int32(-1), 1},
      {Int32(2147483647), minusTwo, 1},  // whole, not by a wrapping 32-bit difference
      {minusTwo, Int32(2147483647), -1},
      {one, Int32(1), 0},
      {one, Int32(2), -1},
      {one, Int64(0), 1},
      {Int32(5), one, 1},
      {Int64(1), one, 0},
      {yes, Bool(true), 0},
      {Bool(false), yes, -1},
      {word, Int32(1), 1},
      {Int32(3), Int64(3), 0},
      {Int64(4), Int32(3), 1},
      {Bool(true), Int32(2), -1},
      {Undefined(), Real(1), -2},
      {Int32(1), Undefined(), -2},
      {Undefined(), Undefined(), 0},
      {Undefined(), word, 1},
      {Real(1), Undefined(), -2},
      {Kind(VALUE_PTR, 0x1000), Kind(VALUE_PTR, 0x2000), 1},
      {Kind(VALUE_PTR, 0x2000), Kind(VALUE_PTR, 0x1000), -1},
      {Kind(VALUE_PTR, 0x1000), Kind(VALUE_PTR, 0x1000), 0},
      {Kind(VALUE_NULL), Real(0), 1},
      {Real(0), Kind(VALUE_NULL), -1},
  };
  // False as the third argument lets pairs without an order answer with a number instead of
  // raising an error. The pointer difference is the row's index, which names the failing case.
  for (Case& c : cases)
    EXPECT_EQ(DS_CompareValues(&c.a, &c.b, false, g_DsPrecision), c.expected) << "case " << (&c - cases);
  // This one is built by hand and not as an OwnedText, so its release comes here, after the last
  // comparison that reads it.
  RValue_Release(&noText);
}

// A difference of 1e-9 is below the default precision but counts once the precision is 0. A text
// that reads as a number is compared exactly instead, so "1" equals 1 even at precision 0.
TEST_F(DsCompare, PrecisionDecidesNumbersButNotStrings) {
  DsTest::OwnedText one("1");
  RValue a = Real(1), b = Real(1.000000001);
  Num("ds_set_precision", {Real(0)});
  EXPECT_EQ(DS_CompareValues(&a, &b, false, g_DsPrecision), -1);
  EXPECT_EQ(DS_CompareValues(&a, &one.v, false, g_DsPrecision), 0);
  // The sign is dropped when the precision is stored. With 0.5 in force, 1 and 1.4 differ by 0.4
  // and are equal, yet 1 and the text "1.0000001" still differ.
  Num("ds_set_precision", {Real(-0.5)});
  EXPECT_EQ(g_DsPrecision, 0.5);
  RValue c = Real(1.4);
  EXPECT_EQ(DS_CompareValues(&a, &c, false, g_DsPrecision), 0);
  DsTest::OwnedText oneish("1.0000001");
  EXPECT_EQ(DS_CompareValues(&a, &oneish.v, false, g_DsPrecision), -1);  // exact, whatever the precision
}

TEST_F(DsCompare, StructsAndArraysByIdentityAndTheReportedErrors) {
  KXObjectBase* low = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  KXObjectBase* high = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  // The allocator promises no order of addresses, so the two are swapped where needed before the
  // expected signs are written down.
  if (high < low) std::swap(low, high);
  RValue sl = Kind(VALUE_OBJECT), sh = Kind(VALUE_OBJECT);
  sl.obj = low;
  sh.obj = high;
  EXPECT_EQ(DS_CompareValues(&sl, &sh, false, 0), 1);  // the lower address after
  EXPECT_EQ(DS_CompareValues(&sh, &sl, false, 0), -1);
  EXPECT_EQ(DS_CompareValues(&sl, &sl, false, 0), 0);

  // The first two get storage of their own below, while none stays without any. An array equals
  // itself only through its storage: arr against arr gives 0, but none against itself gives 1.
  // Against undefined it is the other way round, and the array without storage is the one that
  // gives 0.
  RValue arr = Kind(VALUE_ARRAY), other = Kind(VALUE_ARRAY), none = Kind(VALUE_ARRAY);
  arr.arr = RefArray_New();
  other.arr = RefArray_New();
  RValue undef = Undefined(), num = Real(1);
  EXPECT_EQ(DS_CompareValues(&arr, &arr, false, 0), 0);
  EXPECT_EQ(DS_CompareValues(&arr, &other, false, 0), 1);
  EXPECT_EQ(DS_CompareValues(&none, &none, false, 0), 1);
  EXPECT_EQ(DS_CompareValues(&arr, &undef, false, 0), 1);
  EXPECT_EQ(DS_CompareValues(&undef, &none, false, 0), 0);
  EXPECT_EQ(DS_CompareValues(&num, &arr, false, 0), 1);
  // The same pair gave 1 just above; passing true turns the missing order into an error.
  EXPECT_EQ(RaisedMessage([&] { DS_CompareValues(&num, &arr, true, 0); }), "Illegal array use");

  // Unset raises even with the flag false, on either side. The exception is a text as the other
  // operand, which gives 1.
  RValue unset;
  RValue_SetUnset(&unset);
  EXPECT_EQ(RaisedMessage([&] { DS_CompareValues(&unset, &num, false, 0); }), "Cannot compare unset variables");
  EXPECT_EQ(RaisedMessage([&] { DS_CompareValues(&arr, &unset, false, 0); }), "Cannot compare unset variables");
  DsTest::OwnedText word("x");
  EXPECT_EQ(DS_CompareValues(&unset, &word.v, false, 0), 1);
  EXPECT_EQ(RaisedMessage([&] { DS_CompareValues(&num, &word.v, true, 0); }),
            "unable to convert string \"x\" to float");
}

using DsIds = DsTest;

// Ids are slot numbers. Destroying the first of two empties its slot, the next create takes that
// slot again, and the count, which bounds the valid ids, stays the same throughout.
TEST_F(DsIds, DestroyedIdsAreReusedLowestFirstAndTheCountNeverShrinks) {
  for (const char* kind : {"list", "map"}) {
    std::string create = std::string("ds_") + kind + "_create", destroy = std::string("ds_") + kind + "_destroy";
    double first = Num(create.c_str(), {});
    double second = Num(create.c_str(), {});
    EXPECT_EQ(second, first + 1) << kind;
    // Read after both creates and before any destroy, so it is the figure that must not fall, and
    // also the first id past the table for the bad-id check below.
    int32_t count = std::string(kind) == "list" ? DsList_Count() : DsMap_Count();
    Num(destroy.c_str(), {Real(first)});
    EXPECT_EQ(Num(create.c_str(), {}), first) << kind;
    EXPECT_EQ(std::string(kind) == "list" ? DsList_Count() : DsMap_Count(), count) << kind;
    // an emptied slot is destroyed silently; an id at or above the count is an error
    Num(destroy.c_str(), {Real(second)});
    EXPECT_EQ(RaisedMessage([&] { Num(destroy.c_str(), {Real(second)}); }), "") << kind;
    EXPECT_EQ(RaisedMessage([&] { Num(destroy.c_str(), {Real(count)}); }), DS_BAD_ID) << kind;
    EXPECT_EQ(RaisedMessage([&] { Num(destroy.c_str(), {Real(-1)}); }), DS_BAD_ID) << kind;
  }
  double list = Num("ds_list_create", {});
  // The sum of the two counts is at least as large as either one, so this single id lies past the
  // end of both tables.
  for (const char* name : {"ds_list_size", "ds_list_clear", "ds_map_size", "ds_map_clear"})
    EXPECT_EQ(RaisedMessage([&] { Num(name, {Real(DsList_Count() + DsMap_Count())}); }), DS_BAD_ID) << name;
  Num("ds_list_destroy", {Real(list)});
  // Only destroy is silent for an emptied list slot; reading its size is an error.
  EXPECT_EQ(RaisedMessage([&] { Num("ds_list_size", {Real(list)}); }), DS_BAD_ID);
}

// The search for a free slot starts past the slots known to be full; the lowest free one
// still wins, whichever order slots were emptied in.
TEST_F(DsIds, EmptiedSlotsAreTakenLowestFirstAmongMany) {
  // With ids 0 to 999 relative to the first, slots 700, 12, 999 and 13 are emptied. The next
  // creates must give 12, 13, 700 and 999, and then 1000 as a new slot.
  for (const char* kind : {"list", "map", "grid"}) {
    std::string create = std::string("ds_") + kind + "_create", destroy = std::string("ds_") + kind + "_destroy";
    // A grid needs its width and height to be created; the other kinds take no arguments.
    auto make = [&] { return std::string(kind) == "grid" ? Num(create.c_str(), {Real(1), Real(1)}) : Num(create.c_str(), {}); };
    double first = make();
    for (int i = 1; i < 1000; ++i) EXPECT_EQ(make(), first + i) << kind;
    // The order matters: 13 is emptied last and 12 before it. A search that simply restarted at
    // the slot emptied most recently would begin at 13 and miss 12, so the starting point may only
    // move down when a slot is emptied.
    for (int k : {700, 12, 999, 13}) Num(destroy.c_str(), {Real(first + k)});
    for (int k : {12, 13, 700, 999, 1000}) EXPECT_EQ(make(), first + k) << kind;
  }
}

// Stacks, queues and priority queues: an emptied slot is a bad id to destroy again.
TEST_F(DsIds, ASecondDestroyOfAStackQueueOrPriorityQueueIsABadId) {
  // Lists and maps accept a second destroy without a word, but these three raise. The error must
  // leave the slot free, so the create that follows still gets the first id.
  for (const char* kind : {"stack", "queue", "priority"}) {
    std::string create = std::string("ds_") + kind + "_create", destroy = std::string("ds_") + kind + "_destroy";
    double first = Num(create.c_str(), {});
    double second = Num(create.c_str(), {});
    EXPECT_EQ(second, first + 1) << kind;
    Num(destroy.c_str(), {Real(first)});
    EXPECT_EQ(RaisedMessage([&] { Num(destroy.c_str(), {Real(first)}); }), DS_BAD_ID) << kind;
    EXPECT_EQ(Num(create.c_str(), {}), first) << kind;
    // The id after the second was never handed out, and it raises the same error as the emptied
    // slot.
    EXPECT_EQ(RaisedMessage([&] { Num(destroy.c_str(), {Real(second + 1)}); }), DS_BAD_ID) << kind;
  }
}

TEST_F(DsIds, ExistsByKindCode) {
  double list = Num("ds_list_create", {}), map = Num("ds_map_create", {});
  EXPECT_EQ(Num("ds_exists", {Real(list), Real(DS_KIND_LIST)}), 1);
  EXPECT_EQ(Num("ds_exists", {Real(map), Real(DS_KIND_MAP)}), 1);
  // Each kind has a table of its own, so the same number can name a list and a stack at once, and
  // the kind code decides which table is asked.
  for (auto [create, kind] : {std::pair{"ds_stack_create", DS_KIND_STACK}, {"ds_queue_create", DS_KIND_QUEUE},
                              {"ds_priority_create", DS_KIND_PRIORITY}}) {
    double id = Num(create, {});
    EXPECT_EQ(Num("ds_exists", {Real(id), Real(kind)}), 1) << create;
    EXPECT_EQ(Num("ds_exists", {Real(id + 1), Real(kind)}), 0) << create;
  }
  // Neither a kind code of 7 nor a negative id raises an error here; both answer 0.
  EXPECT_EQ(Num("ds_exists", {Real(map), Real(7)}), 0);
  EXPECT_EQ(Num("ds_exists", {Real(-1), Real(DS_KIND_MAP)}), 0);
  Num("ds_map_destroy", {Real(map)});
  EXPECT_EQ(Num("ds_exists", {Real(map), Real(DS_KIND_MAP)}), 0);
}

using DsCascade = DsTest;

// Every surviving list and map reads as not visited once a cascade is over.
void ExpectStampsBelowThresholds() {
  // Ids below the count can belong to emptied slots, which give null and are skipped. A stamp at
  // or above the threshold would make a container look visited already, and a later cascade could
  // then pass it by.
  for (int32_t id = 0; id < DsList_Count(); ++id)
    if (CDS_List* l = DsList_Get(id)) {
      EXPECT_LT(l->m_stamp, g_DsStamps.listThreshold) << "list " << id;
    }
  for (int32_t id = 0; id < DsMap_Count(); ++id)
    if (CDS_Map* m = DsMap_GetById(id)) {
      EXPECT_LT(m->m_stamp, g_DsStamps.mapThreshold) << "map " << id;
    }
}

// Both entries are plain numbers, and the mark on position 0 is all that tells a nested map from
// an ordinary value. Clearing destroys the marked map, leaves the unmarked one, and keeps the list
// itself.
TEST_F(DsCascade, AMarkedMapIdInAClearedListDestroysTheMapAnUnmarkedOneDoesNot) {
  double list = Num("ds_list_create", {}), marked = Num("ds_map_create", {}), plain = Num("ds_map_create", {});
  Num("ds_list_add", {Real(list), Real(marked), Real(plain)});
  EXPECT_EQ(Num("ds_list_mark_as_map", {Real(list), Real(0)}), marked);
  EXPECT_EQ(Num("ds_list_is_map", {Real(list), Real(0)}), 1);
  EXPECT_EQ(Num("ds_list_is_map", {Real(list), Real(1)}), 0);
  Num("ds_list_clear", {Real(list)});
  EXPECT_EQ(Num("ds_exists", {Real(marked), Real(DS_KIND_MAP)}), 0);
  EXPECT_EQ(Num("ds_exists", {Real(plain), Real(DS_KIND_MAP)}), 1);
  EXPECT_EQ(Num("ds_exists", {Real(list), Real(DS_KIND_LIST)}), 1);
  ExpectStampsBelowThresholds();
}

// The list holds the map and the map holds the list, so a walk that did not remember where it had
// been would come back to the list while destroying it.
TEST_F(DsCascade, AListAndAMapMarkedIntoEachOtherAreEachDestroyedOnce) {
  double list = Num("ds_list_create", {}), map = Num("ds_map_create", {});
  Num("ds_list_add", {Real(list), Real(map)});
  Num("ds_list_mark_as_map", {Real(list), Real(0)});
  DsTest::OwnedText key("back");
  // ds_map_add_list stores and marks in one call, while the list needed a separate mark after its
  // add.
  Num("ds_map_add_list", {Real(map), key, Real(list)});
  Num("ds_list_destroy", {Real(list)});
  EXPECT_EQ(Num("ds_exists", {Real(map), Real(DS_KIND_MAP)}), 0);
  EXPECT_EQ(Num("ds_exists", {Real(list), Real(DS_KIND_LIST)}), 0);
  ExpectStampsBelowThresholds();

  // cleared, not destroyed: the map goes, the list that started it stays
  list = Num("ds_list_create", {});
  map = Num("ds_map_create", {});
  Num("ds_list_add", {Real(list), Real(map)});
  Num("ds_list_mark_as_map", {Real(list), Real(0)});
  Num("ds_map_add_list", {Real(map), key, Real(list)});
  // The way back through the map leads to the very list being cleared. The walk must recognise it
  // and not destroy it, so the list ends empty but valid.
  Num("ds_list_clear", {Real(list)});
  EXPECT_EQ(Num("ds_exists", {Real(map), Real(DS_KIND_MAP)}), 0);
  EXPECT_EQ(Num("ds_list_size", {Real(list)}), 0);
  ExpectStampsBelowThresholds();
}

TEST_F(DsCascade, ARingOfThreeListsEndsAndEveryStampIsBelowItsThresholdAfter) {
  double ids[3], bystander = Num("ds_list_create", {});
  for (double& id : ids) id = Num("ds_list_create", {});
  // Each list holds the next and the last wraps round, since (2 + 1) % 3 is 0. Starting the
  // destroy at ids[1] then reaches 2, 0 and finally 1 again.
  for (int i = 0; i < 3; ++i) {
    Num("ds_list_add", {Real(ids[i]), Real(ids[(i + 1) % 3])});
    Num("ds_list_mark_as_list", {Real(ids[i]), Real(0)});
  }
  Num("ds_list_destroy", {Real(ids[1])});
  for (double id : ids) EXPECT_EQ(Num("ds_exists", {Real(id), Real(DS_KIND_LIST)}), 0);
  EXPECT_EQ(Num("ds_exists", {Real(bystander), Real(DS_KIND_LIST)}), 1);
  ExpectStampsBelowThresholds();
  // a second ring after the first walk cascades the same way
  double a = Num("ds_list_create", {}), b = Num("ds_list_create", {});
  // Two lists that hold each other, built after the first walk has left its stamps behind. If
  // those stamps still counted as visits, b could survive the destroy of a.
  Num("ds_list_add", {Real(a), Real(b)});
  Num("ds_list_mark_as_list", {Real(a), Real(0)});
  Num("ds_list_add", {Real(b), Real(a)});
  Num("ds_list_mark_as_list", {Real(b), Real(0)});
  Num("ds_list_destroy", {Real(a)});
  EXPECT_EQ(Num("ds_exists", {Real(b), Real(DS_KIND_LIST)}), 0);
  ExpectStampsBelowThresholds();
}

// A chain a script builds one container at a time, each holding the one before: destroying
// the newest destroys them all without recursing once per level, whatever the kinds.
TEST_F(DsCascade, AChainOfAHundredThousandNestedContainersIsDestroyedWhole) {
  // Deep enough that one nested call per level would risk running out of stack, so the cascade has
  // to keep its pending containers elsewhere.
  constexpr int kDepth = 100000;
  struct Case {
    const char* name;
    bool maps;   // the containers are maps, else lists
    bool mixed;  // maps and lists in turn
  };
  const Case cases[] = {{"maps", true, false}, {"lists", false, false}, {"maps and lists", true, true}};
  DsTest::OwnedText key("a");
  for (const Case& c : cases) {
    // The live counts are taken before the bystander is made. At the end the maps must be back to
    // this figure plus one, and the lists to exactly this figure.
    int32_t maps = DsMap_CountLive(), lists = DsList_CountLive();
    double bystander = Num("ds_map_create", {});
    bool map = c.maps;
    double previous = Num(map ? "ds_map_create" : "ds_list_create", {}), first = previous;
    bool previousIsMap = map;
    for (int i = 0; i < kDepth; ++i) {
      // The flip comes before the create, so the mixed chain starts with a map, then a list, then
      // a map again.
      if (c.mixed) map = !map;
      double id = Num(map ? "ds_map_create" : "ds_list_create", {});
      if (map) {
        // The kind of the new container picks the way to add, and the kind of the one before picks
        // the mark. A mark of the wrong kind would look the id up in the wrong table.
        Num(previousIsMap ? "ds_map_add_map" : "ds_map_add_list", {Real(id), key, Real(previous)});
      } else {
        Num("ds_list_add", {Real(id), Real(previous)});
        Num(previousIsMap ? "ds_list_mark_as_map" : "ds_list_mark_as_list", {Real(id), Real(0)});
      }
      previous = id;
      previousIsMap = map;
    }
    // The newest container is the outer end of the chain: it reaches all the others, and nothing
    // holds it.
    Num(previousIsMap ? "ds_map_destroy" : "ds_list_destroy", {Real(previous)});
    EXPECT_EQ(DsMap_CountLive(), maps + 1) << c.name;  // the bystander
    EXPECT_EQ(DsList_CountLive(), lists) << c.name;
    // The first container lies deepest, so its absence shows the walk got to the bottom. It was
    // made before any flip, so c.maps gives its kind in the mixed chain too.
    EXPECT_EQ(Num("ds_exists", {Real(first), Real(c.maps ? DS_KIND_MAP : DS_KIND_LIST)}), 0) << c.name;
    EXPECT_EQ(Num("ds_exists", {Real(bystander), Real(DS_KIND_MAP)}), 1) << c.name;
    ExpectStampsBelowThresholds();
    Num("ds_map_destroy", {Real(bystander)});
  }
}

// Cleared rather than destroyed, a chain closed into a ring: everything it reaches goes, the
// container cleared stays.
TEST_F(DsCascade, ClearingTheHeadOfADeepRingKeepsOnlyTheHead) {
  constexpr int kDepth = 100000;
  int32_t lists = DsList_CountLive();
  double head = Num("ds_list_create", {}), previous = head;
  // Here each list holds the one made after it, so the head is the outermost. Closing the chain on
  // the head makes a ring of 100001 lists.
  for (int i = 0; i < kDepth; ++i) {
    double id = Num("ds_list_create", {});
    Num("ds_list_add", {Real(previous), Real(id)});
    Num("ds_list_mark_as_list", {Real(previous), Real(0)});
    previous = id;
  }
  Num("ds_list_add", {Real(previous), Real(head)});
  Num("ds_list_mark_as_list", {Real(previous), Real(0)});
  Num("ds_list_clear", {Real(head)});
  EXPECT_EQ(Num("ds_exists", {Real(head), Real(DS_KIND_LIST)}), 1);
  EXPECT_EQ(Num("ds_list_size", {Real(head)}), 0);
  // Of those lists 100000 are gone; the one above the starting count is the head.
  EXPECT_EQ(DsList_CountLive(), lists + 1);
  ExpectStampsBelowThresholds();
}

TEST_F(DsCascade, DeleteDoesNotCascadeAndShutdownEmptiesEveryTable) {
  double list = Num("ds_list_create", {}), map = Num("ds_map_create", {}), inner = Num("ds_list_create", {});
  DsTest::OwnedText key("k");
  Num("ds_map_add_list", {Real(map), key, Real(inner)});
  // Deleting a key drops the entry but not the container it names, even though ds_map_add_list
  // marked it. The inner list stays valid and its id is then the script's to destroy.
  Num("ds_map_delete", {Real(map), key});
  EXPECT_EQ(Num("ds_exists", {Real(inner), Real(DS_KIND_LIST)}), 1);
  int32_t lists = DsList_Count(), maps = DsMap_Count();
  DS_FreeAll();
  // Freeing everything empties the slots but keeps the counts, so old ids stay within the table
  // and answer 0 to ds_exists.
  EXPECT_EQ(DsList_Count(), lists);
  EXPECT_EQ(DsMap_Count(), maps);
  EXPECT_EQ(DsMap_CountLive(), 0);
  EXPECT_EQ(Num("ds_exists", {Real(list), Real(DS_KIND_LIST)}), 0);
  // These are made after the first DS_FreeAll, so the tables must remain usable after it and a
  // second call must empty them again.
  double stack = Num("ds_stack_create", {}), queue = Num("ds_queue_create", {});
  double priority = Num("ds_priority_create", {});
  DS_FreeAll();
  EXPECT_EQ(Num("ds_exists", {Real(stack), Real(DS_KIND_STACK)}), 0);
  EXPECT_EQ(Num("ds_exists", {Real(queue), Real(DS_KIND_QUEUE)}), 0);
  EXPECT_EQ(Num("ds_exists", {Real(priority), Real(DS_KIND_PRIORITY)}), 0);
}

// The proxy: a container's structs and arrays live as long as the container holds them.
class DsCollector : public GCTestBase {
 protected:
  void SetUp() override {
    DsTest_Register();
    StartWorld(false);
  }
  // The containers go first, while the base fixture is still up, because they may still hold
  // structs that belong to it.
  void TearDown() override {
    DS_FreeAll();
    GCTestBase::TearDown();
  }
};

TEST_F(DsCollector, AListHoldingAStructKeepsItAliveUntilClearedOrDestroyed) {
  // One pass empties the list and keeps it, the other destroys it; either must let go of the
  // struct.
  for (bool destroy : {false, true}) {
    int32_t id = DsList_Create();
    CDS_List* list = DsList_Get(id);
    // This local value does not keep the struct alive. It is still in scope after the list lets
    // go, and the struct is collected all the same.
    RValue s = Kind(VALUE_OBJECT);
    s.obj = NewStruct();
    list->Add(&s);
    Full();
    EXPECT_TRUE(Alive(s.obj));
    if (destroy)
      DsList_Destroy(id);
    else
      list->Clear();
    Full();
    EXPECT_FALSE(Alive(s.obj)) << (destroy ? "destroyed" : "cleared");
    if (!destroy) DsList_Destroy(id);
  }
}

TEST_F(DsCollector, StacksQueuesAndPriorityQueuesKeepTheirStructsAliveUntilCleared) {
  const char* kinds[][3] = {{"ds_stack_create", "ds_stack_push", "ds_stack_clear"},
                            {"ds_queue_create", "ds_queue_enqueue", "ds_queue_clear"},
                            {"ds_priority_create", "ds_priority_add", "ds_priority_clear"}};
  for (const auto& k : kinds) {
    double id = DsTest::Num(k[0], {});
    RValue s = Kind(VALUE_OBJECT), priority = Kind(VALUE_OBJECT);
    s.obj = NewStruct();
    priority.obj = NewStruct();
    // The same three arguments suit every kind: push and enqueue store both structs as values,
    // while ds_priority_add takes the second as the priority. So the collector has to follow
    // priorities as well as values.
    DsTest::Num(k[1], {Real(id), s, priority});
    Full();
    EXPECT_TRUE(Alive(s.obj)) << k[0];
    EXPECT_TRUE(Alive(priority.obj)) << k[0];
    DsTest::Num(k[2], {Real(id)});
    Full();
    EXPECT_FALSE(Alive(s.obj)) << k[0];
    EXPECT_FALSE(Alive(priority.obj)) << k[0];
  }
}

TEST_F(DsCollector, AGridKeepsItsStructsAliveUntilDestroyed) {
  double g = DsTest::Num("ds_grid_create", {Real(2), Real(2)});
  RValue s = Kind(VALUE_OBJECT), t = Kind(VALUE_OBJECT);
  s.obj = NewStruct();
  t.obj = NewStruct();
  DsTest::Num("ds_grid_set", {Real(g), Real(1), Real(1), s});
  // The region covers cells (0, 0) and (0, 1), so t is held twice and the struct at (1, 1) is not
  // overwritten.
  DsTest::Num("ds_grid_set_region", {Real(g), Real(0), Real(0), Real(0), Real(1), t});
  Full();
  EXPECT_TRUE(Alive(s.obj));
  EXPECT_TRUE(Alive(t.obj));
  DsTest::Num("ds_grid_destroy", {Real(g)});
  Full();
  EXPECT_FALSE(Alive(s.obj));
  EXPECT_FALSE(Alive(t.obj));
}

TEST_F(DsCollector, AMapKeepsStructKeysAndArrayValuesAlive) {
  int32_t id = DsMap_Create();
  CDS_Map* map = DsMap_GetById(id);
  RValue key = Kind(VALUE_OBJECT), value = Kind(VALUE_ARRAY);
  key.obj = NewStruct();
  value.arr = RefArray_New();
  map->Add(&key, &value);
  // The map holds its own reference to the array, so once this one is given up the map alone keeps
  // the array for the lookup below.
  RValue_Release(&value);
  Full();
  EXPECT_TRUE(Alive(key.obj));
  EXPECT_TRUE(Alive(map->Find(&key)->value.arr));
  DsMap_Destroy(id);
  Full();
  EXPECT_FALSE(Alive(key.obj));
}

using DsStorage = DsTest;

// The storage of stacks, queues and priority queues: more than 1 GiB of values is refused
// with the size error naming the built-in, and the storage stays as it was.
TEST_F(DsStorage, GrowthPastTheLimitIsRefusedAndKeepsTheStorage) {
  // Growth goes through a pointer and a capacity that the caller owns. A request for 3 values
  // rounds up to 16, and a refused request must change neither of the two.
  RValue* values = nullptr;
  int32_t storage = 0;
  // The size error begins with the name of the running built-in, and this scope supplies that name
  // without a real call.
  BuiltinCallScope call("ds_stack_push", 0, nullptr);
  ASSERT_TRUE(DsValues_Reserve(&values, &storage, 3, "stack"));
  EXPECT_EQ(storage, 16);
  RValue* before = values;
  // One value past the limit: 1073741840 bytes is 1 GiB, 1073741824, plus 16 for the extra value.
  EXPECT_EQ(RaisedMessage([&] { DsValues_Reserve(&values, &storage, DS_MAX_VALUES + 1, "stack"); }),
            "ds_stack_push :: stack of 1073741840 bytes exceeds 1 GiB");
  {
    // With errors quiet the refusal shows as a false result. INT64_MAX values times 16 bytes would
    // overflow 64 bits, so the limit must hold without relying on that product.
    VMErrorQuietScope quiet;
    EXPECT_FALSE(DsValues_Reserve(&values, &storage, INT64_MAX, "stack"));
  }
  EXPECT_EQ(storage, 16);
  EXPECT_EQ(values, before);
  // The storage belongs to no container, so nothing else would free it.
  MemoryManager::Free(values);
}

}  // namespace

}  // namespace ds_test
