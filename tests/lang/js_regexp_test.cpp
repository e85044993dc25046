// RegExp objects and the String pattern members: construction and its errors, exec, test and
// toString, match, search, replace and split on the edge cases that matter, the limits that
// end a runaway match, and two oracles: Python's re on bytes for match positions over UTF-8
// subjects, Node.js for every member over ASCII subjects.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "js_test_support.h"
#include "lang/js_array.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_regexp.h"
#include "lang/js_string.h"
#include "support/console_capture.h"
#include "value/script_ref.h"

namespace {

// Patterns are built by calling the global RegExp constructor, and members are looked up by name
// and called through CallFunction, much as a script would do it. Elements, Count, Text and Number
// then reduce the results to plain values that can be compared. lastIndex lives on the RegExp
// object, so the order of exec calls on one object is part of what a test checks. The two oracle
// tests send rows of hex-coded patterns and subjects through the same helpers and compare the text
// they build with the last column.
const RValue kUndefinedArg = {{0}, 0, VALUE_UNDEFINED};

// The helpers are static so that the capture-free lambdas given to Thrown can call them.
class JSRegExpTest : public JSTest {
 protected:
  // Arguments released however the call ends (a throw without a handler leaves by a runtime
  // error).
  struct Args {
    std::vector<RValue> values;
    ~Args() {
      for (RValue& v : values) RValue_Release(&v);
    }
  };
  // Takes over the values: Args releases them on a normal return and on unwinding alike, so
  // callers do not release what they pass in. self is handed on twice, as both of the call's
  // leading object arguments.
  static RValue CallFunction(KXObjectBase* self, const RValue& function, std::vector<RValue> values) {
    Args args{std::move(values)};
    RValue result;
    // Left undefined when the function value turns out not to be an object and no call is made.
    RValue_SetUndefined(&result);
    EXPECT_EQ(RValue_Kind(&function), (uint32_t)VALUE_OBJECT);
    // The expectation above only records a failure and carries on, so the kind is tested again
    // before function.obj is read.
    if (RValue_Kind(&function) == VALUE_OBJECT)
      JS_CallFunctionObject(self, self, &result, function.obj, (int32_t)args.values.size(), args.values.data());
    return result;
  }
  static RValue Global(const char* name) {
    RValue v;
    JS_GetProperty(GlobalObject, &v, name);
    return v;
  }
  // new RegExp(source, flags); flags null leaves the argument out. Null after an error.
  static KXObjectBase* NewRegExp(const char* source, const char* flags = nullptr) {
    std::vector<RValue> args = {Str(source)};
    if (flags) args.push_back(Str(flags));
    RValue r = CallFunction(nullptr, Global("RegExp"), args);
    // A result that is not an object becomes null, which tests can catch with ASSERT_NE before
    // using the pointer.
    return RValue_Kind(&r) == VALUE_OBJECT ? r.obj : nullptr;
  }
  // self is both the object the member is looked up on and the one it is called on, so a missing
  // member shows up as a failed expectation in CallFunction.
  static RValue Member(KXObjectBase* self, const char* member, std::vector<RValue> args = {}) {
    RValue function;
    JS_GetProperty(self, &function, member);
    return CallFunction(self, function, std::move(args));
  }
  static RValue OnString(const char* text, const char* member, std::vector<RValue> args) {
    return Member(NewString(text), member, std::move(args));
  }
  static double Num(RValue v) { return JS_NumberValue(&v); }
  static RValue Object(KXObjectBase* o) { return JS_ObjectValue(o); }
  static double Number(KXObjectBase* o, const char* name) {
    RValue v;
    JS_GetProperty(o, &v, name);
    return JS_NumberValue(&v);
  }
  // Copies the text out and then releases v, so the caller must not use the value afterwards. A
  // value without text gives "", the same as an empty string.
  static std::string Text(RValue v) {
    const char* t = RValue_Text(&v);
    std::string out = t ? t : "";
    RValue_Release(&v);
    return out;
  }
  // An Array's elements joined by "|" (undefined as "<u>"), "null" for null.
  static std::string Elements(RValue v) {
    if (RValue_Kind(&v) == VALUE_NULL) return "null";
    if (RValue_Kind(&v) != VALUE_OBJECT) return RValue_KindName(&v);
    KXObjectBase* store = JS_ArrayStoreOf(v.obj);
    std::string out;
    for (uint32_t i = 0; store && i < store->m_slotCount; ++i) {
      const RValue& e = store->m_slots[i];
      const char* t = RValue_Text(&e);
      // Undefined is marked so that it differs from an empty string; an element with no text at
      // all also shows as empty.
      out += (i ? "|" : "") + std::string(RValue_Kind(&e) == VALUE_UNDEFINED ? "<u>" : t ? t : "");
    }
    return out;
  }
  // Gives 0 for null as well as for an empty array, so a test that must tell them apart uses
  // Elements or the kind.
  static uint32_t Count(const RValue& v) {
    KXObjectBase* store = RValue_Kind(&v) == VALUE_OBJECT ? JS_ArrayStoreOf(v.obj) : nullptr;
    return store ? store->m_slotCount : 0;
  }
};

TEST_F(JSRegExpTest, ExecWithGlobalStartsAfterTheLastMatch) {
  KXObjectBase* rx = NewRegExp("(X)", "g");
  ASSERT_NE(rx, nullptr);
  RValue first = Member(rx, "exec", {Str("aXbX")});
  EXPECT_EQ(Elements(first), "X|X");
  EXPECT_EQ(Number(first.obj, "index"), 1);
  EXPECT_EQ(Number(rx, "lastIndex"), 2);
  RValue input;
  JS_GetProperty(first.obj, &input, "input");
  EXPECT_EQ(Text(input), "aXbX");
  // The X's stand at 1 and 3. This search starts at 2, the lastIndex left by the first call, and
  // finds 3; the next one finds nothing, gives null and puts lastIndex back to 0.
  RValue second = Member(rx, "exec", {Str("aXbX")});
  EXPECT_EQ(Number(second.obj, "index"), 3);
  EXPECT_EQ(Elements(Member(rx, "exec", {Str("aXbX")})), "null");
  EXPECT_EQ(Number(rx, "lastIndex"), 0);
}

TEST_F(JSRegExpTest, LastIndexMovesWithoutGlobalAndResetsOnFailure) {
  KXObjectBase* rx = NewRegExp("b");
  RValue m = Member(rx, "exec", {Str("abc")});
  EXPECT_EQ(Number(m.obj, "index"), 1);
  EXPECT_EQ(Number(rx, "lastIndex"), 2);
  // without g the search starts at 0 whatever lastIndex says
  EXPECT_EQ(Number(Member(rx, "exec", {Str("abc")}).obj, "index"), 1);
  // lastIndex is 2 from the match before, so the reset to 0 can be seen.
  EXPECT_EQ(Elements(Member(rx, "exec", {Str("xyz")})), "null");
  EXPECT_EQ(Number(rx, "lastIndex"), 0);
}

TEST_F(JSRegExpTest, GroupThatTookNoPartIsEmptyAndMoreThan32GroupsReportNone) {
  // The elements are the whole match, group 1 and group 2. Group 1 took no part and comes out as
  // an empty string, not as "<u>".
  EXPECT_EQ(Elements(Member(NewRegExp("(a)|(b)"), "exec", {Str("b")})), "b||b");
  std::string pattern, subject;
  for (int i = 0; i < 33; ++i) {
    pattern += "(a)";
    subject += "a";
  }
  KXObjectBase* rx = NewRegExp(pattern.c_str());
  // With 33 groups the array still has 34 elements, but even the whole match is undefined. The
  // leading x moves the match to 1, so it ends at 1 + 33 = 34, which shows that index and
  // lastIndex are still correct.
  RValue m = Member(rx, "exec", {Str(("x" + subject).c_str())});
  ASSERT_EQ(Count(m), 34u);
  std::string undefinedElements = "<u>";
  for (int i = 0; i < 33; ++i) undefinedElements += "|<u>";
  EXPECT_EQ(Elements(m), undefinedElements);
  EXPECT_EQ(Number(m.obj, "index"), 1);
  EXPECT_EQ(Number(rx, "lastIndex"), 34);
}

TEST_F(JSRegExpTest, PositionsAreByteOffsets) {
  // The first character takes two bytes, so x is at 2 although it is the second character.
  EXPECT_EQ(Num(OnString("\xC3\xA9x", "search", {Str("x")})), 2);
  RValue m = Member(NewRegExp("x"), "exec", {Str("\xC3\xA9x")});
  EXPECT_EQ(Number(m.obj, "index"), 2);
  RValue none = OnString("abc", "search", {Object(NewRegExp("z"))});
  EXPECT_EQ(JS_NumberValue(&none), -1);
}

TEST_F(JSRegExpTest, MatchWithGlobal) {
  // x* matches emptily at 0, 1 and 2, and three empty strings joined by bars give "||".
  EXPECT_EQ(Elements(OnString("ab", "match", {Object(NewRegExp("x*", "g"))})), "||");
  EXPECT_EQ(Count(OnString("ab", "match", {Object(NewRegExp("x*", "g"))})), 3u);
  EXPECT_EQ(Elements(OnString("a1b22", "match", {Object(NewRegExp("\\d", "g"))})), "1|2|2");
  EXPECT_EQ(Elements(OnString("abc", "match", {Object(NewRegExp("z", "g"))})), "null");
  // an empty match past the start is listed once
  EXPECT_EQ(Count(OnString("aab", "match", {Object(NewRegExp("(?=b)", "g"))})), 1u);
  // a text argument is made a pattern
  EXPECT_EQ(Elements(OnString("abc", "match", {Str("b.")})), "bc");
}

TEST_F(JSRegExpTest, ReplaceWithAPattern) {
  EXPECT_EQ(Text(OnString("abc", "replace", {Object(NewRegExp("z")), Str("y")})), "abc");
  EXPECT_EQ(Text(OnString("abc", "replace", {Object(NewRegExp("z", "g")), Str("y")})), "abc");
  // At the first "-", $& is "-", $$ is "$", $` is "a" and $' is "b-c", while the lone $ before ]
  // stays. At the second, $` is "a-b": both sides are taken from the original subject, not from
  // the text replaced so far.
  EXPECT_EQ(Text(OnString("a-b-c", "replace", {Object(NewRegExp("-", "g")), Str("[$&$$$`$'$]")})),
            "a[-$ab-c$]b[-$a-bc$]c");
  // x* takes "xx" at 0, then matches emptily at 2 before the a and again at 3, at the end. That
  // makes three replacements around the kept a.
  EXPECT_EQ(Text(OnString("xxa", "replace", {Object(NewRegExp("x*", "g")), Str("-")})), "--a-");
  EXPECT_EQ(Text(OnString("aab", "replace", {Object(NewRegExp("(?=b)", "g")), Str("-")})), "aa-b");
  std::string twelve;
  for (char c = 'a'; c <= 'l'; ++c) twelve += std::string("(") + c + ")";
  EXPECT_EQ(Text(OnString("abcdefghijkl", "replace", {Object(NewRegExp(twelve.c_str())), Str("$12")})), "l");
  // Two digits name a group only if the pattern has that many. With twelve groups $12 is the last
  // one; with three it is $1 followed by a literal 2.
  EXPECT_EQ(Text(OnString("abc", "replace", {Object(NewRegExp("(a)(b)(c)")), Str("$12")})), "a2");
  // $0 stands for the whole match, and $4, beyond the three groups, gives nothing.
  EXPECT_EQ(Text(OnString("abc", "replace", {Object(NewRegExp("(a)(b)(c)")), Str("$0|$4")})), "abc|");
}

TEST_F(JSRegExpTest, GlobalReplaceStopsAfterAHundredMatches) {
  std::string subject(150, 'a');
  std::string out = Text(OnString(subject.c_str(), "replace", {Object(NewRegExp("a", "g")), Str("b")}));
  // The first 100 matches are replaced and the remaining 50 characters are copied unchanged.
  EXPECT_EQ(out, std::string(100, 'b') + std::string(50, 'a'));
}

// A replacement routine that answers "<" + its arguments' count + ":" + the first + ">".
void Replacer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue first;
  RValue_SetUnset(&first);
  // args[0] is read without looking at argc, so this may only be used where the match is passed as
  // the first argument.
  JS_ToString(&first, &args[0]);
  std::string text = "<" + std::to_string(argc) + ":" + (RValue_Text(&first) ? RValue_Text(&first) : "") + ">";
  RValue_Release(&first);
  RValue_SetString(&result, text.c_str());
}

