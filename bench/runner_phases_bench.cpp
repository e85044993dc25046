// Interpreter phases as the runner plays them, in instructions: each phase is a game built by
// gamebuild and played by the runner program itself (its loader, frame loop and create
// event), counted by callgrind (valgrind on PATH) twice, with its loop over n steps and over
// none; the difference over n is the instructions a step. Beside it the same algorithm in Lua
// 5.4 (lua5.4 on PATH), counted the same way. Both sides print the phase's result, which must
// agree, so that a phase that stopped early cannot pass for a fast one.
//
// Phases: a quicksort of 1,000 numbers in a global array (a step: refill and sort); nested
// updates through an array of 1,000 structs (a step: one pass); a method variable called with
// two arguments; a method call on a struct; a call of the built-in abs and of is_real (a step:
// the call alone, the same loop without it taken off).
//
// The runner needs an X display: DISPLAY, or an Xvfb this program starts and stops. Run with
// --benchmark_filter=BM_RunnerPhase/<n> for one phase (each takes about half a minute);
// RUNNER_PHASES_PROGRAM=<runner> measures another build of the runner (an older one, say).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild.h"

namespace {

struct Phase {
  const char* name;
  int32_t steps;                   // under callgrind, where everything runs about 50 times slower
  std::string (*ours)(int32_t n);  // the game: its create event sets up, runs n steps and prints
  std::string (*lua)(int32_t n);   // the same in Lua, printing the same lines
  // When given, the same n steps without the work measured (else the game over no steps).
  std::string (*oursWithout)(int32_t n) = nullptr;
  std::string (*luaWithout)(int32_t n) = nullptr;
};

const char* const kHead = ".game name=phases format=2 speed=0 flags=32768\n";
const char* const kTail = "    call game_end 0\n    popz.v\n.room rm_main width=64 height=64\n.instance obj_main x=0 y=0\n";

// A while loop over local counter from 0 to n around body, as the compiler writes one.
std::string WhileLoop(const std::string& counter, int32_t n, const std::string& body) {
  static int s_Loops = 0;  // labels are unique in a source
  std::string c = "local." + counter, label = "loop" + std::to_string(++s_Loops), top = label + "_top", done = label + "_done";
  return "    push.d 0\n    conv.d.v\n    pop.v.v " + c + "\n" + top + ":\n    push.v " + c + "\n    push.i " +
         std::to_string(n) + "\n    cmp.i.v lt\n    bf " + done + "\n" + body + "    push.v " + c +
         "\n    push.i 1\n    add.i.v\n    pop.v.v " + c + "\n    b " + top + "\n" + done + ":\n";
}

// show_debug_message(string(<the value the lines push>))
std::string Print(const std::string& push) {
  return push + "    call string 1\n    call show_debug_message 1\n    popz.v\n";
}

// --- quicksort ---------------------------------------------------------------------------------

constexpr int32_t kSorted = 1000;

// global.a[k] = s = s * 16807 mod 2147483647 for k from 0 to 999
std::string Fill() {
  return WhileLoop("k", kSorted,
                   "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                   "    pop.v.v local.s\n    push.v local.s\n    push.v local.k\n    conv.v.i\n    pop.v.v global.a[]\n");
}

// qsort(lo, hi) over global.a: Hoare's partition around the middle element, both halves by
// recursion.
const char* const kQuicksort = R"(.script qsort args=2 start=body
    exit
body:
    push.v arg.argument0
    pop.v.v local.lo
    push.v arg.argument1
    pop.v.v local.hi
    push.v local.lo
    push.v local.hi
    cmp.v.v lt
    bf done
    push.v local.lo
    push.v local.hi
    add.v.v
    push.i 2
    div.i.v
    conv.v.i
    push.v global.a[]
    pop.v.v local.p
    push.v local.lo
    pop.v.v local.i
    push.v local.hi
    pop.v.v local.j
partition:
    push.v local.i
    push.v local.j
    cmp.v.v le
    bf halves
scan_up:
    push.v local.i
    conv.v.i
    push.v global.a[]
    push.v local.p
    cmp.v.v lt
    bf scan_down
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b scan_up
scan_down:
    push.v local.j
    conv.v.i
    push.v global.a[]
    push.v local.p
    cmp.v.v gt
    bf swap
    push.v local.j
    push.i 1
    sub.i.v
    pop.v.v local.j
    b scan_down
swap:
    push.v local.i
    push.v local.j
    cmp.v.v le
    bf partition
    push.v local.i
    conv.v.i
    push.v global.a[]
    pop.v.v local.t
    push.v local.j
    conv.v.i
    push.v global.a[]
    push.v local.i
    conv.v.i
    pop.v.v global.a[]
    push.v local.t
    push.v local.j
    conv.v.i
    pop.v.v global.a[]
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    push.v local.j
    push.i 1
    sub.i.v
    pop.v.v local.j
    b partition
halves:
    push.v local.j
    push.v local.lo
    call qsort 2
    popz.v
    push.v local.hi
    push.v local.i
    call qsort 2
    popz.v
done:
    exit
)";

std::string QuicksortGame(int32_t n) {
  return std::string(kHead) + kQuicksort + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n" +
         Fill() +
         WhileLoop("step", n,
                   Fill() + "    push.i " + std::to_string(kSorted - 1) +
                       "\n    conv.i.v\n    push.i 0\n    conv.i.v\n    call qsort 2\n    popz.v\n") +
         Print("    push.i 0\n    push.v global.a[]\n") +
         Print("    push.i " + std::to_string(kSorted - 1) + "\n    push.v global.a[]\n") + kTail;
}

std::string QuicksortLua(int32_t n) {
  return "local K=1000 local a={} local s=1 "
         "local function fill() for k=1,K do s=s*16807%2147483647 a[k]=s end end "
         "local function qsort(lo,hi) if lo<hi then local p=a[(lo+hi)//2] local i,j=lo,hi "
         "while i<=j do while a[i]<p do i=i+1 end while a[j]>p do j=j-1 end "
         "if i<=j then a[i],a[j]=a[j],a[i] i=i+1 j=j-1 end end qsort(lo,j) qsort(i,hi) end end "
         "fill() local step=0 while step<" +
         std::to_string(n) + " do fill() qsort(1,K) step=step+1 end print(a[1]) print(a[K])";
}

// --- an array of structs -----------------------------------------------------------------------

constexpr int32_t kStructs = 1000;

// arr[i], the struct
const char* const kElement = "    push.v local.i\n    conv.v.i\n    push.v local.arr[]\n";

// arr[i].<to> = arr[i].<to> + arr[i].<from> (from "1": the constant)
std::string Update(const std::string& to, const std::string& from) {
  std::string add = from == "1" ? "    push.i 1\n    add.i.v\n" : std::string(kElement) + "    push.v [struct]." + from + "\n    add.v.v\n";
  return std::string(kElement) + "    push.v [struct]." + to + "\n" + add + kElement + "    pop.v.v [struct]." + to + "\n";
}

std::string StructsGame(int32_t n) {
  std::string fill = WhileLoop("i", kStructs,
                               "    push.d 0\n    conv.d.v\n    push.s \"c\"\n    conv.s.v\n    push.d 0\n    conv.d.v\n"
                               "    push.s \"b\"\n    conv.s.v\n    push.v local.i\n    push.s \"a\"\n    conv.s.v\n"
                               "    call @@NewObject@@ 6\n    push.v local.i\n    conv.v.i\n    pop.v.v local.arr[]\n");
  std::string pass = WhileLoop("i", kStructs, Update("a", "1") + Update("b", "a") + Update("c", "b"));
  return std::string(kHead) + ".object obj_main\n.event create\n" + fill + WhileLoop("step", n, pass) +
         Print("    push.i " + std::to_string(kStructs - 1) + "\n    push.v local.arr[]\n    push.v [struct].c\n") + kTail;
}

std::string StructsLua(int32_t n) {
  return "local K=1000 local arr={} for i=1,K do arr[i]={a=i-1,b=0,c=0} end local step=0 while step<" + std::to_string(n) +
         " do for i=1,K do arr[i].a=arr[i].a+1 arr[i].b=arr[i].b+arr[i].a arr[i].c=arr[i].c+arr[i].b end "
         "step=step+1 end print(arr[K].c)";
}

// --- calls -------------------------------------------------------------------------------------

// A game whose method script (its code after an exit, so that preparing the game runs
// nothing; script 100000) the create event's set-up puts in a struct, which body calls n times.
std::string MethodGame(const std::string& method, const std::string& setup, const std::string& body,
                       const std::string& result, int32_t n) {
  return std::string(kHead) + method + ".object obj_main\n.event create\n    push.i 100000\n    conv.i.v\n" +
         "    call @@script_ref@@ 1\n" + setup + WhileLoop("i", n, body) + Print(result) + kTail;
}

// o = {f: fm}; t += o.f(i, 1), fm returning its arguments' sum
std::string MethodVariableGame(int32_t n) {
  return MethodGame(".script fm args=2 start=body\n    exit\nbody:\n    push.v arg.argument0\n    push.v arg.argument1\n"
                    "    add.v.v\n    ret.v\n",
                    "    push.s \"f\"\n    conv.s.v\n    call @@NewObject@@ 2\n    pop.v.v local.o\n    push.d 0\n"
                    "    conv.d.v\n    pop.v.v local.t\n",
                    "    push.v local.t\n    push.i 1\n    conv.i.v\n    push.v local.i\n    push.v local.o\n"
                    "    push.v local.o\n    push.v [struct].f\n    callv 2\n    add.v.v\n    pop.v.v local.t\n",
                    "    push.v local.t\n", n);
}

std::string MethodVariableLua(int32_t n) {
  return "local o={f=function(a,b) return a+b end} local t=0 local i=0 while i<" + std::to_string(n) +
         " do t=t+o.f(i,1) i=i+1 end print(t)";
}

// p = {x: 0, move: function(d) { self.x += d; }}; p.move(1)
std::string MoveGame(int32_t n) {
  return MethodGame(".script move args=1 start=body\n    exit\nbody:\n    push.v self.x\n    push.v arg.argument0\n"
                    "    add.v.v\n    pop.v.v self.x\n    exit\n",
                    "    push.s \"move\"\n    conv.s.v\n    push.d 0\n    conv.d.v\n    push.s \"x\"\n    conv.s.v\n"
                    "    call @@NewObject@@ 4\n    pop.v.v local.p\n",
                    "    push.i 1\n    conv.i.v\n    push.v local.p\n    push.v local.p\n    push.v [struct].move\n"
                    "    callv 1\n    popz.v\n",
                    "    push.v local.p\n    push.v [struct].x\n", n);
}

std::string MoveLua(int32_t n) {
  return "local p={x=0} function p.move(self,d) self.x=self.x+d end local i=0 while i<" + std::to_string(n) +
         " do p:move(1) i=i+1 end print(p.x)";
}

// builtin(i) as a statement, n times; without the call, i is pushed and dropped all the same
std::string BuiltinGame(const char* builtin, int32_t n) {
  std::string call = builtin ? std::string("    call ") + builtin + " 1\n" : "";
  return std::string(kHead) + ".object obj_main\n.event create\n" +
         WhileLoop("i", n, "    push.v local.i\n" + call + "    popz.v\n") + Print("    push.v local.i\n") + kTail;
}

std::string AbsGame(int32_t n) { return BuiltinGame("abs", n); }
std::string IsRealGame(int32_t n) { return BuiltinGame("is_real", n); }
std::string NoBuiltinGame(int32_t n) { return BuiltinGame(nullptr, n); }

std::string BuiltinLua(const std::string& setup, const std::string& body, int32_t n) {
  return setup + " local i=0 while i<" + std::to_string(n) + " do " + body + " i=i+1 end print(i)";
}
std::string AbsLua(int32_t n) { return BuiltinLua("local abs=math.abs", "abs(i)", n); }
std::string IsRealLua(int32_t n) { return BuiltinLua("local type=type", "type(i)", n); }
std::string NoBuiltinLua(int32_t n) { return BuiltinLua("", "local x=i", n); }

// --- a full collection ----------------------------------------------------------------------
// A step: a full collection of a million live structs (gc_collect against Lua's
// collectgarbage()), the same frames without it taken off.

constexpr int32_t kHeapArrays = 1000, kHeapPerArray = 1000;  // a million live structs

// The create event turns the automatic collector off and fills global.heap with kHeapArrays
// arrays of kHeapPerArray empty structs; each of the n frames' step event asks for a collection
// (gc_collect: the frame's end collects generations 0 to 3 at once) when collect is set, and
// the frame after the last prints the frames and the last array's length and ends the game.
std::string CollectionGameOf(int32_t n, bool collect) {
  std::string fill = WhileLoop("a", kHeapArrays,
                               "    push.i " + std::to_string(kHeapPerArray) + "\n    conv.i.v\n    call array_create 1\n"
                               "    pop.v.v local.s\n" +
                                   WhileLoop("i", kHeapPerArray,
                                             "    call @@NewObject@@ 0\n    push.v local.i\n    conv.v.i\n    pop.v.v local.s[]\n") +
                                   "    push.v local.s\n    push.v local.a\n    conv.v.i\n    pop.v.v global.heap[]\n");
  return std::string(kHead) + ".object obj_main\n.event create\n    push.i 0\n    conv.i.v\n    call gc_enable 1\n    popz.v\n" +
         "    push.i " + std::to_string(kHeapArrays) + "\n    conv.i.v\n    call array_create 1\n    pop.v.v global.heap\n" + fill +
         "    push.d 0\n    conv.d.v\n    pop.v.v global.frame\n.event step\n    push.v global.frame\n    push.i " +
         std::to_string(n) + "\n    cmp.i.v lt\n    bf finish\n" + (collect ? "    call gc_collect 0\n    popz.v\n" : "") +
         "    push.v global.frame\n    push.i 1\n    add.i.v\n    pop.v.v global.frame\n    b end\nfinish:\n" +
         Print("    push.v global.frame\n") +
         Print("    push.i " + std::to_string(kHeapArrays - 1) + "\n    push.v global.heap[]\n    call array_length 1\n") +
         "    call game_end 0\n    popz.v\nend:\n.room rm_main width=64 height=64\n.instance obj_main x=0 y=0\n";
}

std::string CollectionGame(int32_t n) { return CollectionGameOf(n, true); }
std::string NoCollectionGame(int32_t n) { return CollectionGameOf(n, false); }

std::string CollectionLuaOf(int32_t n, bool collect) {
  return "local t={} for a=1," + std::to_string(kHeapArrays) + " do local s={} for i=1," + std::to_string(kHeapPerArray) +
         " do s[i]={} end t[a]=s end local frame=0 while frame<" + std::to_string(n) + " do " +
         (collect ? "collectgarbage() " : "") + "frame=frame+1 end print(frame) print(#t[" + std::to_string(kHeapArrays) + "])";
}

std::string CollectionLua(int32_t n) { return CollectionLuaOf(n, true); }
std::string NoCollectionLua(int32_t n) { return CollectionLuaOf(n, false); }

const Phase kPhases[] = {
    {"quicksort_global_array", 20, QuicksortGame, QuicksortLua},
    {"array_of_structs", 100, StructsGame, StructsLua},
    {"method_variable_call", 100000, MethodVariableGame, MethodVariableLua},
    {"method_call", 100000, MoveGame, MoveLua},
    {"builtin_abs", 100000, AbsGame, AbsLua, NoBuiltinGame, NoBuiltinLua},
    {"builtin_is_real", 100000, IsRealGame, IsRealLua, NoBuiltinGame, NoBuiltinLua},
    {"full_collection_1m_structs", 4, CollectionGame, CollectionLua, NoCollectionGame, NoCollectionLua},
};

// --- running under callgrind -------------------------------------------------------------------

struct Run {
  double instructions = -1;        // callgrind's "Collected" count
  std::vector<std::string> lines;  // what the program printed that looks like a result
};

// Runs command (in a shell, with the environment settings) under callgrind; the printed lines
// that are numbers are kept.
Run Callgrind(const std::string& environment, const std::string& command) {
  std::string line = environment + " valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-fd=3 " + command + " 3>&1 2>/dev/null";
  Run run;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return run;
  char text[4096];
  while (fgets(text, sizeof text, p)) {
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    size_t at = s.find("Collected : ");
    if (at != std::string::npos) {
      run.instructions = strtod(s.c_str() + at + 12, nullptr);
    } else if (!s.empty() && s.find_first_not_of("0123456789.-e+") == std::string::npos) {
      run.lines.push_back(s);
    }
  }
  pclose(p);
  return run;
}

// An X server for the runner: DISPLAY's, or an Xvfb started here and stopped at exit.
struct Display {
  pid_t server = 0;
  bool ready = false;
  Display() {
    const char* display = getenv("DISPLAY");
    if (display && *display) {
      ready = true;
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    server = fork();
    if (server == 0) {
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    char number[32] = {0};
    ssize_t got = server > 0 ? read(fds[0], number, sizeof number - 1) : -1;
    close(fds[0]);
    if (got <= 0) return;
    number[strcspn(number, "\n")] = 0;
    setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
    ready = true;
  }
  ~Display() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
};

// The runner playing the phase's game over n steps in folder (a copy of the runner beside
// assets/game.unx, the home the save area goes to).
Run PlayOurs(std::string (*game)(int32_t), int32_t n, const std::string& folder) {
  gamebuild::Output out;
  std::string error;
  if (!gamebuild::Build(game(n), ".", gamebuild::Damage::None, &out, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return {};
  }
  std::ofstream(folder + "/assets/game.unx", std::ios::binary).write((const char*)out.game.data(), (std::streamsize)out.game.size());
  // Mesa's shader cache would make the first run differ from the second
  return Callgrind("HOME='" + folder + "' MESA_SHADER_CACHE_DISABLE=true", "'" + folder + "/runner' -noaudio -headless");
}

Run PlayLua(std::string (*script)(int32_t), int32_t n) { return Callgrind("", "lua5.4 -e '" + script(n) + "'"); }

void BM_RunnerPhase(benchmark::State& state) {
  static Display display;
  const Phase& phase = kPhases[state.range(0)];
  state.SetLabel(phase.name);
  if (!display.ready) return state.SkipWithError("no X display, and Xvfb did not start");
  char folder[] = "/tmp/runnerphasesXXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  std::string dir = folder;
  mkdir((dir + "/assets").c_str(), 0755);
  const char* program = getenv("RUNNER_PHASES_PROGRAM");
  std::string copy = std::string("cp '") + (program && *program ? program : RUNNER_PROGRAM) + "' '" + dir + "/runner'";
  double ours = -1, lua = -1;
  std::string mismatch;
  if (system(copy.c_str()) == 0) {
    for (auto _ : state) {
      Run full = PlayOurs(phase.ours, phase.steps, dir), luaFull = PlayLua(phase.lua, phase.steps);
      Run none = phase.oursWithout ? PlayOurs(phase.oursWithout, phase.steps, dir) : PlayOurs(phase.ours, 0, dir);
      Run luaNone = phase.luaWithout ? PlayLua(phase.luaWithout, phase.steps) : PlayLua(phase.lua, 0);
      if (full.instructions < 0 || none.instructions < 0 || luaFull.instructions < 0 || luaNone.instructions < 0) break;
      if (full.lines != luaFull.lines || full.lines.empty()) {
        std::ostringstream text;
        text << "the runner printed";
        for (const std::string& l : full.lines) text << " " << l;
        text << ", Lua";
        for (const std::string& l : luaFull.lines) text << " " << l;
        mismatch = text.str();
        break;
      }
      ours = (full.instructions - none.instructions) / phase.steps;
      lua = (luaFull.instructions - luaNone.instructions) / phase.steps;
    }
  }
  if (system(("rm -rf '" + dir + "'").c_str()) != 0) fprintf(stderr, "%s was not removed\n", folder);
  if (!mismatch.empty()) return state.SkipWithError(mismatch.c_str());
  if (ours < 0) return state.SkipWithError("a run failed (valgrind, lua5.4 and the runner must run)");
  state.counters["instr_per_step"] = ours;
  state.counters["lua_instr_per_step"] = lua;
  if (lua > 0) state.counters["ratio_vs_lua"] = ours / lua;
}
BENCHMARK(BM_RunnerPhase)->DenseRange(0, (int)std::size(kPhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
