// external_define, external_call and external_free from a game's bytecode, against the test
// library: every call shape, the argument and result conversions, the refused calls and the
// definition errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "extension_test_support.h"

namespace {

// One call shape: the library function, its result type and argument types (0 real, 1 text).
struct Shape {
  std::string function;
  int resultType;
  std::vector<int> types;
};

// Argument k: the real k + 1.5, or a text of k + 1 letters.
std::string ArgSpec(int k, int type) { return type ? "vs:" + std::string((size_t)k + 1, (char)('a' + k)) : "vd:" + std::to_string(k + 1.5); }

std::vector<Shape> AllShapes() {
  std::vector<Shape> shapes;
  for (int n = 0; n <= 4; ++n)
    for (int mask = 0; mask < (1 << n); ++mask)
      for (int result = 1; result <= 2; ++result) {
        Shape s{"", result - 1, {}};
        int code = result;
        for (int k = 0, weight = 10; k < n; ++k, weight *= 10) {
          int text = (mask >> k) & 1;
          s.types.push_back(text);
          code += (text ? 2 : 1) * weight;
        }
        s.function = "sig_" + std::to_string(code);
        shapes.push_back(s);
      }
  for (int n = 5; n <= 16; ++n)
    for (int text = 0; text <= 1; ++text) shapes.push_back({(text ? "realstext_" : "reals_") + std::to_string(n), text, std::vector<int>((size_t)n, 0)});
  return shapes;
}

// The test library's answer: the echo for a text result, the weighted sum for a real one.
std::string EchoOf(const Shape& s) {
  std::string echo;
  for (size_t k = 0; k < s.types.size(); ++k) {
    if (k) echo += "|";
    char real[32];
    snprintf(real, sizeof real, "r%g", k + (s.types.size() > 4 ? 1.0 : 1.5));
    echo += s.types[k] ? "s" + std::string(k + 1, (char)('a' + k)) : std::string(real);
  }
  return echo;
}
double SumOf(const Shape& s) {
  double sum = 0, weight = 1;
  for (size_t k = 0; k < s.types.size(); ++k, weight *= 10) sum += weight * (s.types[k] ? (double)(k + 1) : k + (s.types.size() > 4 ? 1.0 : 1.5));
  return sum;
}

std::string ArgsFor(const Shape& s, size_t k) {
  // All-real shapes take whole numbers, so that their sums stay exact in a double.
  return s.types.size() > 4 ? "vd:" + std::to_string(k + 1) : ArgSpec((int)k, s.types[k]);
}

class ExternalCall : public ExtensionTest {
 protected:
  // The library's call counter through its own definition.
  std::string CountInto(const std::string& into) {
    static int n = 0;
    std::string index = "cnt" + std::to_string(++n);
    return DefineCode("calls", 0, {}, index) + CallCode("external_call", {"vg:" + index}, into);
  }
};

TEST_F(ExternalCall, EveryShapeEchoesItsArgumentsKindsAndOrder) {
  std::vector<Shape> shapes = AllShapes();
  ASSERT_EQ(shapes.size(), 62u + 24u);
  std::string code = ".script main\n";
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    std::string tag = std::to_string(i);
    code += DefineCode(s.function, s.resultType, s.types, "i" + tag);
    std::vector<std::string> args = {"vg:i" + tag};
    for (size_t k = 0; k < s.types.size(); ++k) args.push_back(ArgsFor(s, k));
    code += CallCode("external_call", args, "r" + tag);
  }
  ASSERT_EQ(Load(code), "");
  ASSERT_EQ(Run("main"), "");
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    std::string tag = "r" + std::to_string(i);
    if (s.resultType)
      EXPECT_EQ(GlobalText(tag.c_str()), EchoOf(s)) << s.function;
    else
      EXPECT_EQ(GlobalReal(tag.c_str()), SumOf(s)) << s.function;
  }
}

TEST_F(ExternalCall, TextAndRealConversions) {
  std::string code = ".script main\n";
  // A null text from a five-argument function: a string without text under call type 1,
  // the real 0 under any other.
  std::vector<std::string> five = {"vd:1", "vd:2", "vd:3", "vd:4", "vd:5"};
  code += DefineCode("null5", 1, {0, 0, 0, 0, 0}, "n1", kTestLibrary, 1);
  std::vector<std::string> a1 = {"vg:n1"}, a0 = {"vg:n0"};
  a1.insert(a1.end(), five.begin(), five.end());
  a0.insert(a0.end(), five.begin(), five.end());
  code += CallCode("external_call", a1, "null_type1");
  code += DefineCode("null5", 1, {0, 0, 0, 0, 0}, "n0", kTestLibrary, 0);
  code += CallCode("external_call", a0, "null_type0");
  code += DefineCode("null_text", 1, {}, "nt") + CallCode("external_call", {"vg:nt"}, "null_small");
  // A number where a text is expected passes a null pointer; a text where a real is, 0.
  code += DefineCode("sig_122", 1, {1, 0}, "mixed") + CallCode("external_call", {"vg:mixed", "vd:7", "vs:9"}, "swapped");
  // The library's static buffer changes after the call: the script's string was copied. (The
  // library stays loaded from an earlier run of this test: its buffer is set back first.)
  code += DefineCode("static_reset", 0, {}, "sr") + CallCode("external_call", {"vg:sr"}, "");
  code += DefineCode("static_text", 1, {}, "st") + CallCode("external_call", {"vg:st"}, "kept");
  code += DefineCode("static_change", 0, {}, "sc") + CallCode("external_call", {"vg:sc"}, "");
  code += CallCode("external_call", {"vg:st"}, "later");
  ASSERT_EQ(Load(code), "");
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(GlobalKind("null_type1"), (uint32_t)VALUE_STRING);
  EXPECT_EQ(GlobalText("null_type1"), "<none>");
  EXPECT_EQ(GlobalKind("null_type0"), (uint32_t)VALUE_REAL);
  EXPECT_EQ(GlobalReal("null_type0"), 0.0);
  EXPECT_EQ(GlobalKind("null_small"), (uint32_t)VALUE_STRING);
  EXPECT_EQ(GlobalText("null_small"), "<none>");
  EXPECT_EQ(GlobalText("swapped"), "n|r0");
  EXPECT_EQ(GlobalText("kept"), "before");
  EXPECT_EQ(GlobalText("later"), "after");
}

