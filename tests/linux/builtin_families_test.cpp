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

// The short call of a plain built-in saves none of the run's state: no built-in that runs
// scripts in the caller's run or changes its state is marked so, nor one without a routine or an
// interpreter helper, while the map, maths and kind families, a buffer's peek and poke, a grid's
// cell accessors and the queue's operations are.
TEST(BuiltinFamilies, OnlyBuiltinsThatLeaveTheRunAloneArePlain) {
  BuiltinTable_Free();
  RegisterAllBuiltins();
  auto plain = [](const char* name) {
    int32_t id = -1;
    EXPECT_TRUE(FunctionId_FromName(name, &id)) << name;
    const BuiltinRecord* record = BuiltinTable_Record(id);
    return record && (record->flags & BUILTIN_PLAIN) != 0;
  };
  for (const char* name : {"script_execute", "script_execute_ext", "array_sort", "event_perform", "instance_create_depth",
                           "string", "show_debug_message", "@@try_hook@@", "@@throw@@", "@@array_set_owner@@"})
    EXPECT_FALSE(plain(name)) << name;
  for (const char* name : {"ds_map_exists", "ds_map_find_value", "ds_map_replace", "ds_map_add", "abs", "is_real", "buffer_peek",
                           "buffer_poke", "ds_grid_get", "ds_grid_set", "ds_queue_enqueue", "ds_queue_dequeue"})
    EXPECT_TRUE(plain(name)) << name;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    if (record->flags & BUILTIN_PLAIN) {
      EXPECT_TRUE(record->routine && record->name[0] != '@') << record->name;
    }
  }
  BuiltinTable_Free();
  FunctionId_SetLateBinder(nullptr);
  Constant_FreeAll();
}

}  // namespace
