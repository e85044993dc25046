// The run loops: branches and loops, dup, arguments, the result of a run, both loops giving
// the same results, and code the preparation refuses.
#include "value/gc.h"
#include "vm/compare.h"
#include "vm/opcodes.h"
#include "vm/script.h"
#include "vm/variable_target.h"
#include "vm/vm_buffer.h"
#include "vm/vm_internal.h"
#include "vm_test_support.h"

namespace {

// sum = 0; for (i = 0; i < 100; i++) sum += i * 2
const char* kLoop =
    ".script loop\n"
    "push.d 0\nconv.d.v\npop.v.v global.sum\n"
    "push.d 0\nconv.d.v\npop.v.v global.i\n"
    "top:\npush.v global.i\npush.d 100\ncmp.d.v lt\nbf done\n"
    "push.v global.sum\npush.v global.i\npush.d 2\nmul.d.v\nadd.v.v\npop.v.v global.sum\n"
    "push.v global.i\npush.d 1\nadd.d.v\npop.v.v global.i\nb top\ndone:\n";

class ExecTest : public VMTest {
 protected:
  // Makes global g a string held by the global alone: a run that leaks a copy of it from its
  // stack leaves the text's count higher.
  RefCountedString* HeldString() {
    RValue text;
    RValue_InitString(&text, "kept");
    SetGlobal("g", text);
    RValue_Release(&text);
    return Global("g")->str;
  }
};

TEST_F(ExecTest, LoopsRunTheSameOnBothLoops) {
  ASSERT_EQ(Load(kLoop), "");
  ASSERT_EQ(Run("loop"), "");
  EXPECT_EQ(GlobalReal("sum"), 9900);
  VM_SetDebugLoop(true);
  SetGlobal("sum", RValue{{0}, 0, VALUE_REAL});
  ASSERT_EQ(Run("loop"), "");
  EXPECT_EQ(GlobalReal("sum"), 9900);
}

// A budget ends an endless loop on either loop; once spent it stops all code until a new
// budget, or none, is set.
TEST_F(ExecTest, AStepBudgetEndsAnEndlessLoop) {
  if (!VM_CountsSteps()) GTEST_SKIP() << "this build counts no steps";
  ASSERT_EQ(Load(".script spin\ntop:\nb top\n"
                 ".script pushes\ntop:\npush.i 1\npopz.i\nb top\n" + std::string(kLoop)),
            "");
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    for (const char* name : {"spin", "pushes"}) {
      VM_SetStepBudget(1000);
      EXPECT_THROW(Run(name), VMStepBudgetSpent) << name;
      EXPECT_THROW(Run("loop"), VMStepBudgetSpent);  // spent until a new budget
      VM_SetStepBudget(100000);
      EXPECT_EQ(Run("loop"), "");
    }
  }
  VM_SetStepBudget(0);
  EXPECT_EQ(Run("loop"), "");
  EXPECT_EQ(GlobalReal("sum"), 9900);
}

// The counter forms the pre-decoded loop runs inline (alone and fused), over int32s and
// reals: each case leaves a number that ends in global.r, the same on both loops.
TEST_F(ExecTest, InlineCounterFormsMatchTheHandlers) {
  const std::string toInt = "conv.i.d\nconv.d.v\npop.v.v global.r\n";
  // while (i MODE k) i += step, from i; the loop's exit value shows the mode
  auto whileLoop = [&](const char* name, const char* start, const char* mode, const char* k, const char* step) {
    return std::string(".script ") + name + "\npush.i " + start + "\ntop:\ndup.i 0\npush.i " + k + "\ncmp.i.i " + mode +
           "\nbf done\npush.i " + step + "\nadd.i.i\nb top\ndone:\n" + toInt;
  };
  // the same over reals, adding or subtracting the step; the comparison has its tolerance
  auto realLoop = [&](const char* name, const char* start, const char* mode, const char* k, const char* op,
                      const char* step) {
    return std::string(".script ") + name + "\npush.d " + start + "\ntop:\ndup.d 0\npush.d " + k + "\ncmp.d.d " + mode +
           "\nbf done\npush.d " + step + "\n" + op + ".d.d\nb top\ndone:\nconv.d.v\npop.v.v global.r\n";
  };
  struct Case {
    std::string source;
    const char* name;
    double expected;
  } cases[] = {
      {whileLoop("lt", "0", "lt", "5", "1"), "lt", 5},
      // ten steps of 0.1 fall short of 1 by less than the tolerance: no eleventh
      {realLoop("rlt", "0", "lt", "1", "add", "0.1"), "rlt", 0.9999999999999999},
      {realLoop("rge", "10", "ge", "5", "sub", "0.5"), "rge", 4.5},
      {realLoop("rne", "0", "ne", "3", "add", "0.75"), "rne", 3},
      {".script rdo\npush.d 10\nagain:\npush.d 3\nsub.d.d\ndup.d 0\npush.d 0\ncmp.d.d gt\nbt again\n"
       "conv.d.v\npop.v.v global.r\n",
       "rdo", -2},
      {whileLoop("le", "0", "le", "5", "1"), "le", 6},
      {whileLoop("eq", "5", "eq", "5", "1"), "eq", 6},
      {whileLoop("ne", "0", "ne", "1000000", "1"), "ne", 1000000},
      {whileLoop("ge", "10", "ge", "5", "-1"), "ge", 4},
      {whileLoop("gt", "-3", "gt", "-100000", "-50000"), "gt", -100003},
      // do { i -= 3 } while (i > 0): the kept-value branch-on-true form, then sub of a constant
      {".script dowhile\npush.i 10\nagain:\npush.i 3\nsub.i.i\ndup.i 0\npush.i 0\ncmp.i.i gt\nbt again\n" + toInt,
       "dowhile", -2},
      // the popping form: 3 < 5 is true, so bt skips the push of 1
      {".script popping\npush.i 7\npush.i 3\npush.i 5\ncmp.i.i lt\nbt skip\npush.i 1\nadd.i.i\nskip:\n" + toInt,
       "popping", 7},
      // int32 arithmetic wraps, with constants and without
      {".script wrap\npush.i 2147483647\npush.i 1\nadd.i.i\n" + toInt, "wrap", -2147483648.0},
      {".script wrapsub\npush.i -2147483648\npush.i 1\nsub.i.i\n" + toInt, "wrapsub", 2147483647},
      {".script plain\npush.i 9\npush.i 4\npush.i 2\nadd.i.i\ndup.i 0\nsub.i.i\nsub.i.i\n" + toInt, "plain", 9},
      // a branch into the middle of a fused run: after the first pass, bt always lands past the dup
      {".script middle\npush.i 0\ntop:\ndup.i 0\nmid:\npush.i 3\ncmp.i.i lt\nbf done\npush.i 1\nadd.i.i\n"
       "dup.i 0\ndup.i 0\npush.i 99\ncmp.i.i ne\nbt mid\npopz.i\nb top\ndone:\n" + toInt,
       "middle", 3},
      {".script reals\npush.d 1.5\ndup.d 0\nadd.d.d\npush.d 0.25\nsub.d.d\nconv.d.v\npop.v.v global.r\n", "reals", 2.75},
  };
  std::string all;
  for (const Case& c : cases) all += c.source;
  ASSERT_EQ(Load(all), "");
  for (bool debug : {false, true}) {
    VM_SetDebugLoop(debug);
    for (const Case& c : cases) {
      SetGlobal("r", RValue{{0}, 0, VALUE_REAL});
      ASSERT_EQ(Run(c.name), "") << c.name;
      EXPECT_EQ(GlobalReal("r"), c.expected) << c.name << (debug ? " (debug loop)" : "");
    }
  }
}

