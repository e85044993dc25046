// The maths, random and vector built-ins as scripts call them: tables of cases with the
// snapping, rounding and float rounding games see; the errors; the random sequence after a
// seed with its draws counted; the epsilon; and the family's order in the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/random.h"
#include "stdlib/math_builtins.h"
#include "value/args.h"
#include "value/builtin_call_support.h"
#include "value/value_test_support.h"
#include "vm/compare.h"

namespace math_builtins_test {

namespace {

// Calls each built-in by name through the function table, with arguments packed as RValues, and
// compares the results with literal expectations or with raw draws from the generator. Plain
// numeric cases go as rows through one table loop; cases about errors, value kinds or state have
// tests of their own. Two pieces of global state lie underneath: MathEpsilon, which the fixture
// saves and puts back around each test, and the random generator, which a test must seed itself
// before it expects particular numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The call helpers are static so that lambdas without captures can use them and ExpectCases can
// take Call as a plain function pointer.
class MathBuiltins : public ValueTest {
 protected:
  void SetUp() override {
    int32_t id;
    // The family is added only when one of its names is not found yet, so a later test in the same
    // process does not register it twice.
    if (!FunctionId_FromName("math_get_epsilon", &id)) Math_RegisterBuiltins();
    m_epsilon = MathEpsilon;
  }
  void TearDown() override {
    // One test writes this global through math_set_epsilon; without the restore its 0.25 would
    // carry over into the snapping that other tests expect.
    MathEpsilon = m_epsilon;
    TempString_Reset();
    ValueTest::TearDown();
  }

  // Takes over the arguments: they are released here after the call, so a caller must not use or
  // release them again. The result has to be a real, which is why built-ins that hand back a
  // string or int64 argument are called through CallBuiltin instead.
  static double Call(const char* name, std::vector<RValue> args) {
    RValue r = CallBuiltin(name, args.data(), (int32_t)args.size());
    for (RValue& a : args) RValue_Release(&a);
    EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_REAL) << name;
    double d = r.real;
    RValue_Release(&r);
    return d;
  }
  // For the built-ins that give no result.
  static void Run(const char* name, std::vector<RValue> args) {
    RValue r = CallBuiltin(name, args.data(), (int32_t)args.size());
    for (RValue& a : args) RValue_Release(&a);
    RValue_Release(&r);
  }
  static std::vector<RValue> Reals(std::initializer_list<double> values) {
    std::vector<RValue> out;
    for (double v : values) out.push_back(Real(v));
    return out;
  }

 private:
  double m_epsilon = 0;
};

// An initializer_list only refers to its elements. They live as long as the local array the rows
// are written in, so a Case must not outlast that array.
struct Case {
  const char* name;
  std::initializer_list<double> args;
  double expected;  // compared exactly; NaN matches NaN
};

void ExpectCases(const Case* cases, size_t count, double (*call)(const char*, std::vector<RValue>)) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    std::vector<RValue> args;
    std::string shown;
    for (double v : c.args) args.push_back(Real(v)), shown += std::to_string(v) + " ";
    double got = call(c.name, args);
    // NaN is unequal even to itself, so EXPECT_EQ could never pass for a row that expects it.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << c.name << " " << shown << "gave " << got;
    else
      EXPECT_EQ(got, c.expected) << c.name << " " << shown;
  }
}

