// Priority queues: the linear choice of minimum and maximum with its tie rule, removal by
// moving the last entry, the empty results, and searches by value.
#include <gtest/gtest.h>

#include "ds/ds_priority.h"
#include "ds_test_support.h"

namespace {

using DsPriority = DsTest;

TEST_F(DsPriority, EqualPrioritiesGoToTheLowestPositionAndRemovalMovesTheLastEntry) {
  double p = Num("ds_priority_create", {});
  DsTest::OwnedText a("a"), b("b"), c("c");
  for (const RValue& v : {a.v, b.v, c.v}) Num("ds_priority_add", {Real(p), v, Real(1)});
  EXPECT_EQ(Text("ds_priority_find_min", {Real(p)}), "a");
  EXPECT_EQ(Text("ds_priority_find_max", {Real(p)}), "a");
  Num("ds_priority_delete_value", {Real(p), a});
  EXPECT_EQ(Text("ds_priority_find_min", {Real(p)}), "c") << "c moved into position 0";
  EXPECT_EQ(Num("ds_priority_size", {Real(p)}), 2);
}

TEST_F(DsPriority, MinimumAndMaximumUnderThePrecision) {
  double p = Num("ds_priority_create", {});
  Num("ds_priority_add", {Real(p), Real(10), Real(1.000000001)});
  Num("ds_priority_add", {Real(p), Real(20), Real(1)});
  EXPECT_EQ(Num("ds_priority_find_min", {Real(p)}), 10) << "equal under the default precision";
  EXPECT_EQ(Num("ds_priority_find_max", {Real(p)}), 10);
  Num("ds_set_precision", {Real(0)});
  EXPECT_EQ(Num("ds_priority_find_min", {Real(p)}), 20);
  Num("ds_priority_add", {Real(p), Real(30), Real(-5)});
  Num("ds_priority_add", {Real(p), Real(40), Real(7)});
  EXPECT_EQ(Num("ds_priority_delete_min", {Real(p)}), 30);
  EXPECT_EQ(Num("ds_priority_delete_max", {Real(p)}), 40);
  EXPECT_EQ(Num("ds_priority_size", {Real(p)}), 2);
}

TEST_F(DsPriority, EmptyQueuesAndAbsentValues) {
  double p = Num("ds_priority_create", {});
  EXPECT_EQ(Num("ds_priority_delete_min", {Real(p)}), 0);
  EXPECT_EQ(Num("ds_priority_delete_max", {Real(p)}), 0);
  EXPECT_EQ(Text("ds_priority_find_min", {Real(p)}), "undefined");
  EXPECT_EQ(Text("ds_priority_find_max", {Real(p)}), "undefined");
  Num("ds_priority_add", {Real(p), Real(5), Real(2)});
  EXPECT_EQ(Text("ds_priority_find_priority", {Real(p), Real(6)}), "undefined");
  EXPECT_EQ(RaisedMessage([&] {
              Num("ds_priority_change_priority", {Real(p), Real(6), Real(0)});
              Num("ds_priority_delete_value", {Real(p), Real(6)});
            }),
            "");
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), Real(5)}), 2);
  Num("ds_priority_change_priority", {Real(p), Real(5), Real(-1)});
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), Real(5)}), -1);
  EXPECT_EQ(Num("ds_priority_empty", {Real(p)}), 0);
  Num("ds_priority_clear", {Real(p)});
  EXPECT_EQ(Num("ds_priority_empty", {Real(p)}), 1);
}

TEST_F(DsPriority, CopyTakesEveryEntryAndOntoItselfChangesNothing) {
  double p = Num("ds_priority_create", {}), q = Num("ds_priority_create", {});
  Num("ds_priority_add", {Real(p), Real(10), Real(2)});
  Num("ds_priority_add", {Real(p), Real(20), Real(1)});
  Num("ds_priority_add", {Real(q), Real(99), Real(0)});
  Num("ds_priority_copy", {Real(q), Real(p)});
  Num("ds_priority_copy", {Real(p), Real(p)});
  for (double id : {p, q}) {
    EXPECT_EQ(Num("ds_priority_size", {Real(id)}), 2);
    EXPECT_EQ(Num("ds_priority_find_min", {Real(id)}), 20);
  }
  EXPECT_EQ(Text("ds_priority_write", {Real(q)}), Text("ds_priority_write", {Real(p)}));
}

}  // namespace
