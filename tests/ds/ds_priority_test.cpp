// Priority queues: the choice of minimum and maximum with its tie rule, removal by moving
// the last entry, the empty results, searches by value, and a long random run of them all.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

// A long random run of every operation against a model that keeps the queue as two arrays and
// scans them, the lowest position winning ties and a removal moving the last entry into the
// hole. The priorities include ties, chains of values each within the precision of the next,
// infinities, and in some runs texts and NaN, so that any other choice of entry shows.
namespace model {

struct Queue {
  std::vector<double> values;
  std::vector<RValue> priorities;
  ~Queue() { Clear(); }
  void Clear() {
    for (RValue& p : priorities) RValue_Release(&p);
    values.clear();
    priorities.clear();
  }
  int32_t Chosen(int side) const {
    if (values.empty()) return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < (int32_t)values.size(); ++i) {
      int c = DS_CompareValues(&priorities[i], &priorities[best], false, g_DsPrecision);
      if (side < 0 ? c < 0 : c > 0) best = i;
    }
    return best;
  }
  int32_t IndexOf(double value) const {
    for (int32_t i = 0; i < (int32_t)values.size(); ++i)
      if (values[i] == value) return i;
    return -1;
  }
  void Remove(int32_t pos) {
    RValue_Release(&priorities[pos]);
    priorities[pos] = priorities.back();
    values[pos] = values.back();
    priorities.pop_back();
    values.pop_back();
  }
};

}  // namespace model

bool IsNaN(const RValue& v) { return RValue_Kind(&v) == VALUE_REAL && std::isnan(v.real); }

TEST_F(DsPriority, EveryOperationAnswersAsTheLinearScanDoes) {
  const double kNear = 4e-9;  // under the default precision
  const double kPool[] = {0,   1,    1 + kNear, 1 + 2 * kNear, 1 + 3 * kNear, 2, 2, 3, 3,   -kNear, kNear,
                          -7, 1e300, -1e300,   HUGE_VAL,      -HUGE_VAL,     5, 5, 5, 0.5, 2 + kNear};
  struct Run {
    uint32_t seed;
    double precision;
    bool others;  // texts and NaN among the priorities
  } const kRuns[] = {{1, 1e-08, false}, {2, 0, false}, {3, 1e-08, true}, {4, 0.75, false}, {5, 1e-08, false}};
  for (const Run& run : kRuns) {
    SCOPED_TRACE(run.seed);
    g_DsPrecision = run.precision;
    uint32_t state = run.seed * 2654435761u;
    auto next = [&](uint32_t n) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % n;
    };
    model::Queue m;
    double p = Num("ds_priority_create", {});
    auto priority = [&](RValue* out) {
      if (run.others && next(10) == 0) {
        if (next(2)) return RValue_InitString(out, next(2) ? "b" : "2");
        return RValue_SetReal(out, std::nan(""));
      }
      RValue_SetReal(out, kPool[next(sizeof kPool / sizeof kPool[0])]);
    };
    auto expectValue = [&](double got, int32_t pos, const char* what) {
      ASSERT_GE(pos, 0) << what;
      ASSERT_EQ(got, m.values[pos]) << what;
    };
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      uint32_t op = next(100);
      double value = next(60);
      if (op < 40) {
        RValue pr;
        priority(&pr);
        Num("ds_priority_add", {Real(p), Real(value), pr});
        m.values.push_back(value);
        m.priorities.push_back(pr);
      } else if (op < 60) {
        int side = op < 52 ? -1 : 1;
        int32_t pos = m.Chosen(side);
        double got = Num(side < 0 ? "ds_priority_delete_min" : "ds_priority_delete_max", {Real(p)});
        if (pos < 0) {
          ASSERT_EQ(got, 0);
        } else {
          expectValue(got, pos, "delete");
          m.Remove(pos);
        }
      } else if (op < 76) {
        int side = op < 68 ? -1 : 1;
        int32_t pos = m.Chosen(side);
        std::string got = Text(side < 0 ? "ds_priority_find_min" : "ds_priority_find_max", {Real(p)});
        ASSERT_EQ(got, pos < 0 ? "undefined" : std::to_string(m.values[pos]));
      } else if (op < 84) {
        RValue pr;
        priority(&pr);
        Num("ds_priority_change_priority", {Real(p), Real(value), pr});
        int32_t pos = m.IndexOf(value);
        if (pos >= 0) {
          RValue_Release(&m.priorities[pos]);
          m.priorities[pos] = pr;
        } else {
          RValue_Release(&pr);
        }
      } else if (op < 90) {
        Num("ds_priority_delete_value", {Real(p), Real(value)});
        if (int32_t pos = m.IndexOf(value); pos >= 0) m.Remove(pos);
      } else if (op < 94) {
        RValue got = Call("ds_priority_find_priority", {Real(p), Real(value)});
        int32_t pos = m.IndexOf(value);
        if (pos < 0)
          EXPECT_EQ(RValue_Kind(&got), (uint32_t)VALUE_UNDEFINED);
        else if (!(IsNaN(got) && IsNaN(m.priorities[pos])))  // NaN equals nothing
          EXPECT_EQ(DS_CompareValues(&got, &m.priorities[pos], false, 0), 0);
        RValue_Release(&got);
      } else if (op < 97) {
        // Go on with a copy, made through the text form or by ds_priority_copy.
        std::string text = Text("ds_priority_write", {Real(p)});
        double q = Num("ds_priority_create", {});
        if (op == 94) {
          Num("ds_priority_copy", {Real(q), Real(p)});
        } else {
          OwnedText t(text.c_str());
          Num("ds_priority_read", {Real(q), t});
        }
        ASSERT_EQ(Text("ds_priority_write", {Real(q)}), text);
        Num("ds_priority_destroy", {Real(p)});
        p = q;
      } else if (op < 98 && next(8) == 0) {
        Num("ds_priority_clear", {Real(p)});
        m.Clear();
      }
      ASSERT_EQ(Num("ds_priority_size", {Real(p)}), (double)m.values.size());
    }
  }
}