TEST_F(ExternalCall, RefusedCallsAnswerAndCallNothing) {
  std::string code = ".script main\n" + CountInto("before");
  code += DefineCode("sig_111", 0, {0, 0}, "two");
  code += CallCode("external_call", {"vg:two", "vd:1", "vd:2", "vd:3"}, "three_args");
  code += CallCode("external_call", {"vd:-5"}, "negative");
  std::vector<std::string> seventeen = {"vg:two"};
  for (int k = 0; k < 17; ++k) seventeen.push_back("vd:1");
  code += CallCode("external_call", seventeen, "seventeen");
  code += CallCode("external_call", {"vd:9999"}, "unknown");
  code += CountInto("after");
  code += ".script under_ext\n" + CountInto("ext_before") + CallCode("external_call", {"vg:two", "vd:1", "vd:2"}, "ext") +
          CountInto("ext_after");
  code += ".script after_free\n" + CallCode("external_free", {"vs:" + std::string(kTestLibrary)}, "") +
          CallCode("external_call", {"vg:two", "vd:1", "vd:2"}, "freed") +
          DefineCode("sig_111", 0, {0, 0}, "again") + CallCode("external_call", {"vg:again", "vd:1", "vd:2"}, "redefined");
  ASSERT_EQ(Load(code), "");
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(GlobalReal("three_args"), 0.0);
  EXPECT_EQ(GlobalReal("negative"), -1.0);
  EXPECT_EQ(GlobalReal("seventeen"), 0.0);
  EXPECT_EQ(GlobalReal("unknown"), 0.0);
  EXPECT_EQ(GlobalReal("after"), GlobalReal("before"));
  g_CmdOptions.noExtensions = true;  // "-ext"
  ASSERT_EQ(Run("under_ext"), "");
  g_CmdOptions.noExtensions = false;
  EXPECT_EQ(GlobalKind("ext"), (uint32_t)VALUE_REAL);
  EXPECT_EQ(GlobalReal("ext"), 0.0);
  EXPECT_EQ(GlobalReal("ext_after"), GlobalReal("ext_before"));
  ASSERT_EQ(Run("after_free"), "");
  EXPECT_EQ(GlobalReal("freed"), 0.0);
  EXPECT_EQ(GlobalReal("again"), GlobalReal("two"));  // the same entry, its library opened anew
  EXPECT_EQ(GlobalReal("redefined"), 1 + 10 * 2);
}

TEST_F(ExternalCall, DefineErrorsNameTheFault) {
  const std::string lib = "vs:" + std::string(kTestLibrary);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {"four fixed arguments", {lib, "vs:sig_1", "vd:0", "vd:0"}, "Wrong number of arguments to external_define()"},
      {"a count the arguments do not match", {lib, "vs:sig_11", "vd:0", "vd:0", "vd:2", "vd:0"},
       "Wrong number of arguments to external_define()"},
      {"17 arguments", {lib, "vs:reals_16", "vd:0", "vd:0", "vd:17", "vd:0", "vd:0", "vd:0", "vd:0", "vd:0", "vd:0",
                        "vd:0", "vd:0", "vd:0", "vd:0", "vd:0", "vd:0", "vd:0", "vd:0", "vd:0", "vd:0", "vd:0"},
       "DLL functions can have at most 16 arguments"},
      {"five with a text", {lib, "vs:reals_5", "vd:0", "vd:0", "vd:5", "vd:0", "vd:1", "vd:0", "vd:0", "vd:0"},
       "DLL functions with more than 4 arguments cannot have string arguments"},
      {"a missing symbol", {lib, "vs:no_such_symbol", "vd:0", "vd:0", "vd:0"}, "Error defining an external function."},
      {"a missing library", {"vs:no_such_library_here.so", "vs:sig_1", "vd:0", "vd:0", "vd:0"},
       "Error defining an external function."},
  };
  std::string code;
  for (size_t i = 0; i < std::size(cases); ++i) {
    code += ".script case" + std::to_string(i) + "\n";
    code += CallCode("external_define", cases[i].args, "r" + std::to_string(i));
  }
  code += ".script five_reals\n" + DefineCode("reals_5", 0, {0, 0, 0, 0, 0}, "ok5");
  ASSERT_EQ(Load(code), "");
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string error = Run("case" + std::to_string(i));
    EXPECT_NE(error.find(cases[i].error), std::string::npos) << cases[i].name << ": " << error;
  }
  EXPECT_EQ(NativeExtension_Count(), 0) << "a refused definition opened nothing";
  ASSERT_EQ(Run("five_reals"), "");
  EXPECT_EQ(GlobalReal("ok5"), 0.0);
}

}  // namespace