TEST_F(MathBuiltins, TableOfCases) {
  const double pi = 3.141592653589793;
  // Some rows fix a choice between plausible results. Halves round to even (2.5 gives 2, 3.5 gives
  // 4). An even count takes the upper median (3 of 1, 2, 3, 4). clamp applies the lower bound
  // first, so 5 with bounds 10 and 0 goes to 10 and then to 0. lerp goes past its end: 2 + (4 - 2)
  // * 1.5 = 5. Directions have y pointing down, so (1, -1) lies at 45 degrees.
  const Case cases[] = {
      {"round", {0.5}, 0},
      {"round", {1.5}, 2},
      {"round", {2.5}, 2},
      {"round", {-2.5}, -2},
      {"round", {3.5}, 4},
      {"round", {1e20}, 1e20},  // past the 64-bit range the value stays itself
      {"frac", {-1.25}, -0.25},
      {"sign", {kNaN}, -1},
      {"sign", {-0.0}, 0},
      {"sign", {-3}, -1},
      {"abs", {-2}, 2},
      {"floor", {-1.5}, -2},
      {"ceil", {-1.5}, -1},
      {"sqrt", {16}, 4},
      {"sqr", {-3}, 9},
      {"ln", {0}, -INFINITY},
      {"ln", {-1}, kNaN},
      {"log2", {8}, std::log(8.0) / 0.6931471805599453},
      {"logn", {2, 8}, 3},
      {"power", {-8, 1.0 / 3}, kNaN},
      {"dsin", {180}, 0},  // about 1.2e-16 raw, below the epsilon
      {"sin", {1e-6}, 0},
      {"dcos", {90}, 0},
      {"cos", {0.5}, (double)cosf(0.5f)},  // single precision
      {"degtorad", {180}, pi},
      {"radtodeg", {pi}, 180},
      {"darcsin", {1.000005}, 90},
      {"arcsin", {1.000005}, pi / 2},
      {"darcsin", {1.00001}, 90},
      {"darccos", {-1}, 180},
      {"darctan2", {1, 1}, 45},
      {"clamp", {5, 10, 0}, 0},
      {"clamp", {5, 0, 10}, 5},
      {"lerp", {2, 4, 1.5}, 5},
      {"median", {1, 2, 3, 4}, 3},
      {"median", {}, 0},
      {"mean", {1, 2, 6}, 3},
      {"mean", {}, 0},
      {"max", {1, 7, 7}, 7},
      {"min", {}, 0},
      {"choose", {}, 0},
      {"point_distance", {0, 0, 3, 4}, 5},
      {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7},
      {"point_direction", {0, 0, 1, -1}, 45},
      {"point_direction", {0, 0, 0, 1}, 270},
      {"point_direction", {0, 0, 0, -1}, 90},
      {"point_direction", {0, 0, 0, 0}, 0},
      {"point_direction", {0, 0, -1, 0}, 180},
      {"lengthdir_x", {10, 90}, 0},  // about -4.4e-07 in float, a fraction below 0.0001
      {"lengthdir_x", {10, 0}, 10},
      {"lengthdir_y", {10, 90}, -10},
      {"lengthdir_x", {0.99995, 0}, (double)0.99995f},  // only values just beyond an integer snap
      {"dot_product", {1, 2, 3, 4}, 11},
      {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
      {"dot_product_normalised", {0, 0, 1, 1}, kNaN},
      {"dot_product_normalized", {3, 0, 2, 0}, 1},
      {"dot_product_3d_normalised", {0, 0, 2, 0, 0, 5}, 1},
      {"math_get_epsilon", {}, 0.00001},
  };
  ExpectCases(cases, std::size(cases), Call);
}

// angle_difference is registered with one argument and reads two.
TEST_F(MathBuiltins, AngleDifferenceBringsTheDifferenceIntoHalfOpenRange) {
  // The range is [-180, 180): 10 - 350 = -340 becomes 20 after adding 360, and a difference of
  // exactly 180 turns into -180. -720 - 45 = -765 needs two turns to reach -45.
  const Case cases[] = {{"angle_difference", {10, 350}, 20},
                        {"angle_difference", {0, 180}, -180},
                        {"angle_difference", {180, 0}, -180},
                        {"angle_difference", {-720, 45}, -45}};
  ExpectCases(cases, std::size(cases), Call);
}

TEST_F(MathBuiltins, ErrorsOfTheDomain) {
  EXPECT_EQ(RaisedMessage([] { Call("sqrt", Reals({-1})); }), "Cannot apply sqrt to negative number.");
  // NaN must be refused as well, though a plain "less than 0" test would be false for it.
  EXPECT_EQ(RaisedMessage([] { Call("sqrt", Reals({kNaN})); }), "Cannot apply sqrt to negative number.");
  // As a float 1.00001 lies just above 1 + epsilon; as a double it does not.
  EXPECT_EQ(RaisedMessage([] { Call("arcsin", Reals({1.00001})); }), "Error in function arcsin().");
  // The degree variants report their errors under the names of the radian ones.
  EXPECT_EQ(RaisedMessage([] { Call("darcsin", Reals({1.1})); }), "Error in function arcsin().");
  EXPECT_EQ(RaisedMessage([] { Call("arccos", Reals({kNaN})); }), "Error in function arccos().");
  EXPECT_EQ(RaisedMessage([] { Call("darccos", Reals({-1.1})); }), "Error in function arccos().");
}

TEST_F(MathBuiltins, MinMaxAndChooseReturnTheArgumentItself) {
  // The string takes part in the comparison as the number 1 and wins, yet the result keeps its
  // string kind.
  std::vector<RValue> args = {Real(3), Str("1"), Real(2)};
  RValue r = CallBuiltin("min", args.data(), 3);
  ASSERT_EQ(RValue_Kind(&r), (uint32_t)VALUE_STRING);
  EXPECT_STREQ(RValue_Text(&r), "1");
  EXPECT_EQ(args[1].str->refCount, 2);  // shared, not copied
  RValue_Release(&r);
  RValue big;
  RValue_SetInt64(&big, INT64_MAX);
  std::vector<RValue> choices = {big, big};
  r = CallBuiltin("choose", choices.data(), 2);
  EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_INT64);
  // Compared as an integer because a double cannot hold INT64_MAX; a detour through a real would
  // give 2^63.
  EXPECT_EQ(r.v64, INT64_MAX);
  r = CallBuiltin("max", choices.data(), 2);
  EXPECT_EQ(r.v64, INT64_MAX);
  for (RValue& a : args) RValue_Release(&a);
}

