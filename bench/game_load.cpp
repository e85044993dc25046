// Load and quit times of a large game against the time to read the same file into memory.
// The game: 50,000 scripts with 1,000,000 variable and function references in all, calling
// 500 more scripts by name. The load resolves every name through the runner's own tables, as
// the runner does; quitting frees the 50,500 code objects the scripts were given.
// Goals: loading (both passes, every fix-up and the code walk) within 20 ms on one core;
// quitting in time linear in the number of code objects.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "linux/startup.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "vm/script.h"

namespace {

constexpr int kCodes = 50000, kCallees = 500;
constexpr int kVariablesPerCode = 10, kCallsPerCode = 10;
const char kPath[] = "/tmp/bench_game_load.unx";

const std::vector<uint8_t>& Game() {
  static std::vector<uint8_t> game = [] {
    std::string source = ".game name=bench\n";
    for (int f = 0; f < kCallees; ++f) source += ".script fn" + std::to_string(f) + "\npush.d 0\nconv.d.v\nret.v\n";
    for (int c = 0; c < kCodes; ++c) {
      source += ".script s" + std::to_string(c) + "\n";
      for (int k = 0; k < kVariablesPerCode; ++k)
        source += "push.v self.v" + std::to_string((c * 7 + k) % 1000) + "\npopz.v\n";
      for (int k = 0; k < kCallsPerCode; ++k)
        source += "call fn" + std::to_string((c * 3 + k) % kCallees) + " 0\npopz.v\n";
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

// A fresh copy of the game (the fix-ups patch the image), the previous load's tables gone.
void Reset(std::vector<uint8_t>& image) {
  memcpy(image.data(), Game().data(), Game().size());
  Script_Free();
  GameData_Reset();
}

bool Load(std::vector<uint8_t>& image) {
  return PrePassGameData(image.data(), (uint32_t)image.size()) && ProcessChunks(image.data(), (uint32_t)image.size());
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
  InstallLoaderLinks();
  std::vector<uint8_t> image(Game().size());
  for (auto _ : state) {
    state.PauseTiming();
    Reset(image);
    state.ResumeTiming();
    if (!Load(image)) state.SkipWithError(GameFile_LastError());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Game().size());
}

// Freeing the scripts' code objects, as quitting the game (or loading another) does.
void BM_QuitGame(benchmark::State& state) {
  MemoryManager::Init();
  InstallLoaderLinks();
  std::vector<uint8_t> image(Game().size());
  for (auto _ : state) {
    state.PauseTiming();
    Reset(image);
    if (!Load(image) || !Script_Prepare()) state.SkipWithError(GameFile_LastError());
    state.ResumeTiming();
    Script_Free();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (kCodes + kCallees));
}

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuitGame)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
