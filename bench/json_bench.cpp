// JSON: parsing and writing a 1 MB and a 10 MB document, in MB/s, against json-c (the same
// design) parsing and writing the same text in the same run. Goal: parsing within 1.5x of
// json-c. The document is a game's kind of data: records of names, numbers, flags and lists.
// Our side allocates through the memory manager with its pools on, as the runner does.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <string>

#include "json_document.h"
#include "platform/memory.h"
#include "platform/json_tokener.h"

namespace {

const std::string& Document(int64_t bytes) {
  static std::string docs[2];
  std::string& doc = docs[bytes > (1 << 20)];
  if (doc.empty()) doc = Bench_JsonDocument(bytes);
  return doc;
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond); }

void ParseOurs(benchmark::State& state) {
  MemoryManager::Init();
  MemoryManager::EnablePools(true);
  const std::string& doc = Document(state.range(0));
  for (auto _ : state) {
    JsonParsed parsed = Json_Parse(doc.c_str());
    if (parsed.Failed()) state.SkipWithError("parse failed");
    JsonValue_Release(parsed.value);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}
BENCHMARK(ParseOurs)->Apply(Sizes);

void ParseJsonC(benchmark::State& state) {
  const std::string& doc = Document(state.range(0));
  for (auto _ : state) {
    json_object* o = json_tokener_parse(doc.c_str());
    if (!o) state.SkipWithError("parse failed");
    json_object_put(o);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}
BENCHMARK(ParseJsonC)->Apply(Sizes);

// Bytes processed: the written text's.
void WriteOurs(benchmark::State& state) {
  MemoryManager::Init();
  MemoryManager::EnablePools(true);
  JsonParsed parsed = Json_Parse(Document(state.range(0)).c_str());
  size_t written = 0;
  for (auto _ : state) {
    const char* text = JsonValue_ToText(parsed.value);
    benchmark::DoNotOptimize(text);
    written = parsed.value->printed->used;
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)written);
  JsonValue_Release(parsed.value);
}
BENCHMARK(WriteOurs)->Apply(Sizes);

void WriteJsonC(benchmark::State& state) {
  json_object* o = json_tokener_parse(Document(state.range(0)).c_str());
  size_t written = 0;
  for (auto _ : state) {
    size_t n = 0;
    const char* text = json_object_to_json_string_length(o, JSON_C_TO_STRING_SPACED, &n);
    benchmark::DoNotOptimize(text);
    written = n;
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)written);
  json_object_put(o);
}
BENCHMARK(WriteJsonC)->Apply(Sizes);

}  // namespace
