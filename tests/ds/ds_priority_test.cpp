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

}  // namespace