void ReplacerUndefined(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(JSRegExpTest, ReplaceWithAFunction) {
  RValue fn = Object(JS_NewBuiltinFunction(Replacer, 0, false));
  // The empty text is found once, at the start. Three arguments are the match, its offset and the
  // subject; a pattern with one group adds that group and makes four.
  EXPECT_EQ(Text(OnString("abc", "replace", {Str(""), fn})), "<3:>abc");
  EXPECT_EQ(Text(OnString("abc", "replace", {Str("b"), fn})), "a<3:b>c");
  EXPECT_EQ(Text(OnString("a1b2", "replace", {Object(NewRegExp("(\\d)", "g")), fn})), "a<4:1>b<4:2>");
  // what the function gives is made text as ToString makes it
  RValue none = Object(JS_NewBuiltinFunction(ReplacerUndefined, 0, false));
  EXPECT_EQ(Text(OnString("abc", "replace", {Object(NewRegExp("b")), none})), "aundefinedc");
}

TEST_F(JSRegExpTest, ReplaceWithATextKeepsLongResults) {
  // past the 32,768 bytes of a fixed buffer
  std::string subject(12000, 'a');
  subject[6000] = 'b';
  std::string out = Text(OnString(subject.c_str(), "replace", {Str("b"), Str("$`$`$`$`$`$`")}));
  // The 6000 characters before b are inserted six times: 11999 + 36000 = 47999 bytes.
  EXPECT_EQ(out.size(), 12000u - 1 + 6 * 6000u);
  EXPECT_EQ(out.substr(6000, 6000), std::string(6000, 'a'));
  // $x and $] name nothing and stay as written.
  EXPECT_EQ(Text(OnString("abc", "replace", {Str("b"), Str("[$&|$`|$'|$$|$x|$]")})), "a[b|a|c|$|$x|$]c");
}

TEST_F(JSRegExpTest, SplitByAPattern) {
  EXPECT_EQ(Elements(OnString("a1b2c", "split", {Object(NewRegExp("(\\d)"))})), "a|1|b|2|c");
  // Captured separators count towards the limit, so 2 leaves "a" and "1", not "a" and "b".
  EXPECT_EQ(Elements(OnString("a1b2c", "split", {Object(NewRegExp("(\\d)")), Real(2)})), "a|1");
  // An empty subject gives no elements if the pattern can match it, and one empty element if it
  // cannot. Elements shows "" for both, hence the counts.
  EXPECT_EQ(Count(OnString("", "split", {Object(NewRegExp("x*"))})), 0u);
  RValue one = OnString("", "split", {Object(NewRegExp("x"))});
  EXPECT_EQ(Count(one), 1u);
  EXPECT_EQ(Elements(one), "");
  EXPECT_EQ(Elements(OnString("ab", "split", {Object(NewRegExp("x*"))})), "a|b");
  EXPECT_EQ(Elements(OnString("a,b,", "split", {Object(NewRegExp(","))})), "a|b|");
}

TEST_F(JSRegExpTest, ConstructionAndItsErrors) {
  EXPECT_EQ(Thrown([] { NewRegExp("a", "gg"); }), "SyntaxError: malformed flags in RegExp");
  EXPECT_EQ(Thrown([] { NewRegExp("a", "x"); }), "SyntaxError: malformed flags in RegExp");
  std::string compile = Thrown([] { NewRegExp("("); });
  // rfind with position 0 can match only at the very start, so this is a prefix test. The rest of
  // the message comes from the pattern compiler and is only required to be there.
  EXPECT_EQ(compile.rfind("SyntaxError: ", 0), 0u) << compile;
  EXPECT_GT(compile.size(), strlen("SyntaxError: "));
  KXObjectBase* rx = NewRegExp("a+", "mi");
  RValue copy = CallFunction(nullptr, Global("RegExp"), {Object(rx)});
  ASSERT_EQ(RValue_Kind(&copy), (uint32_t)VALUE_OBJECT);
  // Building from a RegExp object keeps its pattern and flags. The flags print in a fixed order,
  // so "mi" comes back as "im".
  EXPECT_EQ(Text(Member(copy.obj, "toString")), "/a+/im");
  EXPECT_EQ(Thrown([&] { CallFunction(nullptr, Global("RegExp"), {Object(rx), Str("g")}); }),
            "TypeError: flags is not undefined at RegExp construction");
  RValue empty = CallFunction(nullptr, Global("RegExp"), {});
  EXPECT_EQ(Text(Member(empty.obj, "toString")), "//");
  RValue length;
  JS_GetProperty(Global("RegExp").obj, &length, "length");
  EXPECT_EQ(length.real, 2);
}

TEST_F(JSRegExpTest, TestAndToString) {
  RValue yes = Member(NewRegExp("b"), "test", {Str("abc")});
  EXPECT_EQ(RValue_Kind(&yes), (uint32_t)VALUE_BOOL);
  EXPECT_TRUE(JS_ToBoolean(&yes));
  KXObjectBase* rx = NewRegExp("b", "g");
  RValue two = Real(2);
  // The search starts at 2, past the b at 1, so test gives false. It leaves lastIndex at 2, where
  // a failed exec would put it back to 0.
  JS_Put(rx, &two, "lastIndex", true);
  RValue no = Member(rx, "test", {Str("abc")});
  EXPECT_FALSE(JS_ToBoolean(&no));
  EXPECT_EQ(Number(rx, "lastIndex"), 2);
  // Without an argument the subject is the text "undefined", which contains "undef".
  RValue withoutArgument = Member(NewRegExp("undef"), "test", {});
  EXPECT_TRUE(JS_ToBoolean(&withoutArgument));
  EXPECT_EQ(Text(Member(NewRegExp("a/b", "gim"), "toString")), "/a/b/gim");
  RValue testFunction;
  // Fetched from the prototype so that it can be called on a String object, which must be refused
  // with a TypeError.
  JS_GetProperty(JS_RegExpPrototype, &testFunction, "test");
  EXPECT_EQ(Thrown([&] { CallFunction(NewString("x"), testFunction, {Str("x")}); }), "TypeError: NoMessage");
}

TEST_F(JSRegExpTest, StartAnchorRetriesAtEveryOffset) {
  // \G holds only where a match attempt starts. Finding b at 1 therefore shows that a new attempt
  // is started at each offset; a single attempt from 0 would fail.
  EXPECT_EQ(Num(OnString("ab", "search", {Object(NewRegExp("\\Gb"))})), 1);
  EXPECT_EQ(Number(Member(NewRegExp("\\Gb"), "exec", {Str("ab")}).obj, "index"), 1);
}

TEST_F(JSRegExpTest, RunawayMatchesEndAsNoMatchWithALogLine) {
  CaptureLog log;
  std::string subject = std::string(28, 'a') + "b";
  // The nested repeats can divide 28 a's in 2^27 ways, and the final b makes each of them fail, so
  // the match limit ends the search. The caller sees an ordinary false and one log line.
  RValue r = Member(NewRegExp("(a+)+$"), "test", {Str(subject.c_str())});
  EXPECT_FALSE(JS_ToBoolean(&r));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("match limit"), std::string::npos) << log.lines[0];
  // a group repeated over the whole subject recurses once per repetition in PCRE
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "ab";
  // The subject does match, but 200,000 repetitions exceed the recursion limit, so exec gives null
  // and logs a second line.
  RValue m = Member(NewRegExp("^(?:ab)*$"), "exec", {Str(deep.c_str())});
  EXPECT_EQ(RValue_Kind(&m), (uint32_t)VALUE_NULL);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[1].find("recursion limit"), std::string::npos) << log.lines[1];
}

