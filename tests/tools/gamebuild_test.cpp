/*
 * Assembles small game sources, written as text, with gamebuild::Build and checks whether they are
 * accepted or refused with the right message. Both parameterised suites wrap a case's instructions
 * in the same minimal game, one object with a create event and a room, so a case holds only what
 * differs. The result-type suite leans on the stack check that the rejection suite exercises: a
 * pop of the wrong type makes Build fail, so a successful build proves the type.
 */
#include "gamebuild.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct BadSource {
  // Also turned into the test's name, so two cases must still differ once spaces have become
  // underscores.
  const char* what;
  // Has to end in a newline, because the .room line is appended directly after it.
  const char* code;  // the body of a create event
  const char* message;
};

class GamebuildRejects : public testing::TestWithParam<BadSource> {};

TEST_P(GamebuildRejects, WithLineAndReason) {
  std::string source = ".game name=t\n.object o\n.event create\n" + std::string(GetParam().code) + ".room r\n";
  gamebuild::Output out;
  std::string error;
  EXPECT_FALSE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  // Searching backwards from position 0 can match only at the very start, so this asks that the
  // error begin with its line.
  EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
}

// In the two-stacks case the branch takes the 1 and reaches l with an empty stack, while falling
// through arrives with the 2 still on it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GamebuildRejects,
    testing::Values(BadSource{"underflow", "popz.v\n", "stack underflow"},
                    BadSource{"wrong type", "pushi 1\npopz.v\n", "wants .v but the stack holds .i"},
                    BadSource{"left on the stack", "pushi 1\n", "code ends with [i]"},
                    BadSource{"unknown label", "b nowhere\n", "unknown label nowhere"},
                    BadSource{"label reached with two stacks", "pushi 1\nbf l\npushi 2\nl:\npopz.i\n",
                              "reached with"},
                    BadSource{"unknown object", "push.v nobody.hp\npopz.v\n", "unknown object nobody"},
                    BadSource{"unknown instruction", "frobnicate\n", "unknown instruction"},
                    BadSource{"call argument not a value", "pushi 1\ncall f 1\npopz.v\n", "call argument"},
                    BadSource{"unterminated text", "push.s \"open\n", "unterminated"}),
    [](const testing::TestParamInfo<BadSource>& info) {
      std::string name = info.param.what;
      // GoogleTest names may hold only letters, digits and underscores. The cast matters because
      // isalnum is undefined for negative char values.
      for (char& c : name)
        if (!isalnum((unsigned char)c)) c = '_';
      return name;
    });

// Locals are counted by distinct name: a and b make 2 against the declared 1.
TEST(Gamebuild, ScriptLocalsBeyondTheDeclaredCountAreRejected) {
  gamebuild::Output out;
  std::string error;
  EXPECT_FALSE(gamebuild::Build(".game name=t\n.script s locals=1\npushi 1\npop.v.i local.a\npushi 2\npop.v.i local.b\n.room r\n",
                                ".", gamebuild::Damage::None, &out, &error));
  EXPECT_NE(error.find("uses 2 locals, declares 1"), std::string::npos) << error;
}

// Covers a jump back to top and a jump ahead to end, a label not yet seen when bf names it. Both
// labels are reached with an empty stack, as bf uses up the comparison and pop.v.v the sum.
TEST(Gamebuild, BranchesAndLoopsAssemble) {
  gamebuild::Output out;
  std::string error;
  const char* source =
      ".game name=t\n.object o\n.event create\n"
      "top:\n push.v self.n\n pushi 3\n cmp.i.v lt\n bf end\n"
      " push.v self.n\n pushi 1\n add.i.v\n pop.v.v self.n\n b top\nend:\n.room r\n";
  ASSERT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  EXPECT_EQ(std::string(out.game.begin(), out.game.begin() + 4), "FORM");
  EXPECT_FALSE(out.debug.empty());
}

// The type a typed operator leaves follows the interpreter's result-type tables: the code
// consumes it with a pop of exactly that type.
struct TypedResult {
  // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
  const char* what;
  const char* operands;  // pushes of the left and then the right operand
  const char* op;        // with its type suffixes (right operand's first)
  const char* result;
};

class GamebuildResultTypes : public testing::TestWithParam<TypedResult> {};

// The popz consumes the operator's result, so any other type would be refused as in the wrong-type
// case above.
TEST_P(GamebuildResultTypes, AreTheInterpreters) {
  const TypedResult& c = GetParam();
  std::string source = ".game name=t\n.object o\n.event create\n" + std::string(c.operands) + c.op + "\npopz." +
                       c.result + "\n.room r\n";
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
}

// Operand order matters: in the rem cases the result has the right operand's type, so real rem
// int64 gives l and int64 rem real gives d. Adding a string to a number keeps the number's type
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, GamebuildResultTypes,
    testing::Values(TypedResult{"real_plus_string", "push.d 1\npush.s \"2\"\n", "add.s.d", "d"},
                    TypedResult{"int_plus_string", "pushi 1\npush.s \"2\"\n", "add.s.i", "i"},
                    TypedResult{"int64_plus_string", "push.l 1\npush.s \"2\"\n", "add.s.l", "l"},
                    TypedResult{"string_plus_string", "push.s \"a\"\npush.s \"b\"\n", "add.s.s", "s"},
                    TypedResult{"int_times_string", "pushi 3\npush.s \"ab\"\n", "mul.s.i", "s"},
                    TypedResult{"real_times_string", "push.d 3\npush.s \"ab\"\n", "mul.s.d", "s"},
                    TypedResult{"int_minus_string", "pushi 3\npush.s \"1\"\n", "sub.s.i", "d"},
                    TypedResult{"real_rem_int64", "push.d 7\npush.l 2\n", "rem.l.d", "l"},
                    TypedResult{"int64_rem_real", "push.l 7\npush.d 2\n", "rem.d.l", "d"},
                    TypedResult{"int_rem_int64", "pushi 7\npush.l 2\n", "rem.l.i", "l"},
                    TypedResult{"int_div_int", "pushi 7\npushi 2\n", "div.i.i", "i"},
                    TypedResult{"int_mod_real", "pushi 7\npush.d 2\n", "mod.d.i", "d"}),
    [](const testing::TestParamInfo<TypedResult>& info) { return std::string(info.param.what); });

}  // namespace