// Searches by value (find_priority, change_priority, delete_value) against a model that scans
// the values with the containers' comparison: which entry a repeated value names, numbers
// within the precision of each other (and the precision changed between searches), -0 and 0,
// infinities, texts that read as numbers, and values no index can hold (integers, NaN,
// undefined, unset, arrays without items). Every priority is a new number, so that the
// priority found names the entry and delete_min the least one.
namespace scan {

struct Queue {
  std::vector<RValue> values;
  std::vector<double> priorities;
  ~Queue() { Clear(); }
  void Clear() {
    for (RValue& v : values) RValue_Release(&v);
    values.clear();
    priorities.clear();
  }
  int32_t IndexOf(const RValue* value) const {
    for (int32_t i = 0; i < (int32_t)values.size(); ++i)
      if (DS_CompareValues(&values[i], value, false, g_DsPrecision) == 0) return i;
    return -1;
  }
  // The scan's choice: a wide precision makes every priority equal, and then position 0 wins.
  int32_t Least() const {
    int32_t best = 0;
    for (int32_t i = 1; i < (int32_t)priorities.size(); ++i) {
      RValue a = Real(priorities[i]), b = Real(priorities[best]);
      if (DS_CompareValues(&a, &b, false, g_DsPrecision) < 0) best = i;
    }
    return best;
  }
  void Remove(int32_t pos) {
    RValue_Release(&values[pos]);
    values[pos] = values.back();
    priorities[pos] = priorities.back();
    values.pop_back();
    priorities.pop_back();
  }
};

}  // namespace scan