TEST_F(JSRegExpTest, PrototypeHasNoPatternAndLogsTheNullError) {
  CaptureLog log;
  RValue execFunction;
  JS_GetProperty(JS_RegExpPrototype, &execFunction, "exec");
  RValue r = CallFunction(JS_RegExpPrototype, execFunction, {Str("abc")});
  EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_NULL);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "PCRE_ERROR_NULL error\n");
}

// --- oracles ---------------------------------------------------------------------------------

std::vector<std::string> SplitOn(const std::string& text, char c) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, c)) out.push_back(part);
  return out;
}

TEST_F(JSRegExpTest, PythonOracleOnByteOffsets) {
  std::ifstream in(std::string(RUNNER_SOURCE_DIR) + "/tests/lang/data/regexp_bytes_oracle.tsv");
  ASSERT_TRUE(in);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cols = SplitOn(line, '\t');
    ASSERT_EQ(cols.size(), 4u) << line;
    // g is added to each pattern because the loop below relies on lastIndex to carry exec from one
    // match to the next.
    KXObjectBase* rx = NewRegExp(FromHex(cols[0]).c_str(), cols[1] == "i" ? "gi" : "g");
    ASSERT_NE(rx, nullptr) << line;
    std::string subject = FromHex(cols[2]), found;
    for (;;) {
      RValue m = Member(rx, "exec", {Str(subject.c_str())});
      if (RValue_Kind(&m) != VALUE_OBJECT) break;
      // A match is written start-end, with lastIndex as the end, so x in "abx" gives "2-3".
      // Matches are separated by spaces, and "none" stands for a subject without any.
      found += (found.empty() ? "" : " ") + std::to_string((int)Number(m.obj, "index")) + "-" +
               std::to_string((int)Number(rx, "lastIndex"));
    }
    EXPECT_EQ(found.empty() ? "none" : found, cols[3]) << line;
    ++rows;
  }
  // The exact count catches a shortened table; it has to change together with the data.
  EXPECT_EQ(rows, 500);
}

