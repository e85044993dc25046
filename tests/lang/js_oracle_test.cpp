// Conversions, global functions and comparisons against the table Node.js gives for the
// same cases (tools/gen_js_oracle.js writes tests/lang/data/js_oracle.tsv). Only the
// differences listed below are allowed, and each must give exactly the result stated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "js_test_support.h"
#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_global_functions.h"
#include "lang/js_operators.h"

namespace {

// Rows of the data file carry an operation, its operands as tagged tokens and the result Node
// gave. Parse turns the tokens into RValues, Ours runs the operation on them, and Encode writes
// the outcome back as text, which SameResult weighs against Node's. A row found in kDifferences
// must give that entry's result and must still disagree with Node; a disagreement outside the
// table passes only if RuleDifference can explain it. Entries are ticked off as rows use them, so
// one that no row matches fails the test at the end.
struct Difference {
  // op, a and b are compared as exact text with the first three columns of a row, so an entry must
  // spell its operands as the data does; "-" in b stands for no second operand.
  const char* op;
  const char* a;
  const char* b;
  // Compared through SameResult, so numbers count by value and strings are written s:<hex>. For
  // example 4294967301 is 2^32 + 5, which wraps to 5, and -16 as an unsigned 32-bit value is
  // 4294967296 - 16 = 4294967280.
  const char* ours;
  const char* why;
};

// Strings are s:<hex of the UTF-8 bytes>.
const Difference kDifferences[] = {
    {"number", "s:2b696e66696e697479", "-", "Infinity", "a signed spelling other than +Infinity goes to strtod"},
    {"isNaN", "s:2b696e66696e697479", "-", "false", "as ToNumber"},
    {"number", "s:2d30783130", "-", "-16", "signed hexadecimal text goes to strtod"},
    {"isNaN", "s:2d30783130", "-", "false", "as ToNumber"},
    {"isFinite", "s:2d30783130", "-", "true", "as ToNumber"},
    {"int32", "s:2d30783130", "-", "-16", "as ToNumber"},
    {"uint32", "s:2d30783130", "-", "4294967280", "as ToNumber"},
    {"number", "s:20202d30783141", "-", "-26", "signed hexadecimal text goes to strtod"},
    {"isNaN", "s:20202d30783141", "-", "false", "as ToNumber"},
    {"isFinite", "s:20202d30783141", "-", "true", "as ToNumber"},
    {"int32", "s:20202d30783141", "-", "-26", "as ToNumber"},
    {"uint32", "s:20202d30783141", "-", "4294967270", "as ToNumber"},
    {"number", "s:3062313031", "-", "NaN", "no binary literals"},
    {"isNaN", "s:3062313031", "-", "true", "as ToNumber"},
    {"isFinite", "s:3062313031", "-", "false", "as ToNumber"},
    {"int32", "s:3062313031", "-", "0", "as ToNumber"},
    {"uint32", "s:3062313031", "-", "0", "as ToNumber"},
    {"number", "s:c2ad39", "-", "9", "U+00AD (Cf) is white space"},
    {"isNaN", "s:c2ad39", "-", "false", "as ToNumber"},
    {"isFinite", "s:c2ad39", "-", "true", "as ToNumber"},
    {"int32", "s:c2ad39", "-", "9", "as ToNumber"},
    {"uint32", "s:c2ad39", "-", "9", "as ToNumber"},
    {"int32", "n:100000000000000000000", "-", "0", "a magnitude of 2^63 or more gives 0"},
    {"uint32", "n:100000000000000000000", "-", "0", "a magnitude of 2^63 or more gives 0"},
    {"int32", "n:1e+21", "-", "0", "a magnitude of 2^63 or more gives 0"},
    {"uint32", "n:1e+21", "-", "0", "a magnitude of 2^63 or more gives 0"},
    {"parseInt", "s:32313437343833363438", "-", "-2147483648", "parseInt wraps to 32 bits"},
    {"parseInt", "s:34323934393637333031", "-", "5", "parseInt wraps to 32 bits"},
    {"parseInt", "s:30784646464646464646", "-", "-1", "parseInt wraps to 32 bits"},
    {"parseInt", "n:123456789012", "-", "-1097262572", "parseInt wraps to 32 bits"},
    {"parseInt", "n:2147483648", "-", "-2147483648", "parseInt wraps to 32 bits"},
    {"parseInt", "n:4294967301", "-", "5", "parseInt wraps to 32 bits"},
    {"parseInt", "n:9007199254740992", "-", "0", "parseInt wraps to 32 bits"},
    {"parseInt", "n:-2147483649", "-", "2147483647", "parseInt wraps to 32 bits"},
    {"parseInt", "n:100000000000000000000", "-", "1661992960", "parseInt wraps to 32 bits"},
    {"parseInt", "l:9007199254740993", "-", "1", "parseInt wraps to 32 bits"},
    {"parseInt", "s:2d30", "-", "0", "parseInt computes in 32-bit integers: no negative zero"},
    {"parseInt", "s:e280a8203720e280a8", "-", "NaN", "parseInt skips only ASCII blanks"},
    {"parseInt", "s:e380802038", "-", "NaN", "parseInt skips only ASCII blanks"},
    {"parseFloat", "s:2b696e66696e697479", "-", "Infinity", "strtod reads any infinity spelling"},
    {"parseFloat", "s:696e66696e697479", "-", "Infinity", "strtod reads any infinity spelling"},
    {"parseFloat", "s:30783146", "-", "31", "strtod reads hexadecimal"},
    {"parseFloat", "s:30784646464646464646", "-", "4294967295", "strtod reads hexadecimal"},
    {"parseFloat", "s:30783766666666666666", "-", "2147483647", "strtod reads hexadecimal"},
    {"parseFloat", "s:2d30783130", "-", "-16", "strtod reads hexadecimal"},
    {"parseFloat", "s:20202d30783141", "-", "-26", "strtod reads hexadecimal"},
    {"parseFloat", "s:3165343030", "-", "NaN", "an overflow gives NaN"},
    {"parseFloat", "s:2d3165343030", "-", "NaN", "an overflow gives NaN"},
    {"parseFloat", "s:e280a8203720e280a8", "-", "NaN", "parseFloat skips only ASCII blanks"},
    {"parseFloat", "s:e380802038", "-", "NaN", "parseFloat skips only ASCII blanks"},
    {"string", "l:9007199254740993", "-", "s:39303037313939323534373430393933", "int64 values keep every digit (Node reads a double)"},
};

// Looks only at the tag letter. An empty token reads as the terminating null character here and so
// gives false.
bool IsNumberOrBool(const std::string& token) { return token[0] == 'n' || token[0] == 'i' || token[0] == 'l' || token[0] == 'b'; }

// Takes two digits at a time, so "2b31" gives "+1", and a single digit left at the end is dropped.
// Writing the bound as i + 1 < size keeps the unsigned arithmetic from wrapping on an empty
// string.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return out;
}

