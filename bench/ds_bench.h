// What the container benchmarks share: a ds built-in's routine from the built-in table, the
// ds built-ins registered on first use.
#pragma once

#include "bench_builtin.h"
#include "ds/ds.h"

inline BuiltinRoutine DsBench_Routine(const char* name) { return Bench_Routine(name, DS_RegisterBuiltins); }
