// A built-in's routine from the built-in table for the benchmarks, its family registered on
// first use.
#pragma once

#include "value/builtin_table.h"

inline BuiltinRoutine Bench_Routine(const char* name, void (*registrar)()) {
  int32_t id = -1;
  if (!FunctionId_FromName(name, &id)) {
    registrar();
    FunctionId_FromName(name, &id);
  }
  BuiltinRecord* record = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = 0;
  BuiltinTable_Get(id, &record, &routine, &argc);
  return routine;
}
