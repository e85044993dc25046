// Maps: ds_map_find_value and ds_map_set through their built-in routines with string keys of
// 8, 32 and 256 bytes and number keys, at 10, 1k, 10k and 100k entries (the goal: a lookup
// costs about the same at 1k and at 100k); a find_first/find_next walk; and a game script's
// loop of lookups against the same loop over a Lua 5.4 table (lua5.4 on PATH); and
// ds_map_create of 10^4, 10^5 and 10^6 maps in a row (the time should grow with the count).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ds/ds.h"
#include "ds/ds_map.h"
#include "ds_bench.h"
#include "lua_compare.h"
#include "script_game.h"
#include "value/builtin_table.h"

namespace {

BuiltinRoutine Routine(const char* name) { return DsBench_Routine(name); }

// Key i: a number, or a string of the given length ending in i's digits.
RValue Key(int64_t length, int i) {
  RValue v;
  if (length == 0) {
    RValue_SetReal(&v, i);
    return v;
  }
  std::string digits = std::to_string(i);
  std::string text(length > (int64_t)digits.size() ? length - digits.size() : 0, 'k');
  RValue_InitString(&v, (text + digits).c_str());
  return v;
}

struct Fixture {
  int32_t id;
  std::vector<RValue> keys;
  Fixture(int64_t keyLength, int count) {
    id = DsMap_Create();
    CDS_Map* map = DsMap_GetById(id);
    for (int i = 0; i < count; ++i) {
      keys.push_back(Key(keyLength, i));
      RValue value;
      RValue_SetReal(&value, i);
      map->Add(&keys.back(), &value);
    }
  }
  ~Fixture() {
    DsMap_Destroy(id);
    for (RValue& k : keys) RValue_Release(&k);
  }
};

void Label(benchmark::State& state) {
  state.SetLabel((state.range(0) ? std::to_string(state.range(0)) + "-byte string" : std::string("number")) +
                 " keys, " + std::to_string(state.range(1)) + " entries");
}

void BM_FindValue(benchmark::State& state) {
  BuiltinRoutine find = Routine("ds_map_find_value");
  Fixture f(state.range(0), (int)state.range(1));
  RValue args[2], result;
  RValue_SetReal(&args[0], f.id);
  RValue_SetUndefined(&result);
  size_t i = 0;
  for (auto _ : state) {
    args[1] = f.keys[i];
    find(result, nullptr, nullptr, 2, args);
    RValue_Release(&result);
    if (++i == f.keys.size()) i = 0;
  }
  Label(state);
}

void BM_Set(benchmark::State& state) {
  BuiltinRoutine set = Routine("ds_map_set");
  Fixture f(state.range(0), (int)state.range(1));
  RValue args[3], result;
  RValue_SetReal(&args[0], f.id);
  RValue_SetReal(&args[2], 1);
  RValue_SetUndefined(&result);
  size_t i = 0;
  for (auto _ : state) {
    args[1] = f.keys[i];
    set(result, nullptr, nullptr, 3, args);
    if (++i == f.keys.size()) i = 0;
  }
  Label(state);
}

const std::vector<std::vector<int64_t>> kSizes = {{8, 32, 256, 0}, {10, 1000, 10000, 100000}};
BENCHMARK(BM_FindValue)->ArgsProduct(kSizes);
BENCHMARK(BM_Set)->ArgsProduct(kSizes);

// One walk over every key; find_next searches from the first bucket, so a walk is quadratic.
void BM_Walk(benchmark::State& state) {
  BuiltinRoutine first = Routine("ds_map_find_first"), next = Routine("ds_map_find_next");
  Fixture f(state.range(0), (int)state.range(1));
  RValue args[2], key;
  RValue_SetReal(&args[0], f.id);
  RValue_SetUndefined(&key);
  for (auto _ : state) {
    first(key, nullptr, nullptr, 1, args);
    int n = 0;
    while (RValue_Kind(&key) != VALUE_UNDEFINED) {
      ++n;
      args[1] = key;
      RValue step;
      RValue_SetUndefined(&step);
      next(step, nullptr, nullptr, 2, args);
      RValue_Release(&key);
      key = step;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  Label(state);
}
BENCHMARK(BM_Walk)->ArgsProduct({{32, 0}, {10, 1000, 10000}})->Unit(benchmark::kMillisecond);

constexpr int kScriptKeys = 1000;

// setup: global.m := a map of the numbers 0..999 to themselves; lookups: find every key once.
std::string ScriptSource() {
  std::string n = std::to_string(kScriptKeys);
  auto loop = [&](const std::string& name, const std::string& head, const std::string& body) {
    return ".script " + name + "\n" + head + "push.d 0\nconv.d.v\npop.v.v local.i\ntop:\npush.v local.i\npush.i " + n +
           "\ncmp.i.v lt\nbf done\n" + body + "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n";
  };
  return ".game name=bench format=2\n.room rm\n" +
         loop("setup", "call ds_map_create 0\npop.v.v global.m\n",
              "push.v local.i\npush.v local.i\npush.v global.m\ncall ds_map_set 3\npopz.v\n") +
         loop("lookups", "", "push.v local.i\npush.v global.m\ncall ds_map_find_value 2\npopz.v\n");
}

double LuaSecondsPerLookup() {
  const int rounds = 2000;
  std::string script = "local t={} for i=0," + std::to_string(kScriptKeys - 1) +
                       " do t[i+0.0]=i end local c=os.clock() for r=1," + std::to_string(rounds) +
                       " do local i=0 while i<" + std::to_string(kScriptKeys) +
                       " do local v=t[i+0.0] i=i+1 end end print(os.clock()-c)";
  return LuaPrintedSeconds(script) / ((double)rounds * kScriptKeys);
}

void BM_ScriptLookups(benchmark::State& state) {
  double seconds = ScriptGame_TimeRuns(state, ScriptSource());
  if (seconds < 0) return;
  double ours = seconds / kScriptKeys;
  state.counters["ns_per_lookup"] = ours * 1e9;
  double lua = LuaSecondsPerLookup();
  state.counters["lua_ns_per_lookup"] = lua * 1e9;
  if (lua > 0) state.counters["ratio_vs_lua"] = ours / lua;
  state.SetLabel("1,000 number keys, ds_map_find_value in a script loop against t[i] in Lua");
  DS_FreeAll();
}
BENCHMARK(BM_ScriptLookups)->Unit(benchmark::kMicrosecond);

void BM_CreateMany(benchmark::State& state) {
  BuiltinRoutine create = Routine("ds_map_create");
  RValue result;
  RValue_SetUndefined(&result);
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      create(result, nullptr, nullptr, 0, nullptr);
      RValue_Release(&result);
    }
    state.PauseTiming();
    DS_FreeAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateMany)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
