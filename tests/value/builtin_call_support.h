// Calls a registered built-in by name with real arguments, as the interpreter would.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "value/args.h"
#include "value/builtin_table.h"

// The result's real; -99 marks a result the built-in left undefined. The argument count must
// be the one the built-in is registered with.
inline double CallRealBuiltin(const char* name, std::initializer_list<double> values) {
  int32_t id = -1;
  EXPECT_TRUE(FunctionId_FromName(name, &id)) << name;
  BuiltinRecord* record = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = 0;
  BuiltinTable_Get(id, &record, &routine, &argc);
  EXPECT_EQ(argc, (int32_t)values.size()) << name;
  RValue args[8];
  int n = 0;
  for (double v : values) RValue_SetReal(&args[n++], v);
  RValue result;
  RValue_SetReal(&result, -99);
  BuiltinCallScope call(name, n, args);
  routine(result, nullptr, nullptr, n, args);
  return result.real;
}
