// Arithmetic instructions: every (left type, right type, mode) case of the operators, run
// through the interpreter with the result stored in a global.
#include <cmath>

#include "vm/operators.h"
#include "vm_test_support.h"

namespace {

// One row of a table. The operands are written as type:value, which Operand turns into push code
// and an operand type. The kind decides which of the last three fields is compared, so the others
// may hold anything.
struct Case {
  const char* left;
  const char* right;
  const char* op;  // mnemonic with its extras, e.g. "add mode=1"
  uint32_t kind;   // of the value stored; 0xDEAD when an error is expected
  double real;     // real and bool results
  int64_t integer; // int32 and int64 results
  const char* text;  // string results, or the error text
};

// Tested before any stored kind is looked at, so it is never compared with one.
constexpr uint32_t kError = 0xDEAD;

// The global "gi" holds int32 5, "gu" undefined, "ga" an array, "gp" a pointer.
class ArithmeticTest : public VMTest {
 protected:
  // Builds one program with a script c0, c1 and so on for each row, loads it once and runs all
  // rows on both loops.
  void RunCases(const Case* cases, size_t count) {
    std::string source = ".script dummy\n";
    for (size_t i = 0; i < count; ++i) {
      OperandSpec a = Operand(cases[i].left), b = Operand(cases[i].right);
      std::string op = cases[i].op;
      // Splits "add mode=1" into "add" and " mode=1". The operand types go between them, giving
      // for example "add.v.v mode=1"; the space stays with the extras.
      size_t space = op.find(' ');
      std::string mnemonic = op.substr(0, space), extras = space == std::string::npos ? "" : op.substr(space);
      // The left operand is pushed first, so the right one is on top of the stack, and the
      // instruction names the right type first: a value plus a string constant is add.s.v.
      source += ".script c" + std::to_string(i) + "\n" + a.code + b.code + mnemonic + "." + b.type + "." + a.type + extras +
                "\npop.v.v global.r\n";
    }
    // Creates the four operand globals with a placeholder 0; RunEach gives them their real
    // contents before every row.
    source += ".script init\npush.d 0\nconv.d.v\npop.v.v global.gi\npush.d 0\nconv.d.v\npop.v.v global.gu\n"
              "push.d 0\nconv.d.v\npop.v.v global.ga\npush.d 0\nconv.d.v\npop.v.v global.gp\n";
    ASSERT_EQ(Load(source), "");
    ASSERT_EQ(Run("init"), "");
    for (bool debugLoop : {false, true}) {  // the inline records against the handlers
      VM_SetDebugLoop(debugLoop);
      RunEach(cases, count, debugLoop);
    }
    // A failed ASSERT in RunEach returns only from RunEach, so this line still runs and later
    // tests start on the normal loop.
    VM_SetDebugLoop(false);
  }

