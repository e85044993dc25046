// Debugger expressions over a real game: watches run in the paused call's frame, blocks that
// do not hold together fail without running, and breakpoint conditions decide the pause.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "value/conversions.h"
#include "vm/breakpoints.h"
#include "vm/debug_eval.h"
#include "vm/debug_link.h"
#include "vm_test_support.h"

namespace debug_eval_test {

namespace {

// Assembles instruction text into the byte block that Debug_Evaluate takes. The function returns a
// value, so a failed build can only be recorded with EXPECT_TRUE, and the test goes on with
// whatever block holds.
std::vector<uint8_t> Block(const std::string& code) {
  std::vector<uint8_t> block;
  std::string error;
  EXPECT_TRUE(gamebuild::BuildExpression(code, &block, &error)) << error;
  return block;
}

// What a watch shows: a number or a string, as text.
std::string Shown(const RValue& v) {
  // The quotes tell the string '41' from the number 41, which matters where a watch calls string.
  if (RValue_Kind(&v) == VALUE_STRING) return std::string("'") + (v.str && v.str->text ? v.str->text : "") + "'";
  if (RValue_Kind(&v) == VALUE_REAL) return std::to_string((int)v.real);
  return "kind " + std::to_string(RValue_Kind(&v));
}

// The pause callback takes no arguments, so the watches and the texts they gave travel through
// these variables. They outlive a test, hence the clearing in SetUp.
std::vector<std::vector<uint8_t>> s_Watches;
std::vector<std::string> s_Shown;
int s_Pauses = 0;

// Runs while the script call is paused, through the link set in SetUp. Results are appended in the
// order of s_Watches, so after one pause s_Shown[i] belongs to s_Watches[i]. A failed evaluation
// shows as the text left in value.
int WatchWhilePaused() {
  ++s_Pauses;
  for (const auto& block : s_Watches) {
    RValue value;
    size_t used = 0;
    Debug_EvaluateWatch(block.data(), block.size(), &used, nullptr, &value);
    s_Shown.push_back(Shown(value));
    RValue_Release(&value);
  }
  return 0;
}

const char* const kAddOne = "push.v local.x\npush.i 1\nconv.i.v\nadd.v.v\nret.v\n";
// The first value pushed is the left side, so this is x > 10: false for 5, true for 41.
const char* const kOverTen = "push.v local.x\npush.i 10\nconv.i.v\ncmp.v.v gt\nconv.b.v\nret.v\n";

class DebugEvalTest : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    Breakpoints_RemoveAll();
    // local x takes argument0; the breakpoint goes on the push that reads it back.
    ASSERT_EQ(Load(".script scr_probe args=1\n    push.v arg.argument0\n    pop.v.v local.x\n"
                   "    push.v local.x\n    pop.v.v global.seen\n"),
              "");
    VMDebuggerLink link;
    link.waitWhilePaused = WatchWhilePaused;
    VM_SetDebuggerLink(link);
    VM_SetDebugLoop(true);
    s_Watches.clear();
    s_Shown.clear();
    s_Pauses = 0;
  }
  void TearDown() override {
    Breakpoints_RemoveAll();
    VM_SetDebuggerLink(VMDebuggerLink());
    VMTest::TearDown();
  }
  // An empty condition stops whenever the place is reached. scr_probe must already be loaded,
  // since the address is made from its code index.
  void Break(const std::vector<uint8_t>& condition) {
    const CCode* code = Code("scr_probe");
    ASSERT_TRUE(code);
    // push.v arg (8 bytes), pop.v.v local (8 bytes): the read of x starts at 16
    ASSERT_TRUE(Breakpoints_Add(Breakpoints_CodeAddress(code->m_index, 16), condition.data(), condition.size()));
    Breakpoints_PatchAll();
  }
  void Probe(double x) {
    RValue arg;
    RValue_SetReal(&arg, x);
    EXPECT_EQ(Run("scr_probe", nullptr, nullptr, nullptr, 1, &arg), "");
  }
};