// Reads v.obj without looking at the kind, so v must hold an object. An array with no elements
// gives "none", which keeps it apart from one empty element, which gives "".
std::string JoinHex(const RValue& v) {
  KXObjectBase* store = JS_ArrayStoreOf(v.obj);
  if (!store || store->m_slotCount == 0) return "none";
  std::string out;
  for (uint32_t i = 0; store && i < store->m_slotCount; ++i) {
    const char* t = RValue_Text(&store->m_slots[i]);
    out += (i ? ";" : "") + ToHex(t ? t : "");
  }
  return out;
}

TEST_F(JSRegExpTest, NodeOracleOnAsciiSubjects) {
  std::ifstream in(std::string(RUNNER_SOURCE_DIR) + "/tests/lang/data/js_regexp_oracle.tsv");
  ASSERT_TRUE(in);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cols = SplitOn(line, '\t');
    ASSERT_EQ(cols.size(), 5u) << line;
    std::string pattern = FromHex(cols[0]), flags = cols[1] == "-" ? "" : cols[1], subject = FromHex(cols[2]);
    const std::string& op = cols[3];
    KXObjectBase* rx = NewRegExp(pattern.c_str(), flags.c_str());
    ASSERT_NE(rx, nullptr) << line;
    std::string ours;
    if (op == "exec") {
      bool global = flags.find('g') != std::string::npos;
      // With g, up to six calls are made on the same object and the first failure ends them with
      // "null"; without g there is one call. Pattern a with g on "ba" gives "1;61 null".
      for (int k = 0; k < 6; ++k) {
        RValue m = Member(rx, "exec", {Str(subject.c_str())});
        if (!ours.empty()) ours += " ";
        if (RValue_Kind(&m) != VALUE_OBJECT) {
          ours += "null";
          break;
        }
        ours += std::to_string((int)Number(m.obj, "index")) + ";" + JoinHex(m);
        if (!global) break;
      }
    } else if (op == "search") {
      RValue r = OnString(subject.c_str(), "search", {Object(rx)});
      ours = std::to_string((int)JS_NumberValue(&r));
    } else if (op == "match") {
      RValue r = OnString(subject.c_str(), "match", {Object(rx)});
      ours = RValue_Kind(&r) == VALUE_OBJECT ? JoinHex(r) : "null";
    } else if (op == "replace") {
      // For replace the last column holds the replacement and the result, both in hex. The
      // replacement is put back in front so that the whole column can be compared. The result may
      // not be empty, since SplitOn would then yield one part.
      std::vector<std::string> parts = SplitOn(cols[4], ' ');
      ASSERT_EQ(parts.size(), 2u);
      std::string replacement = FromHex(parts[0]);
      ours = parts[0] + " " + ToHex(Text(OnString(subject.c_str(), "replace", {Object(rx), Str(replacement.c_str())})));
    } else {
      // Op names not handled above are run as split, and split2 adds a limit of 2.
      std::vector<RValue> args = {Object(rx)};
      if (op == "split2") args.push_back(Real(2));
      RValue r = OnString(subject.c_str(), "split", args);
      ours = JoinHex(r);
    }
    EXPECT_EQ(ours, cols[4]) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 3600);
}

}  // namespace
