// The json_parse and json_stringify built-ins on a 5 MB document: parsing to structs and arrays,
// and writing that tree back, through the built-in table as a script call reaches them. The
// same run asks Node for JSON.parse and JSON.stringify of the same text (kNodeScript), reported
// as the Node row's counters. Goal: each within 2x of Node.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_builtin.h"
#include "json_document.h"
#include "platform/memory.h"
#include "stdlib/json_builtins.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/object.h"
#include "value/rvalue.h"

namespace {

constexpr int64_t kDocumentBytes = 5 << 20;
const char kDocumentPath[] = "/tmp/bench_json_builtins.json";
// Node's side: ms per run of each, after one run to warm up.
const char kNodeScript[] = R"(
const text = require('fs').readFileSync(process.argv[1], 'latin1');
function time(runs, work) {
  work();
  const start = process.hrtime.bigint();
  for (let i = 0; i < runs; ++i) work();
  return Number(process.hrtime.bigint() - start) / 1e6 / runs;
}
const tree = JSON.parse(text);
console.log('parse ' + time(10, () => JSON.parse(text)));
console.log('stringify ' + time(10, () => JSON.stringify(tree)));
)";

void RegisterJson() { BuiltinTable_AddRows(kJsonBuiltinRows); }

const std::string& Document() {
  static const std::string doc = Bench_JsonDocument(kDocumentBytes);
  return doc;
}

void Call(BuiltinRoutine routine, const char* name, RValue* result, RValue* argument) {
  BuiltinCallScope call(name, 1, argument);
  routine(*result, nullptr, nullptr, 1, argument);
}

void BM_JsonParseBuiltin(benchmark::State& state) {
  MemoryManager::Init();
  MemoryManager::EnablePools(true);
  BuiltinRoutine parse = Bench_Routine("json_parse", RegisterJson);
  RValue text;
  RValue_InitString(&text, Document().c_str());
  for (auto _ : state) {
    RValue result;
    RValue_SetUndefined(&result);
    Call(parse, "json_parse", &result, &text);
    state.PauseTiming();
    if (RValue_Kind(&result) != VALUE_ARRAY) state.SkipWithError("no array");
    RValue_Release(&result);
    ObjectTable_FreeAll();
    state.ResumeTiming();
  }
  RValue_Release(&text);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Document().size());
}
BENCHMARK(BM_JsonParseBuiltin)->Unit(benchmark::kMillisecond);

void BM_JsonStringifyBuiltin(benchmark::State& state) {
  MemoryManager::Init();
  MemoryManager::EnablePools(true);
  BuiltinRoutine parse = Bench_Routine("json_parse", RegisterJson);
  BuiltinRoutine stringify = Bench_Routine("json_stringify", RegisterJson);
  RValue text, tree;
  RValue_InitString(&text, Document().c_str());
  RValue_SetUndefined(&tree);
  Call(parse, "json_parse", &tree, &text);
  size_t written = 0;
  for (auto _ : state) {
    RValue result;
    RValue_SetUndefined(&result);
    Call(stringify, "json_stringify", &result, &tree);
    const char* out = RValue_Text(&result);
    written = out ? strlen(out) : 0;
    RValue_Release(&result);
  }
  RValue_Release(&tree);
  RValue_Release(&text);
  ObjectTable_FreeAll();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)written);
}
BENCHMARK(BM_JsonStringifyBuiltin)->Unit(benchmark::kMillisecond);

// Node's figures for the same text, in ms per run: the counters parse_ms and stringify_ms.
void BM_Node(benchmark::State& state) {
  FILE* f = fopen(kDocumentPath, "wb");
  if (!f || fwrite(Document().data(), 1, Document().size(), f) != Document().size()) state.SkipWithError("no document file");
  if (f) fclose(f);
  std::string command = std::string("node -e \"") + kNodeScript + "\" " + kDocumentPath;
  double parse = 0, stringify = 0;
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
      state.SkipWithError("node did not start");
      break;
    }
    char line[128];
    while (fgets(line, sizeof line, p)) {
      sscanf(line, "parse %lf", &parse);
      sscanf(line, "stringify %lf", &stringify);
    }
    if (pclose(p) != 0 || parse == 0) state.SkipWithError("node failed");
  }
  state.counters["parse_ms"] = parse;
  state.counters["stringify_ms"] = stringify;
  remove(kDocumentPath);
}
BENCHMARK(BM_Node)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