// The inline records of compiled code (locals, arguments, value operands) against the
// handlers: plain numbers take the records, anything else falls back to the handler.
TEST_F(ExecTest, ValueFormsMatchTheHandlers) {
  const char* toGlobal = "pop.v.v global.r\n";
  struct Case {
    std::string source;
    const char* name;
    double expected;
  } cases[] = {
      // s += i over 0..99 in two locals
      {".script sum\npush.d 0\nconv.d.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\ntop:\n"
       "push.v local.i\npush.i 100\ncmp.i.v lt\nbf done\npush.v local.s\npush.v local.i\nadd.v.v\npop.v.v local.s\n"
       "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\npush.v local.s\n" + std::string(toGlobal),
       "sum", 4950},
      // strings in locals: read, concatenated, stored over a string, then overwritten by the sum
      // of two numbers
      {".script str\npush.s \"2\"\nconv.s.v\npop.v.v local.t\npush.v local.t\npush.v local.t\nadd.v.v\n"
       "pop.v.v local.t\npush.v local.t\npop.v.v global.text\npush.d 3.5\nconv.d.v\npop.v.v local.n\n"
       "push.v local.n\npush.v local.n\nadd.v.v\npop.v.v local.t\npush.v local.t\n" +
           std::string(toGlobal),
       "str", 7},
      // i = i * 3 - 1 and a countdown compared with a constant, in locals
      {".script mixed\npush.d 2\nconv.d.v\npop.v.v local.i\npush.v local.i\npush.i 3\nmul.i.v\npop.v.v local.i\n"
       "push.v local.i\npush.i 1\nsub.i.v\npop.v.v local.i\nagain:\npush.v local.i\npush.i 1\nsub.i.v\n"
       "pop.v.v local.i\npush.v local.i\npush.i 2\ncmp.i.v gt\nbt again\npush.v local.i\n" + std::string(toGlobal),
       "mixed", 2},
      // the tolerance of typed comparisons: 1.000001 == 1
      {".script eps\npush.d 1.000001\nconv.d.v\npush.d 1\ncmp.d.v eq\nconv.b.v\n" + std::string(toGlobal), "eps", 1},
      {".script epsbranch\npush.d 5\nconv.d.v\npop.v.v global.r\npush.d 1.000001\nconv.d.v\npush.d 1\ncmp.d.v ne\n"
       "bt skip\npush.d 2\nconv.d.v\n" + std::string(toGlobal) + "skip:\n",
       "epsbranch", 2},
      // an int32 entry added to a real value gives a real; to an int64 value, a wrapped int64
      {".script toreal\npush.i 2147483647\nconv.i.v\npush.i 1\nadd.i.v\n" + std::string(toGlobal), "toreal",
       2147483648.0},
      {".script wrap64\npush.l 9223372036854775807\nconv.l.v\npush.i 1\nadd.i.v\n" + std::string(toGlobal), "wrap64",
       -9223372036854775807.0 - 1},
      {".script mulsub\npush.d 6\nconv.d.v\npush.d 7\nconv.d.v\nmul.v.v\npush.i 2\nsub.i.v\n" + std::string(toGlobal),
       "mulsub", 40},
      // a real value with int32 constants on the stack (x * 3 + -4 - 1); a bool value takes the handler
      {".script realk\npush.d 2.5\nconv.d.v\npush.i 3\nmul.i.v\npush.i -4\nadd.i.v\npush.i 1\nsub.i.v\n" +
           std::string(toGlobal),
       "realk", 2.5},
      {".script boolk\npush.b 1\nconv.b.v\npush.i 2\nmul.i.v\npush.i 1\nadd.i.v\n" + std::string(toGlobal), "boolk", 3},
      // fib(10) through argument0, both forms of the argument read
      {".script fib args=1\npushbltn argument0\npush.i 2\ncmp.i.v lt\nbf more\npush.v arg.argument0\nret.v\nmore:\n"
       "pushbltn argument0\npush.i 1\nsub.i.v\ncall fib 1\npush.v arg.argument0\npush.i 2\nsub.i.v\ncall fib 1\n"
       "add.v.v\nret.v\n.script callfib\npush.i 10\nconv.i.v\ncall fib 1\n" + std::string(toGlobal),
       "callfib", 55},
      // the same with an int64 argument: the fused argument records keep the operand's type
      {".script callfib64\npush.l 10\nconv.l.v\ncall fib 1\n" + std::string(toGlobal), "callfib64", 55},
      // v = (v + i) mod 7 through a two-argument script, i in a local, over 0..19
      {".script step args=2\npush.v arg.argument0\npush.v arg.argument1\nadd.v.v\npush.i 7\nmod.i.v\nret.v\n"
       ".script stepper\npush.d 0\nconv.d.v\npop.v.v global.v\npush.d 0\nconv.d.v\npop.v.v local.i\ntop:\n"
       "push.v local.i\npush.i 20\ncmp.i.v lt\nbf done\npush.v local.i\npush.v global.v\ncall step 2\n"
       "pop.v.v global.v\npush.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\npush.v global.v\n" +
           std::string(toGlobal),
       "stepper", 1},
      // an int32 countdown in a local: the fused local records take the handlers' int32 rule
      {".script countdown\npush.i 5\nconv.i.v\npop.v.v local.n\nagain:\npush.v local.n\npush.i 1\nsub.i.v\n"
       "pop.v.v local.n\npush.v local.n\npush.i 0\ncmp.i.v gt\nbt again\npush.v local.n\npush.v local.n\n"
       "add.v.v\npush.d 0.5\nconv.d.v\nadd.v.v\n" + std::string(toGlobal),
       "countdown", 0.5},
      // popz drops number entries and plain values inline; a string value goes to the handler
      {".script drops\npush.i 1\npopz.i\npush.d 2\npopz.d\npush.d 3\nconv.d.v\npopz.v\npush.s \"x\"\nconv.s.v\n"
       "popz.v\npush.s \"y\"\npopz.s\npush.d 4\nconv.d.v\n" + std::string(toGlobal),
       "drops", 4},
  };
  std::string all;
  for (const Case& c : cases) all += c.source;
  ASSERT_EQ(Load(all), "");
  ASSERT_TRUE(Script_Prepare());
  for (bool debug : {false, true}) {
    VM_SetDebugLoop(debug);
    for (const Case& c : cases) {
      SetGlobal("r", RValue{{0}, 0, VALUE_REAL});
      ASSERT_EQ(Run(c.name), "") << c.name;
      RValue* r = Global("r");
      double value = RValue_Kind(r) == VALUE_INT64 ? (double)r->v64 : r->real;
      EXPECT_EQ(value, c.expected) << c.name << (debug ? " (debug loop)" : "");
    }
  }
  EXPECT_EQ(GlobalText("text"), "22");
  ASSERT_EQ(Run("wrap64"), "");
  EXPECT_EQ(GlobalKind("r"), VALUE_INT64);
}

TEST_F(ExecTest, DupCopiesEntriesInOrder) {
  ASSERT_EQ(Load(".script c\npush.d 1\nconv.d.v\npush.d 2\nconv.d.v\ndup.v 1\npop.v.v global.a\npop.v.v global.b\n"
                 "pop.v.v global.c\npop.v.v global.d\n"
                 ".script s\npush.s \"x\"\ndup.s 0\nadd.s.s\nconv.s.v\npop.v.v global.a\n"),
            "");
  ASSERT_EQ(Run("c"), "");
  EXPECT_EQ(GlobalReal("a"), 2);
  EXPECT_EQ(GlobalReal("b"), 1);
  EXPECT_EQ(GlobalReal("c"), 2);
  EXPECT_EQ(GlobalReal("d"), 1);
  ASSERT_EQ(Run("s"), "");
  EXPECT_EQ(GlobalText("a"), "xx");
}

TEST_F(ExecTest, ResultAndArguments) {
  ASSERT_EQ(Load(".script empty\n.script args args=5\npush.v arg.argument3\npop.v.v global.r\n"
                 ".script ret\npush.d 4\nconv.d.v\nret.v\n"),
            "");
  RValue result;
  RValue_SetReal(&result, 77);
  ASSERT_EQ(Run("empty", nullptr, nullptr, &result), "");
  EXPECT_EQ(result.real, 77);  // untouched
  RValue args[3];
  for (RValue& a : args) RValue_SetReal(&a, 1);
  ASSERT_EQ(Run("args", nullptr, nullptr, nullptr, 3, args), "");
  EXPECT_EQ(GlobalKind("r"), VALUE_UNDEFINED);  // declared but not passed
  ASSERT_EQ(Run("ret", nullptr, nullptr, &result), "");
  EXPECT_EQ(result.real, 4);
}

TEST_F(ExecTest, DeepStacksGetRoomAndRunawayCodeIsRefused) {
  std::string deep = ".script deep\n";
  for (int i = 0; i < 1500; ++i) deep += "push.d " + std::to_string(i) + "\nconv.d.v\n";  // 24 KB of values
  for (int i = 0; i < 1499; ++i) deep += "add.v.v\n";
  deep += "pop.v.v global.r\n";
  ASSERT_EQ(Load(deep), "");
  ASSERT_EQ(Run("deep"), "");
  EXPECT_EQ(GlobalReal("r"), 1499.0 * 1500 / 2);

  // a loop that pushes without popping: patch an assembled loop's pop into a push
  TearDown();
  SetUp();
  ASSERT_EQ(Load(".script grow\ntop:\npushi 1\npopz.i\nb top\n"), "");
  CCode* code = Code("grow");
  ASSERT_NE(code, nullptr);
  uint8_t* bytes = code->m_code->bytecode;
  uint32_t popz = VM_ReadWord(bytes + 4);
  ASSERT_EQ(VM_Opcode(popz), (uint32_t)OP_POPZ);
  uint32_t push = (uint32_t)OP_PUSHI << 24 | 0x00020001u;
  memcpy(bytes + 4, &push, 4);
  EXPECT_EQ(Run("grow"), "code vll_Script_grow cannot run: paths bring different stacks to one place");
}

TEST_F(ExecTest, OperandSizesOfTheTwoTables) {
  EXPECT_EQ(VM_OperandSize(7), 0);
  EXPECT_EQ(VM_InstructionLength(0x47070000u), 8u);  // type1 7 steps over 4 bytes
  EXPECT_EQ(VM_InstructionLength(0xFFFF0000u), 4u);
  EXPECT_EQ(VM_InstructionLength(0xFF0F0000u), 4u);
  EXPECT_EQ(VM_OperandSize(0), 8);
  EXPECT_EQ(VM_OperandSize(6), 4);
  EXPECT_EQ(VM_BranchWords(0xB67FFFFFu), -1);
}

}  // namespace

// The builder refuses code that ends with entries on its stack, which the loader must still
// handle: each popz of the code becomes a branch to the next instruction.
void SkipPops(CCode* code) {
  ASSERT_NE(code, nullptr);
  uint8_t* bytes = code->m_code->bytecode;
  for (int32_t pc = 0; pc < code->m_code->length;) {
    uint32_t word = VM_ReadWord(bytes + pc);
    if (VM_Opcode(word) == OP_POPZ) {
      uint32_t next = (uint32_t)OP_B << 24 | 1;
      memcpy(bytes + pc, &next, 4);
    }
    pc += (int32_t)VM_InstructionLength(word);
  }
}