// x is 41 at the pause, because the breakpoint sits after the store into the local, so the first
// watch gives 42. The failing watches must leave the script able to finish, which the global seen
// shows.
TEST_F(DebugEvalTest, WatchesSeeThePausedFrameAndFailuresReadAsUnableToEvaluate) {
  const struct {
    const char* what;
    std::string code;
    const char* shown;
  } cases[] = {
      {"a local plus one", kAddOne, "42"},
      {"a built-in call", "push.v local.x\ncall string 1\nret.v\n", "'41'"},
      {"a string of the block", "push.s \"x=\"\nconv.s.v\npush.v local.x\ncall string 1\nadd.v.v\nret.v\n", "'x=41'"},
      {"a runtime error", "push.s \"a\"\nconv.s.v\npush.v local.x\nsub.v.v\nret.v\n", "'Unable to evaluate'"},
      {"a function that does not exist", "call no_such_function_here 0\nret.v\n", "'Unable to evaluate'"},
  };
  for (const auto& c : cases) s_Watches.push_back(Block(c.code));
  Break({});
  Probe(41);
  EXPECT_EQ(s_Pauses, 1);
  EXPECT_EQ(GlobalReal("seen"), 41) << "the game goes on after its watches";
  ASSERT_EQ(s_Shown.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(s_Shown[i], cases[i].shown) << cases[i].what;
}

TEST_F(DebugEvalTest, BlocksThatDoNotHoldTogetherFailWithoutRunning) {
  const std::vector<uint8_t> good = Block("push.s \"s\"\nconv.s.v\ncall string 1\nret.v\n");
  // Copies the intact block and overwrites one four-byte word, so a bad block made this way
  // differs from it in a single field.
  auto at = [&](size_t offset, uint32_t v) {
    std::vector<uint8_t> b = good;
    memcpy(&b[offset], &v, 4);
    return b;
  };
  // text "push.s ..." string: its length word, then the text; the code size follows
  uint32_t textLength;
  memcpy(&textLength, good.data(), 4);
  const size_t codeSize = 4 + textLength;
  uint32_t codeBytes;
  memcpy(&codeBytes, &good[codeSize], 4);
  // Skips the text, the size word and the code. Two count words follow, variables (0) and
  // functions (1), so afterCode + 4 is the function count and the first function's entry starts at
  // afterCode + 8.
  const size_t afterCode = codeSize + 4 + codeBytes;
  // no variables; one function: name, k = 1, its offset; one string; one site
  const size_t funcName = afterCode + 8;
  uint32_t funcNameLength;
  memcpy(&funcNameLength, &good[funcName], 4);
  const size_t funcOffset = funcName + 4 + funcNameLength + 4;
  const size_t siteOffset = good.size() - 4;
  const struct {
    const char* what;
    std::vector<uint8_t> block;
  } cases[] = {
      {"empty", {}},
      {"cut inside the code", std::vector<uint8_t>(good.begin(), good.begin() + (long)codeSize + 8)},
      {"cut before the last site", std::vector<uint8_t>(good.begin(), good.end() - 2)},
      {"a code size past the packet", at(codeSize, 0x7FFFFFF0)},
      {"a text length past the packet", at(0, 0xFFFFFFFF)},
      {"a function offset not 4-aligned", at(funcOffset, 2)},
      {"a function offset past the code", at(funcOffset, codeBytes)},
      {"a string site at 0", at(siteOffset, 0)},
      {"a string site past the code", at(siteOffset, codeBytes)},
      {"a function count past the packet", at(afterCode + 4, 0x10000000)},
  };
  const std::vector<uint8_t> before = good;
  RValue v;
  size_t used = 0;
  // The intact block must evaluate first; otherwise the failures below could come from the block
  // itself and not from the change made to it.
  ASSERT_TRUE(Debug_Evaluate(good.data(), good.size(), &used, nullptr, &v));
  EXPECT_EQ(used, good.size());
  EXPECT_EQ(Shown(v), "'s'");
  RValue_Release(&v);
  EXPECT_EQ(good, before) << "linking writes into a copy";
  for (const auto& c : cases) {
    EXPECT_FALSE(Debug_Evaluate(c.block.data(), c.block.size(), &used, nullptr, &v)) << c.what;
    RValue_Release(&v);
  }
}

// Against x > 10, Probe(5) and Probe(41) give one pause. With a condition that cannot be evaluated
// both calls pause, so the total goes from 1 to 3.
TEST_F(DebugEvalTest, AConditionStopsWhenItHoldsAndAFailingOneStopsEveryTime) {
  Break(Block(kOverTen));
  Probe(5);
  EXPECT_EQ(s_Pauses, 0);
  Probe(41);
  EXPECT_EQ(s_Pauses, 1);
  Breakpoints_RemoveAll();
  Break(Block("call no_such_function_here 0\nret.v\n"));
  Probe(5);
  Probe(41);
  EXPECT_EQ(s_Pauses, 3);
}

}  // namespace

}  // namespace debug_eval_test
