// The script-standard (mode 1) arithmetic checked against results that Node.js computed
// for every pair of sample operands (data/gen_mode1_table.js -> data/mode1_table.inc).
//
// Intended differences: a NaN result is the positive NaN with every fraction bit set (only
// NaN-ness is compared); everything else must match exactly, strings included.
#include <cmath>

#include "vm_test_support.h"

namespace {

struct Mode1Case {
  const char* left;
  const char* right;
  const char* op;
  double real;
  const char* text;  // null for a number result
};

const Mode1Case kCases[] = {
#include "data/mode1_table.inc"
};

std::string PushValue(const std::string& spec) {
  std::string kind = spec.substr(0, 1), value = spec.substr(2);
  if (kind == "s") return "push.s \"" + value + "\"\nconv.s.v\n";
  return "push." + kind + " " + value + "\nconv." + kind + ".v\n";
}

class Mode1Test : public VMTest {};

TEST_F(Mode1Test, MatchesNode) {
  const size_t count = sizeof kCases / sizeof kCases[0];
  std::string source;
  for (size_t i = 0; i < count; ++i)
    source += ".script c" + std::to_string(i) + "\n" + PushValue(kCases[i].left) + PushValue(kCases[i].right) +
              kCases[i].op + ".v.v mode=1\npop.v.v global.r\n";
  ASSERT_EQ(Load(source), "");
  for (size_t i = 0; i < count; ++i) {
    const Mode1Case& c = kCases[i];
    SCOPED_TRACE(std::string(c.left) + " " + c.op + " " + c.right);
    ASSERT_EQ(Run(std::string("c").append(std::to_string(i))), "");
    if (c.text) {
      ASSERT_EQ(GlobalKind("r"), VALUE_STRING);
      EXPECT_EQ(GlobalText("r"), c.text);
    } else {
      ASSERT_EQ(GlobalKind("r"), VALUE_REAL);
      double r = GlobalReal("r");
      if (std::isnan(c.real)) {
        EXPECT_TRUE(std::isnan(r));
      } else {
        EXPECT_EQ(r, c.real);
        EXPECT_EQ(std::signbit(r), std::signbit(c.real));
      }
    }
  }
}

}  // namespace