// Stops at the first zero byte. The bytes are read as unsigned char because a negative char would
// index before the digits; 0xC2 gives 12 and 2, hence "c2".
std::string Hex(const char* text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) out += digits[*p >> 4], out += digits[*p & 15];
  return out;
}

// A token is a tag letter, a colon and the payload from offset 2. The caller releases the result.
// Tags without a case of their own give null.
RValue Parse(const std::string& token) {
  RValue v;
  switch (token[0]) {
    case 'n':
      RValue_SetReal(&v, strtod(token.c_str() + 2, nullptr));
      return v;
    case 'i':
      RValue_SetInt32(&v, (int32_t)strtol(token.c_str() + 2, nullptr, 10));
      return v;
    case 'l':
      // Read as an integer and not through a double, because 9007199254740993 lies above 2^53 and
      // would lose its last digit.
      RValue_SetInt64(&v, strtoll(token.c_str() + 2, nullptr, 10));
      return v;
    case 's':
      // The text is handed over as a C string, so a 00 byte in the hex would end it early.
      RValue_InitString(&v, Unhex(token.substr(2)).c_str());
      return v;
    case 'b':
      RValue_SetBool(&v, token[2] == '1');
      return v;
    case 'u':
      // Nothing after the letter is read, which lets the test pass a bare "u" for an absent
      // operand.
      RValue_SetUndefined(&v);
      return v;
    default:
      v.v64 = 0;
      v.flags = 0;
      v.kind = VALUE_NULL;
      return v;
  }
}

