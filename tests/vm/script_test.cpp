// The script table: look-ups by name and id, holes, and running a script by id.
#include "vm/script.h"

#include "vm_test_support.h"

namespace {

class ScriptTest : public VMTest {
 protected:
  void TearDown() override {
    Script_Free();
    VMTest::TearDown();
  }
};

TEST_F(ScriptTest, LookUpsByNameAndId) {
  Script_Add(0, "vll_Script_move", nullptr);
  Script_Add(2, "dup", nullptr);
  Script_Add(3, "dup", nullptr);
  EXPECT_FALSE(Script_Exists(1));  // a hole
  EXPECT_STREQ(Script_GetName(100001), "<undefined>");
  EXPECT_STREQ(Script_GetName(100000), "move");
  EXPECT_EQ(Script_IdFromName("move"), 100000);
  EXPECT_EQ(Script_IdFromName("vll_Script_move"), 100000);
  EXPECT_EQ(Script_FindByName("dup"), 3);  // the later of two
  EXPECT_EQ(Script_IdFromName("dup"), 100003);
  EXPECT_EQ(Script_IdFromName("none"), -1);
  EXPECT_TRUE(Script_Exists(100003));
}

// Look-ups by name go through an index of the table: it follows every change of the table.
TEST_F(ScriptTest, LookUpsByNameFollowTheTable) {
  Script_Add(0, "a", nullptr);
  Script_Add(1, "b", nullptr);
  EXPECT_EQ(Script_FindByName("a"), 0);
  Script_Add(5, "a", nullptr);  // the table grows; the later of two names wins
  EXPECT_EQ(Script_FindByName("a"), 5);
  EXPECT_EQ(Script_FindByName("b"), 1);
  Script_Add(5, "c", nullptr);  // replaced: the earlier "a" answers again
  EXPECT_EQ(Script_FindByName("a"), 0);
  EXPECT_EQ(Script_FindByName("c"), 5);
  EXPECT_EQ(Script_IdFromName("c"), 100005);
  Script_Add(0, "vll_Script_c", nullptr);  // the prefixed name at a lower index loses to the plain one
  EXPECT_EQ(Script_IdFromName("c"), 100005);
  EXPECT_EQ(Script_FindByName("a"), -1);
  EXPECT_EQ(Script_FindByName(nullptr), -1);
  Script_Free();
  EXPECT_EQ(Script_FindByName("b"), -1);
  EXPECT_EQ(Script_IdFromName("c"), -1);
}

TEST_F(ScriptTest, RunByIndexTakesEitherFormAndConsumesItsArguments) {
  ASSERT_EQ(Load(".script add args=2\npush.v arg.argument0\npush.v arg.argument1\nadd.v.v\npop.v.v global.r\n"), "");
  ASSERT_TRUE(Script_Prepare());
  ASSERT_GE(Script_FindByName("add"), 0);
  int32_t index = Script_FindByName("add");
  for (int32_t id : {index, index + 100000}) {
    RValue args[2];
    RValue_InitString(&args[0], "a");
    RValue_InitString(&args[1], "b");
    RValue result = {{0}, 0, VALUE_UNDEFINED};
    ASSERT_TRUE(Script_RunByIndex(id, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(GlobalText("r"), "ab");
    EXPECT_EQ(RValue_Kind(&args[0]), VALUE_UNDEFINED);  // the callee owns its arguments
    EXPECT_EQ(RValue_Kind(&args[1]), VALUE_UNDEFINED);
  }
  RValue result = {{0}, 0, VALUE_UNDEFINED};
  EXPECT_FALSE(Script_RunByIndex(99999, nullptr, nullptr, 0, &result, nullptr));
  EXPECT_FALSE(Script_RunByIndex(-1, nullptr, nullptr, 0, &result, nullptr));
}

}  // namespace
