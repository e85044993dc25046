// Interpreter speed: instructions per second of the pre-decoded loop on a tight integer
// loop, a real-valued loop and a self-variable read/modify/write loop, the same code on the
// debug loop, and each loop's time over the equivalent loop in Lua 5.4 (lua5.4 on PATH).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "instance/instance.h"
#include "linux/builtin_var_modules.h"
#include "runner/game_file.h"
#include "runner/instance_lists.h"
#include "value/builtin_vars.h"
#include "value/code.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/error.h"
#include "vm/exec.h"

namespace {

constexpr int kIterations = 1000000;

struct Loop {
  const char* name;
  const char* body;  // the loop body between the counter test and the increment
  int instructionsPerIteration;
  const char* lua;  // the same loop in Lua; prints its time in seconds
};

const Loop kLoops[] = {
    {"int", "", 7, "local i=0 while i<N do i=i+1 end"},
    {"real", "", 7, "local i=0.0 while i<N do i=i+1.0 end"},
    {"selfvar", "push.v self.v\npush.d 1\nadd.d.v\npop.v.v self.v\n", 11,
     "local t={v=0} local i=0 while i<N do t.v=t.v+1 i=i+1 end"},
};

std::string Source(const Loop& loop) {
  bool real = std::string(loop.name) == "real";
  const char* t = real ? "d" : "i";
  std::string n = std::to_string(kIterations);
  std::string init = loop.body[0] ? "push.d 0\nconv.d.v\npop.v.v self.v\n" : "";
  return std::string(".game name=bench format=2\n.room rm\n.script ") + loop.name + "\n" + init + "push." + t + " 0\ntop:\n" +
         "dup." + t + " 0\npush." + t + " " + n + "\ncmp." + t + "." + t + " lt\nbf done\n" + loop.body + "push." + t +
         " 1\nadd." + t + "." + t + "\nb top\ndone:\npopz." + t + "\n";
}

double LuaSecondsPerIteration(const Loop& loop) {
  int n = kIterations * 10;
  std::string script = "local N=" + std::to_string(n) + " local c=os.clock() " + loop.lua + " print(os.clock()-c)";
  std::string command = "lua5.4 -e '" + script + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  double seconds = 0;
  if (fscanf(p, "%lf", &seconds) != 1) seconds = 0;
  pclose(p);
  return seconds / n;
}

struct Game {
  std::vector<uint8_t> image;
  CCode* code = nullptr;
  CInstance* self = nullptr;

  explicit Game(const Loop& loop) {
    BuiltinVarModules_Init();
    gamebuild::Output out;
    std::string error;
    if (!gamebuild::Build(Source(loop), "", gamebuild::Damage::None, &out, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      return;
    }
    image = out.game;
    if (!PrePassGameData(image.data(), (uint32_t)image.size()) || !ProcessChunks(image.data(), (uint32_t)image.size())) return;
    CodeSource src;
    src.image = g_GameData.base;
    src.imageSize = g_GameData.size;
    src.chunk = g_GameData.codeTable - 4;
    src.chunkLength = 4 + 4 * g_GameData.codeCount;
    src.newLayout = g_GameData.newBytecode;
    Code_SetSource(src);
    code = new CCode(0, 0);
    self = CInstance_New(100001, 0, false, 0, 0);
    InstanceMap_Add(self->id, self);
    GlobalObject = KXObjectBase_Alloc(1, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
  }
  ~Game() {
    delete code;
    Code_ClearSource();
    GameData_Reset();
    CInstance_FreeAll();
    ObjectTable_FreeAll();
    GlobalObject = nullptr;
    VariableNames_Free();
    BuiltinVar_Shutdown();
    VM_Shutdown();
  }
};

void BM_Loop(benchmark::State& state) {
  const Loop& loop = kLoops[state.range(0)];
  bool debug = state.range(1) == 1;
  Game game(loop);
  if (!game.code) {
    state.SkipWithError("the game did not build");
    return;
  }
  VM_SetDebugLoop(debug);
  auto start = std::chrono::steady_clock::now();
  try {
    for (auto _ : state) VM_Execute(game.code, game.self, game.self, nullptr, nullptr, 0, nullptr, 0, nullptr);
  } catch (const KXVLLException& e) {
    VM_SetDebugLoop(false);
    state.SkipWithError(RValue_Text(&e.Value()) ? RValue_Text(&e.Value()) : "runtime error");
    return;
  }
  VM_SetDebugLoop(false);
  int64_t instructions = (int64_t)state.iterations() * kIterations * loop.instructionsPerIteration;
  state.SetItemsProcessed(instructions);
  state.SetLabel(std::string(loop.name) + (debug ? " debug loop" : " pre-decoded loop"));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double ours = seconds / ((double)state.iterations() * kIterations);
  state.counters["ns_per_iter"] = ours * 1e9;
  if (!debug) {
    double lua = LuaSecondsPerIteration(loop);
    state.counters["lua_ns_per_iter"] = lua * 1e9;
    if (lua > 0) state.counters["ratio_vs_lua"] = ours / lua;  // the goal: at most 1.0 on the integer loop
  }
}
BENCHMARK(BM_Loop)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
