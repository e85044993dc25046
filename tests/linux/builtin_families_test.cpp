// The whole registrar list: every name enters the built-in table once, and the platform
// services' rows sit in the "Ruvo.." slot after the shader family's push rows.
#include <gtest/gtest.h>

#include <map>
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

}  // namespace
