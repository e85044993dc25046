// json_parse of one object with 10^4, 10^5 and 10^6 member names never seen before, through
// the built-in table: each new name becomes a variable id, so this measures the name table
// as much as the parser. Each round starts from empty name tables; the time should grow in
// proportion to the number of keys.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_builtin.h"
#include "platform/memory.h"
#include "stdlib/json_builtins.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/object.h"
#include "value/variables.h"

namespace {

void RegisterJson() { BuiltinTable_AddRows(kJsonBuiltinRows); }

std::string Document(int64_t keys) {
  std::string doc = "{";
  for (int64_t i = 0; i < keys; ++i) {
    if (i) doc += ",";
    doc += "\"member_" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return doc + "}";
}

void JsonParseNewKeys(benchmark::State& state) {
  MemoryManager::Init();
  BuiltinRoutine parse = Bench_Routine("json_parse", RegisterJson);
  RValue text;
  RValue_InitString(&text, Document(state.range(0)).c_str());
  for (auto _ : state) {
    state.PauseTiming();
    VariableNames_Init(0, 0);
    RValue result;
    RValue_SetUndefined(&result);
    state.ResumeTiming();
    {
      BuiltinCallScope call("json_parse", 1, &text);
      parse(result, nullptr, nullptr, 1, &text);
    }
    state.PauseTiming();
    if (RValue_Kind(&result) != VALUE_OBJECT) state.SkipWithError("no struct");
    RValue_Release(&result);
    ObjectTable_FreeAll();
    state.ResumeTiming();
  }
  RValue_Release(&text);
  VariableNames_Free();
  state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(JsonParseNewKeys)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