std::string NumberText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char text[64];
  // Seventeen significant digits are enough to read the same double back, but they are not the
  // shortest form: 0.1 prints as 0.10000000000000001. That is why results are compared by value.
  snprintf(text, sizeof text, "%.17g", d);
  return text;
}

// Gives the text form used in the result column. It only reads v, so the caller must still release
// it.
std::string Encode(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
      return NumberText(v->real);
    case VALUE_INT64:
      return NumberText((double)v->v64);
    case VALUE_BOOL:
      return v->real != 0 ? "true" : "false";
    case VALUE_STRING:
      return "s:" + Hex(RValue_Text(v) ? RValue_Text(v) : "");
    case VALUE_UNDEFINED:
      return "undefined";
    default:
      // This text equals no number or tagged string, so a result of an unexpected kind fails its
      // row and shows the kind in the message.
      return "kind " + std::to_string(RValue_Kind(v));
  }
}

// Node's number texts are shortest round trip: compare numbers by value.
bool SameResult(const std::string& ours, const std::string& expected) {
  if (ours == expected) return true;
  char* end = nullptr;
  double e = strtod(expected.c_str(), &end);
  // Text that is not wholly a number, such as "true" or "s:61", can only match exactly. The empty
  // string needs its own check because strtod stops at its end without reading anything.
  if (*end || expected.empty()) return false;
  double o = strtod(ours.c_str(), &end);
  if (*end || ours.empty()) return false;
  // NaN is unequal to itself, so it gets its own test. The sign comparison separates 0 from -0,
  // which == treats as equal; the parseInt entry for "-0" depends on it.
  return (std::isnan(e) && std::isnan(o)) || (e == o && std::signbit(e) == std::signbit(o));
}

std::string RunRoutine(BuiltinRoutine routine, int32_t argc, RValue* args) {
  RValue result;
  // Starting from undefined means a routine that writes no result reads as "undefined".
  RValue_SetUndefined(&result);
  routine(result, nullptr, nullptr, argc, args);
  // The text has to be taken before the release below. The arguments are not released here; they
  // stay with the caller.
  std::string out = Encode(&result);
  RValue_Release(&result);
  return out;
}

// Maps an operation name from the table to the call under test and gives its result as text. b
// matters only to parseIntRadix, lt, seq and leq.
std::string Ours(const std::string& op, RValue* a, RValue* b) {
  RValue out;
  RValue_SetUnset(&out);
  // The conversion stands as the argument of take, so it has filled out before this body reads it.
  // A failing status becomes "status N", and out is released only if something was written over
  // the unset value.
  auto take = [&](int status) {
    std::string s = status == JS_OK ? Encode(&out) : "status " + std::to_string(status);
    if (RValue_Kind(&out) != VALUE_UNSET) RValue_Release(&out);
    return s;
  };
  if (op == "number") return take(JS_ToNumber(&out, a, false));
  if (op == "string") return take(JS_ToString(&out, a));
  if (op == "boolean") return JS_ToBoolean(a) ? "true" : "false";
  if (op == "int32") return take(JS_ToInt32(&out, a));
  if (op == "uint32") return take(JS_ToUint32(&out, a));
  if (op == "typeof") return RunRoutine(F_JS_TypeOf, 1, a);
  if (op == "isNaN") return RunRoutine(JS_Global_isNaN, 1, a);
  if (op == "isFinite") return RunRoutine(JS_Global_isFinite, 1, a);
  if (op == "parseInt") return RunRoutine(JS_Global_parseInt, 1, a);
  if (op == "parseFloat") return RunRoutine(JS_Global_parseFloat, 1, a);
  if (op == "parseIntRadix") {
    // The routine wants its arguments side by side, so both values are copied into an array. The
    // copies are not released, because the test releases a and b itself.
    RValue args[2] = {*a, *b};
    return RunRoutine(JS_Global_parseInt, 2, args);
  }
  if (op == "lt") {
    std::string s = take(JS_Compare(&out, a, b, true));
    // The truth value arrives as the number 1 or 0 and is turned into Node's wording. Anything
    // else, such as "undefined" for a NaN operand, passes through for RuleDifference to judge.
    return s == "1" ? "true" : s == "0" ? "false" : s;
  }
  if (op == "seq") return JS_StrictEquals(a, b) ? "true" : "false";
  if (op == "leq") {
    std::string s = take(JS_LooseEquals(&out, a, b));
    return s == "1" ? "true" : s == "0" ? "false" : s;
  }
  return "unknown op";
}

