// What the container benchmarks share: a ds built-in's routine from the built-in table, the
// ds built-ins registered on first use.
#pragma once

#include "ds/ds.h"
#include "value/builtin_table.h"

inline BuiltinRoutine DsBench_Routine(const char* name) {
  int32_t id = -1;
  if (!FunctionId_FromName(name, &id)) {
    DS_RegisterBuiltins();
    FunctionId_FromName(name, &id);
  }
  BuiltinRecord* record = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = 0;
  BuiltinTable_Get(id, &record, &routine, &argc);
  return routine;
}