TEST_F(DsPriority, SearchesByValueAnswerAsTheLinearScanDoes) {
  const double kNear = 4e-9;  // under the default precision
  KXObjectBase* object = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  KXObjectBase* other = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  struct Pool {
    std::vector<RValue> v;
    ~Pool() {
      for (RValue& r : v) RValue_Release(&r);
    }
  };
  Pool numbers, texts, odd;
  for (double d : {0.0, -0.0, 1.0, 1 + kNear, 1 + 2 * kNear, 1 + 3 * kNear, 2.0, 2 + kNear, 5.0, -7.0, 1e300, HUGE_VAL,
                   -HUGE_VAL, 0.5, 1.0000001})
    numbers.v.push_back(Real(d));
  RValue yes;
  RValue_SetBool(&yes, true);
  numbers.v.push_back(yes);
  for (const char* t : {"a", "b", "", "5", "1", "true", "x y", "0.5"}) texts.v.push_back(Str(t));
  RValue small, wide, nan = Real(std::nan("")), unset, s1 = Kind(VALUE_OBJECT), s2 = Kind(VALUE_OBJECT);
  RValue_SetInt32(&small, 5);
  RValue_SetInt64(&wide, 1);
  RValue_SetUnset(&unset);
  s1.obj = object;
  s2.obj = other;
  RValue arr = ValueArray({Real(1)}), empty = Kind(VALUE_ARRAY);
  for (const RValue& v : {small, wide, nan, Kind(VALUE_UNDEFINED), unset, s1, s2, arr, empty}) odd.v.push_back(v);
  struct Run {
    uint32_t seed;
    bool texts, numbers, odd;
    double precision;
  } const kRuns[] = {{1, false, true, false, 1e-08}, {2, true, false, false, 1e-08}, {3, true, true, false, 1e-08},
                     {4, true, true, true, 1e-08},   {5, false, true, false, 0.75},  {6, false, true, true, 0}};
  for (const Run& run : kRuns) {
    SCOPED_TRACE(run.seed);
    g_DsPrecision = run.precision;
    std::vector<const RValue*> pool;
    for (const Pool* p : {run.numbers ? &numbers : nullptr, run.texts ? &texts : nullptr, run.odd ? &odd : nullptr})
      if (p)
        for (const RValue& v : p->v) pool.push_back(&v);
    uint32_t state = run.seed * 2654435761u;
    auto next = [&](uint32_t n) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % n;
    };
    scan::Queue m;
    double p = Num("ds_priority_create", {});
    double counter = 0;
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      uint32_t op = next(100);
      const RValue* value = pool[next((uint32_t)pool.size())];
      if (op < 35) {
        Num("ds_priority_add", {Real(p), *value, Real(++counter)});
        m.values.emplace_back();
        RValue_CopyShared(&m.values.back(), value);
        m.priorities.push_back(counter);
        continue;
      }
      // The scan's answer, or the error it raised (a stored or looked-for unset)
      int32_t pos = -1;
      std::string error = RaisedMessage([&] { pos = m.IndexOf(value); });
      if (op < 55) {
        RValue got;
        RValue_SetUndefined(&got);
        ASSERT_EQ(RaisedMessage([&] { got = Call("ds_priority_find_priority", {Real(p), *value}); }), error);
        if (error.empty() && pos < 0) {
          EXPECT_EQ(RValue_Kind(&got), (uint32_t)VALUE_UNDEFINED);
        } else if (error.empty()) {
          EXPECT_EQ(RValue_Kind(&got), (uint32_t)VALUE_REAL);
          EXPECT_EQ(got.real, m.priorities[pos]);
        }
        RValue_Release(&got);
      } else if (op < 75) {
        ++counter;
        ASSERT_EQ(RaisedMessage([&] { Num("ds_priority_change_priority", {Real(p), *value, Real(counter)}); }), error);
        if (error.empty() && pos >= 0) m.priorities[pos] = counter;
      } else if (op < 88) {
        ASSERT_EQ(RaisedMessage([&] { Num("ds_priority_delete_value", {Real(p), *value}); }), error);
        if (error.empty() && pos >= 0) m.Remove(pos);
      } else if (op < 94) {
        Num("ds_priority_delete_min", {Real(p)});
        if (!m.values.empty()) m.Remove(m.Least());
      } else if (op < 97) {
        // the precision moves under the index, which keeps numbers as they are
        const double kPrecisions[] = {1e-08, 0, 0.75, 1e300, 3 * kNear};
        g_DsPrecision = kPrecisions[next(5)];
      } else if (op < 99) {
        double q = Num("ds_priority_create", {});
        Num("ds_priority_copy", {Real(q), Real(p)});
        Num("ds_priority_destroy", {Real(p)});
        p = q;
      } else {
        Num("ds_priority_clear", {Real(p)});
        m.Clear();
      }
      ASSERT_EQ(Num("ds_priority_size", {Real(p)}), (double)m.values.size());
    }
    Num("ds_priority_destroy", {Real(p)});
  }
}

