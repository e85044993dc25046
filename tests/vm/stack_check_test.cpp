// The load-time value-stack check over small code units written word by word.
#include "vm/stack_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace stack_check_test {

namespace {

struct StackCase {
  const char* what;
  std::vector<uint32_t> words;
  const char* fault;  // null: sound
  uint32_t at;
  std::vector<uint32_t> starts = {};
};

// Words, one instruction (and its operands) per line.
const StackCase kCases[] = {
    {"a number pushed and dropped",
     {0x84020001,   // pushi 1
      0x9E020000},  // popz.i
     nullptr, 0},
    {"a pop below the stack", {0x9E050000}, "the instruction takes", 0},
    {"a string dropped as a number",
     {0xC0060000, 0,  // push.s 0
      0x9E020000},    // popz.i
     "the instruction takes", 8},
    {"half a value dropped as a real",
     {0xC005FFFF, 0xA0000000,  // push.v self.x
      0x9E000000},             // popz.d
     "the instruction takes", 8},
    {"a string copied as a number",
     {0xC0060000, 0,  // push.s 0
      0x86020000},    // dup.i 0
     "the instruction takes", 8},
    {"a call with more arguments than pushed",
     {0xD9020001, 0},  // call 1
     "the instruction takes", 0},
    {"paths that meet with different stacks",
     {0x84020001,   // pushi 1
      0xB8000002,   // bf +8
      0x84020002,   // pushi 2
      0x9E020000},  // popz.i
     "paths bring different stacks to one place", 8},
    {"a loop that pushes on every round",
     {0x84020001,   // top: pushi 1
      0xB67FFFFF},  // b top
     "paths bring different stacks to one place", 4},
    {"a with over one instance, its body run again by popenv",
     {0xC0020000, 0xFFFFFFFF,  // push.i -1
      0xBA000002,              // pushenv +8
      0xB6000001,              // body: b +4
      0xBB7FFFFF},             // popenv body
     nullptr, 0},
    {"a with over a struct value named by a constant -9",
     {0xC005FFFF, 0xA0000000,  // push.v self.s
      0x8402FFF7,              // pushi -9
      0xBA000001,              // pushenv +4
      0xBB000000},             // popenv +0 (never taken: its target is itself)
     nullptr, 0},
    {"a with of target -9 over no value",
     {0x8402FFF7,   // pushi -9
      0xBA000001,   // pushenv +4
      0xBB000000},  // popenv
     "the instruction takes", 4},
    {"a popenv without a with", {0xBBF00000}, "popenv finds no with state", 0},
    {"a branch out of a with body without leaving it",
     {0xC0020000, 0xFFFFFFFF,  // push.i -1
      0xBA000002,              // pushenv +8
      0xB6000002,              // body: b out
      0xBB7FFFFF,              // popenv body
      0x84020000,              // out: pushi 0
      0x9E020000},             // popz.i
     "paths bring different stacks to one place", 16},
    {"a catch: code no start reaches holds the thrown value",
     {0xB6000002,   // b +8
      0x9E050000,   // catch: popz.v
      0x9D020000},  // exit
     nullptr, 0},
    {"code no start reaches that is sound with neither stack",
     {0x9D020000,   // exit
      0x9E050000,   // popz.v
      0x9E050000},  // popz.v
     "the instruction takes", 8},
    {"a function in the middle of its script starts empty",
     {0xB6000003,   // b +12
      0x84020001,   // f: pushi 1
      0x9C020000,   // ret.i
      0x9D020000},  // exit
     nullptr, 0, {4}},
    {"a push without its operand", {0x80000000}, "the instruction takes", 0},
    {"a number moved word by word under a with state and back",
     {0xC0020000, 0xFFFFFFFF,  // push.i -1
      0xBA000005,              // pushenv +20
      0x84020001,              // body: pushi 1
      0x452F0001,              // pop.e.i 1 0
      0x452F0001,              // pop.e.i 1 0
      0x9E020000,              // popz.i
      0xBB7FFFFC},             // popenv body
     "the instruction takes", 16},
};

class StackCheck : public testing::TestWithParam<StackCase> {};

TEST_P(StackCheck, FaultsAreFoundWhereTheyAre) {
  const StackCase& c = GetParam();
  std::vector<uint8_t> code(c.words.size() * 4);
  memcpy(code.data(), c.words.data(), code.size());
  VMStackFault fault = VM_CheckStack(code.data(), (uint32_t)code.size(), c.starts.data(), (uint32_t)c.starts.size());
  if (!c.fault) {
    EXPECT_EQ(fault.why, nullptr) << fault.why << " at " << fault.at;
    return;
  }
  ASSERT_NE(fault.why, nullptr);
  EXPECT_NE(std::string(fault.why).find(c.fault), std::string::npos) << fault.why;
  EXPECT_EQ(fault.at, c.at);
}

INSTANTIATE_TEST_SUITE_P(Cases, StackCheck, testing::ValuesIn(kCases), [](const testing::TestParamInfo<StackCase>& info) {
  std::string name = info.param.what;
  for (char& ch : name)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return name;
});

// The bound the interpreter sizes its stack by: a with state counts as its largest record.
TEST(StackCheckBound, TheDeepestStackCountsAWithStateAtItsLargest) {
  const uint32_t words[] = {0xC0020000, 0xFFFFFFFF,  // push.i -1
                            0xBA000003,              // pushenv +12
                            0x84020001,              // body: pushi 1
                            0x9E020000,              // popz.i
                            0xBB7FFFFE};             // popenv body
  VMStackFault check = VM_CheckStack((const uint8_t*)words, sizeof words, nullptr, 0);
  ASSERT_EQ(check.why, nullptr) << check.why;
  EXPECT_EQ(check.deepest, 40 + 4);
}

}  // namespace

}  // namespace stack_check_test
