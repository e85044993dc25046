// Array built-ins against Lua 5.4 (lua5.4 on PATH), timed in the same run: array_push of
// 1,000,000 items one call at a time (table.insert), and array_sort of 100,000 reals
// ascending (table.sort) and with a script comparator made a method (table.sort with a Lua
// function). Goal: push and the plain sort within 2x of Lua.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench_builtin.h"
#include "lang/method.h"
#include "lang/js_property.h"
#include "linux/startup.h"
#include "lua_compare.h"
#include "script_game.h"
#include "value/args.h"
#include "value/array.h"

namespace {

constexpr int kPushes = 1000000;
constexpr int kSorted = 100000;

double Seconds(std::clock_t start) { return (double)(std::clock() - start) / CLOCKS_PER_SEC; }

void Call(BuiltinRoutine routine, const char* name, int32_t argc, RValue* args) {
  RValue result;
  RValue_SetUndefined(&result);
  BuiltinCallScope call(name, argc, args);
  routine(result, nullptr, nullptr, argc, args);
  RValue_Release(&result);
}

void BM_ArrayPush(benchmark::State& state) {
  BuiltinRoutine push = Bench_Routine("array_push", RegisterAllBuiltins);
  double total = 0;
  for (auto _ : state) {
    RValue args[2];
    RValue_SetArray(&args[0], RefArray_New());
    std::clock_t start = std::clock();
    for (int i = 0; i < kPushes; ++i) {
      RValue_SetReal(&args[1], i);
      Call(push, "array_push", 2, args);
    }
    total += Seconds(start);
    RValue_Release(&args[0]);
    ObjectTable_FreeAll();
  }
  double lua = LuaSecondsPerRun("", "local t = {} for i = 1, " + std::to_string(kPushes) + " do table.insert(t, i) end", 5);
  ReportAgainstLua(state, total / (double)state.iterations(), lua);
}
BENCHMARK(BM_ArrayPush)->Unit(benchmark::kMillisecond);

std::vector<double> Unsorted() {
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> real(0, 1);
  std::vector<double> values(kSorted);
  for (double& v : values) v = real(random);
  return values;
}

// Seconds per sort of the same unsorted reals with order as the second argument.
double TimeSorts(benchmark::State& state, const RValue& order) {
  BuiltinRoutine sort = Bench_Routine("array_sort", RegisterAllBuiltins);
  std::vector<double> values = Unsorted();
  double total = 0;
  for (auto _ : state) {
    RValue args[2];
    ReturnRealArray(args[0], kSorted, values.data());
    args[1] = order;
    std::clock_t start = std::clock();
    Call(sort, "array_sort", 2, args);
    total += Seconds(start);
    RValue_Release(&args[0]);
  }
  return total / (double)state.iterations();
}

// Lua's seconds per sort of the same count of random reals, less its copy of them.
double LuaSort(const std::string& comparator) {
  std::string setup = "local src = {} for i = 1, " + std::to_string(kSorted) + " do src[i] = math.random() end";
  std::string copy = "local t = table.move(src, 1, #src, 1, {})";
  double sorts = LuaSecondsPerRun(setup, copy + " table.sort(t" + comparator + ")", 10);
  return sorts - LuaSecondsPerRun(setup, copy, 10);
}

void BM_ArraySortAscending(benchmark::State& state) {
  RValue ascending;
  RValue_SetBool(&ascending, true);
  double ours = TimeSorts(state, ascending);
  ReportAgainstLua(state, ours, LuaSort(""));
}
BENCHMARK(BM_ArraySortAscending)->Unit(benchmark::kMillisecond);

void BM_ArraySortScriptComparator(benchmark::State& state) {
  RegisterAllBuiltins();
  ScriptGame game(".game name=bench format=2\n.room rm\n.script cmp args=2\npush.v arg.argument0\npush.v arg.argument1\n"
                  "sub.v.v\nret.v\n");
  KXObjectBase* method = game.ready ? Method_ForFunction(FUNCID_SCRIPT_BASE) : nullptr;
  if (!method) {
    state.SkipWithError("the game did not build");
    return;
  }
  double ours = TimeSorts(state, JS_ObjectValue(method));
  ReportAgainstLua(state, ours, LuaSort(", function(a, b) return a < b end"));
}
BENCHMARK(BM_ArraySortScriptComparator)->Unit(benchmark::kMillisecond);

}  // namespace
