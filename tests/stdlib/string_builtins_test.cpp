// The string built-ins as scripts call them: one table of cases with the clamps and empty
// texts, Python's code points as the oracle on random valid text, random invalid and cut-short
// text through every built-in (the sanitizer watches the terminators), and case mapping by the
// environment's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "platform/utf8.h"
#include "stdlib/math_builtins.h"
#include "stdlib/string_builtins.h"
#include "value/args.h"
#include "value/builtin_call_support.h"
#include "value/value_test_support.h"

namespace string_builtins_test {

namespace {

// An argument as a test writes it: a text or a number.
struct Arg {
  const char* text = nullptr;
  double number = 0;
  Arg(const char* t) : text(t) {}
  Arg(double d) : number(d) {}
  Arg(int i) : number(i) {}
};

// Argument values released on every way out, an error's included.
struct Values {
  std::vector<RValue> v;
  explicit Values(std::initializer_list<Arg> args) {
    for (const Arg& a : args) v.push_back(a.text ? Str(a.text) : Real(a.number));
  }
  ~Values() {
    for (RValue& value : v) RValue_Release(&value);
  }
};

class StringBuiltins : public ValueTest {
 protected:
  void SetUp() override {
    int32_t id;
    if (!FunctionId_FromName("string_format", &id)) Math_RegisterBuiltins();
  }
  void TearDown() override {
    TempString_Reset();
    ValueTest::TearDown();
  }