// Values within the precision of the one looked for: the lowest position wins whatever the
// order of the numbers, and a removal moves the last entry into the hole, where it wins.
TEST_F(DsPriority, AValueNamesTheFirstEqualEntryByPosition) {
  const double kNear = 4e-9;
  double p = Num("ds_priority_create", {});
  Num("ds_priority_add", {Real(p), Real(1 + kNear), Real(10)});
  Num("ds_priority_add", {Real(p), Real(1), Real(20)});
  Num("ds_priority_add", {Real(p), Real(1 - kNear), Real(30)});
  Num("ds_priority_add", {Real(p), Real(1), Real(40)});
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), Real(1)}), 10);
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), Real(1 - 2 * kNear)}), 20) << "1 + near is too far";
  Num("ds_set_precision", {Real(0)});
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), Real(1)}), 20);
  Num("ds_priority_delete_value", {Real(p), Real(1)});
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), Real(1)}), 40) << "the last entry moved into position 1";
  Num("ds_priority_change_priority", {Real(p), Real(1), Real(50)});
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), Real(1)}), 50);
  Num("ds_set_precision", {Real(1e-08)});
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), Real(1)}), 10);

  // a text reads as the number it writes, exactly; a number finds the text only by a scan
  double t = Num("ds_priority_create", {});
  DsTest::OwnedText five("5"), word("a");
  Num("ds_priority_add", {Real(t), Real(5 + kNear), Real(1)});
  Num("ds_priority_add", {Real(t), five, Real(2)});
  Num("ds_priority_add", {Real(t), Real(5), Real(3)});
  Num("ds_priority_add", {Real(t), word, Real(4)});
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(t), five}), 2) << "5 + near is not what \"5\" reads as";
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(t), Real(5)}), 1);
  Num("ds_priority_delete_value", {Real(t), Real(5)});
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(t), Real(5)}), 2) << "the text \"5\" is next";
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(t), word}), 4) << "moved into position 0";
}

// The debugger's edit of a value: searches find the new value and no longer the old one.
TEST_F(DsPriority, AnEditedValueIsFoundByItsNewValue) {
  double p = Num("ds_priority_create", {});
  Num("ds_priority_add", {Real(p), Real(7), Real(1)});
  Num("ds_priority_add", {Real(p), Real(8), Real(2)});
  CDS_Priority* queue = g_DsPriorities.Get((int32_t)p);
  ASSERT_NE(queue, nullptr);
  DsTest::OwnedText name("seven");
  EXPECT_TRUE(queue->SetValueAt(0, &name.v));
  EXPECT_FALSE(queue->SetValueAt(2, &name.v));
  EXPECT_EQ(Text("ds_priority_find_priority", {Real(p), Real(7)}), "undefined");
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), name}), 1);
  Num("ds_priority_delete_value", {Real(p), name});
  EXPECT_EQ(Num("ds_priority_find_priority", {Real(p), Real(8)}), 2);
}

}  // namespace
