// The Math, Number and Boolean objects: their cases, and Node.js as the oracle on random
// numbers (tools/gen_js_number_oracle.js writes tests/lang/data/js_number_oracle.tsv) with
// the deliberate differences the comparison allows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "js_test_support.h"
#include "lang/js_conversions.h"
#include "platform/random.h"
#include "value/script_ref.h"
#include "value/value_test_support.h"

namespace {

// Checks the script Math, Number and Boolean objects by calling their native routines directly,
// without running a script. Math functions are called on the global object and must return reals,
// while Number's formatting members are called on a fresh wrapper made for each value. Tables of
// cases pin the results, error texts and property flags. The last test replays rows computed by
// Node.js, and each result that differs from Node's must be explained by one of the listed
// differences, which the free functions before it help to recognise.
class JSNumberTest : public JSTest {
 protected:
  static KXObjectBase* GlobalNamed(const char* name) { return KXObjectBase_FindProperty(GlobalObject, name)->obj; }

  // The member of holder called with self and args, as the interpreter calls it (caller releases).
  static RValue Call(KXObjectBase* holder, const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
    // self is handed over twice, as both instance arguments of the routine, and stays null for
    // static members. Each argument is released after the call, so a text built for one call must
    // not be used in another.
    RValue* cell = KXObjectBase_FindProperty(holder, name);
    EXPECT_TRUE(cell && RValue_Kind(cell) == VALUE_OBJECT) << name;
    RValue result;
    RValue_SetUndefined(&result);
    ((CScriptRef*)cell->obj)->m_nativeRoutine(result, self, self, (int32_t)args.size(), args.data());
    for (RValue& a : args) RValue_Release(&a);
    return result;
  }
  static double Math(const char* name, std::vector<RValue> args) {
    // The kind is checked before the number is used, and a real owns nothing, so there is no
    // result to release.
    RValue r = Call(GlobalNamed("Math"), name, std::move(args));
    EXPECT_EQ(RValue_Kind(&r), VALUE_REAL) << name;
    return r.real;
  }
  // A Number wrapper of d.
  static CInstance* Wrap(double d) {
    // The wrapper comes from the same constructor routine that scripts reach, given one real
    // argument. The result starts as undefined so the routine never sees an uninitialised value.
    RValue n = Real(d), object;
    RValue_SetUndefined(&object);
    JS_NewNumberObject(&object, 1, &n);
    return KXObjectBase_AsSelf(object.obj);
  }
  static std::string Text(RValue r) {
    // Takes ownership of r, copying the text out before the release. A result of another kind
    // becomes a marker that no expected text equals, so the comparison fails visibly.
    std::string text = RValue_Text(&r) ? RValue_Text(&r) : "<not text>";
    RValue_Release(&r);
    return text;
  }
  static std::string Method(double d, const char* name, std::vector<RValue> args = {}) {
    // self is a new Number wrapper, because the formatting members refuse an object of another
    // type.
    return Text(Call(JS_NumberPrototype, name, std::move(args), Wrap(d)));
  }
  // The message the call raised, the pending exception cleared.
  template <typename F>
  static std::string Thrown(F&& f) {
    // The exception has to be cleared here, or it would still be pending when the next case of a
    // loop runs.
    std::string message = RaisedMessage(f);
    ClearPending();
    return message;
  }
};

// The raw bits tell -0 from +0, and the difference between two patterns measures how many doubles
// lie between two results of one sign.
uint64_t BitsOf(double d) {
  uint64_t bits;
  memcpy(&bits, &d, 8);
  return bits;
}

// Stricter than ==, which takes -0 and +0 as equal, and looser for NaN, where two NaNs match
// whatever their payload.
bool SameBits(double a, double b) { return memcmp(&a, &b, 8) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST_F(JSNumberTest, MathMembersFollowTheirRules) {
  // Rounding ties go to the even neighbour, so 2.5 and 1.5 both give 2, and -0.5 gives +0, not -0.
  // For pow, an exponent of 0 gives 1 even for NaN, 1 to an infinite power is NaN, and a negative
  // base with the exponent 4294967296 gives NaN. The sign of a zero or infinite result follows
  // whether the exponent is odd: -0 to the power 3 is -0, to the power 2 it is +0.
  const struct {
    const char* name;
    std::vector<double> args;
    double expected;
  } cases[] = {
      {"max", {}, -INFINITY},
      {"min", {}, INFINITY},
      {"max", {1, NAN, 3}, NAN},
      {"min", {4, -2, 7}, -2},
      {"pow", {NAN, 0}, 1},
      {"pow", {1, INFINITY}, NAN},
      {"pow", {-8, 1.0 / 3}, NAN},
      {"pow", {-2, 3}, -8},
      {"pow", {-0.0, -3}, -INFINITY},
      {"pow", {-0.0, 3}, -0.0},
      {"pow", {-0.0, 2}, 0.0},
      {"pow", {0.0, -1}, INFINITY},
      {"pow", {-2, 4294967296.0}, NAN},
      {"pow", {-INFINITY, 3}, -INFINITY},
      {"pow", {-INFINITY, -3}, -0.0},
      {"pow", {0.5, -INFINITY}, INFINITY},
      {"pow", {2, -INFINITY}, 0},
      {"round", {2.5}, 2},
      {"round", {1.5}, 2},
      {"round", {0.5}, 0},
      {"round", {-0.5}, 0.0},
      {"round", {NAN}, NAN},
      {"round", {1e300}, 1e300},
      {"sqrt", {}, NAN},
      {"atan2", {1}, NAN},
      {"sqrt", {-1}, NAN},
      {"abs", {-0.0}, 0.0},
      {"floor", {-1.5}, -2},
  };
  for (const auto& c : cases) {
    // Reals own no memory, so passing a copy of this vector to a call that releases its arguments
    // does no harm to the original.
    std::vector<RValue> args;
    for (double a : c.args) args.push_back(Real(a));
    double r = Math(c.name, args);
    EXPECT_TRUE(SameBits(r, c.expected)) << c.name << " gave " << r << ", expected " << c.expected;
  }
  // Missing arguments give the global NaN without converting anything.
  EXPECT_EQ(BitsOf(Math("sqrt", {})), JS_NAN_BITS);
  // A text argument converts; a value whose conversion fails (an object value naming no object) raises.
  EXPECT_EQ(Math("abs", {Str("-4")}), 4);
  EXPECT_NE(Thrown([&] { Math("abs", {Kind(VALUE_OBJECT)}); }).find("NoMessage"), std::string::npos);
}

TEST_F(JSNumberTest, MathRandomDrawsFromTheRunnersGeneratorAndConstantsAreFixed) {
  Random_Seed(77);
  std::vector<double> first;
  for (int i = 0; i < 5; ++i) first.push_back(Math("random", {}));
  // Seeding again with the same value must replay the same five draws, which shows that
  // Math.random takes its numbers from this generator and nothing else.
  Random_Seed(77);
  for (double d : first) {
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
    EXPECT_EQ(Math("random", {}), d);
  }
  KXObjectBase* math = GlobalNamed("Math");
  EXPECT_EQ(KXObjectBase_FindProperty(math, "PI")->real, 3.141592653589793);
  EXPECT_EQ(KXObjectBase_FindProperty(math, "PI")->flags, 0u);  // not enumerable, configurable or writable
  EXPECT_FALSE(JS_DeleteProperty(math, "PI", false));
  RValue three = Real(3);
  // The write is ignored without raising, and reading PI again afterwards covers both the refused
  // delete and the refused write.
  JS_Put(math, &three, "PI", false);
  EXPECT_EQ(KXObjectBase_FindProperty(math, "PI")->real, 3.141592653589793);
  EXPECT_EQ(std::string(math->m_className), "Math");
}

TEST_F(JSNumberTest, NumberFormattingCases) {
  // In radix 2, -2.5 is "-10.1": 10 for the two and .1 for the half. A radix of 16.9 is cut to 16.
  // From 1e21 on, toFixed gives the plain number text instead of fixed digits. toPrecision fills
  // 123 up to "123.00" but leaves 1.5 as it is when asked for five digits.
  const struct {
    double value;
    const char* member;
    std::vector<double> args;
    const char* expected;
  } cases[] = {
      {255, "toString", {16}, "ff"},
      {255, "toString", {2}, "11111111"},
      {0.5, "toString", {2}, "0.1"},
      {-2.5, "toString", {2}, "-10.1"},
      {-0.25, "toString", {2}, "-0.01"},
      {0, "toString", {36}, "0"},
      {10, "toString", {10}, "10"},
      {10, "toString", {}, "10"},
      {255, "toString", {16.9}, "ff"},
      {NAN, "toString", {16}, "NaN"},
      {-INFINITY, "toString", {2}, "-Infinity"},
      {1e21, "toFixed", {2}, "1e+21"},
      {-1.5, "toFixed", {}, "-2"},
      {123.456, "toExponential", {}, "1.23456e+02"},
      {123, "toPrecision", {5}, "123.00"},
      {0.000123, "toPrecision", {2}, "0.00012"},
      {1.5, "toPrecision", {5}, "1.5"},
      {1.5, "toPrecision", {}, "1.5"},
      {NAN, "toFixed", {2}, "NaN"},
  };
  for (const auto& c : cases) {
    std::vector<RValue> args;
    for (double a : c.args) args.push_back(Real(a));
    EXPECT_EQ(Method(c.value, c.member, args), c.expected) << c.value << "." << c.member;
  }
  // The expected text comes from printf, since the double nearest 1.005 lies slightly below it and
  // rounds to 1.00, not 1.01.
  char fixed[32];
  snprintf(fixed, sizeof fixed, "%.2f", 1.005);
  EXPECT_EQ(Method(1.005, "toFixed", {Real(2)}), fixed);
  // An odd radix stops inside the text's bound; a huge negative value has room for its digits.
  EXPECT_LE(Method(0.5, "toString", {Real(3)}).size(), 1280u);
  // One sign, 301 digits before the point, the point and 20 after it: 323 characters.
  EXPECT_EQ(Method(-1e300, "toFixed", {Real(20)}).size(), 1 + 301 + 1 + 20u);
}

TEST_F(JSNumberTest, NumberErrorsCarryTheirTexts) {
  // Each argument lies just outside its range, except NaN, which toPrecision refuses with the same
  // text as 0.
  const struct {
    double value;
    const char* member;
    double arg;
    const char* text;
  } cases[] = {
      {10, "toString", 1, "Number.prototype.toString radix must be between 2 and 36 inclusive."},
      {10, "toString", 37, "Number.prototype.toString radix must be between 2 and 36 inclusive."},
      {1.5, "toFixed", 21, "Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
      {1.5, "toExponential", -1, "Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
      {5, "toPrecision", 0, "Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
      {5, "toPrecision", NAN, "Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
  };
  // The text is searched for inside the message, so whatever the raising code puts around it does
  // not matter.
  for (const auto& c : cases)
    EXPECT_NE(Thrown([&] { Method(c.value, c.member, {Real(c.arg)}); }).find(c.text), std::string::npos)
        << c.member << "(" << c.arg << ")";
  // Members called on an object that is no Number.
  CInstance* plain = KXObjectBase_AsSelf(JS_NewPlainObject());
  EXPECT_NE(Thrown([&] { Call(JS_NumberPrototype, "toString", {}, plain); })
                .find("Cannot use Number.prototype.toString on an object which is not of type Number."),
            std::string::npos);
  // The argument 2 is a valid digit count, so what raises here is the object and not the argument.
  // Unlike toString, these members give no text of their own.
  for (const char* member : {"toFixed", "toExponential", "toPrecision", "valueOf", "toLocaleString"})
    EXPECT_NE(Thrown([&] { Call(JS_NumberPrototype, member, {Real(2)}, plain); }).find("NoMessage"), std::string::npos)
        << member;
}

TEST_F(JSNumberTest, NumberAndBooleanConstructorsAndStatics) {
  KXObjectBase* number = GlobalNamed("Number");
  RValue r = Call(GlobalObject, "Number", {});
  EXPECT_EQ(RValue_Kind(&r), VALUE_REAL);
  EXPECT_EQ(r.real, 0);
  r = Call(GlobalObject, "Number", {Str("12.5")});
  EXPECT_EQ(r.real, 12.5);
  EXPECT_NE(Thrown([&] { Call(GlobalObject, "Number", {Kind(VALUE_OBJECT)}); }).find("Could not convert to a number"),
            std::string::npos);
  // The smallest positive double, a denormal, and not the smallest normal one.
  EXPECT_EQ(KXObjectBase_FindProperty(number, "MIN_VALUE")->real, 5e-324);
  EXPECT_EQ(KXObjectBase_FindProperty(number, "MAX_VALUE")->real, 1.7976931348623157e308);
  EXPECT_TRUE(std::isnan(KXObjectBase_FindProperty(number, "NaN")->real));
  EXPECT_EQ(KXObjectBase_FindProperty(JS_NumberPrototype, "constructor")->obj, number);
  EXPECT_EQ(KXObjectBase_FindProperty(JS_NumberPrototype, "toFixed")->flags, JS_FLAGS_HIDDEN);
  RValue v = Call(JS_NumberPrototype, "valueOf", {}, Wrap(7.25));
  EXPECT_EQ(v.real, 7.25);

  // Text is judged by whether it is empty and not by its number, so "0" is true. For numbers, 0
  // and NaN are false and -3 is true.
  std::pair<RValue, bool> truths[] = {{Str(""), false},         {Str("0"), true},         {Kind(VALUE_NULL), false},
                                      {Real(0.0), false},       {Real(NAN), false},       {Real(-3), true}};
  for (auto& [value, truth] : truths) {
    RValue b = Call(GlobalObject, "Boolean", {value});  // the call releases its arguments
    EXPECT_EQ(RValue_Kind(&b), VALUE_BOOL);
    // A boolean keeps its value in the real field, as 0 or not 0.
    EXPECT_EQ(b.real != 0, truth);
  }
  RValue none = Call(GlobalObject, "Boolean", {});
  EXPECT_EQ(none.real, 0.0);
  // Boolean.prototype is itself a Boolean holding false.
  EXPECT_EQ(Text(Call(JS_BooleanPrototype, "toString", {}, KXObjectBase_AsSelf(JS_BooleanPrototype))), "false");
  RValue yes = Real(1), wrapper;
  RValue_SetUndefined(&wrapper);
  JS_NewBooleanObject(&wrapper, 1, &yes);
  EXPECT_EQ(Text(Call(JS_BooleanPrototype, "toString", {}, KXObjectBase_AsSelf(wrapper.obj))), "true");
  RValue truth = Call(JS_BooleanPrototype, "valueOf", {}, KXObjectBase_AsSelf(wrapper.obj));
  EXPECT_EQ(RValue_Kind(&truth), VALUE_BOOL);
  // The wrapped 1 would convert to true, but the type of the object decides, so a Number wrapper
  // is refused.
  EXPECT_NE(Thrown([&] { Call(JS_BooleanPrototype, "toString", {}, Wrap(1)); }).find("Boolean.toString : object is not a Boolean"),
            std::string::npos);
  EXPECT_NE(Thrown([&] { Call(JS_BooleanPrototype, "valueOf", {}, Wrap(1)); }).find("Boolean.valueOf : object is not a Boolean"),
            std::string::npos);
}

// --- Node as the oracle ---------------------------------------------------------------------

double FromBits(const std::string& hex) {
  // The data file stores doubles as the hex of their bits, so -0, NaN and the last place survive
  // the trip through text, which a decimal spelling might lose.
  uint64_t bits = std::stoull(hex, nullptr, 16);
  double d;
  memcpy(&d, &bits, 8);
  return d;
}

// Rounding d to `place` fraction digits (a negative place: to a power of ten above 1) meets an
// exact tie: the dropped digits of its exact decimal expansion are a 5 and zeros.
bool IsExactTie(double d, int place) {
  // A double has at most 309 digits before the point and 1074 after it, so 1100 places print it
  // exactly and 1500 characters hold the result.
  std::vector<char> text(1500);
  snprintf(text.data(), text.size(), "%.1100f", std::fabs(d));
  std::string digits(text.data());
  size_t point = digits.find('.');
  digits.erase(point, 1);
  // Index of the first dropped digit once the point is removed. For 2.5 and place 0 the digits are
  // 25000..., cut is 1 and finds the 5 followed by zeros: a tie. For 25 and place -1, cut is again
  // 1, now inside the whole part. For 1.005 and place 2, cut is 3 and finds a 4, so there is no
  // tie.
  long cut = (long)point + place;
  if (cut < 0 || cut >= (long)digits.size() || digits[(size_t)cut] != '5') return false;
  return digits.find_first_not_of('0', (size_t)cut + 1) == std::string::npos;
}

// The decimal exponent of d's leading digit.
int LeadingExponent(double d) {
  // 0.00123 prints as 1.23...e-03 and gives -3. Eighteen significant digits keep a value just
  // below a power of ten from being rounded up to it. d must be finite, because the texts of
  // infinity and NaN have no exponent to find.
  char text[64];
  snprintf(text, sizeof text, "%.17e", std::fabs(d));
  return atoi(strchr(text, 'e') + 1);
}

// Node writes e+2 where printf writes e+02.
std::string NodeExponent(std::string text) {
  // The sign stands at e + 1 and the first exponent digit at e + 2. One leading zero is removed,
  // and only if another digit follows, so e+02 becomes e+2 and e+00 becomes e+0, while e+100
  // stays.
  size_t e = text.find('e');
  if (e != std::string::npos && e + 2 < text.size() && text[e + 2] == '0' && e + 3 < text.size())
    text.erase(e + 2, 1);
  return text;
}

TEST_F(JSNumberTest, MathAndFormattingAgreeWithNodeExceptTheListedDifferences) {
  std::ifstream file(RUNNER_SOURCE_DIR "/tests/lang/data/js_number_oracle.tsv");
  ASSERT_TRUE(file.good());
  std::string line;
  int rows = 0, differences = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string op, a, b, expected;
    // Four fields split at tabs: the operation, the bits of x, the second argument and Node's
    // result. For Math rows the second argument is a double's bits, or "-" if there is none; for
    // formatting rows it is a decimal digit count.
    std::getline(fields, op, '\t');
    std::getline(fields, a, '\t');
    std::getline(fields, b, '\t');
    std::getline(fields, expected);
    ++rows;
    double x = FromBits(a);
    bool formatting = op.rfind("to", 0) == 0;
    if (!formatting) {
      std::vector<RValue> args{Real(x)};
      if (b != "-") args.push_back(Real(FromBits(b)));
      double ours = Math(op.c_str(), args), node = FromBits(expected);
      // Equal bits need no excuse. What gets past this line must match one of the reasons below or
      // the test fails.
      if (SameBits(ours, node)) continue;
      double y = b != "-" ? FromBits(b) : 0;
      // Rounded through an integer: ties go to even, and -0.5 up to -0 give +0.
      bool tie = op == "round" && (x - std::floor(x) == 0.5 || (x <= 0 && x >= -0.5));
      // A negative base, -0 included, with an exponent of 2^31 or more in size may differ from
      // Node, as with -2 to the power 4294967296, which gives NaN here.
      bool wideExponent = op == "pow" && std::signbit(x) && std::fabs(y) >= 2147483648.0;
      bool zeros = (op == "max" || op == "min") && ours == 0 && node == 0;  // -0 and +0: neither is greater
      // The system library against Node's own: the last place may differ.
      bool lastPlace = std::isfinite(ours) && std::isfinite(node) && op != "abs" && op != "ceil" && op != "floor" &&
                       op != "sqrt" && op != "max" && op != "min" &&
                       (BitsOf(ours) > BitsOf(node) ? BitsOf(ours) - BitsOf(node) : BitsOf(node) - BitsOf(ours)) <= 1;
      // Neighbouring doubles of one sign have neighbouring bit patterns, so a distance of 1 is one
      // step in the last place. abs, ceil, floor and sqrt get no such allowance and must match in
      // every bit; max and min may differ only in the sign of a zero.
      EXPECT_TRUE(tie || wideExponent || zeros || lastPlace) << op << "(" << x << ", " << b << "): ours " << ours << ", Node " << node;
      ++differences;
      continue;
    }
    int digits = std::stoi(b);
    std::string ours = Method(x, op.c_str(), {Real(digits)});
    if (ours == expected) continue;
    ++differences;
    // This has to come before the tie checks, which look for an exponent or a point in the printed
    // number.
    if (std::isinf(x)) {  // printf's spelling of the infinities
      EXPECT_EQ(ours, x < 0 ? "-inf" : "inf") << op;
      continue;
    }
    std::string spelled = NodeExponent(ours);
    bool exponentDigits = spelled == expected;
    // Exact ties: printf rounds them to even, Node away from zero.
    bool tie = false;
    if (op == "toFixed") tie = IsExactTie(x, digits);
    // The digits are counted from the leading one, so the place depends on the exponent. 1250 with
    // one digit has exponent 3 and place -2, which drops 50: a tie between 1.2e+3 and 1.3e+3.
    // toPrecision counts the leading digit too, hence its extra -1, and 1250 at precision 2
    // reaches the same place.
    if (op == "toExponential") tie = IsExactTie(x, digits - LeadingExponent(x));
    if (op == "toPrecision") tie = IsExactTie(x, digits - 1 - LeadingExponent(x));
    // printf keeps the sign of -0; toPrecision's %g drops trailing zeros and writes exponents
    // from 10^-5: the same decimal value spelled otherwise.
    bool negativeZero = BitsOf(x) == BitsOf(-0.0) && (ours == "-" + expected || spelled == "-" + expected);
    // Reading both texts back compares their values, so "1.5" and "1.5000" agree.
    bool sameValue = op == "toPrecision" && strtod(ours.c_str(), nullptr) == strtod(expected.c_str(), nullptr);
    EXPECT_TRUE(exponentDigits || tie || negativeZero || sameValue) << op << "(" << x << ", " << digits << "): ours " << ours << ", Node " << expected;
  }
  // Guards against an empty or cut data file, with which the loop would pass without checking
  // much.
  EXPECT_GT(rows, 1500);
  // The number of differences goes into the test report only; it does not decide whether the test
  // passes.
  RecordProperty("differences", differences);
}

}  // namespace