// Code may leave entries under its return or exit, or at its end: they are released however
// the run or call ends (a spent budget included), and a base return of any type gives the
// run's result. Seen by the reference count of the string the entries share.
TEST_F(ExecTest, EntriesLeftUnderAnEndAreReleased) {
  const std::string under = "push.v global.g\npush.s \"x\"\npush.i 7\n";
  const std::string popped = "popz.i\npopz.s\npopz.v\n";
  ASSERT_EQ(Load(".script at_end\n" + under + popped +
                 ".script at_exit\n" + under + "exit.i\n"
                 ".script at_return\n" + under + "push.d 5\nconv.d.v\nret.v\n"
                 ".script string_return\n" + under + "push.s \"abc\"\nret.s\n"
                 ".script int_return\n" + under + "push.i 9\nret.i\n"
                 ".script callee\n" + under + "push.d 5\nconv.d.v\nret.v\n"
                 ".script callee_end\n" + under + popped +
                 ".script caller\ncall callee 0\npop.v.v global.r\ncall callee_end 0\npop.v.v global.r2\n"
                 ".script spin\n" + under + "top:\nb top\n"),
            "");
  ASSERT_TRUE(Script_Prepare());
  SkipPops(Code("at_end"));
  SkipPops(Code("callee_end"));
  RefCountedString* held = HeldString();
  const int32_t refs = held->refCount;
  struct Case {
    const char* script;
    uint32_t kind;  // of the result
    const char* text;
    double real;
  };
  const Case cases[] = {{"at_end", VALUE_UNSET, nullptr, 0},
                        {"at_exit", VALUE_UNSET, nullptr, 0},
                        {"at_return", VALUE_REAL, nullptr, 5},
                        {"string_return", VALUE_STRING, "abc", 0},
                        {"int_return", VALUE_REAL, nullptr, 9},
                        {"callee", VALUE_REAL, nullptr, 5},
                        {"callee_end", VALUE_UNSET, nullptr, 0},
                        {"caller", VALUE_UNSET, nullptr, 0}};
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    for (const Case& c : cases) {
      RValue result;
      RValue_SetUnset(&result);
      ASSERT_EQ(Run(c.script, nullptr, nullptr, &result), "") << c.script;
      EXPECT_EQ(held->refCount, refs) << c.script << (debugLoop ? " (debug loop)" : "");
      EXPECT_EQ(RValue_Kind(&result), c.kind) << c.script;
      if (c.text) EXPECT_STREQ(RValue_Text(&result), c.text);
      if (c.kind == VALUE_REAL) EXPECT_EQ(result.real, c.real) << c.script;
      RValue_Release(&result);
    }
    EXPECT_EQ(GlobalReal("r"), 5);
    EXPECT_EQ(GlobalKind("r2"), (uint32_t)VALUE_REAL);
    if (VM_CountsSteps()) {
      VM_SetStepBudget(1000);
      EXPECT_THROW(Run("spin"), VMStepBudgetSpent);
      VM_SetStepBudget(0);
      EXPECT_EQ(held->refCount, refs) << "spin";
    }
  }
}

// Every path that leaves the code by its end brings the same entries there, or the code is
// refused: the end's entries are released by what the check knows of them.
TEST_F(ExecTest, PathsToTheEndMustAgree) {
  ASSERT_EQ(Load(".script ends\npush.v global.c\nconv.v.b\nbf other\npush.i 1\npopz.i\nb out\n"
                 "other:\npush.s \"x\"\npopz.s\nout:\n"),
            "");
  SkipPops(Code("ends"));
  EXPECT_EQ(Run("ends"), "code vll_Script_ends cannot run: paths bring different stacks to the code's end");
}

// A call refused with an error (here the call depth: endless recursion) releases the
// arguments it would have taken.
TEST_F(ExecTest, ARefusedCallReleasesItsArguments) {
  ASSERT_EQ(Load(".script rec args=1\npush.v global.g\ncall rec 1\npopz.v\n"), "");
  ASSERT_TRUE(Script_Prepare());
  RefCountedString* held = HeldString();
  const int32_t refs = held->refCount;
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    EXPECT_NE(Run("rec").find("Script call depth exceeded"), std::string::npos);
    EXPECT_EQ(held->refCount, refs) << (debugLoop ? "debug loop" : "fast loop");
  }
}

// Structs, arrays and method values through the pre-decoded loop's records against the
// handlers the debug loop runs: stores into members and locals, equality by kind, the constant
// built-in variables, the bool conversions and calls of bound methods. Each case compares the
// values, every holder's count and the remembered sets the two loops leave.
namespace exec_references {

// global.holder = {m: 0}; global.young, global.other: empty structs; global.arr = [1],
// global.oldarr = [2] (owned: made by a store); global.text: a string; global.fn: a method;
// global.bound: script 0 bound to global.holder.
const char* const kInit =
    ".script init\npush.d 0\nconv.d.v\npush.s \"m\"\nconv.s.v\ncall @@NewObject@@ 2\npop.v.v global.holder\n"
    "call @@NewObject@@ 0\npop.v.v global.young\ncall @@NewObject@@ 0\npop.v.v global.other\n"
    "push.d 1\nconv.d.v\npush.i 0\npop.v.v global.arr[]\npush.d 2\nconv.d.v\npush.i 0\npop.v.v global.oldarr[]\n"
    "push.s \"t\"\nconv.s.v\npush.s \"x\"\nconv.s.v\nadd.v.v\npop.v.v global.text\n"
    "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npop.v.v global.fn\n"
    "push.v global.fn\npush.v global.holder\ncall method 2\npop.v.v global.bound\n";

// script 0: self.m + argument0
const char* const kMethod = ".script plus args=1\npush.v self.m\npush.v arg.argument0\nadd.v.v\nret.v\n";

class ReferencePathsTest : public VMTest {
 protected:
  CInstance* m_me = nullptr;

  void SetUp() override {
    VMTest::SetUp();
    m_me = CInstance_New(100001, 0, false, 0, 0);
  }

  std::string LoadWithInit(const std::string& cases) {
    std::string error = Load(std::string(kMethod) + kInit + cases);
    if (error.empty() && !Script_Prepare()) return "prepare failed";
    return error;
  }

  // Runs init on fresh arrays (its element stores would write into the last run's).
  std::string Init() {
    for (const char* array : {"arr", "oldarr"}) SetGlobal(array, RValue{{0}, 0, VALUE_UNDEFINED});
    return RunOn(false, "init");
  }

  // Runs the code on the loop asked with the given locals object (null: its own) and self
  // (null: my instance), its returned value into result when given.
  std::string RunOn(bool debugLoop, const std::string& name, KXObjectBase* locals = nullptr, KXObjectBase* self = nullptr,
                    RValue* result = nullptr) {
    return RunOn(debugLoop, Code(name), locals, self, result);
  }
  std::string RunOn(bool debugLoop, CCode* code, KXObjectBase* locals = nullptr, KXObjectBase* self = nullptr,
                    RValue* result = nullptr) {
    VM_SetDebugLoop(debugLoop);
    std::string error;
    try {
      CInstance* me = self ? KXObjectBase_AsSelf(self) : m_me;
      VM_Execute(code, me, me, result, locals, 0, nullptr, 0, nullptr);
    } catch (const KXVLLException& e) {
      const char* text = VM_ErrorMessageOf(&e.Value());
      error = text ? text : "<non-text>";
    }
    VM_SetDebugLoop(false);
    return error;
  }

  // What the code leaves on the debug loop, whose handlers run each instruction, and on the
  // pre-decoded loop, in that order (a wrong count shows before it frees): its error and what
  // describe tells, after Init and prepare.
  template <typename Prepare, typename Describe>
  std::pair<std::string, std::string> OnBothLoops(const std::string& name, Prepare prepare, Describe describe) {
    std::string outcome[2];
    for (bool debugLoop : {true, false}) {
      std::string error = Init();
      prepare();
      if (error.empty()) error = RunOn(debugLoop, name);
      outcome[debugLoop] = error + " | " + describe();
    }
    return {outcome[1], outcome[0]};
  }

  static std::string Describe(const RValue* v) {
    if (!v) return "<none>";
    switch (RValue_Kind(v)) {
      case VALUE_REAL: return std::to_string(v->real);
      case VALUE_BOOL: return v->real ? "true" : "false";
      case VALUE_UNDEFINED: return "undefined";
      case VALUE_STRING: return std::string("\"") + (RValue_Text(v) ? RValue_Text(v) : "") + "\"";
      case VALUE_ARRAY: return "array" + std::to_string(v->arr->m_refCount);
      case VALUE_PTR: return "ptr" + std::to_string(v->v64);
      case VALUE_OBJECT: return "object";
      default: return "kind " + std::to_string(RValue_Kind(v));
    }
  }

