// A game of scripts built from source text by gamebuild and loaded by the real loader, whose
// code units a benchmark runs directly on one instance, and the clean-up after it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "linux/builtin_var_modules.h"
#include "linux/startup.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "value/builtin_vars.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/code_object.h"
#include "vm/error.h"
#include "vm/exec.h"
#include "vm/script.h"

struct ScriptGame {
  std::vector<uint8_t> image;
  std::vector<CCode*> codes;  // one per code unit, in the file's order
  CInstance* self = nullptr;
  bool ready = false;  // built, loaded and its scripts prepared

  explicit ScriptGame(const std::string& source) {
    MemoryManager::Init();  // the pools on, as the runner has them
    BuiltinVarModules_Init();
    gamebuild::Output out;
    std::string error;
    if (!gamebuild::Build(source, "", gamebuild::Damage::None, &out, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      return;
    }
    image = out.game;
    InstallLoaderLinks();
    if (!PrePassGameData(image.data(), (uint32_t)image.size()) || !ProcessChunks(image.data(), (uint32_t)image.size())) return;
    CodeSource src;
    src.image = g_GameData.base;
    src.imageSize = g_GameData.size;
    src.chunk = g_GameData.codeTable - 4;
    src.chunkLength = 4 + 4 * g_GameData.codeCount;
    src.newLayout = g_GameData.newBytecode;
    Code_SetSource(src);
    GlobalObject = KXObjectBase_Alloc(1, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
    for (uint32_t i = 0; i < g_GameData.codeCount; ++i) codes.push_back(new CCode(i, 0));
    if (!Script_Prepare()) return;
    self = CInstance_New(100001, 0, false, 0, 0);
    InstanceMap_Add(self->id, self);
    ready = !codes.empty();
  }
  ~ScriptGame() {
    for (CCode* c : codes) delete c;
    Script_Free();
    Code_ClearSource();
    GameData_Reset();
    CInstance_FreeAll();
    ObjectTable_FreeAll();
    GlobalObject = nullptr;
    VariableNames_Free();
    BuiltinVar_Shutdown();
    VM_Shutdown();
  }
  void Run(size_t unit) { VM_Execute(codes[unit], self, self, nullptr, nullptr, 0, nullptr, 0, nullptr); }
};

// Runs the game's first code unit once, then its second once per benchmark iteration; the
// processor seconds one run of the second took (the clock Lua's os.clock reads, so that a
// loaded machine slows both sides alike), or -1 with the benchmark skipped when the game did
// not build or a run raised a runtime error.
inline double ScriptGame_TimeRuns(benchmark::State& state, const std::string& source) {
  ScriptGame game(source);
  if (!game.ready || game.codes.size() < 2) {
    state.SkipWithError("the game did not build");
    return -1;
  }
  std::clock_t start = 0;
  try {
    game.Run(0);
    start = std::clock();
    for (auto _ : state) game.Run(1);
  } catch (const KXVLLException& e) {
    state.SkipWithError(VM_ErrorMessageOf(&e.Value()) ? VM_ErrorMessageOf(&e.Value()) : "runtime error");
    return -1;
  }
  return (double)(std::clock() - start) / CLOCKS_PER_SEC / (double)state.iterations();
}