TEST_F(MathBuiltins, ASeedRepeatsTheSequenceAndIRandomDrawsTwice) {
  // The order of these calls is part of the test, since each draw moves the generator on. The
  // bounds are partly given in reverse or negative: 5, 1 still means 1 to 5, 4, 2 means 2 up to
  // but not including 4, and -3 means -3 to 0.
  auto run = [] {
    std::vector<double> out;
    Call("random_set_seed", Reals({1234}));
    out.push_back(Call("random", Reals({10})));
    out.push_back(Call("irandom", Reals({100})));
    out.push_back(Call("choose", Reals({1, 2, 3, 4, 5})));
    out.push_back(Call("irandom_range", Reals({5, 1})));
    out.push_back(Call("random_range", Reals({4, 2})));
    out.push_back(Call("irandom", Reals({-3})));
    return out;
  };
  std::vector<double> first = run(), second = run();
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first[0] >= 0 && first[0] < 10);
  EXPECT_TRUE(first[3] >= 1 && first[3] <= 5 && first[3] == std::floor(first[3]));
  EXPECT_TRUE(first[4] >= 2 && first[4] < 4);
  EXPECT_TRUE(first[5] >= -3 && first[5] <= 0);
  EXPECT_EQ(Call("random_get_seed", {}), 1234);

  Call("random_set_seed", Reals({77}));
  // Only 0 is possible here, but both draws are still taken: the next raw number must be the third
  // one after the seed.
  EXPECT_EQ(Call("irandom", Reals({0})), 0);
  uint32_t afterIRandom = Random_Next();
  Random_Seed(77);
  Random_Next();
  Random_Next();
  EXPECT_EQ(Random_Next(), afterIRandom);

  Call("random_set_seed", Reals({77}));
  // The first draw is the low half, so the order of these two initialisers matters. The mask drops
  // the top bit and keeps the joined value within 63 bits.
  uint64_t low = Random_Next(), high = Random_Next() & 0x7FFFFFFF;
  Call("random_set_seed", Reals({77}));
  // The modulus is the bound plus one, which makes 1000 itself reachable. With high 1 and low 5
  // the joined value is 4294967301, and the result would be 625.
  EXPECT_EQ(Call("irandom", Reals({1000})), (double)(((high << 32) | low) % 1001));
}

