// The run loops: branches and loops, dup, arguments, the result of a run, both loops giving
// the same results, and code the preparation refuses.
#include "vm/opcodes.h"
#include "vm/vm_buffer.h"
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

class ExecTest : public VMTest {};

TEST_F(ExecTest, LoopsRunTheSameOnBothLoops) {
  ASSERT_EQ(Load(kLoop), "");
  ASSERT_EQ(Run("loop"), "");
  EXPECT_EQ(GlobalReal("sum"), 9900);
  VM_SetDebugLoop(true);
  SetGlobal("sum", RValue{{0}, 0, VALUE_REAL});
  ASSERT_EQ(Run("loop"), "");
  EXPECT_EQ(GlobalReal("sum"), 9900);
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
  EXPECT_EQ(Run("grow"), "code vll_Script_grow cannot run: the value stack grows without bound");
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
