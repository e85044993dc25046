// external_call through the interpreter against a built-in taking the same arguments, in the
// same run: 0, 2 and 4 arguments and 16 reals, 64 calls per run. Goal: within 1.5x.
#include <benchmark/benchmark.h>

#include <string>

#include "extension/native_binder.h"
#include "script_game.h"

namespace {

constexpr int kCallsPerRun = 64;

// Arguments go on the stack last first, so Push(2) pushes 2 and then 1, leaving the first argument
// on top. Each double is converted to a variant before the next push.
std::string Push(int n) {
  std::string code;
  for (int k = n; k >= 1; --k) code += "push.d " + std::to_string(k) + "\nconv.d.v\n";
  return code;
}

// Unit 0 defines the library function; unit 1 calls it (or the built-in) kCallsPerRun times.
std::string Game(const std::string& function, int args, const char* builtin) {
  std::string code = ".game name=b format=2\n.script setup\n";
  // Also built last argument first: for args = 2 this gives two zeros, the count 2, two more
  // zeros, the function name and finally the library, seven values in all, which is the args + 5
  // passed to external_define.
  for (int k = 0; k < args; ++k) code += "push.d 0\nconv.d.v\n";
  code += "push.d " + std::to_string(args) + "\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\n";
  code += "push.s \"" + function + "\"\nconv.s.v\npush.s \"" RUNNER_EXTTEST_LIBRARY "\"\nconv.s.v\n";
  code += "call external_define " + std::to_string(args + 5) + "\npop.v.v global.f\n.script run\n";
  // The calls are written out one after another instead of looped, so no counter or branch adds to
  // the time per call. Each result is popped, which keeps the stack level.
  for (int i = 0; i < kCallsPerRun; ++i) {
    code += Push(args);
    if (builtin) {
      code += "call " + std::string(builtin) + " " + std::to_string(args) + "\npopz.v\n";
    } else {
      // The id is pushed after the arguments because it is the first parameter, hence the count of
      // args + 1.
      code += "push.v global.f\ncall external_call " + std::to_string(args + 1) + "\npopz.v\n";
    }
  }
  return code + ".room rm\n";
}

void Run(benchmark::State& state, const std::string& source) {
  double seconds = ScriptGame_TimeRuns(state, source);
  // The time is for a whole run, so 6.4 microseconds would be 100 ns per call; a negative value
  // means failure and leaves the counter out.
  if (seconds > 0) state.counters["ns_per_call"] = seconds * 1e9 / kCallsPerRun;
  NativeExtension_FreeAll();
}

void BM_ExternalCall0(benchmark::State& s) { Run(s, Game("sig_1", 0, nullptr)); }
void BM_Builtin0(benchmark::State& s) { Run(s, Game("sig_1", 0, "date_current_datetime")); }
void BM_ExternalCall2(benchmark::State& s) { Run(s, Game("sig_111", 2, nullptr)); }
void BM_Builtin2(benchmark::State& s) { Run(s, Game("sig_111", 2, "max")); }
void BM_ExternalCall4(benchmark::State& s) { Run(s, Game("sig_11111", 4, nullptr)); }
void BM_Builtin4(benchmark::State& s) { Run(s, Game("sig_11111", 4, "max")); }
void BM_ExternalCall16(benchmark::State& s) { Run(s, Game("reals_16", 16, nullptr)); }
void BM_Builtin16(benchmark::State& s) { Run(s, Game("reals_16", 16, "max")); }

}  // namespace

BENCHMARK(BM_ExternalCall0);
BENCHMARK(BM_Builtin0);
BENCHMARK(BM_ExternalCall2);
BENCHMARK(BM_Builtin2);
BENCHMARK(BM_ExternalCall4);
BENCHMARK(BM_Builtin4);
BENCHMARK(BM_ExternalCall16);
BENCHMARK(BM_Builtin16);