  KXObjectBase* Object(const char* global) {
    RValue* v = Global(global);
    return v && RValue_Kind(v) == VALUE_OBJECT ? v->obj : nullptr;
  }
};

// A struct, an array, a method, a number or undefined stored over a member or a local holding
// a number, a struct, an array, a string or undefined: the value lands with the cell's flags
// (a member's) or its own (a local's), the array stored keeps its count and the one overwritten
// loses one, the string overwritten loses its count, and an older holder (the struct, or a
// locals object made older) that a reference is stored into enters the young generation's
// remembered set.
TEST_F(ReferencePathsTest, StoresIntoMembersAndLocalsKeepCountsAndBarriers) {
  struct Value {
    const char* name;
    const char* push;
    const char* global;  // the global it comes from when it is a reference, which the barrier sees
  };
  const Value kNew[] = {{"a struct", "push.v global.young\n", "young"},
                        {"an array", "push.v global.arr\n", "arr"},
                        {"a method", "push.v global.fn\n", "fn"},
                        {"a number", "push.d 7\nconv.d.v\n", nullptr},
                        {"undefined", "push.v builtin.undefined\n", nullptr}};
  const Value kOld[] = {{"a number", "push.d 1\nconv.d.v\n", nullptr},
                        {"a struct", "push.v global.other\n", "other"},
                        {"an array", "push.v global.oldarr\n", "oldarr"},
                        {"a string", "push.v global.text\n", nullptr},
                        {"undefined", "push.v builtin.undefined\n", nullptr},
                        {"the same value", nullptr, nullptr}};
  const char* const kMember = "push.v global.holder\npop.v.v [struct].m\n";
  std::string source;
  int n = 0;
  for (const Value& to : kNew)
    for (const Value& from : kOld) {
      std::string old = from.push ? from.push : to.push;
      source += ".script member" + std::to_string(n) + "\n" + old + kMember + to.push + kMember;
      source += ".script local" + std::to_string(n++) + "\n" + old + "pop.v.v local.m\n" + to.push +
                "pop.v.v local.m\npush.v local.m\npop.v.v global.r\n";
    }
  ASSERT_EQ(LoadWithInit(source), "");
  n = 0;
  for (const Value& to : kNew)
    for (const Value& from : kOld) {
      for (bool local : {false, true}) {
        std::string outcome[2], name = (local ? "local" : "member") + std::to_string(n);
        bool remembered[2] = {false, false};
        for (bool debugLoop : {false, true}) {
          ASSERT_EQ(Init(), "");
          SetGlobal("r", RValue{{0}, 0, VALUE_REAL});
          KXObjectBase* holder = Object("holder");
          KXObjectBase* locals = local ? VM_NewLocalsFor(Code(name)) : nullptr;
          KXObjectBase* older = local ? locals : holder;
          older->m_generation = 1;
          std::string error = RunOn(debugLoop, name, locals);
          remembered[debugLoop] = GC_InRememberedSet(0, older);
          GC_RemoveFromRememberedSets(older);
          if (local) {
            locals->m_generation = 0;
            VM_FreeLocals(locals);
          }
          holder->m_generation = 0;
          const RValue* stored = local ? Global("r") : KXObjectBase_FindProperty(holder, "m");
          outcome[debugLoop] = error + " | " + Describe(stored) + " flags " + std::to_string(stored ? stored->flags : 99) +
                               " | arr " + std::to_string(Global("arr")->arr->m_refCount) + " oldarr " +
                               std::to_string(Global("oldarr")->arr->m_refCount) + " text " +
                               std::to_string(Global("text")->str->refCount);
        }
        std::string what = std::string(to.name) + " over " + from.name + (local ? " in a local" : " in a member");
        EXPECT_EQ(outcome[0], outcome[1]) << what;
        EXPECT_EQ(outcome[0].substr(0, 3), " | ") << what;
        const bool reference = to.global || from.global;
        EXPECT_EQ(remembered[0], reference) << what;
        EXPECT_EQ(remembered[1], reference) << what << " (debug loop)";
      }
      ++n;
    }
}

// A string, a struct, an array, a method or a number read from a global, from a variable of
// self (an instance, and a struct running a method), from a struct's member, and copied by
// dup.v: the value read and every holder's count are the handlers'.
TEST_F(ReferencePathsTest, ReadsOfReferencesCountEveryHolder) {
  const char* const kGlobals[] = {"text", "young", "arr", "fn", "r"};
  const char* const kReads[] = {
      "pop.v.v global.r\n",
      "pop.v.v self.v\npush.v self.v\npop.v.v global.r\n",
      "push.v global.holder\npop.v.v [struct].v\npush.v global.holder\npush.v [struct].v\npop.v.v global.r\n",
      "dup.v 0\npop.v.v global.r\npop.v.v global.r2\n",
  };
  std::string source;
  for (size_t g = 0; g < std::size(kGlobals); ++g)
    for (size_t r = 0; r < std::size(kReads); ++r)
      source += ".script read" + std::to_string(g) + "_" + std::to_string(r) + "\npush.v global." + kGlobals[g] + "\n" + kReads[r];
  ASSERT_EQ(LoadWithInit(source), "");
  for (size_t g = 0; g < std::size(kGlobals); ++g)
    for (size_t r = 0; r < std::size(kReads); ++r)
      for (bool structSelf : {false, true}) {
        std::string name = "read" + std::to_string(g) + "_" + std::to_string(r), outcome[2];
        for (bool debugLoop : {true, false}) {  // the handlers' first: a wrong count shows before it frees
          ASSERT_EQ(Init(), "");
          RValue seven;
          RValue_SetReal(&seven, 7);
          SetGlobal("r", seven);
          SetGlobal("r2", seven);
          ASSERT_EQ(RunOn(debugLoop, name, nullptr, structSelf ? Object("holder") : nullptr), "") << name;
          outcome[debugLoop] = Describe(Global("r")) + " flags " + std::to_string(Global("r")->flags) + ", " +
                               Describe(Global("r2")) + " | arr " + std::to_string(Global("arr")->arr->m_refCount) +
                               " text " + std::to_string(Global("text")->str->refCount);
        }
        EXPECT_EQ(outcome[0], outcome[1]) << name << (structSelf ? " on a struct" : "");
      }
}

// Two locals read one after the other (one record on the pre-decoded loop) holding a string, a
// struct, an array, a method, a number or a pointer (which the loop leaves to the handler,
// first or second): the values read and every holder's count are the handlers'.
TEST_F(ReferencePathsTest, TwoLocalsReadInARowCountEveryHolder) {
  const char* const kValues[] = {"global.text", "global.young", "global.arr", "global.fn", "global.r", "builtin.pointer_null"};
  std::string source;
  for (size_t a = 0; a < std::size(kValues); ++a)
    for (size_t b = 0; b < std::size(kValues); ++b)
      source += ".script pair" + std::to_string(a) + "_" + std::to_string(b) + "\npush.v " + kValues[a] +
                "\npop.v.v local.a\npush.v " + kValues[b] +
                "\npop.v.v local.b\npush.v local.a\npush.v local.b\npop.v.v global.r2\npop.v.v global.r\n";
  ASSERT_EQ(LoadWithInit(source), "");
  for (size_t a = 0; a < std::size(kValues); ++a)
    for (size_t b = 0; b < std::size(kValues); ++b) {
      auto [handlers, records] = OnBothLoops(
          "pair" + std::to_string(a) + "_" + std::to_string(b),
          [&] {
            RValue seven;
            RValue_SetReal(&seven, 7);
            SetGlobal("r", seven);
          },
          [&] {
            return Describe(Global("r")) + ", " + Describe(Global("r2")) + " | arr " +
                   std::to_string(Global("arr")->arr->m_refCount) + " text " + std::to_string(Global("text")->str->refCount);
          });
      EXPECT_EQ(records, handlers) << kValues[a] << ", " << kValues[b];
      EXPECT_EQ(handlers.substr(0, 3), " | ") << kValues[a] << ", " << kValues[b];
    }
}

// An element of a global, self's or local array read, then written, at an index a local or an
// argument (read from the frame and as the built-in variable) holds (one record each on the
// pre-decoded loop when a local holds a real or an int32): indexes of every kind, in and out of
// bounds and one past the end, give the handlers' elements, arrays and errors.
TEST_F(ReferencePathsTest, ElementsAtAnIndexInALocalOrArgumentMatchTheHandlers) {
  const char* const kIndexes[] = {
      "push.d 1\nconv.d.v\npop.v.v local.i\n",   "push.d 2.9\nconv.d.v\npop.v.v local.i\n",
      "push.d -0.5\nconv.d.v\npop.v.v local.i\n", "push.d 3\nconv.d.v\npop.v.v local.i\n",
      "push.d 7\nconv.d.v\npop.v.v local.i\n",   "push.d -1\nconv.d.v\npop.v.v local.i\n",
      "push.i 2\npop.v.i local.i\n",              "push.l 2\npop.v.l local.i\n",
      "push.b true\nconv.b.v\npop.v.v local.i\n", "push.s \"1\"\nconv.s.v\npop.v.v local.i\n",
      "push.v builtin.undefined\npop.v.v local.i\n", "push.s \"x\"\nconv.s.v\npop.v.v local.i\n"};
  const char* const kArrays[] = {"global.g", "self.s", "local.l"};
  const char* const kSources[] = {"push.v local.i", "push.v arg.argument0", "pushbltn argument0"};  // the index's push
  // array = [10, 20, 30] (owned: made by stores); r = array[index]; array[index] = 99; out = array
  auto body = [](const std::string& array, const std::string& index) {
    std::string code = "push.i 0\nconv.i.v\npop.v.v " + array + "\n";
    for (int32_t j = 0; j < 3; ++j)
      code += "push.d " + std::to_string(10 * (j + 1)) + "\nconv.d.v\npush.i " + std::to_string(j) + "\npop.v.v " + array + "[]\n";
    return code + index + "\nconv.v.i\npush.v " + array + "[]\npop.v.v global.r\npush.d 99\nconv.d.v\n" + index +
           "\nconv.v.i\npop.v.v " + array + "[]\npush.v " + array + "\npop.v.v global.out\n";
  };
  auto name = [](size_t a, size_t s, size_t k) { return "at" + std::to_string(a) + "_" + std::to_string(s) + "_" + std::to_string(k); };
  std::string source;
  for (size_t a = 0; a < std::size(kArrays); ++a)
    for (size_t s = 0; s < std::size(kSources); ++s) {
      std::string callee = "el" + std::to_string(a) + "_" + std::to_string(s);
      if (s > 0) source += ".script " + callee + " args=1\n" + body(kArrays[a], kSources[s]);
      for (size_t k = 0; k < std::size(kIndexes); ++k)
        source += ".script " + name(a, s, k) + "\n" + kIndexes[k] +
                  (s == 0 ? body(kArrays[a], kSources[s]) : "push.v local.i\ncall " + callee + " 1\npopz.v\n");
    }
  ASSERT_EQ(LoadWithInit(source), "");
  for (size_t a = 0; a < std::size(kArrays); ++a)
    for (size_t s = 0; s < std::size(kSources); ++s)
      for (size_t k = 0; k < std::size(kIndexes); ++k) {
        auto [handlers, records] = OnBothLoops(
            name(a, s, k),
            [&] {
              SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED});
              SetGlobal("out", RValue{{0}, 0, VALUE_UNDEFINED});
            },
            [&] {
              std::string text = Describe(Global("r")) + " |";
              const RValue* out = Global("out");
              if (out && RValue_Kind(out) == VALUE_ARRAY)
                for (int32_t j = 0; j < out->arr->m_length; ++j) text += " " + Describe(&out->arr->m_items[j]);
              return text;
            });
        EXPECT_EQ(records, handlers) << kArrays[a] << " at " << kSources[s] << " = " << kIndexes[k];
      }
}

