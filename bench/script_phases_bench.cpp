// The broad script benchmark: five phases a modern game's scripts run, each against the same
// algorithm in Lua 5.4 (lua5.4 on PATH) in the same run, so that tuning a few loops cannot
// hide a slow general path. Phases: fields of a struct held in a local; a method call on a
// struct; string building with a built-in call; a while loop with mod; a full collection of
// 1,000,000 live structs.
//
// BM_Phase gives each phase's CPU time per iteration (per collection for the last) beside
// Lua's. BM_PhaseInstructions gives instructions per iteration from callgrind (valgrind on
// PATH): each side runs under callgrind twice, with the phase's loop and with none, and the
// difference is divided by the iterations, so start-up, building and loading drop out. It
// runs this program again with SCRIPT_PHASE_ONCE=<phase>,<iterations>, which registers the
// one benchmark that runs the phase once. Select with --benchmark_filter=BM_Phase/ or
// BM_PhaseInstructions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <unistd.h>

#include "lua_compare.h"
#include "script_game.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object_container.h"

namespace {

constexpr int kCollectedStructs = 1000000;

struct Phase {
  const char* name;
  int32_t iterations;               // per timed run; the collection phase collects once a run
  int32_t traceIterations;          // under callgrind, where everything runs about 50 times slower
  std::string (*ours)(int32_t n);   // a game: its first script sets up, its second runs n iterations
  const char* luaSetup;             // Lua before the loop (not timed)
  const char* luaLoop;              // Lua's loop over N iterations (timed)
};

// A while loop over local i from 0 to n around body, as the compiler writes one.
std::string WhileLoop(int32_t n, const std::string& body) {
  return "push.d 0\nconv.d.v\npop.v.v local.i\ntop:\npush.v local.i\npush.i " + std::to_string(n) +
         "\ncmp.i.v lt\nbf done\n" + body + "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n";
}

const char* const kHead = ".game name=phases format=2\n.room rm\n.script setup\nexit\n";

// p = {x: 0, y: 0}; p.x = p.x + 1; p.y = p.y + p.x * 0.5
std::string StructFields(int32_t n) {
  return std::string(kHead) + ".script fields\n" +
         "push.d 0\nconv.d.v\npush.s \"y\"\nconv.s.v\npush.d 0\nconv.d.v\npush.s \"x\"\nconv.s.v\n"
         "call @@NewObject@@ 4\npop.v.v local.p\n" +
         WhileLoop(n,
                   "push.v local.p\npush.v [struct].x\npush.i 1\nadd.i.v\npush.v local.p\npop.v.v [struct].x\n"
                   "push.v local.p\npush.v [struct].y\npush.v local.p\npush.v [struct].x\npush.d 0.5\nmul.d.v\n"
                   "add.v.v\npush.v local.p\npop.v.v [struct].y\n");
}

// p = {x: 0, move: function(d) { self.x += d; }}; p.move(1) (move is the third script, 100002)
std::string MethodCall(int32_t n) {
  return std::string(kHead) + ".script call\n" +
         "push.i 100002\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"move\"\nconv.s.v\n"
         "push.d 0\nconv.d.v\npush.s \"x\"\nconv.s.v\ncall @@NewObject@@ 4\npop.v.v local.p\n" +
         WhileLoop(n, "push.i 1\nconv.i.v\npush.v local.p\npush.v local.p\npush.v [struct].move\ncallv 1\npopz.v\n") +
         ".script move args=1\npush.v self.x\npush.v arg.argument0\nadd.v.v\npop.v.v self.x\nexit\n";
}

// s = s + string(i mod 10) + ","; the text starts again once longer than 100 characters
std::string StringBuilding(int32_t n) {
  return std::string(kHead) + ".script strings\npush.s \"\"\nconv.s.v\npop.v.v local.s\n" +
         WhileLoop(n,
                   "push.v local.s\npush.v local.i\npush.i 10\nmod.i.v\ncall string 1\nadd.v.v\npush.s \",\"\n"
                   "conv.s.v\nadd.v.v\npop.v.v local.s\npush.v local.s\ncall string_length 1\npush.i 100\n"
                   "cmp.i.v gt\nbf kept\npush.s \"\"\nconv.s.v\npop.v.v local.s\nkept:\n");
}

// c = (c + i) mod 7
std::string WhileMod(int32_t n) {
  return std::string(kHead) + ".script mod\npush.d 0\nconv.d.v\npop.v.v local.c\n" +
         WhileLoop(n, "push.v local.c\npush.v local.i\nadd.v.v\npush.i 7\nmod.i.v\npop.v.v local.c\n");
}

// global.keep holds an array of 1,000,000 structs {a: i}; a run is a full collection.
std::string LiveStructs(int32_t) {
  std::string n = std::to_string(kCollectedStructs);
  return ".game name=phases format=2\n.room rm\n.script build\npush.i " + n +
         "\nconv.i.v\npush.d 0\nconv.d.v\ncall array_create 2\npop.v.v global.keep\n" +
         WhileLoop(kCollectedStructs,
                   "push.v local.i\npush.s \"a\"\nconv.s.v\ncall @@NewObject@@ 2\npush.v local.i\nconv.v.i\n"
                   "pop.v.v global.keep[]\n") +
         ".script nothing\nexit\n";
}

const Phase kPhases[] = {
    {"struct_fields", 1000000, 100000, StructFields, "local p={x=0,y=0}",
     "local i=0 while i<N do p.x=p.x+1 p.y=p.y+p.x*0.5 i=i+1 end"},
    {"method_call", 1000000, 100000, MethodCall, "local p={x=0} function p.move(self,d) self.x=self.x+d end",
     "local i=0 while i<N do p:move(1) i=i+1 end"},
    {"string_building", 1000000, 100000, StringBuilding, "local s=\"\" local len=string.len",
     "local i=0 while i<N do s=s..tostring(i%10)..\",\" if len(s)>100 then s=\"\" end i=i+1 end"},
    {"while_mod", 1000000, 100000, WhileMod, "local c=0", "local i=0 while i<N do c=(c+i)%7 i=i+1 end"},
    {"full_collection", 1, 1, LiveStructs,
     "local keep={} for i=0,999999 do keep[i+1]={a=i} end collectgarbage(\"collect\")",
     "for _=1,N do collectgarbage(\"collect\") end"},
};

bool Collects(const Phase& phase) { return phase.ours == LiveStructs; }

void CollectAll() {
  GC_Step(4);
  GC_WaitForThread();
  GC_ProcessDecrefLists();
}

// The global object made a root of the collector, as the runner's is, while the phase runs.
struct GlobalRoot {
  bool on;
  explicit GlobalRoot(bool collects) : on(collects && GlobalObject) {
    if (on) GC_AddToRememberedSet(4, GlobalObject);
  }
  ~GlobalRoot() {
    if (on) GC_RemoveFromRememberedSets(GlobalObject);
  }
};

// Runs the game's setup, then its second script `runs` times (a full collection each for the
// collection phase). False with the error printed when the game did not build or run.
bool RunOurs(ScriptGame& game, const Phase& phase, int64_t runs) {
  if (!game.ready || game.codes.size() < 2) return fprintf(stderr, "%s: the game did not build\n", phase.name), false;
  try {
    game.Run(0);
    for (int64_t r = 0; r < runs; ++r) Collects(phase) ? CollectAll() : game.Run(1);
  } catch (const KXVLLException& e) {
    const char* why = VM_ErrorMessageOf(&e.Value());
    fprintf(stderr, "%s: %s\n", phase.name, why ? why : "runtime error");
    return false;
  }
  return true;
}

std::string LuaScript(const Phase& phase, int64_t n, bool timed) {
  std::string loop = std::string("local N=") + std::to_string(n) + " " + phase.luaLoop;
  if (!timed) return std::string(phase.luaSetup) + " " + loop;
  return std::string(phase.luaSetup) + " local c=os.clock() " + loop + " print((os.clock()-c)/N)";
}

void BM_Phase(benchmark::State& state) {
  const Phase& phase = kPhases[state.range(0)];
  ScriptGame game(phase.ours(phase.iterations));
  GlobalRoot root(Collects(phase));
  if (!game.ready || game.codes.size() < 2 || !RunOurs(game, phase, 0)) {
    state.SkipWithError("the game did not build or its setup failed");
    return;
  }
  std::clock_t start = std::clock();
  try {
    for (auto _ : state) Collects(phase) ? CollectAll() : game.Run(1);
  } catch (const KXVLLException& e) {
    state.SkipWithError(VM_ErrorMessageOf(&e.Value()) ? VM_ErrorMessageOf(&e.Value()) : "runtime error");
    return;
  }
  double ours = (double)(std::clock() - start) / CLOCKS_PER_SEC / ((double)state.iterations() * phase.iterations);
  double lua = LuaPrintedSeconds(LuaScript(phase, Collects(phase) ? 3 : phase.iterations, true));
  state.SetLabel(phase.name);
  state.counters["cpu_ns_per_iter"] = ours * 1e9;
  state.counters["lua_cpu_ns_per_iter"] = lua * 1e9;
  if (lua > 0) state.counters["ratio_vs_lua"] = ours / lua;
  if (Collects(phase)) state.counters["live_objects"] = (double)ObjectTable_LiveCount();
}
BENCHMARK(BM_Phase)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// --- instructions under callgrind --------------------------------------------------------------

// The instructions callgrind counted for the command run with the environment settings
// (its "Collected" line), or -1.
double CallgrindInstructions(const std::string& environment, const std::string& command) {
  std::string line = environment + " valgrind --tool=callgrind --callgrind-out-file=/dev/null " + command + " 2>&1 >/dev/null";
  FILE* p = popen(line.c_str(), "r");
  if (!p) return -1;
  char text[512];
  double collected = -1;
  while (fgets(text, sizeof text, p)) {
    const char* at = strstr(text, "Collected : ");
    if (at) collected = strtod(at + 12, nullptr);
  }
  pclose(p);
  return collected;
}

// This program running phase over n iterations.
double OurInstructions(int64_t phase, int64_t n) {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return -1;
  self[length] = 0;
  return CallgrindInstructions("SCRIPT_PHASE_ONCE=" + std::to_string(phase) + "," + std::to_string(n),
                               std::string(self) + " --benchmark_filter=BM_PhaseOnce");
}

double LuaInstructions(const Phase& phase, int64_t n) {
  return CallgrindInstructions("", "lua5.4 -e '" + LuaScript(phase, n, false) + "'");
}

void BM_PhaseInstructions(benchmark::State& state) {
  const Phase& phase = kPhases[state.range(0)];
  int64_t n = phase.traceIterations;
  double ours = -1, lua = -1;
  for (auto _ : state) {
    ours = (OurInstructions(state.range(0), n) - OurInstructions(state.range(0), 0)) / (double)n;
    lua = (LuaInstructions(phase, n) - LuaInstructions(phase, 0)) / (double)n;
  }
  state.SetLabel(phase.name);
  state.counters["instr_per_iter"] = ours;
  state.counters["lua_instr_per_iter"] = lua;
  if (lua > 0) state.counters["ratio_vs_lua"] = ours / lua;
}
BENCHMARK(BM_PhaseInstructions)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

// What callgrind runs: the phase's game with its setup, then its loop over n iterations once
// (or n collections).
void BM_PhaseOnce(benchmark::State& state, int64_t phase, int64_t n) {
  const Phase& p = kPhases[phase];
  ScriptGame game(p.ours((int32_t)n));
  GlobalRoot root(Collects(p));
  for (auto _ : state)
    if (!RunOurs(game, p, Collects(p) ? n : 1)) state.SkipWithError("the phase failed");
}

[[maybe_unused]] const bool kOnceRegistered = [] {
  const char* once = getenv("SCRIPT_PHASE_ONCE");
  long phase = 0, n = 0;
  if (!once || sscanf(once, "%ld,%ld", &phase, &n) != 2 || phase < 0 || phase >= (long)std::size(kPhases)) return false;
  benchmark::RegisterBenchmark("BM_PhaseOnce", BM_PhaseOnce, (int64_t)phase, (int64_t)n)->Iterations(1);
  return true;
}();

}  // namespace
