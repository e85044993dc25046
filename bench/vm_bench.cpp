// Interpreter speed: instructions per second of the pre-decoded loop on a tight integer
// loop, a real-valued loop and a self-variable read/modify/write loop, and on code shaped as
// the compiler emits it (a sum in two locals with value operands; a recursive fib reading
// argument0; an instance variable updated through a two-argument script call whose result is
// taken mod a constant), the same code on the debug loop, and each workload's time over the
// same algorithm in Lua 5.4 (lua5.4 on PATH).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lua_compare.h"
#include "script_game.h"
#include "vm/error.h"
#include "vm/exec.h"

namespace {

constexpr int kIterations = 1000000;
constexpr int kFibN = 25;  // 242,785 calls a run

struct Loop {
  const char* name;
  const char* body;  // the loop body between the counter test and the increment
  int instructionsPerIteration;
  const char* lua;  // the same loop in Lua over N iterations
};

// The workloads: the typed-stack loops first, then the compiler-shaped ones (whole sources).
const Loop kLoops[] = {
    {"int", "", 7, "local i=0 while i<N do i=i+1 end"},
    {"real", "", 7, "local i=0.0 while i<N do i=i+1.0 end"},
    {"selfvar", "push.v self.v\npush.d 1\nadd.d.v\npop.v.v self.v\n", 11,
     "local t={v=0} local i=0 while i<N do t.v=t.v+1 i=i+1 end"},
    {"locals", nullptr, 13, "local s=0 local i=0 while i<N do s=s+i i=i+1 end"},
    {"fib", nullptr, 0, "local function fib(n) if n<2 then return n end return fib(n-1)+fib(n-2) end fib(N)"},
    {"selfcall", nullptr, 0,
     "local function step(a,b) return (a+b)%1000 end local t={v=0} local i=0 while i<N do t.v=step(t.v,i) i=i+1 end"},
};

bool IsFib(const Loop& loop) { return std::string(loop.name) == "fib"; }

// The calls fib(n) makes, itself included.
int64_t FibCalls(int n) {
  int64_t a = 1, b = 1;  // calls of fib(0) and fib(1)
  for (int i = 2; i <= n; ++i) {
    int64_t c = a + b + 1;
    a = b;
    b = c;
  }
  return n == 0 ? a : b;
}

// The units one run counts: loop iterations, or calls for fib.
int64_t UnitsPerRun(const Loop& loop) { return IsFib(loop) ? FibCalls(kFibN) : kIterations; }

std::string Source(const Loop& loop) {
  std::string head = std::string(".game name=bench format=2\n.room rm\n");
  std::string n = std::to_string(kIterations);
  if (std::string(loop.name) == "locals")  // s += i over 0..N-1, both in locals
    return head + ".script locals\npush.d 0\nconv.d.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\ntop:\n" +
           "push.v local.i\npush.i " + n + "\ncmp.i.v lt\nbf done\n" +
           "push.v local.s\npush.v local.i\nadd.v.v\npop.v.v local.s\n" +
           "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n";
  if (std::string(loop.name) == "selfcall")  // self.v = step(self.v, i) over 0..N-1, i in a local
    return head + ".script selfcall\npush.d 0\nconv.d.v\npop.v.v self.v\npush.d 0\nconv.d.v\npop.v.v local.i\ntop:\n" +
           "push.v local.i\npush.i " + n + "\ncmp.i.v lt\nbf done\n" +
           "push.v local.i\npush.v self.v\ncall step 2\npop.v.v self.v\n" +
           "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n" +
           ".script step args=2\npush.v arg.argument0\npush.v arg.argument1\nadd.v.v\npush.i 1000\nmod.i.v\nret.v\n";
  if (IsFib(loop))
    return head + ".script main\npush.i " + std::to_string(kFibN) + "\nconv.i.v\ncall fib 1\npopz.v\n" +
           ".script fib args=1\npushbltn argument0\npush.i 2\ncmp.i.v lt\nbf more\npushbltn argument0\nret.v\n" +
           "more:\npushbltn argument0\npush.i 1\nsub.i.v\ncall fib 1\n" +
           "pushbltn argument0\npush.i 2\nsub.i.v\ncall fib 1\nadd.v.v\nret.v\n";
  bool real = std::string(loop.name) == "real";
  const char* t = real ? "d" : "i";
  std::string init = loop.body[0] ? "push.d 0\nconv.d.v\npop.v.v self.v\n" : "";
  return head + ".script " + loop.name + "\n" + init + "push." + t + " 0\ntop:\n" +
         "dup." + t + " 0\npush." + t + " " + n + "\ncmp." + t + "." + t + " lt\nbf done\n" + loop.body + "push." + t +
         " 1\nadd." + t + "." + t + "\nb top\ndone:\npopz." + t + "\n";
}

double LuaSecondsPerUnit(const Loop& loop) {
  int n = IsFib(loop) ? kFibN + 5 : kIterations * 10;  // long enough to time
  double seconds = LuaPrintedSeconds("local N=" + std::to_string(n) + " local c=os.clock() " + loop.lua + " print(os.clock()-c)");
  return seconds / (double)(IsFib(loop) ? FibCalls(n) : n);
}

void BM_Loop(benchmark::State& state) {
  const Loop& loop = kLoops[state.range(0)];
  bool debug = state.range(1) == 1;
  ScriptGame game(Source(loop));
  if (!game.ready) {
    state.SkipWithError("the game did not build");
    return;
  }
  VM_SetDebugLoop(debug);
  auto start = std::chrono::steady_clock::now();
  try {
    for (auto _ : state) game.Run(0);
  } catch (const KXVLLException& e) {
    VM_SetDebugLoop(false);
    state.SkipWithError(RValue_Text(&e.Value()) ? RValue_Text(&e.Value()) : "runtime error");
    return;
  }
  VM_SetDebugLoop(false);
  int64_t units = UnitsPerRun(loop);
  if (loop.instructionsPerIteration) state.SetItemsProcessed((int64_t)state.iterations() * units * loop.instructionsPerIteration);
  state.SetLabel(std::string(loop.name) + (debug ? " debug loop" : " pre-decoded loop"));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double ours = seconds / ((double)state.iterations() * (double)units);
  state.counters["ns_per_iter"] = ours * 1e9;  // per call for fib
  if (!debug) {
    double lua = LuaSecondsPerUnit(loop);
    state.counters["lua_ns_per_iter"] = lua * 1e9;
    if (lua > 0) state.counters["ratio_vs_lua"] = ours / lua;  // goals in instructions: locals 1.2, fib and the self-variable call 1.5
  }
}
BENCHMARK(BM_Loop)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