  void RunEach(const Case* cases, size_t count, bool debugLoop) {
    for (size_t i = 0; i < count; ++i) {
      const Case& c = cases[i];
      // Names the row in any failure, since all rows share the same check lines.
      SCOPED_TRACE(std::string(c.left) + " " + c.op + " " + c.right + (debugLoop ? " (debug loop)" : ""));
      RValue v;
      RValue_SetInt32(&v, 5);
      SetGlobal("gi", v);
      RValue_SetUndefined(&v);
      SetGlobal("gu", v);
      RValue_SetArray(&v, RefArray_New());
      SetGlobal("ga", v);
      // Drops the reference v itself holds, which the next line would otherwise overwrite and
      // lose.
      RValue_Release(&v);
      // Any address will do: the rows that use "gp" expect an error for the kind alone.
      RValue_SetPtr(&v, &v);
      SetGlobal("gp", v);
      // No row expects -999, so a script that stores nothing cannot pass on the result of the row
      // before it.
      RValue_SetReal(&v, -999);
      SetGlobal("r", v);
      std::string error = Run(std::string("c").append(std::to_string(i)));
      // An error row compares only the message; nothing is said about "r" after a failed script.
      if (c.kind == kError) {
        EXPECT_EQ(error, c.text);
        continue;
      }
      // Leaves RunEach on an unexpected error, so the rows after this one are not run on this
      // loop.
      ASSERT_EQ(error, "");
      EXPECT_EQ(GlobalKind("r"), c.kind);
      RValue* r = Global("r");
      switch (c.kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
          // NaN equals nothing, not even itself, so it needs its own check.
          if (std::isnan(c.real)) {
            EXPECT_TRUE(std::isnan(r->real));
          } else {
            EXPECT_EQ(r->real, c.real);
          }
          // -0.0 == 0.0 holds, so the comparison above cannot tell them apart; the sign bit does.
          // The row -6 mod 3 relies on this, as it must give -0.0.
          if (c.real == 0 && !std::isnan(c.real)) {
            EXPECT_EQ(std::signbit(r->real), std::signbit(c.real));
          }
          break;
        case VALUE_INT32: EXPECT_EQ(r->v32, c.integer); break;
        case VALUE_INT64: EXPECT_EQ(r->v64, c.integer); break;
        case VALUE_STRING: EXPECT_EQ(GlobalText("r"), c.text); break;
      }
    }
  }
};

const double kInf = INFINITY;

TEST_F(ArithmeticTest, AddTypedCases) {
  // An int32 sum wraps: 5 + 2147483647 = 2147483652, and less 2^32 that is -2147483644. A string
  // constant on the right is read as a whole number from its leading digits, so 1 + "2.9" is 3.0
  // and 5 + "12abc" is 17, while the kind of the result follows the left operand. In the messages
  // ":1:" means the right operand and ":2:" the left.
  static const Case cases[] = {
      // the numeric rule: real with anything is real, two int32 wrap, int64 otherwise
      {"vd:1.5", "vd:2.25", "add", VALUE_REAL, 3.75, 0, ""},
      {"vg:gi", "vd:0.5", "add", VALUE_REAL, 5.5, 0, ""},
      {"vg:gi", "vg:gi", "add", VALUE_INT32, 0, 10, ""},
      {"vg:gi", "i:2147483647", "add", VALUE_INT32, 0, -2147483644, ""},
      {"i:2147483647", "vg:gi", "add", VALUE_INT32, 0, -2147483644, ""},
      {"vl:9223372036854775807", "vl:1", "add", VALUE_INT64, 0, INT64_MIN, ""},
      {"vg:gi", "vl:10", "add", VALUE_INT64, 0, 15, ""},
      {"vl:10", "d:0.5", "add", VALUE_REAL, 10.5, 0, ""},
      {"vb:1", "vd:1", "add", VALUE_REAL, 2, 0, ""},  // a bool value is a real
      // strings
      {"vd:1", "s:2.9", "add", VALUE_REAL, 3.0, 0, ""},
      {"vg:gi", "s:12abc", "add", VALUE_INT32, 0, 17, ""},
      {"vl:1", "s:-3", "add", VALUE_INT64, 0, -2, ""},
      {"vs:ab", "vs:cd", "add", VALUE_STRING, 0, 0, "abcd"},
      {"vs:", "s:", "add", VALUE_STRING, 0, 0, ""},
      {"vg:gi", "s:x", "add", kError, 0, 0, "unable to convert string \"x\" to int64"},
      {"vd:1", "s:x", "add", kError, 0, 0, "unable to convert string \"x\" to float"},
      {"vs:ab", "vd:1", "add", kError, 0, 0, "DoAdd :: Execution Error"},
      {"f:1", "vd:1", "add", kError, 0, 0, "DoAdd :: Execution Error"},
      {"b:1", "vd:1", "add", kError, 0, 0, "DoAdd :: Execution Error"},
      // value kinds that have no number
      {"vd:1", "vg:ga", "add", kError, 0, 0, "DoAdd :1: illegal array use"},
      {"vg:ga", "vd:1", "add", kError, 0, 0, "DoAdd :2: illegal array use"},
      {"vd:1", "vg:gu", "add", kError, 0, 0, "DoAdd :1: undefined value"},
      {"vg:gp", "vd:1", "add", kError, 0, 0, "DoAdd :2: illegal pointer use"},
      // mode 1 (script standard) and mode 2 (numeric)
      {"vs:1", "vd:2", "add mode=1", VALUE_STRING, 0, 0, "12"},
      {"vs:1", "vd:2", "add mode=2", VALUE_REAL, 3, 0, ""},
      {"d:1", "b:1", "add mode=1", VALUE_REAL, 2, 0, ""},
      {"vd:1", "vg:gu", "add mode=1", VALUE_REAL, NAN, 0, ""},
  };
  // The count has to be taken here, where cases is still an array; RunCases receives only a
  // pointer.
  RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ArithmeticTest, SubMulDivCases) {
  // A number times a string repeats the string, with the number on the left: 2.9 is cut to 2, and
  // zero or less gives an empty text. 1073741825 x 2 bytes = 2147483650, which is over the limit
  // and refused. Division by zero is an error between integers but infinite as soon as a real
  // takes part. INT64_MIN / -1 has no int64 result and would be undefined in C++, so it is pinned
  // to INT64_MIN.
  static const Case cases[] = {
      {"vd:5", "vd:7.5", "sub", VALUE_REAL, -2.5, 0, ""},
      {"vg:gi", "i:7", "sub", VALUE_INT32, 0, -2, ""},
      {"vl:-9223372036854775807", "vl:2", "sub", VALUE_INT64, 0, INT64_MAX, ""},
      {"vs:10", "vd:4", "sub", VALUE_REAL, 6, 0, ""},
      {"vs:zz", "vd:4", "sub", kError, 0, 0, "unable to convert string \"zz\" to float"},
      {"vd:1", "vg:ga", "sub", kError, 0, 0, "DoSub :1: illegal array use"},
      {"vg:ga", "vd:1", "sub", kError, 0, 0, "DoSub :2: illegal array use"},
      {"f:1", "vd:1", "sub", kError, 0, 0, "DoSub:: Execution Error"},
      {"vg:gi", "vd:0.5", "mul", VALUE_REAL, 2.5, 0, ""},
      {"vg:gi", "vg:gi", "mul", VALUE_INT32, 0, 25, ""},
      {"i:3", "vs:ab", "mul", VALUE_STRING, 0, 0, "ababab"},
      {"d:2.9", "vs:xy", "mul", VALUE_STRING, 0, 0, "xyxy"},
      {"i:0", "vs:ab", "mul", VALUE_STRING, 0, 0, ""},
      {"i:-2", "vs:ab", "mul", VALUE_STRING, 0, 0, ""},
      {"vs:ab", "i:3", "mul", kError, 0, 0, "DoMul :: Execution Error"},
      {"vl:3", "vs:ab", "mul", kError, 0, 0, "DoMul :: Execution Error"},
      {"vd:1", "vg:ga", "mul", kError, 0, 0, "illegal array use"},
      {"vg:ga", "vd:1", "mul", kError, 0, 0, "Variable is malformed"},
      {"vd:1", "vg:gu", "mul", kError, 0, 0, "undefined value"},
      {"i:1073741825", "vs:ab", "mul", kError, 0, 0, "DoMul :: string repetition of 2147483650 bytes exceeds 1 GiB"},
      {"vg:gi", "i:2", "div", VALUE_INT32, 0, 2, ""},
      {"vd:7", "i:2", "div", VALUE_REAL, 3.5, 0, ""},
      {"vd:1", "d:0", "div", VALUE_REAL, kInf, 0, ""},
      {"vd:-1", "d:0", "div", VALUE_REAL, -kInf, 0, ""},
      {"vg:gi", "i:0", "div", kError, 0, 0, "DoDiv :: Divide by zero"},
      {"vl:-9223372036854775808", "vl:-1", "div", VALUE_INT64, 0, INT64_MIN, ""},
      {"vd:1", "vs:q", "div", kError, 0, 0, "unable to convert string \"q\" to float"},
      {"vd:1", "vg:gp", "div", kError, 0, 0, "DoDiv :1: illegal pointer use"},
      {"vs:7", "vd:2", "div mode=1", VALUE_REAL, 3.5, 0, ""},
      // two real values, and a real value by an int32: a real quotient, infinite by zero
      {"vd:-7.5", "vd:2", "div", VALUE_REAL, -3.75, 0, ""},
      {"vd:7", "i:-2", "div", VALUE_REAL, -3.5, 0, ""},
      {"vd:-1", "vd:0", "div", VALUE_REAL, -kInf, 0, ""},
      {"vd:1", "i:0", "div", VALUE_REAL, kInf, 0, ""},
      {"vl:7", "vl:0", "div", kError, 0, 0, "DoDiv :: Divide by zero"},
      {"vl:-7", "vd:2", "div", VALUE_REAL, -3.5, 0, ""},
      {"vs:7", "vs:x", "sub mode=1", VALUE_REAL, NAN, 0, ""},
      {"vs:3", "vs:4", "mul mode=1", VALUE_REAL, 12, 0, ""},
  };
  RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ArithmeticTest, RemModCases) {
  // "rem" gives the whole quotient and "mod" the remainder. For "rem" both operands are first cut
  // to whole numbers: 7.9 by 2 is 7 / 2 = 3, and a divisor of 0.5 becomes 0, hence the error. A
  // real too large for int64 saturates, so 1e300 by 1 gives the int64 maximum. "mod" keeps
  // fractions, as in 5.5 mod 2 = 1.5, but takes a divisor as tiny as 1e-11 for zero; in mode 1 a
  // zero divisor gives NaN instead of an error.
  static const Case cases[] = {
      {"vd:7.9", "d:2", "rem", VALUE_REAL, 3.0, 0, ""},
      {"vd:1", "d:0.5", "rem", kError, 0, 0, "DoRem :: Divide by zero"},
      {"vd:-7", "vl:2", "rem", VALUE_INT64, 0, -3, ""},
      {"vl:-7", "d:2", "rem", VALUE_REAL, -3, 0, ""},
      {"vg:gi", "d:2.9", "rem", VALUE_REAL, 2, 0, ""},
      {"vg:gi", "i:2", "rem", VALUE_INT32, 0, 2, ""},
      {"vg:gi", "vl:2", "rem", VALUE_INT64, 0, 2, ""},
      {"vg:gi", "i:0", "rem", kError, 0, 0, "DoRem :: Divide by zero"},
      {"vl:-9223372036854775808", "vl:-1", "rem", VALUE_INT64, 0, INT64_MIN, ""},
      {"vd:1e300", "d:1", "rem", VALUE_REAL, 9223372036854775807.0, 0, ""},  // saturates
      {"vd:5.5", "d:2", "mod", VALUE_REAL, 1.5, 0, ""},
      {"i:-7", "vl:2", "mod", VALUE_INT64, 0, -1, ""},
      {"vd:1", "d:1e-11", "mod", kError, 0, 0, "DoMod :: Divide by zero"},
      {"vg:gi", "i:0", "mod", kError, 0, 0, "DoMod :: Divide by zero"},
      {"vg:gi", "i:-3", "mod", VALUE_INT32, 0, 2, ""},
      {"vl:-9223372036854775808", "vl:-1", "mod", VALUE_INT64, 0, 0, ""},
      {"vd:5", "d:inf", "mod mode=1", VALUE_REAL, 5, 0, ""},
      {"vd:-0", "d:3", "mod mode=1", VALUE_REAL, -0.0, 0, ""},
      {"vd:5", "d:0", "mod mode=1", VALUE_REAL, NAN, 0, ""},
      {"vd:1", "vg:ga", "mod", kError, 0, 0, "DoMod :1: illegal array use"},
      // whole reals: the sign of the dividend, a zero result keeps it, past 2^53 and infinities
      {"vd:-7", "d:3", "mod", VALUE_REAL, -1, 0, ""},
      {"vd:7", "vd:-3", "mod", VALUE_REAL, 1, 0, ""},
      {"vd:-6", "i:3", "mod", VALUE_REAL, -0.0, 0, ""},
      {"vd:6", "vd:-3", "mod", VALUE_REAL, 0.0, 0, ""},
      {"vd:-9007199254740991", "i:2", "mod", VALUE_REAL, -1, 0, ""},
      {"vd:1e17", "i:7", "mod", VALUE_REAL, 5, 0, ""},
      {"vd:5", "d:1e17", "mod", VALUE_REAL, 5, 0, ""},
      {"vd:inf", "i:3", "mod", VALUE_REAL, NAN, 0, ""},
      {"vd:7", "d:inf", "mod", VALUE_REAL, 7, 0, ""},
      {"vg:gi", "d:-3", "mod", VALUE_REAL, 2, 0, ""},
      {"vd:-6", "d:3", "mod mode=1", VALUE_REAL, -0.0, 0, ""},
      {"vd:-7.5", "d:2", "mod mode=1", VALUE_REAL, -1.5, 0, ""},
      // two real values, and a real value by an int32: truncated quotients, the dividend's sign
      {"vd:-7.5", "vd:2", "rem", VALUE_REAL, -3, 0, ""},
      {"vd:7.5", "vd:-2", "rem", VALUE_REAL, -3, 0, ""},
      {"vd:-7", "i:2", "rem", VALUE_REAL, -3, 0, ""},
      {"vd:1e300", "i:-1", "rem", VALUE_REAL, -9223372036854775807.0, 0, ""},
      {"vd:7", "i:0", "rem", kError, 0, 0, "DoRem :: Divide by zero"},
      {"vd:7", "vd:-0.5", "rem", kError, 0, 0, "DoRem :: Divide by zero"},
      {"vd:7.5", "vd:-2", "mod", VALUE_REAL, 1.5, 0, ""},
      {"vd:-7", "vd:7", "mod", VALUE_REAL, -0.0, 0, ""},
      {"vd:1", "vd:-1e-11", "mod", kError, 0, 0, "DoMod :: Divide by zero"},
      {"vd:7", "i:0", "mod", kError, 0, 0, "DoMod :: Divide by zero"},
      {"vb:1", "vd:2", "mod", VALUE_REAL, 1, 0, ""},
      {"vl:-7", "vd:2", "mod", VALUE_REAL, -1, 0, ""},
  };
  RunCases(cases, sizeof cases / sizeof cases[0]);
}

// Whole reals take an integer remainder instead of fmod: every pair must give fmod's bits.
TEST(RealRemainder, MatchesFmodBitForBit) {
  // The values sit where a whole-number shortcut could go wrong: both zeros, fractions, 2^52, both
  // sides of 2^53, one step outside the int32 range at either end, numbers too large for int64,
  // infinities and NaN. Every ordered pair is tried, so each also serves as the divisor.
  const double values[] = {0.0,   -0.0, 1,      -1,    2,       3,       -3,      7,     -7,  0.5, -2.5, 1e-300,
                           4503599627370496.0,  9007199254740991.0,  -9007199254740991.0, 9007199254740992.0,
                           1e17,  -1e300, 2147483648.0, -2147483649.0, INFINITY, -INFINITY, NAN};
  for (double a : values) {
    for (double b : values) {
      double want = std::fmod(a, b), got = VM_RealRemainder(a, b);
      SCOPED_TRACE(std::to_string(a) + " mod " + std::to_string(b));
      // Here fmod has no answer, as for a divisor of 0 or an infinite dividend; any NaN will do,
      // whatever its bits.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        EXPECT_EQ(got, want);
        // A zero remainder keeps the dividend's sign: -7 by 7 gives -0.0, which passes the
        // equality above even with the sign lost.
        EXPECT_EQ(std::signbit(got), std::signbit(want));
      }
    }
  }
}