  // The result as text: a string's bytes, or "=" and the number.
  static std::string Call(const char* name, std::initializer_list<Arg> args) {
    Values values(args);
    return Form(name, values.v.data(), (int32_t)values.v.size());
  }
  static std::string Form(const char* name, RValue* args, int32_t n) {
    RValue r = CallBuiltin(name, args, n);
    std::string out;
    if (RValue_Kind(&r) == VALUE_STRING)
      out = RValue_Text(&r) ? RValue_Text(&r) : "";
    else if (RValue_Kind(&r) == VALUE_REAL)
      out = "=" + Number(r.real);
    else
      out = "<kind " + std::to_string(RValue_Kind(&r)) + ">";
    RValue_Release(&r);
    return out;
  }
  static std::string Number(double d) {
    char text[32];
    snprintf(text, sizeof text, "%.17g", d);
    return text;
  }
};

struct Case {
  const char* name;
  std::initializer_list<Arg> args;
  const char* expected;  // a string result, or "=" and a number
};

TEST_F(StringBuiltins, TableOfCases) {
  const Case cases[] = {
      {"string_format", {3.14159, 5, 2}, "    3.14"},
      {"string_format", {12, 0, 0}, "12"},
      {"string_format", {-1.5, -3, -1}, "-2"},  // negative counts as 0; printf rounds to even
      {"string_format", {"text", 5, 2}, "text"},
      {"chr", {65}, "A"},
      {"chr", {0}, ""},
      {"chr", {233}, "\xC3\xA9"},
      {"chr", {-191}, "A"},  // up to 127, negatives too, only the low 7 bits
      {"chr", {0x1F600}, "\xF0\x9F\x98\x80"},
      {"ansi_char", {0x1E9}, "\xE9"},
      {"ansi_char", {256}, ""},
      {"ord", {""}, "=0"},
      {"ord", {"\xC3\xA9x"}, "=233"},
      {"string_length", {"a\xC3\xA9"}, "=2"},
      {"string_length", {1234}, "=4"},  // a number's text form
      {"string_byte_length", {"a\xC3\xA9"}, "=3"},
      {"string_pos", {"", "abc"}, "=0"},
      {"string_pos", {"b", ""}, "=0"},
      {"string_pos", {"\xC3\xA9z", "a\xC3\xA9z"}, "=2"},
      {"string_pos", {"bd", "abc"}, "=0"},
      {"string_pos_ext", {"", "abc", 0}, "=1"},
      {"string_pos_ext", {"", "abc", 3}, "=0"},
      {"string_pos_ext", {"a", "abc", 1}, "=0"},
      {"string_pos_ext", {"a", "abca", 1}, "=4"},
      {"string_pos_ext", {"a", "abca", -1}, "=0"},
      {"string_last_pos", {"", "abc"}, "=3"},
      {"string_last_pos", {"a", "abca"}, "=4"},
      {"string_last_pos", {"\xC3\xA9", "\xC3\xA9x\xC3\xA9y"}, "=3"},
      {"string_last_pos", {"x", ""}, "=0"},
      {"string_last_pos_ext", {"a", "abca", 3}, "=1"},
      {"string_last_pos_ext", {"a", "abca", 99}, "=4"},
      {"string_last_pos_ext", {"ca", "abca", 4}, "=3"},
      {"string_last_pos_ext", {"a", "abca", 0}, "=0"},
      {"string_last_pos_ext", {"a", "abca", -1}, "=0"},
      {"string_last_pos_ext", {"abcde", "ab", 5}, "=0"},
      {"string_copy", {"abc", 0, 2}, "ab"},
      {"string_copy", {"abc", 0, -5}, ""},
      {"string_copy", {"abc", 9, 2}, ""},
      {"string_copy", {"a\xC3\xA9z", 2, 1}, "\xC3\xA9"},
      {"string_copy", {"a\xC1\x81", 2, 1}, "\xC1\x81"},  // bytes as they are
      {"string_char_at", {"", 3}, ""},
      {"string_char_at", {"abc", -4}, "a"},
      {"string_char_at", {"a\xC3\xA9", 2}, "\xC3\xA9"},
      {"string_char_at", {"ab\xC1\x81", 3}, "A"},  // re-encoded
      {"string_ord_at", {"a", 2}, "=-1"},
      {"string_ord_at", {"a\xC3\xA9", 2}, "=233"},
      {"string_ord_at", {"abc", 0}, "=97"},
      {"string_byte_at", {"abc", 99}, "=99"},
      {"string_byte_at", {"abc", -3}, "=97"},
      {"string_byte_at", {"", 1}, "=0"},
      {"string_set_byte_at", {"abc", 2, 0}, "a"},
      {"string_set_byte_at", {"abc", 2, 0x1FF}, "a\xFF" "c"},
      {"string_delete", {"abc", 2, 99}, "a"},
      {"string_delete", {"abc", 0, 1}, "abc"},
      {"string_delete", {"abc", 4, 1}, "abc"},
      {"string_delete", {"a\xC3\xA9z", 2, 1}, "az"},
      {"string_insert", {"X", "abc", 99}, "abcX"},
      {"string_insert", {"X", "abc", -1}, "Xabc"},
      {"string_insert", {"X", "a\xC3\xA9", 2}, "aX\xC3\xA9"},
      {"string_insert", {"X", "ab\xF1", 1}, "Xab\xF1\x80\x80\x80"},  // a cut sequence re-encoded whole
      {"string_repeat", {"ab", 3}, "ababab"},
      {"string_repeat", {"ab", -1}, ""},
      {"string_letters", {"a1-B\xC3\xA9"}, "aB"},
      {"string_digits", {"a1-B\xC3\xA9" "9"}, "19"},
      {"string_lettersdigits", {"a1-B\xC3\xA9"}, "a1B"},
      {"string_replace", {"xaxa", "a", "b"}, "xbxa"},
      {"string_replace_all", {"aaa", "aa", "b"}, "ba"},
      {"string_replace_all", {"aaa", "", "b"}, "aaa"},
      {"string_count", {"aa", "aaaa"}, "=3"},
      {"string_count", {"b", "abc"}, "=1"},
      {"string_count", {"", "abc"}, "=3"},
      {"string_count", {"a", ""}, "=0"},
      {"string_hash_to_newline", {"a#b"}, "a\r\nb"},
      {"string_hash_to_newline", {"\\#"}, "\\#"},
      {"string_hash_to_newline", {""}, ""},
      {"string_hash_to_newline", {12}, "12"},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const Arg& a : c.args) args += (a.text ? "\"" + std::string(a.text) + "\"" : Number(a.number)) + " ";
    EXPECT_EQ(Call(c.name, c.args), c.expected) << c.name << " " << args;
  }
}

TEST_F(StringBuiltins, SetByteAtOutsideAndHugeTextsRaise) {
  for (int index : {0, 4})
    EXPECT_EQ(RaisedMessage([&] { Call("string_set_byte_at", {"abc", index, 65}); }),
              "string_set_byte_at : index beyond end of string");
  EXPECT_EQ(RaisedMessage([&] { Call("string_repeat", {"ab", 1 << 30}); }),
            "DoMul :: string repetition of 2147483648 bytes exceeds 1 GiB");
  // measured before anything is made; counts are not wrapped to 32 bits
  EXPECT_EQ(RaisedMessage([&] { Call("string_repeat", {"ab", 4294967297.0}); }),
            "DoMul :: string repetition of 8589934594 bytes exceeds 1 GiB");
  EXPECT_EQ(RaisedMessage([&] { Call("string_format", {1, 2e9, 2}); }),
            "string_format :: text of 2000000003 bytes exceeds 1 GiB");
  EXPECT_EQ(RaisedMessage([&] { Call("string_format", {1, 0, 4294967299.0}); }),
            "string_format :: text of 4294967301 bytes exceeds 1 GiB");
  const std::string as(100000, 'a'), bs(20000, 'b');
  EXPECT_EQ(RaisedMessage([&] { Call("string_replace_all", {as.c_str(), "a", bs.c_str()}); }),
            "string_replace_all :: text of 2000000000 bytes exceeds 1 GiB");
  // text that is not well-formed takes the walk by code points: measured there the same way
  const std::string cut = as + "\xC3";
  EXPECT_EQ(RaisedMessage([&] { Call("string_replace_all", {cut.c_str(), "a", bs.c_str()}); }),
            "string_replace_all :: text of 2000000002 bytes exceeds 1 GiB");
}

// Decimals past a double's last are zeros added to what printf gives: the same text.
TEST_F(StringBuiltins, FormatWithManyDecimalsIsPrintfs) {
  for (double value : {1.0 / 3, -2.5e-300, 1e308, 5e-324, -0.0, (double)INFINITY, (double)NAN})
    for (int decimals : {1099, 1100, 1101, 1500}) {
      std::vector<char> printed(4000);
      snprintf(printed.data(), printed.size(), "%*.*f", 1500 + decimals + 1, decimals, value);
      EXPECT_EQ(Call("string_format", {value, 1500, decimals}), printed.data()) << value << " " << decimals;
    }
}

std::string FromHex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return out;
}

