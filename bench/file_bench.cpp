// Text files: lines per second of file_text_readln and of file_text_read_string (with
// file_text_readln past each line break) through the built-in table over a 10 MB file in a
// temporary save area, beside std::getline over the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench_builtin.h"
#include "io/files.h"
#include "platform/save_area.h"
#include "value/args.h"

namespace {

constexpr int64_t kFileSize = 10 << 20;
constexpr const char* kName = "lines.txt";

struct BenchFile {
  std::string path;
  int64_t lines = 0;

  BenchFile() {
    // mkdtemp writes the finished name over the X's, so this has to be a writable array.
    char home[] = "/tmp/file_bench.XXXXXX";
    if (!mkdtemp(home)) abort();
    // HOME must be set before the project name and the save path are asked for, so that the file
    // lands in the temporary directory.
    setenv("HOME", home, 1);
    LoadSave_SetProjectName("FileBench");
    path = std::string(GetSavePrePend()) + kName;
    std::ofstream out(path, std::ios::binary);
    std::string text;
    // The size is tested before a line is added, so the last line is whole and the text passes
    // kFileSize by less than one line. Every line ends in a break, which makes the count the same
    // for all the readers.
    for (int64_t n = 0; (int64_t)text.size() < kFileSize; ++n, ++lines)
      text += "line " + std::to_string(n) + " of the benchmark text, some words to read\r\n";
    out << text;
  }
  ~BenchFile() {
    // Relies on HOME still naming the directory made in the constructor, since that whole tree is
    // deleted.
    std::string home = getenv("HOME");
    std::system(("rm -rf '" + home + "'").c_str());
  }
};

BenchFile& File() {
  // Built on the first call and kept until the program exits. The benchmarks call this before
  // their timing loops, so writing the file is not timed.
  static BenchFile file;
  return file;
}

// The routines are looked up once, as the interpreter holds them by id.
struct Routines {
  BuiltinRoutine open = Bench_Routine("file_text_open_read", File_RegisterBuiltins);
  BuiltinRoutine eof = Bench_Routine("file_text_eof", File_RegisterBuiltins);
  BuiltinRoutine readString = Bench_Routine("file_text_read_string", File_RegisterBuiltins);
  BuiltinRoutine readln = Bench_Routine("file_text_readln", File_RegisterBuiltins);
  BuiltinRoutine close = Bench_Routine("file_text_close", File_RegisterBuiltins);
};

double Call(BuiltinRoutine routine, const char* name, RValue* args, int32_t n, RValue* result) {
  BuiltinCallScope call(name, n, args);
  routine(*result, nullptr, nullptr, n, args);
  // The number matters only for the open and eof calls; callers that get a string ignore it and
  // release the result themselves.
  return result->real;
}

// Reads the whole file through the built-ins; readString reads each line's text first.
void ReadLines(benchmark::State& state, bool readString) {
  int64_t lines = File().lines;
  static const Routines r;
  for (auto _ : state) {
    RValue name, id, result;
    RValue_InitString(&name, kName);
    RValue_SetUndefined(&result);
    // The number returned by open becomes the argument of all the later calls on this file.
    RValue_SetReal(&id, Call(r.open, "file_text_open_read", &name, 1, &result));
    int64_t n = 0;
    // Tested before each line, so an empty file would give n = 0 without a read.
    while (Call(r.eof, "file_text_eof", &id, 1, &result) == 0) {
      if (readString) {
        Call(r.readString, "file_text_read_string", &id, 1, &result);
        RValue_Release(&result);
      }
      Call(r.readln, "file_text_readln", &id, 1, &result);
      RValue_Release(&result);
      ++n;
    }
    Call(r.close, "file_text_close", &id, 1, &result);
    RValue_Release(&name);
    TempString_Reset();
    // A reader that skips or splits lines would post a meaningless rate, so a wrong count marks
    // the run as an error.
    if (n != lines) state.SkipWithError("wrong line count");
  }
  state.counters["lines/s"] = benchmark::Counter((double)lines * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FileTextReadln(benchmark::State& state) { ReadLines(state, false); }
void BM_FileTextReadString(benchmark::State& state) { ReadLines(state, true); }

void BM_StdGetline(benchmark::State& state) {
  int64_t lines = File().lines;
  for (auto _ : state) {
    // Opened anew in each iteration, so opening and closing are timed here as they are for the
    // built-ins.
    std::ifstream in(File().path, std::ios::binary);
    // In binary mode getline splits at the line feed only, so each line keeps its carriage return;
    // the count is unaffected.
    std::string line;
    int64_t n = 0;
    while (std::getline(in, line)) ++n;
    benchmark::DoNotOptimize(n);
    if (n != lines) state.SkipWithError("wrong line count");
  }
  state.counters["lines/s"] = benchmark::Counter((double)lines * (double)state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FileTextReadln)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileTextReadString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond);

}  // namespace
