// The json_parse and json_stringify built-ins on a 5 MB document: parsing to structs and arrays,
// and writing that tree back, through the built-in table as a script call reaches them, each
// set beside Node's JSON.parse and JSON.stringify of the same text in the same run (kNodeScript).
// Both sides count processor time of the whole process (collector threads included), and a
// parse counts freeing its result on both: ours releases the tree and collects, Node collects
// after each parse. Goal: each within 2x of Node.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench_builtin.h"
#include "json_document.h"
#include "platform/memory.h"
#include "stdlib/json_builtins.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/rvalue.h"
#include "value/variables.h"

namespace {

constexpr int64_t kDocumentBytes = 5 << 20;
const char kDocumentPath[] = "/tmp/bench_json_builtins.json";
// Node's side (run with --expose-gc): processor ms per run of each, after one run to warm up.
const char kNodeScript[] = R"(
const text = require('fs').readFileSync(process.argv[1], 'latin1');
function cpu(runs, work) {
  work();
  gc();
  const start = process.cpuUsage();
  for (let i = 0; i < runs; ++i) work();
  const used = process.cpuUsage(start);
  return (used.user + used.system) / 1e3 / runs;
}
console.log('parse ' + cpu(10, () => { JSON.parse(text); gc(); }));
const tree = JSON.parse(text);
console.log('stringify ' + cpu(10, () => JSON.stringify(tree)));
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

struct NodeFigures {
  double parseMs = 0;
  double stringifyMs = 0;
};

// Node's figures for the document, asked for once per run of the program; zeros without Node.
const NodeFigures& Node() {
  static NodeFigures figures;
  static bool asked = false;
  if (asked) return figures;
  asked = true;
  FILE* f = fopen(kDocumentPath, "wb");
  bool written = f && fwrite(Document().data(), 1, Document().size(), f) == Document().size();
  if (f) fclose(f);
  std::string command = std::string("node --expose-gc -e \"") + kNodeScript + "\" " + kDocumentPath + " 2>/dev/null";
  FILE* p = written ? popen(command.c_str(), "r") : nullptr;
  if (p) {
    char line[128];
    while (fgets(line, sizeof line, p)) {
      sscanf(line, "parse %lf", &figures.parseMs);
      sscanf(line, "stringify %lf", &figures.stringifyMs);
    }
    if (pclose(p) != 0) figures = NodeFigures{};
  }
  remove(kDocumentPath);
  return figures;
}

void ReportAgainstNode(benchmark::State& state, double oursMs, double nodeMs) {
  state.counters["cpu_ms_per_run"] = oursMs;
  state.counters["node_cpu_ms_per_run"] = nodeMs;
  if (nodeMs > 0) state.counters["ratio_vs_node"] = oursMs / nodeMs;
}

// Processor milliseconds of the whole process.
double ProcessCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// A global object as the runner has one, so that the collector runs as in a game.
void StartHeap() {
  MemoryManager::Init();
  MemoryManager::EnablePools(true);
  GC_SetNewObjectGeneration(4);
  GlobalObject = GlobalScopeObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  GC_AddToRememberedSet(4, GlobalObject);
  GlobalRoots_Create();
  GC_SetNewObjectGeneration(0);
}

void EndHeap() {
  ObjectTable_FreeAll();
  GlobalObject = GlobalScopeObject = nullptr;
}

void BM_JsonParseBuiltin(benchmark::State& state) {
  StartHeap();
  BuiltinRoutine parse = Bench_Routine("json_parse", RegisterJson);
  RValue text;
  RValue_InitString(&text, Document().c_str());
  auto parseAndFree = [&] {
    RValue result;
    RValue_SetUndefined(&result);
    Call(parse, "json_parse", &result, &text);
    if (RValue_Kind(&result) != VALUE_ARRAY) state.SkipWithError("no array");
    RValue_Release(&result);
    GC_CollectAll();
  };
  parseAndFree();  // one run to warm up, as on Node's side: the pools take their pages
  double start = ProcessCpuMs();
  for (auto _ : state) parseAndFree();
  double ms = (ProcessCpuMs() - start) / (double)state.iterations();
  RValue_Release(&text);
  EndHeap();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Document().size());
  ReportAgainstNode(state, ms, Node().parseMs);
}
BENCHMARK(BM_JsonParseBuiltin)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_JsonStringifyBuiltin(benchmark::State& state) {
  StartHeap();
  BuiltinRoutine parse = Bench_Routine("json_parse", RegisterJson);
  BuiltinRoutine stringify = Bench_Routine("json_stringify", RegisterJson);
  RValue text, tree;
  RValue_InitString(&text, Document().c_str());
  RValue_SetUndefined(&tree);
  Call(parse, "json_parse", &tree, &text);
  size_t written = 0;
  double start = ProcessCpuMs();
  for (auto _ : state) {
    RValue result;
    RValue_SetUndefined(&result);
    Call(stringify, "json_stringify", &result, &tree);
    const char* out = RValue_Text(&result);
    written = out ? strlen(out) : 0;
    RValue_Release(&result);
  }
  double ms = (ProcessCpuMs() - start) / (double)state.iterations();
  RValue_Release(&tree);
  RValue_Release(&text);
  EndHeap();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)written);
  ReportAgainstNode(state, ms, Node().stringifyMs);
}
BENCHMARK(BM_JsonStringifyBuiltin)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