// Valid UTF-8 from Python with its answers. A text met on consecutive lines stays one string,
// so that a long one is read by position through its index.
TEST_F(StringBuiltins, AgreeWithPythonsCodePointsOnValidText) {
  std::string command = std::string("python3 ") + RUNNER_SOURCE_DIR + "/tests/stdlib/string_oracle.py 44 400";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string lastHex;
  RValue text = Str("");
  int cases = 0;
  char line[1 << 16];
  while (fgets(line, sizeof line, p)) {
    std::istringstream fields(line);
    std::string op, a, b, c, d;
    fields >> op >> a >> b >> c >> d;
    const std::string& textHex = op == "pos" ? b : a;
    if (textHex != lastHex) {
      RValue_Release(&text);
      text = Str(FromHex(textHex).c_str());
      lastHex = textHex;
    }
    std::string expected, got;
    if (op == "length") {
      got = Form("string_length", &text, 1);
      expected = "=" + b;
    } else if (op == "pos") {
      RValue both[2] = {Str(FromHex(a).c_str()), text};
      got = Form("string_pos", both, 2);
      RValue_Release(&both[0]);
      expected = "=" + c;
    } else {
      bool copy = op == "copy";
      RValue call[3] = {text, Real(std::stod(b)), Real(copy ? std::stod(c) : 0)};
      got = Form(copy ? "string_copy" : op == "char_at" ? "string_char_at" : "string_ord_at", call, copy ? 3 : 2);
      const std::string& answer = copy ? d : c;
      expected = op == "ord_at" ? "=" + answer : FromHex(answer);
    }
    EXPECT_EQ(got, expected) << line;
    ++cases;
  }
  RValue_Release(&text);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_GT(cases, 4000);
}

