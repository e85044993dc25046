// String objects and String.prototype: the UTF-16 view, the members on the edge cases that
// matter, the generated case table against UnicodeData.txt, and Node.js as the oracle for the
// members over random ASCII and BMP texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "js_test_support.h"
#include "lang/js_array.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_string.h"
#include "platform/utf8.h"
#include "value/script_ref.h"

namespace js_string_test {

namespace {

// Lets a case pass undefined explicitly, which keeps the later arguments in their places, unlike
// leaving the argument out.
const RValue kUndefinedArg = {{0}, 0, VALUE_UNDEFINED};

// Ownership runs one way through the helpers: Invoke releases the arguments it was given, and Said
// and Describe consume the result. A value handed to any of them should not be used again; Bytes
// only reads.
class JSStringTest : public JSTest {
 protected:
  // Calls a member of String.prototype (or of the String constructor when text is null) as
  // a script call would; the result is the caller's.
  static RValue Invoke(const char* text, const char* member, std::vector<RValue> args = {}) {
    // Stays null for members of the constructor, such as fromCharCode, which are called without a
    // string object.
    KXObjectBase* self = nullptr;
    RValue function;
    if (text) {
      self = NewString(text);
      JS_GetProperty(JS_StringPrototype, &function, member);
    } else {
      RValue constructor;
      JS_GetProperty(GlobalObject, &constructor, "String");
      JS_GetProperty(constructor.obj, &function, member);
    }
    RValue result;
    RValue_SetUndefined(&result);
    // A missing member is reported with its name and the test goes on. ASSERT cannot be used in a
    // function that returns a value, so the call is guarded separately and the result stays
    // undefined.
    EXPECT_EQ(RValue_Kind(&function), (uint32_t)VALUE_OBJECT) << member;
    if (RValue_Kind(&function) == VALUE_OBJECT)
      JS_CallFunctionObject(self, self, &result, function.obj, (int32_t)args.size(), args.data());
    // The vector is a copy, but its strings are the caller's own, so a caller must not release
    // them a second time.
    for (RValue& v : args) RValue_Release(&v);
    return result;
  }
  static std::string Bytes(const RValue& v) {
    const char* t = RValue_Text(&v);
    return t ? t : "";
  }
  // The bytes of a result the caller owned, which goes.
  static std::string Said(RValue v) {
    // The text is copied before the release, since it belongs to the value.
    std::string out = Bytes(v);
    RValue_Release(&v);
    return out;
  }
  // A readable form: n:<number>, s:<text>, a:[e|e|...], or the kind's name.
  static std::string Describe(RValue v) {
    std::string out;
    switch (RValue_Kind(&v)) {
      case VALUE_REAL: {
        char text[64];
        snprintf(text, sizeof text, "n:%g", v.real);
        out = text;
        break;
      }
      case VALUE_STRING: out = "s:" + Bytes(v); break;
      case VALUE_OBJECT: {
        // Null tells that the object is not an array.
        KXObjectBase* store = JS_ArrayStoreOf(v.obj);
        if (!store) return "object";
        out = "a:[";
        // Elements are shown as their text, so an empty element leaves no trace: no elements and
        // one empty element both read "a:[]". Tests that care about this must look at m_slotCount.
        for (uint32_t i = 0; i < store->m_slotCount; ++i) out += (i ? "|" : "") + Bytes(store->m_slots[i]);
        out += "]";
        break;
      }
      default: out = RValue_KindName(&v);
    }
    RValue_Release(&v);
    return out;
  }
};

TEST_F(JSStringTest, AstralCodePointTakesTwoUnits) {
  const char* smile = "\xF0\x9F\x98\x80";
  C_UTF16String view(smile);
  ASSERT_EQ(view.Length(), 2);
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00; these are 55357 and 56832 in the checks below.
  EXPECT_EQ(view.Units()[0], 0xD83D);
  EXPECT_EQ(view.Units()[1], 0xDE00);
  EXPECT_EQ(Describe(Invoke(smile, "charCodeAt", {Real(0)})), "n:55357");
  EXPECT_EQ(Describe(Invoke(smile, "charCodeAt", {Real(1)})), "n:56832");
  // the lone high surrogate, encoded as three bytes
  EXPECT_EQ(ToHex(Said(Invoke(smile, "charAt", {Real(0)}))), "eda0bd");
  // slice(1) after the code point keeps the lone low surrogate
  EXPECT_EQ(ToHex(Said(Invoke("\xF0\x9F\x98\x80" "a", "slice", {Real(1)}))), "edb88061");
  KXObjectBase* object = NewString(smile);
  RValue length;
  JS_GetProperty(object, &length, "length");
  EXPECT_EQ(length.real, 2);
}

// One row of the table. Text arguments are passed before numeric ones, so a row such as indexOf
// with "ab" and 1 fits, but a number ahead of a text cannot be written.
struct MemberCase {
  const char* text;
  const char* member;
  std::vector<double> numbers;  // numeric arguments, after the text arguments
  std::vector<const char*> texts;
  const char* expected;
};

TEST_F(JSStringTest, MembersOnTheEdgeCases) {
  // Some rows differ only in one rule: substring(3, 1) swaps its bounds and gives "bc", while
  // slice(3, 1) does not and gives nothing. A search for the empty text from 99 answers 3, the
  // length. A vertical tab is not trimmed, though a no-break space and a line separator are.
  const MemberCase cases[] = {
      {"abc", "charCodeAt", {3}, {}, "n:0"},
      {"abc", "charAt", {3}, {}, "s:"},
      {"abc", "charAt", {-1}, {}, "s:"},
      {"abc", "indexOf", {99}, {""}, "n:3"},
      {"abc", "lastIndexOf", {-1}, {""}, "n:-1"},
      {"abab", "lastIndexOf", {}, {"ab"}, "n:2"},
      {"abab", "indexOf", {1}, {"ab"}, "n:2"},
      {"abab", "indexOf", {}, {"abc"}, "n:-1"},
      {"abcd", "substring", {0, INFINITY}, {}, "s:"},
      {"abcd", "slice", {-2}, {}, "s:cd"},
      {"abcd", "slice", {3, 1}, {}, "s:"},
      {"abcd", "substring", {3, 1}, {}, "s:bc"},
      {"a,b,c", "split", {2}, {","}, "a:[a|b]"},
      {"", "split", {}, {"x"}, "a:[]"},  // one empty element: shown as nothing between brackets
      {"", "split", {}, {""}, "a:[]"},
      {"abc", "split", {0}, {""}, "a:[]"},
      {"ab", "split", {}, {""}, "a:[a|b]"},
      {"a,,b", "split", {}, {","}, "a:[a||b]"},
      {"\xC2\xA0 x \xE2\x80\xA8", "trim", {}, {}, "s:x"},
      {"\x0Bx\x0B", "trim", {}, {}, "s:\x0Bx\x0B"},
      {" \t ", "trim", {}, {}, "s:"},
      {"stra\xC3\x9F" "e", "toUpperCase", {}, {}, "s:STRA\xC3\x9F" "E"},  // simple mappings only
      {"\xCE\xA3\xCE\xA3", "toLowerCase", {}, {}, "s:\xCF\x83\xCF\x83"},
      {"abc", "concat", {1}, {"-"}, "s:abc-1"},
      {"b", "localeCompare", {}, {"a"}, "n:1"},
  };
  for (const MemberCase& c : cases) {
    std::vector<RValue> args;
    for (const char* t : c.texts) args.push_back(Str(t));
    for (double d : c.numbers) args.push_back(Real(d));
    // Invoke releases the strings in args, so the loop does not.
    EXPECT_EQ(Describe(Invoke(c.text, c.member, args)), c.expected) << c.member << " of \"" << c.text << "\"";
  }
}

TEST_F(JSStringTest, SplitCountsTheEmptyStringAsOneElement) {
  RValue r = Invoke("", "split", {Str("x")});
  KXObjectBase* store = JS_ArrayStoreOf(r.obj);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->m_slotCount, 1u);
  EXPECT_EQ(Bytes(store->m_slots[0]), "");
  RValue none = Invoke("a,b", "split", {});
  // Without a separator the whole text is the single element, comma included.
  EXPECT_EQ(Describe(none), "a:[a,b]");
  // An undefined separator takes the same path, and the limit of 0 is not applied there.
  RValue undefinedLimitZero = Invoke("a,b", "split", {kUndefinedArg, Real(0)});
  EXPECT_EQ(Describe(undefinedLimitZero), "a:[a,b]");
  // An empty separator splits by bytes: a two-byte character goes into two elements.
  RValue bytes = Invoke("\xC3\xA9", "split", {Str("")});
  store = JS_ArrayStoreOf(bytes.obj);
  ASSERT_EQ(store->m_slotCount, 2u);
  EXPECT_EQ(ToHex(Bytes(store->m_slots[0])), "c3");
}

TEST_F(JSStringTest, FromCharCodeJoinsPairsAndStopsAtZero) {
  EXPECT_EQ(ToHex(Said(Invoke(nullptr, "fromCharCode", {Real(0xD83D), Real(0xDE00)}))), "f09f9880");
  EXPECT_EQ(ToHex(Said(Invoke(nullptr, "fromCharCode", {Real(0xD83D)}))), "eda0bd");
  // A high surrogate followed by a unit that is no low surrogate is dropped, while one at the end,
  // as in the line above, is kept.
  EXPECT_EQ(Describe(Invoke(nullptr, "fromCharCode", {Real(0xD83D), Real(0x41)})), "s:A");
  EXPECT_EQ(Describe(Invoke(nullptr, "fromCharCode", {Real(65), Real(0), Real(66)})), "s:A");
  // Numbers wrap to 16 bits: 65601 becomes 65 and -65470 becomes 66. NaN becomes 0, which ends the
  // text like the zero above.
  EXPECT_EQ(Describe(Invoke(nullptr, "fromCharCode", {Real(65 + 65536), Real(-65536 + 66), Real(NAN)})), "s:AB");
}

TEST_F(JSStringTest, StringObjectProperties) {
  KXObjectBase* object = NewString("abc");
  RValue v;
  // The text has units 0 to 2, so index 3 equals the length and gives undefined.
  JS_GetProperty(object, &v, "3");
  EXPECT_EQ(RValue_Kind(&v), (uint32_t)VALUE_UNDEFINED);
  JS_GetProperty(object, &v, "1");
  EXPECT_EQ(Describe(v), "s:b");
  RValue own;
  JS_GetOwnProperty(object, &own, "-1");
  EXPECT_EQ(RValue_Kind(&own), (uint32_t)VALUE_UNSET);
  JS_GetOwnProperty(object, &own, "01");
  EXPECT_EQ(RValue_Kind(&own), (uint32_t)VALUE_UNSET);
  EXPECT_EQ(Describe(Invoke("abc", "valueOf")), "s:abc");
  EXPECT_EQ(Describe(Invoke("abc", "toString")), "s:abc");
}

TEST_F(JSStringTest, StringCallAndConstructor) {
  RValue constructor;
  JS_GetProperty(GlobalObject, &constructor, "String");
  ASSERT_EQ(RValue_Kind(&constructor), (uint32_t)VALUE_OBJECT);
  RValue length;
  JS_GetProperty(constructor.obj, &length, "length");
  EXPECT_EQ(length.real, 1);
  RValue result;
  RValue_SetUndefined(&result);
  RValue arg = Real(12.5);
  JS_CallFunctionObject(nullptr, nullptr, &result, constructor.obj, 1, &arg);
  EXPECT_EQ(Describe(result), "s:12.5");
  // Describe released the previous result, so it is set to undefined before being used again.
  RValue_SetUndefined(&result);
  // With no argument the answer is the empty text, not the word "undefined".
  JS_CallFunctionObject(nullptr, nullptr, &result, constructor.obj, 0, nullptr);
  EXPECT_EQ(Describe(result), "s:");
}

TEST_F(JSStringTest, MembersRefuseAThisThatIsNoString) {
  auto call = [](KXObjectBase* self, const char* member) {
    RValue function, result;
    JS_GetProperty(JS_StringPrototype, &function, member);
    RValue_SetUndefined(&result);
    JS_CallFunctionObject(self, self, &result, function.obj, 0, nullptr);
    RValue_Release(&result);
  };
  // String.prototype is of class "[[String]]": toString refuses it
  EXPECT_EQ(Thrown([&] { call(JS_StringPrototype, "toString"); }), "TypeError: NoMessage");
  // This member answers the same way for being unimplemented, whatever this is, so the error is a
  // ReferenceError and not a TypeError.
  EXPECT_EQ(Thrown([&] { call(JS_StringPrototype, "toLocaleUpperCase"); }), "ReferenceError: unimplemented function");
  EXPECT_EQ(Thrown([&] { call(nullptr, "trim"); }), "TypeError: NoMessage");
}

// Every simple mapping of UnicodeData.txt, and no mapping where it lists none.
TEST(UnicodeCaseTable, EverySimpleMappingRoundTrips) {
  std::ifstream in("/usr/share/unicode/UnicodeData.txt");
  ASSERT_TRUE(in) << "UnicodeData.txt is missing: scripts/install-deps installs unicode-data";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';')) fields.push_back(field);
    // Reading by ';' yields no field after a final separator, so a line can come out one short.
    // Padding to 15 makes the indexes below valid.
    fields.resize(15);
    uint32_t code = (uint32_t)std::stoul(fields[0], nullptr, 16);
    // Field 12 holds the simple uppercase mapping and field 13 the lowercase one, both in hex. An
    // empty field means that the character maps to itself.
    uint32_t upper = fields[12].empty() ? code : (uint32_t)std::stoul(fields[12], nullptr, 16);
    uint32_t lower = fields[13].empty() ? code : (uint32_t)std::stoul(fields[13], nullptr, 16);
    EXPECT_EQ(Unicode_ToUpper(code), upper) << std::hex << code;
    EXPECT_EQ(Unicode_ToLower(code), lower) << std::hex << code;
    ++checked;
  }
  // Guards against a cut or empty file, with which the loop would pass after checking little.
  EXPECT_GT(checked, 30000);
  // Values beyond U+10FFFF are no code points and must come back unchanged.
  EXPECT_EQ(Unicode_ToUpper(0x110000), 0x110000u);
  EXPECT_EQ(Unicode_ToLower(0xFFFFFFFF), 0xFFFFFFFFu);
}

