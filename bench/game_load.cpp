// Load time of a large game against the time to read the same file into memory.
// The game: 50,000 code entries with 1,000,000 variable and function references in all.
// Goal: loading (both passes, every fix-up and the code walk) within 20 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "gamebuild.h"
#include "linux/startup.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "vm/script.h"

namespace {

constexpr int kCodes = 50000;
constexpr int kVariablesPerCode = 10, kCallsPerCode = 10;
const char kPath[] = "/tmp/bench_game_load.unx";

std::unordered_map<std::string, int32_t>* s_Functions;

bool Function(const char* name, int32_t* id) {
  auto it = s_Functions->find(name);
  *id = it == s_Functions->end() ? -1 : it->second;
  return *id >= 0;
}
int32_t Variable(const char*, int32_t, int32_t index) { return index + 100000; }
int32_t OldVariable(const char*) { return 100000; }
void Init(int32_t, int32_t) {}
bool CallId(int32_t id) { return id >= 0; }
const GameFileNames kNames = {Init, Variable, OldVariable, Function, CallId};

const std::vector<uint8_t>& Game() {
  static std::vector<uint8_t> game = [] {
    std::string source = ".game name=bench\n";
    s_Functions = new std::unordered_map<std::string, int32_t>;
    for (int f = 0; f < 500; ++f) (*s_Functions)["fn" + std::to_string(f)] = f;
    for (int c = 0; c < kCodes; ++c) {
      source += ".script s" + std::to_string(c) + "\n";
      for (int k = 0; k < kVariablesPerCode; ++k)
        source += "push.v self.v" + std::to_string((c * 7 + k) % 1000) + "\npopz.v\n";
      for (int k = 0; k < kCallsPerCode; ++k) source += "call fn" + std::to_string((c * 3 + k) % 500) + " 0\npopz.v\n";
    }
    source += ".room r\n";
    gamebuild::Output out;
    std::string error;
    if (!gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) fprintf(stderr, "%s\n", error.c_str());
    FILE* f = fopen(kPath, "wb");
    fwrite(out.game.data(), 1, out.game.size(), f);
    fclose(f);
    return out.game;
  }();
  return game;
}

void BM_ReadFile(benchmark::State& state) {
  std::vector<uint8_t> buffer(Game().size());
  for (auto _ : state) {
    FILE* f = fopen(kPath, "rb");
    size_t n = fread(buffer.data(), 1, buffer.size(), f);
    fclose(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buffer.size());
}

void BM_LoadGame(benchmark::State& state) {
  MemoryManager::Init();
  const std::vector<uint8_t>& game = Game();
  InstallLoaderLinks();
  GameFile_SetNames(&kNames);
  std::vector<uint8_t> image(game.size());
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(image.data(), game.data(), game.size());  // the fix-ups patch the image
    Script_Free();  // the previous load's tables go with the game, not with the next load
    state.ResumeTiming();
    bool ok = PrePassGameData(image.data(), (uint32_t)image.size()) &&
              ProcessChunks(image.data(), (uint32_t)image.size());
    if (!ok) state.SkipWithError(GameFile_LastError());
    GameData_Reset();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)game.size());
  GameFile_SetNames(nullptr);
}

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);

}  // namespace