// Long texts read by position in turn, more of them than the built-ins keep records of: each
// read answers the code point of its own text, whichever records the others took.
TEST_F(StringBuiltins, LongTextsReadInTurnEachAnswerTheirOwnCharacters) {
  constexpr int kTexts = 6;
  std::vector<std::vector<std::string>> chars(kTexts);
  RValue texts[kTexts];
  for (int t = 0; t < kTexts; ++t) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
      std::string c = i % 7 == 3 ? "\xC3\xA9" : std::string(1, (char)('a' + (i * (t + 1)) % 26));
      chars[t].push_back(c);
      text += c;
    }
    texts[t] = Str(text.c_str());
  }
  for (int i = 1; i <= 400; i += 13) {
    for (int t : {0, 1, 2, 3, 4, 5, 2, 0}) {
      RValue call[2] = {texts[t], Real(i)};
      EXPECT_EQ(Form("string_char_at", call, 2), chars[t][i - 1]) << "text " << t << " at " << i;
    }
  }
  for (RValue& text : texts) RValue_Release(&text);
}

// One long text, held as one string, read by position in the orders scripts read (on from the
// last place, backwards, at random, outside it): each answer is the one a new copy of the
// text gives, read from its start. The text mixes multi-byte, invalid and cut-short sequences.
TEST_F(StringBuiltins, ALongTextReadInAnyOrderAnswersAsANewCopy) {
  static const char* const kPieces[] = {"a", " ", "b ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xFF", "\xC3"};
  std::mt19937 rng(167);
  std::string bytes;
  while (bytes.size() < 1500) bytes += kPieces[rng() % std::size(kPieces)];
  bytes += "\xF0\x9F";  // cut short by the end
  RValue held = Str(bytes.c_str());
  int32_t m = UTF8_Length(bytes.c_str());
  // name, argument kinds (t the text, p the position, s a short text), the short text
  struct Read {
    const char* name;
    const char* kinds;
    const char* sub;
  } reads[] = {
      {"string_char_at", "tp", nullptr},        {"string_ord_at", "tp", nullptr},
      {"string_copy", "tp3", nullptr},          {"string_byte_at", "tp", nullptr},
      {"string_pos_ext", "stp", " "},           {"string_pos_ext", "stp", "\xC3\xA9"},
      {"string_pos_ext", "stp", "\xFF"},        {"string_last_pos_ext", "stp", " "},
      {"string_last_pos_ext", "stp", "\xE2\x82\xAC"}, {"string_length", "t", nullptr},
      {"string_byte_length", "t", nullptr},     {"string_last_pos", "st", "b"},
  };
  auto answer = [&](const Read& read, const RValue& text, int32_t position) {
    std::vector<RValue> args;
    for (const char* k = read.kinds; *k; ++k)
      args.push_back(*k == 't' ? text : *k == 's' ? Str(read.sub) : Real(*k == 'p' ? position : 3));
    std::string got = Form(read.name, args.data(), (int32_t)args.size());
    if (read.kinds[0] == 's') RValue_Release(&args[0]);
    return got;
  };
  std::vector<int32_t> order;
  for (int32_t p = -2; p <= m + 3; ++p) order.push_back(p);
  for (int32_t p = m + 3; p >= -2; --p) order.push_back(p);
  for (int i = 0; i < 600; ++i) order.push_back((int32_t)(rng() % (unsigned)(m + 10)) - 4);
  for (int32_t position : order) {
    const Read& read = reads[rng() % std::size(reads)];
    RValue copy = Str(bytes.c_str());
    EXPECT_EQ(answer(read, held, position), answer(read, copy, position)) << read.name << " at " << position;
    RValue_Release(&copy);
  }
  RValue_Release(&held);
}

// A string whose stored length runs past a 0 byte inside it (a game's string constant can hold
// one): the built-ins read the text up to that byte, as every other text.
TEST_F(StringBuiltins, ALongTextEndsAtAnEmbeddedZeroByte) {
  std::string bytes = std::string(300, 'a') + "b" + std::string(300, 'c');
  RValue text = Str(bytes.c_str());
  text.str->text[300] = 0;
  const Case cases[] = {
      {"string_byte_length", {}, "=300"},   {"string_length", {}, "=300"},     {"string_byte_at", {450}, "=97"},
      {"string_char_at", {301}, ""},        {"string_ord_at", {301}, "=-1"},   {"string_copy", {299, 5}, "aa"},
      {"string_char_at", {300}, "a"},       {"string_pos_ext", {"c", 0}, "=0"}, {"string_last_pos_ext", {"a", 999}, "=300"},
  };
  for (const Case& c : cases) {
    Values rest(c.args);
    bool textSecond = std::string(c.name).find("pos") != std::string::npos;
    std::vector<RValue> args;
    if (!textSecond) args.push_back(text);
    for (size_t i = 0; i < rest.v.size(); ++i) {
      args.push_back(rest.v[i]);
      if (textSecond && i == 0) args.push_back(text);
    }
    EXPECT_EQ(Form(c.name, args.data(), (int32_t)args.size()), c.expected) << c.name;
  }
  RValue_Release(&text);
}