// --- the oracle ------------------------------------------------------------------------------

std::vector<uint16_t> UnitsOf(const std::string& encoded) {
  std::vector<uint16_t> units;
  // A lone "-" writes the empty text, so a column is never empty. Otherwise "41.d83d.de00" gives
  // three units.
  if (encoded == "-") return units;
  std::stringstream ss(encoded);
  std::string part;
  while (std::getline(ss, part, '.')) units.push_back((uint16_t)std::stoul(part, nullptr, 16));
  return units;
}

// The reverse of UnitsOf, without zero padding. The buffer of 8 holds the longest piece: a dot,
// four hex digits and the ending zero.
std::string EncodeUnits(const char* utf8) {
  C_UTF16String view(utf8);
  if (view.Length() == 0) return "-";
  std::string out;
  char b[8];
  for (int32_t i = 0; i < view.Length(); ++i) {
    snprintf(b, sizeof b, "%s%x", i ? "." : "", view.Units()[i]);
    out += b;
  }
  return out;
}

// Like Describe but exact, for comparison with the data file: text is written as units, so lone
// surrogates stay visible, and numbers have 17 digits, enough to tell any two doubles apart.
// Releases the value.
std::string EncodeResult(RValue v) {
  std::string out;
  switch (RValue_Kind(&v)) {
    case VALUE_REAL: {
      char text[64];
      snprintf(text, sizeof text, "n%.17g", v.real);
      out = text;
      break;
    }
    case VALUE_STRING: out = "s" + EncodeUnits(RValue_Text(&v) ? RValue_Text(&v) : ""); break;
    case VALUE_OBJECT: {
      KXObjectBase* store = JS_ArrayStoreOf(v.obj);
      out = "a:";
      // An empty array gives "a:", while one with a single empty element gives "a:-", so the two
      // cannot be confused.
      for (uint32_t i = 0; store && i < store->m_slotCount; ++i) {
        const char* t = RValue_Text(&store->m_slots[i]);
        out += (i ? "," : "") + EncodeUnits(t ? t : "");
      }
      break;
    }
    default: out = RValue_KindName(&v);
  }
  RValue_Release(&v);
  return out;
}