// An int32 constant added to, taken from or multiplied with a value, on either side (inline on
// the pre-decoded loop when the value holds a real), a real constant (inline then too), and a value
// holding an int32 or a real (inline with an int32 value): a real read from a struct's member, a
// converted int32, an int64, a bool, a real and an int32 value give the handlers' value, kind and
// flags, both stored and returned (a member's value carries its cell's flags, which the result
// must not keep); two int32s wrap on overflow.
TEST_F(ReferencePathsTest, ArithmeticWithAConstantGivesTheHandlersValue) {
  const char* const kValues[] = {"push.v global.holder\npush.v [struct].added\n", "push.i 5\nconv.i.v\n", "push.l 6\nconv.l.v\n",
                                 "push.b 1\nconv.b.v\n", "push.d 0.5\nconv.d.v\n", "push.v global.five\n"};
  const char* const kOps[] = {"push.i 3\nadd.i.v\n", "push.i -4\nsub.i.v\n", "push.i 7\nmul.i.v\n", "push.d 0.25\nsub.d.v\n",
                              "push.d 1.5\nmul.d.v\n", "push.v global.top\nadd.v.v\n",
                              "push.i 2147483647\nadd.i.v\n", "push.d 0.25\nconv.d.v\nsub.v.v\n", "push.v global.low\nsub.v.v\n",
                              "push.v global.top\nmul.v.v\n", "push.v global.five\nadd.v.v\n",
                              // the constant on the left: what comes before the value, then after it
                              "push.i 3\n|add.v.i\n", "push.i -4\n|sub.v.i\n", "push.i 7\n|mul.v.i\n",
                              "push.i 2147483647\n|add.v.i\n"};
  const char* const kEnds[] = {"pop.v.v global.r\n", "ret.v\n"};
  std::string source;
  for (size_t v = 0; v < std::size(kValues); ++v)
    for (size_t o = 0; o < std::size(kOps); ++o)
      for (size_t end = 0; end < std::size(kEnds); ++end) {
        std::string op = kOps[o], before;
        if (size_t bar = op.find('|'); bar != std::string::npos) before = op.substr(0, bar), op = op.substr(bar + 1);
        source += ".script arith" + std::to_string(v) + "_" + std::to_string(o) + "_" + std::to_string(end) + "\n" + before +
                  kValues[v] + op + kEnds[end];
      }
  ASSERT_EQ(LoadWithInit(source), "");
  auto describe = [](const RValue* r) {
    return Describe(r) + " kind " + std::to_string(RValue_Kind(r)) + " int64 " + std::to_string(r->v64) + " flags " +
           std::to_string(r->flags);
  };
  for (size_t v = 0; v < std::size(kValues); ++v)
    for (size_t o = 0; o < std::size(kOps); ++o)
      for (size_t end = 0; end < std::size(kEnds); ++end) {
        std::string name = "arith" + std::to_string(v) + "_" + std::to_string(o) + "_" + std::to_string(end), outcome[2];
        for (bool debugLoop : {true, false}) {
          ASSERT_EQ(Init(), "");
          RValue two;
          RValue_SetReal(&two, 2);
          Variable_SetById(Object("holder"), Id("added"), ARRAY_NO_INDEX, &two);
          for (auto [global, i32] : {std::pair{"five", 5}, {"top", INT32_MAX}, {"low", INT32_MIN}}) {
            RValue v;
            RValue_SetInt32(&v, i32);
            SetGlobal(global, v);
          }
          RValue result;
          RValue_SetUndefined(&result);
          ASSERT_EQ(RunOn(debugLoop, name, nullptr, nullptr, &result), "") << name;
          outcome[debugLoop] = describe(end == 0 ? Global("r") : &result);
          RValue_Release(&result);
        }
        EXPECT_EQ(outcome[0], outcome[1]) << kValues[v] << kOps[o] << kEnds[end];
      }
}

// and, or, xor, shl, shr and the unsigned shr of every pair of operands one of which is a value
// (reals, int32s, int64s, bools, a string that parses and one that raises, as values, and .i,
// .d, .l and .b entries), and not and neg of each value: the same value, kind and flags, or the
// same error, on both loops.
TEST_F(ReferencePathsTest, BitOperationsGiveTheHandlersValue) {
  struct Operand {
    const char* push;
    char type;
  };
  const Operand kOperands[] = {{"push.d -6.75\nconv.d.v\n", 'v'},  {"push.i 12\nconv.i.v\n", 'v'},
                               {"push.l 1099511627777\nconv.l.v\n", 'v'}, {"push.b 1\nconv.b.v\n", 'v'},
                               {"push.s \"5\"\nconv.s.v\n", 'v'},  {"push.s \"five\"\nconv.s.v\n", 'v'},
                               {"push.i 3\n", 'i'}, {"push.d 35.5\n", 'd'}, {"push.l 4294967295\n", 'l'}, {"push.b 1\n", 'b'}};
  const char* const kOps[] = {"and", "or", "xor", "shl", "shr", "shr unsigned"};
  std::vector<std::pair<std::string, std::string>> scripts;  // name, what it computes
  auto op = [](const char* name, char right, char left) {
    std::string text = name, suffix = std::string(".") + right + "." + left;
    size_t blank = text.find(' ');
    return blank == std::string::npos ? text + suffix : text.substr(0, blank) + suffix + text.substr(blank);
  };
  for (const Operand& left : kOperands)
    for (const Operand& right : kOperands)
      if (left.type == 'v' || right.type == 'v')
        for (const char* name : kOps) scripts.push_back({"bit" + std::to_string(scripts.size()), std::string(left.push) + right.push + op(name, right.type, left.type)});
  for (const Operand& value : kOperands)
    if (value.type == 'v')
      for (const char* unary : {"not.v", "neg.v"}) scripts.push_back({"bit" + std::to_string(scripts.size()), std::string(value.push) + unary});
  for (const char* truth : {"push.b 0\n", "push.b 1\n"})
    scripts.push_back({"bit" + std::to_string(scripts.size()), std::string(truth) + "not.b\nconv.b.v"});
  std::string source;
  for (const auto& [name, code] : scripts) source += ".script " + name + "\n" + code + "\npop.v.v global.r\n";
  ASSERT_EQ(LoadWithInit(source), "");
  for (const auto& [name, code] : scripts) {
    std::string outcome[2];
    for (bool debugLoop : {true, false}) {
      ASSERT_EQ(Init(), "");
      SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED});
      std::string error = RunOn(debugLoop, name);
      const RValue* r = Global("r");
      outcome[debugLoop] = error + " | " + Describe(r) + " kind " + std::to_string(RValue_Kind(r)) + " int64 " +
                           std::to_string(r->v64) + " flags " + std::to_string(r->flags);
    }
    EXPECT_EQ(outcome[0], outcome[1]) << code;
  }
}

// and, or, xor, shl, shr and the unsigned shr at the integers' extremes: int32 values (a buffer's
// reads), int64 values (bitboards), reals, a bool and strings as values, against each other and
// against .i and .l constants on either side, shift counts 0, 31, 32, 63, 64, 65, -1 and large
// among them. The handlers run each instruction on the debug loop and are the reference: the
// pre-decoded loop gives the same value, kind and flags, or the same error. A few results are
// pinned, so that a fault in the rule both loops share shows too.
TEST_F(ReferencePathsTest, IntegerBitOperationsAtTheExtremesGiveTheHandlersValue) {
  struct Setting {
    const char* name;
    RValue value;
  };
  auto int32 = [](int32_t i) { RValue v; RValue_SetInt32(&v, i); return v; };
  auto int64 = [](int64_t i) { RValue v; RValue_SetInt64(&v, i); return v; };
  auto real = [](double d) { RValue v; RValue_SetReal(&v, d); return v; };
  auto truth = [](bool b) { RValue v; RValue_SetBool(&v, b); return v; };
  const Setting kGlobals[] = {
      {"i_min", int32(INT32_MIN)}, {"i_max", int32(INT32_MAX)}, {"i_m1", int32(-1)}, {"i_0", int32(0)},
      {"i_255", int32(255)},       {"i_31", int32(31)},         {"i_32", int32(32)},  {"i_64", int32(64)},
      {"i_65", int32(65)},         {"l_min", int64(INT64_MIN)}, {"l_max", int64(INT64_MAX)}, {"l_m1", int64(-1)},
      {"l_0", int64(0)},           {"l_63", int64(63)},         {"l_64", int64(64)},  {"l_big", int64(((int64_t)1 << 40) + 33)},
      {"d_m1_5", real(-1.5)},      {"d_2p63", real(9223372036854775808.0)},           {"d_33", real(33)},
      {"b_true", truth(true)}};
  std::vector<std::string> values;
  for (const Setting& g : kGlobals) values.push_back(std::string("push.v global.") + g.name + "\n");
  values.push_back("push.s \"7\"\nconv.s.v\n");  // parsed by the handler
  values.push_back("push.s \"x\"\nconv.s.v\n");  // raises
  const char* const kInts[] = {"-2147483648", "2147483647", "-1", "0", "1", "31", "32", "63", "64", "65", "1000"};
  const char* const kLongs[] = {"-9223372036854775808", "9223372036854775807", "-1", "0", "63", "64", "65", "4294967296"};
  const char* const kOps[] = {"and", "or", "xor", "shl", "shr", "shr unsigned"};
  auto op = [](const char* name, char right, char left) {  // the types: the top's first
    std::string text = name, suffix = std::string(".") + right + "." + left;
    size_t blank = text.find(' ');
    return blank == std::string::npos ? text + suffix : text.substr(0, blank) + suffix + text.substr(blank);
  };
  std::vector<std::string> scripts;
  auto add = [&](const std::string& left, char leftType, const std::string& right, char rightType) {
    for (const char* name : kOps) scripts.push_back(left + right + op(name, rightType, leftType) + "\npop.v.v global.r\n");
  };
  for (const std::string& left : values) {
    for (const std::string& right : values) add(left, 'v', right, 'v');
    for (const char* k : kInts) {
      add(left, 'v', std::string("push.i ") + k + "\n", 'i');
      add(std::string("push.i ") + k + "\n", 'i', left, 'v');
    }
    for (const char* k : kLongs) {
      add(left, 'v', std::string("push.l ") + k + "\n", 'l');
      add(std::string("push.l ") + k + "\n", 'l', left, 'v');
    }
  }
  // pinned: the rule itself at the edges (an int32's high half is clear)
  const std::pair<std::string, std::string> kPinned[] = {
      {"push.v global.i_255\npush.i 24\nshl.i.v\n", "kind 7 int64 4278190080"},  // the byte into the sign bit
      {"push.v global.i_min\npush.i 32\nshr.i.v\n", "kind 7 int64 2147483648"},  // the count's low 5 bits
      {"push.v global.i_m1\npush.i 1\nshr.i.v unsigned\n", "kind 7 int64 2147483647"},
      {"push.v global.i_m1\npush.l 1\nshl.l.v\n", "kind 10 int64 -2"},  // an int64 count: 64 bits
      {"push.v global.i_min\npush.v global.l_0\nor.v.v\n", "kind 10 int64 -2147483648"},
      {"push.v global.i_max\npush.i -1\nxor.i.v\n", "kind 7 int64 2147483648"},
      {"push.v global.l_min\npush.i 63\nshr.i.v\n", "kind 10 int64 -1"},
      {"push.v global.l_m1\npush.i 64\nshr.i.v unsigned\n", "kind 10 int64 9223372036854775807"},
      {"push.v global.l_max\npush.i 65\nshl.i.v\n", "kind 10 int64 -2"},
      {"push.v global.l_m1\npush.i -1\nshl.i.v\n", "kind 10 int64 -9223372036854775808"},
      {"push.v global.l_max\npush.v global.i_min\nand.v.v\n", "kind 10 int64 9223372034707292160"},
  };
  size_t firstPinned = scripts.size();
  for (const auto& [code, expected] : kPinned) scripts.push_back(code + "pop.v.v global.r\n");
  std::string source;
  for (size_t i = 0; i < scripts.size(); ++i) source += ".script ib" + std::to_string(i) + "\n" + scripts[i];
  ASSERT_EQ(LoadWithInit(source), "");
  std::map<std::string, CCode*> codes;  // found once: a look-up by name walks every code
  for (CCode* c : m_codes)
    if (c->m_name) codes[std::string(c->m_name).substr(std::string(c->m_name).rfind('_') + 1)] = c;
  for (size_t i = 0; i < scripts.size(); ++i) {
    CCode* code = codes["ib" + std::to_string(i)];
    ASSERT_NE(code, nullptr);
    std::string outcome[2];
    for (bool debugLoop : {true, false}) {
      for (const Setting& g : kGlobals) SetGlobal(g.name, g.value);
      SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED});
      std::string error = RunOn(debugLoop, code);
      const RValue* r = Global("r");
      outcome[debugLoop] = error + " | kind " + std::to_string(RValue_Kind(r)) + " int64 " + std::to_string(r->v64) + " flags " +
                           std::to_string(r->flags);
    }
    EXPECT_EQ(outcome[0], outcome[1]) << scripts[i];
    if (i >= firstPinned)  // the flags are the global's
      EXPECT_EQ(outcome[0].substr(0, outcome[0].find(" flags")), " | " + kPinned[i - firstPinned].second) << scripts[i];
  }
}