// The reads by position on texts of every form, made directly and derived by the built-ins
// (an ASCII text and texts made from it that are not, and back), each read held as one string,
// which then knows its form, at the edges and past them: each answers as a copy of the text
// that is made to walk (its form set to "other").
TEST_F(StringBuiltins, ReadsByPositionAnswerAsAWalkOnEveryForm) {
  std::vector<RValue> texts;
  for (const std::string& bytes :
       {std::string(), std::string("a"), std::string("hello"), std::string("\xC3\xA9t\xC3\xA9!"), std::string("ab\xC3\xA9" "cd"),
        std::string("abc\xE2\x82\xAC"), std::string("ab\xFF" "cd"), std::string("a\xC3" "cd"), std::string("ab\xF0\x9F"),
        std::string(300, 'a'), std::string(300, 'a') + "\xC3\xA9", "\xE2\x82\xAC" + std::string(299, 'b')})
    texts.push_back(Str(bytes.c_str()));
  RValue zero = Str("ab_cd");  // a 0 byte inside: the text ends there, the stored length runs on
  zero.str->text[2] = 0;
  texts.push_back(zero);
  auto derived = [&](const char* name, std::initializer_list<Arg> rest, const RValue& from) {
    Values values(rest);
    std::vector<RValue> args{from};
    args.insert(args.end(), values.v.begin(), values.v.end());
    if (name == std::string("string_insert")) std::swap(args[0], args[1]);  // the text is its second
    texts.push_back(CallBuiltin(name, args.data(), (int32_t)args.size()));
  };
  for (RValue& text : texts) RefCountedString_Form(text.str);  // known before anything is made from them
  const RValue ascii = texts[2];
  for (const RValue& from : {ascii, texts[9], texts[4]}) {
    derived("string_insert", {"\xC3\xA9", 2}, from);
    derived("string_set_byte_at", {1, 0xC3}, from);
    derived("string_copy", {2, 3}, from);
    derived("string_delete", {3, 1}, from);
    derived("string_replace", {"a", "\xFF"}, from);
  }
  struct Read {
    const char* name;
    double count;  // string_copy's; none for the others when negative
  } reads[] = {{"string_char_at", -1}, {"string_ord_at", -1}, {"string_byte_at", -1}, {"string_copy", -2},
               {"string_copy", 0},     {"string_copy", 1},   {"string_copy", 2},   {"string_copy", 1e9}};
  auto answer = [&](const Read& read, const RValue& text, double position) {
    RValue args[3] = {text, Real(position), Real(read.count)};
    return Form(read.name, args, read.name == std::string("string_copy") ? 3 : 2);
  };
  int asciiTexts = 0;
  for (RValue& text : texts) {
    double m = UTF8_Length(RValue_Text(&text));
    for (const Read& read : reads) {
      for (double position : {-3.0, 0.0, 0.4, 1.0, 1.5, 2.0, m - 1, m, m + 1, m + 2, 2147483647.0}) {
        RValue walked = Str(RValue_Text(&text));
        walked.str->form = UTF8_FORM_OTHER;
        EXPECT_EQ(answer(read, text, position), answer(read, walked, position))
            << read.name << " " << read.count << " of " << RValue_Text(&text) << " at " << position;
        RValue_Release(&walked);
      }
    }
    asciiTexts += text.str->form == UTF8_FORM_ASCII;
  }
  EXPECT_EQ(asciiTexts, 10);  // the reads took the ASCII way where there is one
  for (RValue& text : texts) RValue_Release(&text);
}

