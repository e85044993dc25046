// Comparison, bitwise and conversion instructions through the interpreter. Each case is a
// code unit whose result lands in the global "r".
#include <cmath>

#include "value/parse.h"
#include "vm/compare.h"
#include "vm_test_support.h"

namespace compare_bitwise_convert_test {

namespace {

// One row of a case table: the code to assemble and what RunCases compares after running it. An
// error row matches text against the raised message; number rows leave text empty.
struct Case {
  const char* code;     // instructions that leave the result in global r
  uint32_t kind;        // 0xDEAD: error expected
  // Carries int64 and bool results too, so an int64 expectation must be a number that a double
  // holds exactly, as 8589934592.0 (2^33) is.
  double real;
  const char* text;     // string result or error text
};
constexpr uint32_t kError = 0xDEAD;

class OpsTest : public VMTest {
 protected:
  // Assembles the whole table as one source, with script c0 for cases[0], c1 for cases[1] and so
  // on, plus init. One row that does not assemble therefore fails the table before a case runs.
  void RunCases(const Case* cases, size_t count) {
    std::string source;
    for (size_t i = 0; i < count; ++i) source += ".script c" + std::to_string(i) + "\n" + cases[i].code + "\n";
    source += ".script init\npush.d 0\nconv.d.v\npop.v.v global.ga\npush.d 0\nconv.d.v\npop.v.v global.gu\n"
              "push.d 0\nconv.d.v\npop.v.v global.gs\npush.d 0\nconv.d.v\npop.v.v global.gt\n";
    ASSERT_EQ(Load(source), "");
    ASSERT_EQ(Run("init"), "");
    RValue array;
    RValue_SetArray(&array, RefArray_New());
    SetGlobal("ga", array);
    SetGlobal("gt", array);  // the same array twice
    RValue_Release(&array);
    RValue u;
    RValue_SetUndefined(&u);
    SetGlobal("gu", u);
    for (size_t i = 0; i < count; ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.code);
      // r is not reset between cases, so a case that is not an error must end by storing into it,
      // or the checks below would read an older result. An error case raises before its store,
      // which is why r is left unread for it.
      std::string error = Run(std::string("c").append(std::to_string(i)));
      if (c.kind == kError) {
        EXPECT_EQ(error, c.text);
        continue;
      }
      // Returns from RunCases on failure, so an unexpected error also ends the rows after it,
      // while a wrong value or error text is recorded and the loop goes on.
      ASSERT_EQ(error, "");
      EXPECT_EQ(GlobalKind("r"), c.kind);
      // The kind picks how r is read: an int64 through v64, a real or bool as a double. NaN needs
      // its own check since it is unequal to itself and EXPECT_EQ would fail.
      if (c.kind == VALUE_STRING)
        EXPECT_EQ(GlobalText("r"), c.text);
      else if (c.kind == VALUE_INT64)
        EXPECT_EQ(Global("r")->v64, (int64_t)c.real);
      else if (std::isnan(c.real))
        EXPECT_TRUE(std::isnan(GlobalReal("r")));
      else
        EXPECT_EQ(GlobalReal("r"), c.real);
    }
  }
};

// cmp leaves a .b; stored as a bool value.
#define CMP(left, right, types, kind) left "\n" right "\ncmp." types " " kind "\nconv.b.v\npop.v.v global.r"

TEST_F(OpsTest, TypedComparisons) {
  // Equality with a string that does not parse is simply false, while an ordering raises the
  // conversion error. Doubles compare with a tolerance: 1.0 and 1.000001 differ by 1e-6, so lt is
  // 0 and le is 1. NaN gives 0 for both eq and ne. Int64 pairs stay integers: 4611686018427387905
  // and 4611686018427387904 would round to the same double, yet eq is 0.
  static const Case cases[] = {
      {CMP("push.d 0.1\npush.d 0.2\nadd.d.d", "push.d 0.3", "d.d", "eq"), VALUE_BOOL, 1, ""},
      {CMP("push.d 1.0", "push.d 1.000001", "d.d", "lt"), VALUE_BOOL, 0, ""},
      {CMP("push.d 1.0", "push.d 1.000001", "d.d", "le"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"10\"", "push.d 9", "d.s", "lt"), VALUE_BOOL, 0, ""},
      {CMP("push.s \"abc\"", "push.d 9", "d.s", "lt"), kError, 0, "unable to convert string \"abc\" to float"},
      {CMP("push.s \"abc\"", "push.d 9", "d.s", "eq"), VALUE_BOOL, 0, ""},
      {CMP("push.s \"abc\"", "push.d 9", "d.s", "ne"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"TRUE\"", "push.b 1", "b.s", "eq"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"0.7\"", "push.b 1", "b.s", "eq"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"false\"", "push.b 1", "b.s", "eq"), VALUE_BOOL, 0, ""},
      {CMP("push.s \"0.3\"", "push.b 1", "b.s", "eq"), VALUE_BOOL, 0, ""},
      {CMP("push.s \"yes\"", "push.b 1", "b.s", "lt"), kError, 0, "unable to convert string \"yes\" to bool"},
      {CMP("push.s \"yes\"", "push.b 1", "b.s", "eq"), VALUE_BOOL, 0, ""},
      {CMP("push.s \"12x\"", "push.i 12", "i.s", "eq"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"x\"", "push.i 12", "i.s", "gt"), kError, 0, "unable to convert string \"x\" to int64"},
      {CMP("push.d 0.5", "push.b 1", "b.d", "eq"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"abc\"", "push.s \"abd\"", "s.s", "lt"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"B\"", "push.s \"a\"", "s.s", "lt"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"\"", "push.s \"a\"", "s.s", "ge"), VALUE_BOOL, 0, ""},
      {CMP("push.v global.gu", "push.v global.gu", "v.v", "eq"), VALUE_BOOL, 1, ""},
      {CMP("push.v global.gu", "push.d 0\nconv.d.v", "v.v", "eq"), VALUE_BOOL, 0, ""},
      {CMP("push.v global.gu", "push.d 0\nconv.d.v", "v.v", "ne"), VALUE_BOOL, 1, ""},
      {CMP("push.v global.ga", "push.v global.gt", "v.v", "eq"), VALUE_BOOL, 1, ""},
      {CMP("push.v global.ga", "push.d 1\nconv.d.v", "v.v", "lt"), kError, 0, "illegal array use"},
      {CMP("push.v global.ga", "push.v global.gu", "v.v", "lt"), VALUE_BOOL, 0, ""},
      {CMP("push.d 1\npush.d 0\ndiv.d.d", "push.d 1\npush.d 0\ndiv.d.d", "d.d", "eq"), VALUE_BOOL, 1, ""},
      {CMP("push.d 0\npush.d 0\ndiv.d.d", "push.d 0\npush.d 0\ndiv.d.d", "d.d", "eq"), VALUE_BOOL, 0, ""},
      {CMP("push.d 0\npush.d 0\ndiv.d.d", "push.d 0\npush.d 0\ndiv.d.d", "d.d", "ne"), VALUE_BOOL, 0, ""},
      {CMP("push.l 5", "push.i 5", "i.l", "eq"), VALUE_BOOL, 1, ""},
      // 64-bit differences that pass the range keep their sign (-2^63 - 1 wrapped to 2^63 - 1)
      {CMP("push.l -9223372036854775808", "push.l 1", "l.l", "lt"), VALUE_BOOL, 1, ""},
      {CMP("push.l -9223372036854775808", "push.i 1", "i.l", "lt"), VALUE_BOOL, 1, ""},
      {CMP("push.l 9223372036854775807", "push.l -1", "l.l", "gt"), VALUE_BOOL, 1, ""},
      {CMP("push.l 9223372036854775807", "push.l -9223372036854775808", "l.l", "le"), VALUE_BOOL, 0, ""},
      {CMP("push.l -9223372036854775808\nconv.l.v", "push.l 1\nconv.l.v", "v.v", "lt"), VALUE_BOOL, 1, ""},
      {CMP("push.l -9223372036854775808\nconv.l.v", "push.l 1\nconv.l.v", "v.v", "ge"), VALUE_BOOL, 0, ""},
      {CMP("push.l 4611686018427387905", "push.l 4611686018427387904", "l.l", "eq"), VALUE_BOOL, 0, ""},
      {CMP("push.l 1", "push.b 1", "b.l", "eq"), VALUE_BOOL, 0, ""},  // no case: false
      {CMP("push.f 1", "push.d 1", "d.f", "eq"), VALUE_BOOL, 0, ""},
      // script-standard kinds
      {CMP("push.v global.gu", "push.d 1", "d.v", "7"), VALUE_BOOL, 0, ""},
      {CMP("push.v global.gu", "push.d 1", "d.v", "10"), VALUE_BOOL, 0, ""},
      {CMP("push.s \"a\"", "push.s \"b\"", "s.s", "7"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"10\"", "push.d 9", "d.s", "8"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"1\"", "push.d 1", "d.s", "12"), VALUE_BOOL, 1, ""},
      {CMP("push.s \"1\"", "push.d 1", "d.s", "14"), VALUE_BOOL, 0, ""},
      {CMP("push.b 1", "push.d 1", "d.b", "14"), VALUE_BOOL, 1, ""},
      {CMP("push.d 1", "push.d 5", "d.d", "11"), kError, 0, "right-hand side of in operator must be an object"},
  };
  RunCases(cases, sizeof cases / sizeof cases[0]);
}

// The code is loaded once and run twice, so a changed result shows that the tolerance is read when
// the comparison runs, not when the code is loaded. The operands differ by 1e-6, which is inside
// 0.00001 and outside 1e-11.
TEST_F(OpsTest, EpsilonChangesTheTolerance) {
  ASSERT_EQ(Load(".script c\npush.d 1.0\npush.d 1.000001\ncmp.d.d eq\nconv.b.v\npop.v.v global.r\n"), "");
  ASSERT_EQ(Run("c"), "");
  EXPECT_EQ(GlobalReal("r"), 1.0);
  MathEpsilon = 1e-11;
  ASSERT_EQ(Run("c"), "");
  // Put back before the result is checked, because MathEpsilon is global and the comparison table
  // above counts on 1.0 and 1.000001 being equal.
  MathEpsilon = 0.00001;
  EXPECT_EQ(GlobalReal("r"), 0.0);
}

#define BIN(left, right, op) left "\n" right "\n" op "\npop.v.v global.r"

TEST_F(OpsTest, BitwiseCases) {
  // Reals are cut toward zero before their bits are used: 12.9 becomes 12, and 12 & 10 is 8; -1.5
  // becomes -1, and -1 & 255 is 255. An int32 shift uses the low five bits of its count, so 1 <<
  // 33 is 1 << 1 = 2, while the int64 form gives 2^33. Shifting -8 right by 1 gives -4, but
  // unsigned it starts from 4294967288 and gives 2147483644.
  static const Case cases[] = {
      {BIN("push.i 12", "push.i 10", "and.i.i\nconv.i.l\nconv.l.v"), VALUE_INT64, 8, ""},
      {BIN("push.d 12.9", "push.i 10", "and.i.d\nconv.d.v"), VALUE_REAL, 8, ""},
      {BIN("push.d -1.5", "push.l 255", "and.l.d\nconv.d.v"), VALUE_REAL, 255, ""},
      {BIN("push.b 0", "push.b 1", "or.b.b\nconv.b.v"), VALUE_BOOL, 1, ""},
      {BIN("push.b 1", "push.b 1", "xor.b.b\nconv.b.v"), VALUE_BOOL, 0, ""},
      {BIN("push.b 1", "push.i 1", "and.i.b\nconv.i.v"), kError, 0, "DoAnd :: Execution Error"},
      {BIN("push.d 4", "push.b 1\nconv.b.v", "or.v.d"), VALUE_REAL, 5, ""},
      {BIN("push.v global.gu", "push.d 1\nconv.d.v", "and.v.v"), kError, 0, "DoAnd :2: undefined value"},
      {BIN("push.i 1", "push.i 33", "shl.i.i\nconv.i.l\nconv.l.v"), VALUE_INT64, 2, ""},
      {BIN("push.l 1", "push.i 33", "shl.i.l\nconv.l.v"), VALUE_INT64, 8589934592.0, ""},
      {BIN("push.i -8", "push.i 1", "shr.i.i\nconv.i.l\nconv.l.v"), VALUE_INT64, -4, ""},
      {BIN("push.i -8", "push.i 1", "shr.i.i unsigned\nconv.i.l\nconv.l.v"), VALUE_INT64, 2147483644, ""},
      {BIN("push.d -8", "push.d 1", "shr.d.d\nconv.d.v"), VALUE_REAL, -4, ""},
      {BIN("push.l 1099511627776", "push.i 4", "shr.i.l\nconv.l.v"), VALUE_INT64, 68719476736.0, ""},
      {BIN("push.d -8\nconv.d.v", "push.d 1\nconv.d.v", "shr.v.v mode=1"), VALUE_REAL, -4, ""},
      {BIN("push.d -8\nconv.d.v", "push.d 1\nconv.d.v", "shr.v.v mode=1 unsigned"), VALUE_REAL, 2147483644, ""},
      {BIN("push.d 1\nconv.d.v", "push.d 31\nconv.d.v", "shl.v.v mode=1"), VALUE_REAL, -2147483648.0, ""},
      {BIN("push.s \"6\"\nconv.s.v", "push.d 3\nconv.d.v", "xor.v.v mode=1"), VALUE_REAL, 5, ""},
      {"push.i 0\nnot.i\nconv.i.v\npop.v.v global.r", VALUE_REAL, -1, ""},
      {"push.b 0\nnot.b\nconv.b.v\npop.v.v global.r", VALUE_BOOL, 1, ""},
      {"push.d 2.7\nconv.d.v\nnot.v\npop.v.v global.r", VALUE_REAL, -3, ""},
      {"push.b 1\nconv.b.v\nnot.v\npop.v.v global.r", VALUE_BOOL, -2, ""},
      {"push.d 0\nconv.d.v\nnot.v mode=1\nconv.b.v\npop.v.v global.r", VALUE_BOOL, 1, ""},
      {"push.d 5\nconv.d.v\nnot.v mode=2\npop.v.v global.r", VALUE_REAL, -6, ""},
      {"push.v global.ga\nnot.v\npop.v.v global.r", kError, 0, "DoNot :: illegal array use"},
  };
  RunCases(cases, sizeof cases / sizeof cases[0]);
}

// conv may hold a chain of conversions, and the last one must leave a value for pop.v.v. Rows that
// check an int32 go through conv.i.l first, because conv.i.v turns an int32 into a real.
#define CONV(push, conv) push "\n" conv "\npop.v.v global.r"

TEST_F(OpsTest, ConversionCases) {
  // Real to integer cuts toward zero (-2.9 gives -2), and a number is true only above 0.5, so 0.5
  // and -1 are false. Real to string keeps six significant digits, which turns 123456789 into
  // 1.23457e+08. Strings are read as far as they parse: "12abc" gives 12, "1e3" as an int64 stops
  // at the e and gives 1, and "abc" raises.
  static const Case cases[] = {
      {CONV("push.d 2.9", "conv.d.i\nconv.i.l\nconv.l.v"), VALUE_INT64, 2, ""},
      {CONV("push.d -2.9", "conv.d.i\nconv.i.l\nconv.l.v"), VALUE_INT64, -2, ""},
      {CONV("push.d 0.5", "conv.d.b\nconv.b.v"), VALUE_BOOL, 0, ""},
      {CONV("push.d 0.51", "conv.d.b\nconv.b.v"), VALUE_BOOL, 1, ""},
      {CONV("push.i -1", "conv.i.b\nconv.b.v"), VALUE_BOOL, 0, ""},
      {CONV("push.i 7", "conv.i.v"), VALUE_REAL, 7, ""},
      {CONV("push.l 7", "conv.l.v"), VALUE_INT64, 7, ""},
      {CONV("push.d 0.1", "conv.d.s\nconv.s.v"), VALUE_STRING, 0, "0.1"},
      {CONV("push.d 1e21", "conv.d.s\nconv.s.v"), VALUE_STRING, 0, "1e+21"},
      {CONV("push.d 123456789", "conv.d.s\nconv.s.v"), VALUE_STRING, 0, "1.23457e+08"},
      {CONV("push.i -5", "conv.i.s\nconv.s.v"), VALUE_STRING, 0, "-5"},
      {CONV("push.l -9000000000", "conv.l.s\nconv.s.v"), VALUE_STRING, 0, "-9000000000"},
      {CONV("push.b 1", "conv.b.s\nconv.s.v"), VALUE_STRING, 0, "true"},
      {CONV("push.s \"TRUE\"", "conv.s.b\nconv.b.v"), VALUE_BOOL, 1, ""},
      {CONV("push.s \"no\"", "conv.s.b\nconv.b.v"), kError, 0, "unable to convert string \"no\" to bool"},
      {CONV("push.s \"0.7\"", "conv.s.b\nconv.b.v"), VALUE_BOOL, 1, ""},
      {CONV("push.s \"12abc\"", "conv.s.i\nconv.i.l\nconv.l.v"), VALUE_INT64, 12, ""},
      {CONV("push.s \"abc\"", "conv.s.i\nconv.i.l\nconv.l.v"), kError, 0, "unable to convert string \"abc\" to int64"},
      {CONV("push.s \"0x10\"", "conv.s.d\nconv.d.v"), VALUE_REAL, 16, ""},
      {CONV("push.s \"1e3\"", "conv.s.l\nconv.l.v"), VALUE_INT64, 1, ""},
      {CONV("push.v global.gu", "conv.v.b\nconv.b.v"), VALUE_BOOL, 0, ""},
      {CONV("push.v global.gu", "conv.v.d\nconv.d.v"), kError, 0, "DoConv :1: illegal undefined/null use"},
      {CONV("push.v global.ga", "conv.v.d\nconv.d.v"), kError, 0, "DoConv :1: illegal array use"},
      {CONV("push.s \"\"", "conv.s.v mode=1\nconv.b.v"), VALUE_BOOL, 0, ""},
      {CONV("push.s \"42\"", "conv.s.v mode=2"), VALUE_REAL, 42, ""},
      {CONV("push.d 1e300", "conv.d.i\nconv.i.l\nconv.l.v"), VALUE_INT64, 2147483647, ""},  // saturates
      {CONV("push.d 0\npush.d 0\ndiv.d.d", "conv.d.l\nconv.l.v"), VALUE_INT64, 0, ""},     // NaN gives 0
  };
  RunCases(cases, sizeof cases / sizeof cases[0]);
}

// Calls the parsers directly, without the VM fixture, and pins the rules the string conversions
// above show: leading blanks are skipped, text after the number is ignored, and text without a
// number fails.
TEST(ParseTest, SystemParsersDecide) {
  double d;
  int64_t l;
  int32_t i;
  bool b = true, failed;
  EXPECT_TRUE(ParseReal(" 12abc", &d));
  EXPECT_EQ(d, 12);
  EXPECT_TRUE(ParseInt64(" 12abc", &l));
  EXPECT_EQ(l, 12);
  EXPECT_FALSE(ParseReal("", &d));
  EXPECT_FALSE(ParseInt32("abc", &i));
  EXPECT_TRUE(ParseReal("0x10", &d));
  EXPECT_EQ(d, 16);
  // The integer parser reads decimal only, so "0x10" succeeds with 0 and stops at the x, where
  // ParseReal takes the same text as hexadecimal 16.
  EXPECT_TRUE(ParseInt64("0x10", &l));
  EXPECT_EQ(l, 0);
  EXPECT_TRUE(ParseInt64("1e3", &l));
  EXPECT_EQ(l, 1);
  EXPECT_TRUE(ParseReal("inf", &d));
  EXPECT_TRUE(std::isinf(d));
  EXPECT_FALSE(ParseInt64("inf", &l));
  for (auto [text, want] : {std::pair{"0.5", false}, {"0.51", true}, {"-3", false}, {"TRUE", true}, {"True", true}}) {
    EXPECT_TRUE(ParseBool(text, &b)) << text;
    EXPECT_EQ(b, want) << text;
  }
  // Set to true so that a parser which wrote false on failure would be noticed.
  b = true;
  EXPECT_FALSE(ParseBool("no", &b));
  EXPECT_TRUE(b);  // unchanged
  std::string error;
  try {
    // With true as the second argument a failed parse throws; with false, as in the StringToInt64
    // call below, it returns 0 and sets failed. Without a throw, error would stay empty and the
    // check would fail.
    StringToReal("abc", true, &failed);
  } catch (const KXVLLException& e) {
    error = VM_ErrorMessageOf(&e.Value());
  }
  EXPECT_EQ(error, "unable to convert string \"abc\" to float");
  EXPECT_EQ(StringToInt64("x", false, &failed), 0);
  EXPECT_TRUE(failed);
}

}  // namespace

}  // namespace compare_bitwise_convert_test