// A switch as the compiler writes it (the value tested case by case with dup.v, popped at the
// end): int32, real and string cases, a case falling through into the next and into the
// default, the default, and the value as a real, an int32, an int64, a bool and a string; its
// cases tested by bt on eq and by bf on ne. The same path on both loops.
TEST_F(ReferencePathsTest, SwitchCasesFallThroughAndDefault) {
  struct Case {
    const char* value;
    double path;  // the digits of the bodies run: 1 and 2 for case 1, which falls into case 2.5 (2), 3 for
                  // "two", 4 and 5 for 3, which falls into the default (5); -1: whatever the handlers give
  };
  const Case kCases[] = {{"push.d 1\nconv.d.v\n", 12},        {"push.i 1\nconv.i.v\n", 12}, {"push.l 1\nconv.l.v\n", 12},
                         {"push.b 1\nconv.b.v\n", 12},        {"push.d 2.5\nconv.d.v\n", 2}, {"push.s \"two\"\nconv.s.v\n", 3},
                         {"push.d 3\nconv.d.v\n", 45},        {"push.d 7\nconv.d.v\n", 5},   {"push.d 1.0000001\nconv.d.v\n", 12},
                         {"push.s \"1\"\nconv.s.v\n", -1},    {"push.v global.young\n", -1}};
  auto body = [](const char* label, int digit, bool breaks) {
    return std::string(label) + ":\npush.v global.r\npush.i 10\nmul.i.v\npush.i " + std::to_string(digit) + "\nadd.i.v\npop.v.v global.r\n" +
           (breaks ? "b end\n" : "");
  };
  std::string cases = body("one", 1, false) + body("half", 2, true) + body("two", 3, true) + body("three", 4, false) +
                      body("other", 5, false) + "end:\npopz.v\n";
  std::string tests[2] = {
      "dup.v 0\npush.i 1\ncmp.i.v eq\nbt one\ndup.v 0\npush.d 2.5\ncmp.d.v eq\nbt half\ndup.v 0\npush.s \"two\"\nconv.s.v\n"
      "cmp.v.v eq\nbt two\ndup.v 0\npush.i 3\ncmp.i.v eq\nbt three\nb other\n",
      "dup.v 0\npush.i 1\ncmp.i.v ne\nbf one\ndup.v 0\npush.d 2.5\ncmp.d.v eq\nbt half\ndup.v 0\npush.s \"two\"\nconv.s.v\n"
      "cmp.v.v eq\nbt two\ndup.v 0\npush.i 3\ncmp.i.v ne\nbf three\nb other\n"};
  std::string source;
  for (size_t i = 0; i < std::size(kCases); ++i)
    for (int form = 0; form < 2; ++form)
      source += ".script switch" + std::to_string(i) + "_" + std::to_string(form) + "\npush.d 0\nconv.d.v\npop.v.v global.r\n" +
                kCases[i].value + tests[form] + cases;
  ASSERT_EQ(LoadWithInit(source), "");
  for (size_t i = 0; i < std::size(kCases); ++i)
    for (int form = 0; form < 2; ++form) {
      std::string name = "switch" + std::to_string(i) + "_" + std::to_string(form);
      std::pair<std::string, std::string> outcome = OnBothLoops(name, [] {}, [&] { return Describe(Global("r")); });
      EXPECT_EQ(outcome.first, outcome.second) << name;
      if (kCases[i].path >= 0) EXPECT_EQ(outcome.first, " | " + std::to_string(kCases[i].path)) << name;
    }
}

// A value of every kind tested against a string constant, eq and ne, by bt and by bf, in every
// shape the loop runs as one record (push.s k; cmp.s.v, or push.s k; conv.s.v; cmp.v.v, on the
// value on top, on a switch's copy of it, and on a local): the same path, error and string
// counts on both loops. The constants: one the value may share, a text made at run time, a
// number's text and the empty text.
TEST_F(ReferencePathsTest, TestsAgainstStringConstantsGiveTheHandlersAnswer) {
  const char* const kValues[] = {"push.s \"move\"\nconv.s.v\n", "push.s \"mover\"\nconv.s.v\n", "push.s \"mo\"\nconv.s.v\n",
                                 "push.s \"\"\nconv.s.v\n",     "push.v global.text\n",            "push.s \"5\"\nconv.s.v\n",
                                 "push.d 5\nconv.d.v\n",         "push.i 5\nconv.i.v\n",           "push.l 5\nconv.l.v\n",
                                 "push.b 1\nconv.b.v\n",         "push.v builtin.undefined\n",      "push.v global.young\n",
                                 "push.v global.arr\n"};
  const char* const kConstants[] = {"move", "tx", "5", ""};
  const char* const kTests[] = {"cmp.s.v eq\nbt yes\n", "cmp.s.v ne\nbf yes\n", "cmp.s.v eq\nbf yes\n",
                                "conv.s.v\ncmp.v.v eq\nbt yes\n", "conv.s.v\ncmp.v.v ne\nbt yes\n"};
  const char* const kShapes[] = {"", "dup.v 0\n", "pop.v.v local.v\npush.v local.v\n"};  // on top, a switch's, a local
  const std::string kEnd = "push.d 0\nconv.d.v\npop.v.v global.r\nb end\nyes:\npush.d 1\nconv.d.v\npop.v.v global.r\nend:\n";
  std::vector<std::string> names;
  std::string source;
  for (const char* value : kValues)
    for (const char* constant : kConstants)
      for (const char* test : kTests)
        for (size_t shape = 0; shape < std::size(kShapes); ++shape) {
          names.push_back("st" + std::to_string(names.size()));
          source += ".script " + names.back() + "\n" + value + kShapes[shape] + "push.s \"" + constant + "\"\n" + test + kEnd +
                    (shape == 1 ? "popz.v\n" : "");
        }
  ASSERT_EQ(LoadWithInit(source), "");
  for (size_t i = 0; i < names.size(); ++i) {
    auto [handlers, records] = OnBothLoops(names[i], [&] { SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED}); }, [&] {
      return Describe(Global("r")) + " | arr " + std::to_string(Global("arr")->arr->m_refCount) + " text " +
             std::to_string(Global("text")->str->refCount);
    });
    EXPECT_EQ(records, handlers) << names[i];
  }
  // a few answers spelled out: the shared holder, a text made at run time, a number's parse, and
  // a string that is no number (the first shape, eq by bt)
  auto answer = [&](size_t value, size_t constant) {
    return OnBothLoops("st" + std::to_string((value * std::size(kConstants) + constant) * std::size(kTests) * std::size(kShapes)),
                       [] {}, [&] { return Describe(Global("r")); }).first;
  };
  EXPECT_EQ(answer(0, 0), " | 1.000000");
  EXPECT_EQ(answer(1, 0), " | 0.000000");
  EXPECT_EQ(answer(4, 1), " | 1.000000");
  EXPECT_EQ(answer(6, 2), " | 1.000000");
  EXPECT_EQ(answer(6, 0), " | 0.000000");
  EXPECT_EQ(answer(3, 3), " | 1.000000");
}