TEST_F(ArithmeticTest, TypedItemsKeepTheirWidths) {
  // The operands here are typed stack items that were not converted to values first. Script a
  // widens to int64 only after the addition, which shows whether the sum was really made in 32
  // bits.
  ASSERT_EQ(Load(".script a\npush.i 2147483647\npush.i 1\nadd.i.i\nconv.i.l\nconv.l.v\npop.v.v global.r\n"
                 ".script b\npush.s \"ab\"\npush.s \"cd\"\nadd.s.s\nconv.s.v\npop.v.v global.r\n"
                 ".script c\npush.l 1\npush.d 2.5\nadd.d.l\nconv.d.v\npop.v.v global.r\n"),
            "");
  ASSERT_EQ(Run("a"), "");
  // 2147483647 + 1 has already wrapped to INT32_MIN when it is widened; a sum made in 64 bits
  // would be 2147483648.
  EXPECT_EQ(Global("r")->v64, INT32_MIN);
  ASSERT_EQ(Run("b"), "");
  EXPECT_EQ(GlobalText("r"), "abcd");
  ASSERT_EQ(Run("c"), "");
  // Mixed widths on the stack: the int64 1 lies below the real 2.5, and the sum is a real.
  EXPECT_EQ(GlobalReal("r"), 3.5);
}