TEST_F(JSStringTest, NodeOracleOnRandomTexts) {
  std::ifstream in(std::string(RUNNER_SOURCE_DIR) + "/tests/lang/data/js_string_oracle.tsv");
  ASSERT_TRUE(in);
  std::string line;
  int rows = 0, allowed = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // The columns are the member, the text's units, the arguments, the expected result and the
    // kind of difference. All five are read below by index, so a short row must stop the test.
    ASSERT_EQ(cols.size(), 5u) << line;
    std::string text;
    std::vector<uint16_t> units = UnitsOf(cols[1]);
    UTF16_AppendUTF8(&text, units.data(), (int32_t)units.size());
    std::vector<RValue> args;
    std::stringstream as(cols[2]);
    std::string a;
    // The first letter gives the type: n for a number, s for a text in units, and anything else
    // for undefined.
    while (std::getline(as, a, ',')) {
      if (a[0] == 'n') {
        args.push_back(Real(std::stod(a.substr(1))));
      } else if (a[0] == 's') {
        std::string t;
        std::vector<uint16_t> u = UnitsOf(a.substr(1));
        UTF16_AppendUTF8(&t, u.data(), (int32_t)u.size());
        args.push_back(Str(t.c_str()));
      } else {
        args.push_back(kUndefinedArg);
      }
    }
    std::string ours = EncodeResult(Invoke(text.c_str(), cols[0].c_str(), args));
    ++rows;
    // Names a known way in which the runner departs from Node; a row without one has to match
    // exactly.
    const std::string& difference = cols[4];
    if (difference == "nan") {
      EXPECT_EQ(ours, "n0") << line;  // the runner's charCodeAt outside the text
      ++allowed;
    } else if (difference == "case" || difference == "space") {
      ++allowed;  // full mappings and Node's wider white space: checked by the cases above
    } else {
      EXPECT_EQ(ours, cols[3]) << line;
    }
  }
  // The two limits keep the test meaningful: enough rows must have been read, and fewer than a
  // tenth may use an allowed difference.
  EXPECT_GT(rows, 5000);
  EXPECT_LT(allowed * 10, rows);
}

}  // namespace

}  // namespace js_string_test