// The spans are unsigned 64-bit: no bound overflows (the sanitizer would say so).
TEST_F(MathBuiltins, IRandomAtTheInt64Extremes) {
  auto int64s = [](int64_t a, int64_t b, int n) {
    std::vector<RValue> v(2);
    RValue_SetInt64(&v[0], a);
    RValue_SetInt64(&v[1], b);
    // Cutting the list to n lets one helper serve irandom, with one argument, and irandom_range,
    // with two.
    v.resize(n);
    return v;
  };
  for (int i = 0; i < 20; ++i) {
    double up = Call("irandom", int64s(INT64_MAX, 0, 1));
    EXPECT_GE(up, 0);
    double down = Call("irandom", int64s(INT64_MIN, 0, 1));
    EXPECT_LE(down, 0);
    double whole = Call("irandom_range", int64s(INT64_MAX, INT64_MIN, 2));
    // The upper limit is inclusive because results near INT64_MAX round to 2^63 as a double.
    EXPECT_TRUE(whole >= -9223372036854775808.0 && whole <= 9223372036854775808.0);
    EXPECT_EQ(Call("irandom_range", int64s(INT64_MAX, INT64_MAX, 2)), (double)INT64_MAX);
  }
}

TEST_F(MathBuiltins, RandomizeSeedsFromTheClockAndReturnsTheSeed) {
  double seed = Call("randomize", {});
  EXPECT_EQ(seed, (double)Random_GetSeed());
  // The seed comes from the clock, so no exact value can be expected of the other spelling, only
  // its sign.
  EXPECT_EQ(Call("randomise", {}) >= 0, true);
}

TEST_F(MathBuiltins, EpsilonZeroIsTheSmallestAndOutOfRangeValuesAreIgnored) {
  Run("math_set_epsilon", Reals({0}));
  EXPECT_EQ(Call("math_get_epsilon", {}), 1e-11);
  // Each refused value must leave the 1e-11 from the step before in place, so that step has to
  // come first. 1.0 is already too large.
  for (double ignored : {1.0, -0.5, 2.0, kNaN}) {
    Run("math_set_epsilon", Reals({ignored}));
    EXPECT_EQ(Call("math_get_epsilon", {}), 1e-11) << ignored;
  }
  Run("math_set_epsilon", Reals({0.25}));
  EXPECT_EQ(MathEpsilon, 0.25);  // the interpreter's comparisons read the same value
  // The sine of 0.2 is about 0.199, which lies below the new epsilon and snaps to 0.
  EXPECT_EQ(Call("sin", Reals({0.2})), 0);
}

TEST_F(MathBuiltins, TheFamilyRegistersStringsThenMathsAndRandomThenVectors) {
  // Names in the order of their ids, each with its registered argument count; min, which takes a
  // varying number, has -1.
  const std::pair<const char*, int32_t> order[] = {
      {"string_format", 3}, {"string_hash_to_newline", 1}, {"random", 1}, {"randomise", 0}, {"abs", 1},
      {"min", -1},          {"lerp", 3},                   {"point_distance", 4}, {"angle_difference", 1},
      {"math_get_epsilon", 0},
  };
  int32_t last = -1;
  for (const auto& [name, argc] : order) {
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName(name, &id)) << name;
    // Ids need only rise, not follow one another, so built-ins may be added between these without
    // changing the list.
    EXPECT_GT(id, last) << name;
    EXPECT_EQ(FunctionId_ArgCount(id), argc) << name;
    last = id;
  }
}

}  // namespace

}  // namespace math_builtins_test