// Invalid and cut-short UTF-8 through every string built-in; each text sits in a block of its
// own length, so a read past a terminator is the sanitizer's report.
TEST_F(StringBuiltins, InvalidAndCutShortTextNeverReadsPastTheEnd) {
  struct Use {
    const char* name;
    const char* kinds;  // s text, i small integer
  } uses[] = {
      {"ord", "s"},          {"string_length", "s"},         {"string_byte_length", "s"}, {"string_pos", "ss"},
      {"string_pos_ext", "ssi"}, {"string_last_pos", "ss"},  {"string_last_pos_ext", "ssi"}, {"string_copy", "sii"},
      {"string_char_at", "si"}, {"string_ord_at", "si"},     {"string_byte_at", "si"},    {"string_set_byte_at", "sii"},
      {"string_delete", "sii"}, {"string_insert", "ssi"},    {"string_lower", "s"},       {"string_upper", "s"},
      {"string_repeat", "si"}, {"string_letters", "s"},      {"string_digits", "s"},      {"string_lettersdigits", "s"},
      {"string_replace", "sss"}, {"string_replace_all", "sss"}, {"string_count", "ss"},   {"string_hash_to_newline", "s"},
      {"string_format", "sii"},
  };
  std::mt19937 rng(4401);
  auto randomText = [&](int maxBytes) {
    static const uint8_t kBytes[] = {'a', '#', '\\', 0x80, 0xA9, 0xBF, 0xC0, 0xC3, 0xDF, 0xE2, 0xEF, 0xF0, 0xF4, 0xF7, 0xF8, 0xFF};
    std::string s;
    int n = (int)(rng() % (unsigned)(maxBytes + 1));
    for (int i = 0; i < n; ++i) s += (char)kBytes[rng() % sizeof kBytes];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    std::string text = randomText(round % 10 == 0 ? 600 : 12);
    int bytes = (int)text.size();
    for (const Use& use : uses) {
      std::vector<RValue> args;
      for (const char* k = use.kinds; *k; ++k)
        args.push_back(*k == 's' ? Str(k == use.kinds ? text.c_str() : randomText(3).c_str())
                                 : Real((double)((int)(rng() % (unsigned)(bytes + 8)) - 3)));
      try {
        RValue r = CallBuiltin(use.name, args.data(), (int32_t)args.size());
        RValue_Release(&r);
      } catch (const KXVLLException&) {  // string_set_byte_at outside the text
      }
      for (RValue& v : args) RValue_Release(&v);
    }
    TempString_Reset();
  }
}

// Sets LC_ALL for a test and puts it back.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    const char* now = getenv("LC_ALL");
    m_had = now != nullptr;
    if (now) m_saved = now;
  }
  ~LocaleEnvironment() {
    if (m_had)
      setenv("LC_ALL", m_saved.c_str(), 1);
    else
      unsetenv("LC_ALL");
    String_InitLocale();
  }
  void Set(const char* name) {
    setenv("LC_ALL", name, 1);
    String_InitLocale();
  }

 private:
  bool m_had = false;
  std::string m_saved;
};

TEST_F(StringBuiltins, CaseFollowsTheEnvironmentAndTheProcessLocaleStaysC) {
  LocaleEnvironment environment;
  environment.Set("C.UTF-8");
  EXPECT_EQ(Call("string_upper", {"\xC3\xA9t\xC3\xA9!"}), "\xC3\x89T\xC3\x89!");
  EXPECT_EQ(Call("string_lower", {"\xC3\x89T"}), "\xC3\xA9t");
  environment.Set("C");
  EXPECT_EQ(Call("string_upper", {"\xC3\xA9t"}), "\xC3\xA9T");
  EXPECT_EQ(Call("string_lower", {"\xC3\x89T"}), "\xC3\x89t");
  environment.Set("no_such_locale.UTF-8");  // as "C"
  EXPECT_EQ(Call("string_upper", {"\xC3\xA9t"}), "\xC3\xA9T");
  EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");
  char printed[16];
  snprintf(printed, sizeof printed, "%.2f", 1.5);
  EXPECT_STREQ(printed, "1.50");
  EXPECT_EQ(strtod("2.5", nullptr), 2.5);
  EXPECT_EQ(Call("string_format", {1.5, 1, 2}), "1.50");
}

}  // namespace

}  // namespace string_builtins_test