// The rule-shaped differences: relational comparison answers undefined where an operand is
// NaN; strict equality counts bool and numbers as one kind.
const char* RuleDifference(const std::string& op, const std::string& a, const std::string& b, const std::string& ours,
                           const std::string& expected) {
  if (op == "lt" && ours == "undefined" && expected == "false") return "relational comparison with NaN gives undefined";
  // Holds when exactly one operand is a bool, as in true against 1. The results themselves need no
  // check because this is called only after SameResult has found them different. Two bools or two
  // numbers are not excused.
  if (op == "seq" && IsNumberOrBool(a) && IsNumberOrBool(b) && (a[0] == 'b') != (b[0] == 'b'))
    return "strict equality compares bool with numbers by value";
  return nullptr;
}

class JSOracleTest : public JSTest {};

TEST_F(JSOracleTest, ConversionsAndComparisonsMatchNodeExceptTheListedDifferences) {
  std::ifstream file(std::string(RUNNER_SOURCE_DIR) + "/tests/lang/data/js_oracle.tsv");
  ASSERT_TRUE(file.good());
  std::vector<bool> used(std::size(kDifferences), false);
  std::string line;
  int rows = 0;
  while (std::getline(file, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    // std::getline yields no part after a final tab, so a row with an empty result arrives as
    // three parts; it is read as the empty string "s:".
    if (f.size() == 3) f.push_back("s:");
    ASSERT_EQ(f.size(), 4u) << line;
    RValue a = Parse(f[1]);
    RValue b = f[2] == "-" ? Parse("u") : Parse(f[2]);
    std::string ours;
    // If the operation raises, ours may never be assigned, so the message is kept and must turn
    // out empty below.
    std::string error = RaisedMessage([&] { ours = Ours(f[0], &a, &b); });
    RValue_Release(&a);
    RValue_Release(&b);
    ++rows;
    const Difference* listed = nullptr;
    // The scan does not stop at a hit, so duplicate entries are all marked used and the last one
    // decides.
    for (size_t i = 0; i < std::size(kDifferences); ++i)
      if (f[0] == kDifferences[i].op && f[1] == kDifferences[i].a && f[2] == kDifferences[i].b) listed = &kDifferences[i], used[i] = true;
    EXPECT_EQ(error, "") << line;
    if (listed) {
      EXPECT_TRUE(SameResult(ours, listed->ours)) << "ours " << ours << " (" << listed->why << ") " << line;
      // Agreement with Node also fails a listed row, so an entry has to be removed once the
      // behaviour it describes changes.
      EXPECT_FALSE(SameResult(ours, f[3])) << "no longer differs: " << listed->why << " " << line;
    } else if (!SameResult(ours, f[3])) {
      EXPECT_NE(RuleDifference(f[0], f[1], f[2], ours, f[3]), nullptr) << "ours " << ours << " | " << line;
    }
  }
  // A truncated table would have fewer rows to disagree with, so the number read has a floor.
  EXPECT_GT(rows, 3000);
  for (size_t i = 0; i < std::size(kDifferences); ++i) EXPECT_TRUE(used[i]) << "unused difference " << kDifferences[i].op << " " << kDifferences[i].a;
}

}  // namespace