TEST_F(ArithmeticTest, Negation) {
  ASSERT_EQ(Load(".script a\npush.b 1\nconv.b.v\nneg.v\npop.v.v global.r\n"
                 ".script b\npush.s \"4\"\nneg.s\npop.v.v global.r\n"
                 ".script c\npush.v global.gu\nneg.v\npop.v.v global.r\n"
                 ".script d\npush.s \"7\"\nconv.s.v\nneg.v mode=2\npop.v.v global.r\n"
                 ".script e\npush.i 5\nneg.i\nconv.i.v\npop.v.v global.r\n"
                 ".script f\npush.d 0\nneg.d\nconv.d.v\npop.v.v global.r\n"
                 ".script g\npush.s \"x\"\nneg.s\npop.v.v global.r\n"
                 ".script h\npush.s \"8\"\nconv.s.v\nneg.v mode=1\npop.v.v global.r\n"),
            "");
  ASSERT_EQ(Run("a"), "");
  // Negating a bool value keeps its kind, although -1 is neither true nor false as it is usually
  // stored.
  EXPECT_EQ(GlobalKind("r"), VALUE_BOOL);
  EXPECT_EQ(GlobalReal("r"), -1.0);
  ASSERT_EQ(Run("b"), "");  // the 8-byte string item became a 16-byte value
  EXPECT_EQ(GlobalKind("r"), VALUE_REAL);
  EXPECT_EQ(GlobalReal("r"), -4.0);
  // Must come before script c runs, which pushes "gu" and expects the error for an undefined
  // value.
  RValue u;
  RValue_SetUndefined(&u);
  SetGlobal("gu", u);
  EXPECT_EQ(Run("c"), "DoNeg :1: undefined value");
  ASSERT_EQ(Run("d"), "");
  // Mode 2 turns the text "7" into a number but does not change its sign, unlike mode 1, which
  // makes -8 of "8" in script h.
  EXPECT_EQ(GlobalReal("r"), 7.0);
  ASSERT_EQ(Run("e"), "");
  EXPECT_EQ(GlobalReal("r"), -5.0);
  ASSERT_EQ(Run("f"), "");
  // Negating 0 must give -0.0, which a comparison with 0 could not show.
  EXPECT_TRUE(std::signbit(GlobalReal("r")));
  EXPECT_EQ(Run("g"), "unable to convert string \"x\" to float");
  ASSERT_EQ(Run("h"), "");
  EXPECT_EQ(GlobalReal("r"), -8.0);
}

