#include "value/builtin_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

void RoutineA(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void RoutineB(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

class BuiltinTableTest : public ::testing::Test {
 protected:
  // The ids count from an empty table, whatever an earlier test registered.
  void SetUp() override { BuiltinTable_Free(); }
  void TearDown() override { BuiltinTable_Free(); }
};

TEST_F(BuiltinTableTest, RegistrationOrderGivesTheIds) {
  BuiltinTable_Add("alpha", RoutineA, 2);
  BuiltinTable_Add("beta", RoutineB, -1);
  int32_t id;
  EXPECT_TRUE(FunctionId_FromName("beta", &id));
  EXPECT_EQ(id, 1);
  EXPECT_FALSE(FunctionId_FromName("", &id));
  EXPECT_EQ(id, -1);
  EXPECT_FALSE(FunctionId_FromName("gamma", &id));
  EXPECT_EQ(FunctionId_ArgCount(0), 2);
  EXPECT_EQ(FunctionId_ArgCount(1), -1);
  EXPECT_EQ(FunctionId_ArgCount(100000), -1);
  EXPECT_EQ(FunctionId_ArgCount(-5), -100);
  EXPECT_EQ(FunctionId_ArgCount(2), -100);

  BuiltinRecord* record = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = 77;
  BuiltinTable_Get(2, &record, &routine, &argc);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(argc, 77);
  BuiltinTable_Get(0, &record, &routine, &argc);
  EXPECT_STREQ(record->name, "alpha");
  EXPECT_EQ(record->flags, BUILTIN_PLAIN);
  EXPECT_EQ(routine, &RoutineA);

  BuiltinTable_Replace("alpha", RoutineB);
  BuiltinTable_Get(0, &record, &routine, &argc);
  EXPECT_EQ(routine, &RoutineB);
}

// The table marks every built-in plain but the interpreter's helpers that change its state (a
// helper that builds a value is plain); the throw helper and a row without a routine are
// special; a replaced routine takes the mark its new routine gives.
TEST_F(BuiltinTableTest, EveryBuiltinButTheHelpersThatChangeTheRunIsPlain) {
  const BuiltinRow kRows[] = {
      {"plain", RoutineA, 1},
      {"@@try_hook@@", RoutineA, 1},
      {"none", nullptr, 1},
      {"@@throw@@", RoutineA, 1},
      {"@@NewObject@@", RoutineA, 0},
      {"@@try_unhook@@", RoutineA, 0},
      {"@@finish_catch@@", RoutineA, 0},
      {"@@finish_finally@@", RoutineA, 0},
      {"@@array_set_owner@@", RoutineA, 1},
  };
  BuiltinTable_AddRows(kRows);
  const int32_t kExpected[] = {BUILTIN_PLAIN, 0, BUILTIN_SPECIAL, BUILTIN_SPECIAL, BUILTIN_PLAIN, 0, 0, 0, 0};
  for (int32_t id = 0; id < (int32_t)std::size(kRows); ++id) EXPECT_EQ(BuiltinTable_Record(id)->flags, kExpected[id]) << kRows[id].name;
  BuiltinTable_Replace("plain", RoutineB);
  EXPECT_EQ(BuiltinTable_Record(0)->flags, BUILTIN_PLAIN);
  BuiltinTable_Replace("plain", nullptr);
  EXPECT_EQ(BuiltinTable_Record(0)->flags, BUILTIN_SPECIAL);
  BuiltinTable_Replace("none", RoutineA);
  EXPECT_EQ(BuiltinTable_Record(2)->flags, BUILTIN_PLAIN);
}

TEST_F(BuiltinTableTest, GrowsByFiveHundredAndKeepsLongNamesWhole) {
  for (int i = 0; i < 1200; ++i) BuiltinTable_Add(std::string("f").append(std::to_string(i)).c_str(), RoutineA, i);
  EXPECT_EQ(BuiltinTable_Count(), 1200);
  int32_t id;
  EXPECT_TRUE(FunctionId_FromName("f1100", &id));
  EXPECT_EQ(id, 1100);
  const char* longName = "switch_irsensor_moment_config_set_preprocess_intensity_threshold";
  ASSERT_EQ(strlen(longName), 64u);
  BuiltinTable_Add(longName, RoutineB, 1);
  EXPECT_TRUE(FunctionId_FromName(longName, &id));
  EXPECT_EQ(id, 1200);
  for (int i = 0; i < 1200; i += 37) {  // every name found again after the records moved
    ASSERT_TRUE(FunctionId_FromName(std::string("f").append(std::to_string(i)).c_str(), &id)) << i;
    EXPECT_EQ(id, i);
  }
}

// A name registered twice answers its first record; a freed table answers none.
TEST_F(BuiltinTableTest, ANameFindsItsFirstRecordUntilTheTableIsFreed) {
  BuiltinTable_Add("twice", RoutineA, 1);
  BuiltinTable_Add("other", RoutineA, 1);
  BuiltinTable_Add("twice", RoutineB, 2);
  int32_t id;
  EXPECT_TRUE(FunctionId_FromName("twice", &id));
  EXPECT_EQ(id, 0);
  BuiltinTable_Free();
  EXPECT_FALSE(FunctionId_FromName("twice", &id));
  BuiltinTable_Add("other", RoutineA, 1);
  EXPECT_TRUE(FunctionId_FromName("other", &id));
  EXPECT_EQ(id, 0);
}

}  // namespace
