// Calls a registered built-in by name with real arguments, as the interpreter would.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "value/args.h"
#include "value/builtin_table.h"
#include "value/value_test_support.h"

// The routine registered under name (null when none) and its argument count.
inline BuiltinRoutine FindBuiltin(const char* name, int32_t* argc) {
  int32_t id = -1;
  EXPECT_TRUE(FunctionId_FromName(name, &id)) << name;
  BuiltinRecord* record = nullptr;
  BuiltinRoutine routine = nullptr;
  *argc = 0;
  BuiltinTable_Get(id, &record, &routine, argc);
  return routine;
}

// Any result; undefined when the built-in left it so. The caller releases it.
inline RValue CallBuiltin(const char* name, RValue* args, int32_t n) {
  int32_t argc;
  BuiltinRoutine routine = FindBuiltin(name, &argc);
  RValue result;
  RValue_SetUndefined(&result);
  if (!routine) return result;
  BuiltinCallScope call(name, n, args);
  routine(result, nullptr, nullptr, n, args);
  return result;
}

// The result's real; -99 marks a result the built-in left undefined. The argument count must
// be the one the built-in is registered with.
inline double CallRealBuiltin(const char* name, std::initializer_list<double> values) {
  int32_t argc;
  BuiltinRoutine routine = FindBuiltin(name, &argc);
  EXPECT_EQ(argc, (int32_t)values.size()) << name;
  RValue args[12];
  int n = 0;
  for (double v : values) RValue_SetReal(&args[n++], v);
  RValue result;
  RValue_SetReal(&result, -99);
  if (!routine) return result.real;
  BuiltinCallScope call(name, n, args);
  routine(result, nullptr, nullptr, n, args);
  return result.real;
}

// Calls the built-in with the arguments, which it then releases, into *result (released first);
// answers the message of the runtime error it raised, "" when none.
inline std::string CallBuiltinCatching(const char* name, std::vector<RValue> args, RValue* result) {
  int32_t argc;
  BuiltinRoutine routine = FindBuiltin(name, &argc);
  RValue_Release(result);
  RValue_SetUndefined(result);
  std::string raised = "<no such built-in>";
  if (routine)
    raised = RaisedMessage([&] {
      BuiltinCallScope call(name, (int32_t)args.size(), args.data());
      routine(*result, nullptr, nullptr, (int32_t)args.size(), args.data());
    });
  for (RValue& a : args) RValue_Release(&a);
  return raised;
}