// A joined text knows its code points from its parts when one part's are known (a measured
// part's are) and the other's known or found (a short part's are), and string_length answers
// what a walk of the joined bytes does, for parts of every form: ASCII, well-formed, empty,
// invalid, a sequence cut in one part and ended by the next, a 0 byte inside, and parts longer
// than a join looks at; each fresh, with the left measured before, and with both. On both loops,
// through the value add, the add of a string constant and the script-standard add.
TEST_F(ArithmeticTest, JoinedTextsKnowTheirLength) {
  // The lengths of two parts do not simply add up: "\xC3" and "\xA9" are each invalid alone but
  // form one code point when joined in that order. The three long parts have 100 or 101 bytes,
  // more than a join examines. A hex escape runs on as long as hex digits follow, so the letter
  // after "\xAC" must not be one; x is not.
  const std::string parts[] = {"",        "ab",   "\xC3\xA9",     "\xE2\x82\xACx", "\xFF",
                               "\xC3",    "\xA9", "a_b",          std::string(100, 'a'),
                               std::string(99, 'b') + "\xC3\xA9", std::string(100, 'c') + "\xC3"};
  auto text = [](const std::string& bytes) {
    RValue v;
    RValue_InitString(&v, bytes.c_str());
    // Writes the 0 straight into the holder, because a 0 in the source string would have ended the
    // copy there. The stored length stays 3 while the text reads as "a".
    if (bytes == "a_b") v.str->text[1] = 0;  // the text ends there, the stored length runs on
    return v;
  };
  auto found = [](const RefCountedString* s) {  // what the bytes themselves tell
    // Works on a copy of the holder whose form is reset, so the count is taken from the bytes and
    // the form being tested stays as the join left it.
    RefCountedString copy = *s;
    copy.form = UTF8_FORM_UNKNOWN;
    return RefCountedString_Points(&copy);
  };
  // Builds the script lines for one join: push the global on the left, push the right side, add,
  // and store in the global named by to.
  auto join = [](const char* to, const char* left, const std::string& right, const char* add) {
    return "push.v global." + std::string(left) + "\n" + right + add + "\npop.v.v global." + to + "\n";
  };
  // "r" is a + b, "r2" adds b once more, "r3" adds a string constant to "r", and "r4" is a + b in
  // mode 1. "r2" and "r3" therefore have a left part that is itself a join.
  const char* const joined[] = {"r", "r2", "r3", "r4"};
  std::string lengths;
  for (const char* to : joined) lengths += "push.v global." + std::string(to) + "\ncall string_length 1\npop.v.v global.n" + to + "\n";
  // Scripts left and right call string_length only for its side effect, that the text's form is
  // known afterwards; the result is popped and dropped.
  ASSERT_EQ(Load(".script left\npush.v global.a\ncall string_length 1\npopz.v\n.script right\npush.v global.b\n"
                 "call string_length 1\npopz.v\n.script join\n" +
                 join("r", "a", "push.v global.b\n", "add.v.v") + join("r2", "r", "push.v global.b\n", "add.v.v") +
                 join("r3", "r", "push.s \"\xC3\xA9x\"\n", "add.s.v") + join("r4", "a", "push.v global.b\n", "add.v.v mode=1") +
                 ".script lengths\n" + lengths),
            "");
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    for (int measured = 0; measured <= 2; ++measured) {  // none, the left, both
      for (const std::string& a : parts) {
        for (const std::string& b : parts) {
          SCOPED_TRACE("\"" + a + "\" + \"" + b + "\" measured " + std::to_string(measured) + (debugLoop ? " (debug loop)" : ""));
          // New holders for every combination, so that no form found in an earlier round is
          // carried over.
          RValue va = text(a), vb = text(b);
          // With only the left measured, the right part's form must be found by the join itself,
          // which is expected up to 64 bytes. For "ab" and the 100 letters a, the result need not
          // be known at measured 1 but must be at measured 2.
          bool bFound = measured == 2 || b.size() <= 64;  // a join finds a short part's form
          // States when the form must be known, not when it may be: the left was measured, both
          // parts have a valid count, and the right one's form was measured or is short enough to
          // find.
          bool partsKnown = measured > 0 && found(va.str) >= 0 && found(vb.str) >= 0 && bFound;
          SetGlobal("a", va);
          SetGlobal("b", vb);
          RValue_Release(&va);
          RValue_Release(&vb);
          // Runs for 1 and 2, and the script for the right part only for 2. Both need the globals
          // set above.
          if (measured > 0) {
            ASSERT_EQ(Run("left"), "");
          }
          if (measured > 1) {
            ASSERT_EQ(Run("right"), "");
          }
          ASSERT_EQ(Run("join"), "");
          for (const char* to : joined) {
            RefCountedString* s = Global(to)->str;
            if (partsKnown) {
              EXPECT_NE(s->form, UTF8_FORM_UNKNOWN) << to;
            }
            // Outside the required cases a join may leave the form open, but a form it does set
            // must agree with the bytes. This is what catches a wrong sum for a sequence cut
            // between the two parts.
            if (s->form != UTF8_FORM_UNKNOWN) {
              EXPECT_EQ(RefCountedString_Points(s), found(s)) << to;
            }
          }
          // Comes after the checks of the form, because string_length measures a text whose form
          // is still unknown and would hide what the join left behind.
          ASSERT_EQ(Run("lengths"), "");
          for (const char* to : joined)
            EXPECT_EQ(GlobalReal((std::string("n") + to).c_str()), UTF8_Length(Global(to)->str->text)) << to;
        }
      }
    }
  }
  VM_SetDebugLoop(false);
}

}  // namespace