// Two int32 values (a buffer's reads), two reals, and an int32 with a real, compared by each
// kind and branched on by bt and by bf: the handlers' answer on both loops, with the usual
// tolerance and with one wide enough to make neighbouring integers equal.
TEST_F(ReferencePathsTest, ComparedNumberValuesBranchAsTheHandlersDo) {
  const char* const kModes[] = {"lt", "le", "eq", "ne", "ge", "gt"};
  const std::string kEnd = "push.d 0\nconv.d.v\npop.v.v global.r\nb end\nyes:\npush.d 1\nconv.d.v\npop.v.v global.r\nend:\n";
  std::vector<std::string> names;
  std::string source;
  for (const char* mode : kModes)
    for (const char* branch : {"bt", "bf"}) {
      names.push_back("cb_" + std::string(mode) + "_" + branch);
      source += ".script " + names.back() + "\npush.v global.lhs\npush.v global.rhs\ncmp.v.v " + mode + "\n" + branch + " yes\n" + kEnd;
    }
  ASSERT_EQ(LoadWithInit(source), "");
  struct Side {
    bool int32;
    double value;
  };
  const std::pair<Side, Side> kPairs[] = {
      {{true, 2}, {true, 3}},   {{true, 3}, {true, 3}},       {{true, 3}, {true, 2}}, {{true, -2147483648.0}, {true, 2147483647}},
      {{false, 2.5}, {false, 2.5}}, {{false, 1}, {false, 1.000001}}, {{true, 2}, {false, 2.5}}, {{false, 3}, {true, 3}},
  };
  auto set = [&](const char* name, Side side) {
    RValue v;
    if (side.int32)
      RValue_SetInt32(&v, (int32_t)side.value);
    else
      RValue_SetReal(&v, side.value);
    SetGlobal(name, v);
  };
  double epsilon = MathEpsilon;
  for (double tolerance : {epsilon, 1.5}) {
    MathEpsilon = tolerance;
    for (const auto& [left, right] : kPairs)
      for (const std::string& name : names) {
        auto [handlers, records] = OnBothLoops(name, [&] { set("lhs", left), set("rhs", right); }, [&] { return Describe(Global("r")); });
        EXPECT_EQ(records, handlers) << name << " " << left.value << " " << right.value << " tolerance " << tolerance;
      }
  }
  // a few answers spelled out: 2 < 3 and 2 != 3 as int32s, and equal under the wide tolerance
  auto answer = [&](const char* name, Side left, Side right) {
    return OnBothLoops(name, [&] { set("lhs", left), set("rhs", right); }, [&] { return Describe(Global("r")); }).first;
  };
  MathEpsilon = epsilon;
  EXPECT_EQ(answer("cb_lt_bt", {true, 2}, {true, 3}), " | 1.000000");
  EXPECT_EQ(answer("cb_ne_bf", {true, 2}, {true, 3}), " | 0.000000");
  EXPECT_EQ(answer("cb_lt_bf", {true, -2147483648.0}, {true, 2147483647}), " | 0.000000");
  MathEpsilon = 1.5;
  EXPECT_EQ(answer("cb_eq_bt", {true, 2}, {true, 3}), " | 1.000000");
  EXPECT_EQ(answer("cb_lt_bt", {true, 2}, {true, 3}), " | 0.000000");
  MathEpsilon = epsilon;
}

// cmp.v.v eq and ne of undefined, structs, arrays, methods and numbers, as a value and as a
// branch: the result the handler gives, and the arrays' counts back where they were.
TEST_F(ReferencePathsTest, EqualityOfReferencesAndUndefined) {
  struct Case {
    const char* left;
    const char* right;
    bool equal;
  };
  const char* const kUndefined = "push.v builtin.undefined\n";
  const char* const kStruct = "push.v global.young\n";
  const char* const kArray = "push.v global.arr\n";
  const Case kCases[] = {
      {kUndefined, kUndefined, true},
      {kStruct, kUndefined, false},
      {kUndefined, kStruct, false},
      {kStruct, kStruct, true},
      {kStruct, "push.v global.other\n", false},
      {kArray, kArray, true},
      {kArray, "push.v global.oldarr\n", false},
      {kArray, kUndefined, false},
      {kStruct, kArray, false},
      {"push.v global.fn\n", "push.v global.fn\n", true},
      {"push.d 0\nconv.d.v\n", kUndefined, false},
      {kUndefined, "push.b 0\nconv.b.v\n", false},
      {kStruct, "push.d 0\nconv.d.v\n", false},
      {"push.i 3\nconv.i.v\n", "push.d 3\nconv.d.v\n", true},
  };
  std::string source;
  for (size_t i = 0; i < std::size(kCases); ++i)
    for (const char* mode : {"eq", "ne"}) {
      std::string compare = std::string(kCases[i].left) + kCases[i].right + "cmp.v.v " + mode + "\n";
      source += ".script value" + std::to_string(i) + mode + "\n" + compare + "conv.b.v\npop.v.v global.r\n";
      source += ".script branch" + std::to_string(i) + mode + "\npush.d 0\nconv.d.v\npop.v.v global.r\n" + compare +
                "bf no\npush.d 1\nconv.d.v\npop.v.v global.r\nno:\n";
    }
  ASSERT_EQ(LoadWithInit(source), "");
  for (size_t i = 0; i < std::size(kCases); ++i)
    for (const char* mode : {"eq", "ne"})
      for (const char* form : {"value", "branch"})
        for (bool debugLoop : {false, true}) {
          ASSERT_EQ(Init(), "");
          std::string name = form + std::to_string(i) + mode;
          ASSERT_EQ(RunOn(debugLoop, name), "") << name;
          bool expected = kCases[i].equal == (std::string(mode) == "eq");
          EXPECT_EQ(Global("r")->real, expected ? 1 : 0) << name << (debugLoop ? " (debug loop)" : "");
          EXPECT_EQ(Global("arr")->arr->m_refCount, 1) << name << (debugLoop ? " (debug loop)" : "");
          EXPECT_EQ(Global("oldarr")->arr->m_refCount, 1) << name << (debugLoop ? " (debug loop)" : "");
        }
}

// The constant built-in variables read by push.v and pushbltn, and the bool conversions of
// every kind the record takes: the same values on both loops, and push.v's failed read without
// a self.
TEST_F(ReferencePathsTest, ConstantsAndBoolConversions) {
  const char* const kValues[] = {
      "push.v builtin.undefined\n", "pushbltn undefined\n",       "push.v builtin.pointer_null\n",
      "push.v builtin.NaN\n",       "push.v builtin.infinity\n",  "push.v builtin.pointer_invalid\n",
      "push.b 1\nconv.b.v\n",       "push.b 0\nconv.b.v\n",
  };
  const char* const kTruths[] = {"push.d 0.4\nconv.d.v\n", "push.d 0.6\nconv.d.v\n", "push.d -1\nconv.d.v\n",
                                 "push.i 1\nconv.i.v\n",    "push.l 0\nconv.l.v\n",   "push.b 1\nconv.b.v\n",
                                 "push.v builtin.undefined\n", "push.v global.young\n"};
  // conv.i.b, and the while (true) it is compiled in: true above 0
  const char* const kInts[] = {"1", "0", "-1", "2147483647", "-2147483648"};
  std::string source;
  for (size_t i = 0; i < std::size(kValues); ++i) source += ".script value" + std::to_string(i) + "\n" + kValues[i] + "pop.v.v global.r\n";
  for (size_t i = 0; i < std::size(kTruths); ++i)
    source += ".script truth" + std::to_string(i) + "\n" + kTruths[i] + "conv.v.b\nconv.b.v\npop.v.v global.r\n";
  for (size_t i = 0; i < std::size(kInts); ++i)
    source += ".script int" + std::to_string(i) + "\npush.b 0\nconv.b.v\npop.v.v global.r\npush.i " + kInts[i] +
              "\nconv.i.b\nbf no\npush.b 1\nconv.b.v\npop.v.v global.r\nno:\n";
  ASSERT_EQ(LoadWithInit(source), "");
  ASSERT_EQ(Init(), "");
  for (size_t i = 0; i < std::size(kValues); ++i) {
    std::string shown[2];
    uint64_t bits[2];
    for (bool debugLoop : {false, true}) {
      ASSERT_EQ(RunOn(debugLoop, "value" + std::to_string(i)), "") << kValues[i];
      shown[debugLoop] = Describe(Global("r"));
      bits[debugLoop] = (uint64_t)Global("r")->v64;
    }
    EXPECT_EQ(shown[0], shown[1]) << kValues[i];
    EXPECT_EQ(bits[0], bits[1]) << kValues[i];
  }
  const bool kTrue[] = {false, true, false, true, false, true, false, true};
  for (size_t i = 0; i < std::size(kTruths); ++i)
    for (bool debugLoop : {false, true}) {
      ASSERT_EQ(RunOn(debugLoop, "truth" + std::to_string(i)), "") << kTruths[i];
      EXPECT_EQ(Describe(Global("r")), kTrue[i] ? "true" : "false") << kTruths[i] << debugLoop;
    }
  for (size_t i = 0; i < std::size(kInts); ++i)
    for (bool debugLoop : {false, true}) {
      ASSERT_EQ(RunOn(debugLoop, "int" + std::to_string(i)), "") << kInts[i];
      EXPECT_EQ(Describe(Global("r")), i == 0 || i == 3 ? "true" : "false") << kInts[i] << debugLoop;
    }
  // without a self, push.v of a built-in fails as the handler's read does
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    EXPECT_NE(Run("value0"), "") << debugLoop;
    VM_SetDebugLoop(false);
  }
}

// A method bound to a struct called through callv with a number, another struct or undefined
// for self runs on the struct it is bound to; the caller's self comes back after it.
TEST_F(ReferencePathsTest, BoundMethodsRunOnTheirStruct) {
  const char* const kSelves[] = {"push.i -1\nconv.i.v\n", "push.i -2\nconv.i.v\n", "push.v global.other\n",
                                 "push.v builtin.undefined\n"};
  std::string source;
  for (size_t i = 0; i < std::size(kSelves); ++i)
    source += ".script call" + std::to_string(i) + "\npush.d 5\nconv.d.v\npop.v.v self.m\npush.d 2\nconv.d.v\n" +
              kSelves[i] + "push.v global.bound\ncallv 1\npush.v self.m\nadd.v.v\npop.v.v global.r\n";
  ASSERT_EQ(LoadWithInit(source), "");
  for (size_t i = 0; i < std::size(kSelves); ++i)
    for (bool debugLoop : {true, false}) {  // the debug loop first: it prepares the method
      ASSERT_EQ(Init(), "");
      RValue ten;
      RValue_SetReal(&ten, 10);
      Variable_SetById(Object("holder"), Id("m"), ARRAY_NO_INDEX, &ten);
      ASSERT_EQ(RunOn(debugLoop, "call" + std::to_string(i)), "") << kSelves[i];
      EXPECT_EQ(Global("r")->real, 17) << kSelves[i] << debugLoop;  // holder.m 10 + 2, then my m 5
    }
}

