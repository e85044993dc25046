// The whole registrar list: every name enters the built-in table once, and the platform
// services' rows sit in the "Ruvo.." slot after the shader family's push rows.
#include <gtest/gtest.h>

#include <cstring>

#include <map>
#include <set>
#include <string>

#include "linux/startup.h"
#include "value/builtin_table.h"
#include "value/late_binding.h"
#include "value/constants.h"

namespace {

TEST(BuiltinFamilies, NoNameIsRegisteredTwice) {
  BuiltinTable_Free();  // the whole list from an empty table, whatever an earlier test added
  RegisterAllBuiltins();
  std::map<std::string, int32_t> seen;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t count = 0;
    BuiltinTable_Get(id, &record, &routine, &count);
    ASSERT_NE(record, nullptr);
    auto [at, fresh] = seen.emplace(record->name, id);
    EXPECT_TRUE(fresh) << record->name << " at " << at->second << " and " << id;
  }
  int32_t push = -1, timer = -1, helper = -1, key = -1;
  EXPECT_TRUE(FunctionId_FromName("push_local_notification", &push));
  EXPECT_TRUE(FunctionId_FromName("virtual_key_add", &key));
  EXPECT_TRUE(FunctionId_FromName("get_timer", &timer));
  EXPECT_TRUE(FunctionId_FromName("switch_get_operation_mode", &helper));
  EXPECT_LT(push, key);
  EXPECT_LT(key, timer);
  EXPECT_LT(timer, helper);
  BuiltinTable_Free();
  FunctionId_SetLateBinder(nullptr);
  Constant_FreeAll();
}

// The short call of a plain built-in saves none of the run's state: every built-in of the whole
// list takes it, those that run scripts (in nested runs) too, but the five interpreter's helpers
// that change the run's state by design, the throw helper and the rows without a routine. (Debug builds check,
// at every plain call's return, that the run's state is as it was: the walks over the whole
// registry run them all.)
TEST(BuiltinFamilies, EveryBuiltinButTheHelpersThatChangeTheRunIsPlain) {
  BuiltinTable_Free();
  RegisterAllBuiltins();
  const std::set<std::string> kGeneral = {"@@try_hook@@", "@@try_unhook@@", "@@finish_catch@@", "@@finish_finally@@",
                                          "@@array_set_owner@@", "@@throw@@"};
  int32_t plain = 0, helpers = 0;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    bool general = kGeneral.count(record->name) != 0;
    EXPECT_EQ((record->flags & BUILTIN_PLAIN) != 0, record->routine && !general) << record->name;
    plain += (record->flags & BUILTIN_PLAIN) != 0;
    helpers += strncmp(record->name, "@@", 2) == 0 && (record->flags & BUILTIN_PLAIN) != 0;
  }
  EXPECT_GT(plain, 1900);
  EXPECT_GT(helpers, 15);  // the value builders and readers among the helpers
  BuiltinTable_Free();
  FunctionId_SetLateBinder(nullptr);
  Constant_FreeAll();
}

}  // namespace