// A struct literal's members by the names it is given at its call: names that change between
// runs of the same call, and a names table that gives a name another id in between.
TEST_F(ReferencePathsTest, StructLiteralsTakeTheirNamesAsGiven) {
  ASSERT_EQ(LoadWithInit(".script literal\npush.d 1\nconv.d.v\npush.v global.key\npush.d 2\nconv.d.v\n"
                         "push.s \"lit_b\"\nconv.s.v\ncall @@NewObject@@ 4\npop.v.v global.r\n"),
            "");
  auto member = [&](const char* name) {
    const RValue* cell = KXObjectBase_FindProperty(Global("r")->obj, name);
    return cell && RValue_Kind(cell) == VALUE_REAL ? cell->real : -1;
  };
  for (bool debugLoop : {false, true})
    for (const char* key : {"lit_a", "lit_b", "lit_c", "lit_c"}) {  // each a new string
      RValue text;
      RValue_InitString(&text, key);
      SetGlobal("key", text);
      RValue_Release(&text);
      ASSERT_EQ(RunOn(debugLoop, "literal"), "") << key;
      EXPECT_EQ(member(key), 1) << key << debugLoop;
      if (std::string(key) != "lit_b") {
        EXPECT_EQ(member("lit_b"), 2) << key << debugLoop;
      }
    }
  // the names table gives lit_b another name's id: the same call with the same names (the
  // last key) stores it there
  int32_t before = Id("lit_b");
  ASSERT_GE(VariableNames_Register("lit_b", VARKIND_GLOBAL, VariableId_NamedIndex(Id("lit_a"))), 0);
  ASSERT_NE(Id("lit_b"), before);
  for (bool debugLoop : {false, true}) {
    ASSERT_EQ(RunOn(debugLoop, "literal"), "");
    EXPECT_EQ(member("lit_b"), 2) << debugLoop;
  }
}

// An int32 constant stored into a local (fused with its push, and alone), a global, a variable of
// self (an instance, a struct) and a struct's member, and an int64 into a local, over a number,
// a string, an array, a struct and undefined: the value, its kind and flags, every holder's count
// and the error are the handlers'. A read-only built-in variable still raises the handler's error.
TEST_F(ReferencePathsTest, IntConstantStoresGiveTheHandlersValue) {
  struct Target {
    const char* name;
    const char* store;  // the old value on the stack goes in, then the constant
    bool structSelf;
    const char* stored = " | 3.000000 ";  // how the value stored begins
  };
  const char* const kLocalBack = "push.v local.m\npop.v.v global.r\n";
  const Target kTargets[] = {
      {"a local", "pop.v.v local.m\npush.i 3\npop.v.i local.m\n", false},
      {"a local after a sum", "pop.v.v local.m\npush.i 1\npush.i 2\nadd.i.i\npop.v.i local.m\n", false},
      {"an int64 into a local", "pop.v.v local.m\npush.l 3\npop.v.l local.m\n", false, " | kind 10 k"},
      {"a global", "pop.v.v global.m\npush.i 3\npop.v.i global.m\n", false},
      {"an instance's variable", "pop.v.v self.m\npush.i 3\npop.v.i self.m\n", false},
      {"a struct self's member", "pop.v.v self.m\npush.i 3\npop.v.i self.m\n", true},
      {"a member", "push.v global.holder\npop.v.v [struct].m\npush.i 3\npush.v global.holder\npop.v.i [struct].m\n", false},
  };
  const char* const kOld[] = {"push.d 1\nconv.d.v\n", "push.v global.text\n", "push.v global.oldarr\n", "push.v global.other\n",
                              "push.v builtin.undefined\n"};
  std::string source = ".script readonly\npush.i 3\npop.v.i builtin.id\n";
  for (size_t t = 0; t < std::size(kTargets); ++t)
    for (size_t o = 0; o < std::size(kOld); ++o)
      source += ".script int" + std::to_string(t) + "_" + std::to_string(o) + "\n" + kOld[o] + kTargets[t].store + (t < 3 ? kLocalBack : "");
  ASSERT_EQ(LoadWithInit(source), "");
  for (size_t t = 0; t < std::size(kTargets); ++t)
    for (size_t o = 0; o < std::size(kOld); ++o) {
      std::string outcome[2];
      for (bool debugLoop : {true, false}) {  // the handlers' first: a wrong count shows before it frees
        ASSERT_EQ(Init(), "");
        SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED});
        KXObjectBase* self = kTargets[t].structSelf ? Object("holder") : nullptr;
        std::string error = RunOn(debugLoop, "int" + std::to_string(t) + "_" + std::to_string(o), nullptr, self);
        const RValue* stored = t < 3    ? Global("r")
                               : t == 3 ? Global("m")
                               : t == 4 ? Variable_FindOwnCell(m_me, Id("m"))
                                        : Variable_FindOwnCell(Object("holder"), Id("m"));
        outcome[debugLoop] = error + " | " + Describe(stored) + " kind " + std::to_string(stored ? RValue_Kind(stored) : 99) +
                             " flags " + std::to_string(stored ? stored->flags : 99) + " | oldarr " +
                             std::to_string(Global("oldarr")->arr->m_refCount) + " text " +
                             std::to_string(Global("text")->str->refCount);
      }
      EXPECT_EQ(outcome[0], outcome[1]) << kTargets[t].name << " over " << kOld[o];
      EXPECT_EQ(outcome[0].substr(0, 12), kTargets[t].stored) << kTargets[t].name << " over " << kOld[o];
    }
  auto [handlers, records] = OnBothLoops("readonly", [] {}, [] { return std::string(); });
  EXPECT_EQ(records, handlers);
  EXPECT_NE(handlers.find("unable to set built in variable id"), std::string::npos) << handlers;
}

// A constructor that calls its parent's, then adds members of its own (a number, a string, a
// struct, an array, an int32 constant, one over its parent's): the struct made has the
// handlers' members in the handlers' order, with their flags, and every holder's count.
TEST_F(ReferencePathsTest, ConstructorsAddMembersAsTheHandlersDo) {
  ASSERT_EQ(LoadWithInit(".script base args=2 constructor=1\npush.v arg.argument0\npop.v.v self.x\npush.v arg.argument1\n"
                         "pop.v.v self.name\npush.i 0\npop.v.i self.kind\n"
                         ".script child args=3 constructor=1\npush.v arg.argument1\npush.v arg.argument0\ncall base 2\npopz.v\n"
                         "push.v global.other\npop.v.v self.link\npush.i 5\npop.v.i self.size\npush.i 1\npop.v.i self.kind\n"
                         "push.v arg.argument2\npop.v.v self.items\n"
                         ".script make\npush.v global.arr\npush.v global.text\npush.d 7\nconv.d.v\npush.i 100003\nconv.i.v\n"
                         "call @@NewVLLObject@@ 4\npop.v.v global.made\n"),
            "");
  auto [handlers, records] = OnBothLoops("make", [] {}, [&] {
    KXObjectBase* made = Object("made");
    if (!made || !made->m_map) return std::string("no struct");
    std::string members;
    const auto* e = made->m_map->Elements();
    for (int32_t i = 0; i < made->m_map->Capacity(); ++i)
      if (e[i].hash > 0)
        members += std::string(VariableId_GetName(nullptr, e[i].key) ? VariableId_GetName(nullptr, e[i].key) : "?") + "=" +
                   Describe(e[i].value) + " flags " +
                   std::to_string(e[i].value->flags) + ", ";
    return members + "| arr " + std::to_string(Global("arr")->arr->m_refCount) + " text " +
           std::to_string(Global("text")->str->refCount);
  });
  EXPECT_EQ(records, handlers);
  for (const char* member : {"x=7.000000", "name=\"tx\"", "kind=1.000000", "link=object", "size=5.000000", "items=array"})
    EXPECT_NE(handlers.find(member), std::string::npos) << member << " in " << handlers;
}

// add.s.v (string(x) + ",") with every kind on the left, and with the right a string constant or
// a global's text: the result, the error and every holder's count are the handlers'.
TEST_F(ReferencePathsTest, AStringJoinedToAValueOfEveryKind) {
  const char* const kLeft[] = {"push.v global.text\n",    "push.s \"\"\nconv.s.v\n",   "push.d 2.5\nconv.d.v\n",
                               "push.i 5\nconv.i.v\n",    "push.l 6\nconv.l.v\n",      "push.b 1\nconv.b.v\n",
                               "push.v builtin.undefined\n", "push.v global.arr\n",    "push.v global.young\n",
                               "push.v global.fn\n",      "push.v builtin.pointer_null\n"};
  const char* const kRight[] = {"push.s \",\"\n", "push.v global.text\nconv.v.s\n"};
  std::string source;
  for (size_t l = 0; l < std::size(kLeft); ++l)
    for (size_t r = 0; r < std::size(kRight); ++r)
      source += ".script join" + std::to_string(l) + "_" + std::to_string(r) + "\n" + kLeft[l] + kRight[r] +
                "add.s.v\npop.v.v global.r\n";
  ASSERT_EQ(LoadWithInit(source), "");
  for (size_t l = 0; l < std::size(kLeft); ++l)
    for (size_t r = 0; r < std::size(kRight); ++r) {
      auto [handlers, records] = OnBothLoops(
          "join" + std::to_string(l) + "_" + std::to_string(r), [&] { SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED}); },
          [&] {
            return Describe(Global("r")) + " | arr " + std::to_string(Global("arr")->arr->m_refCount) + " text " +
                   std::to_string(Global("text")->str->refCount);
          });
      EXPECT_EQ(records, handlers) << kLeft[l] << kRight[r];
    }
}

}  // namespace exec_references
