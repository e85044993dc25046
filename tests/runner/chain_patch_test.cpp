// The fix-up chains give the same image, or the same message, whether they are patched by
// every processor or one batch at a time, whatever the damage.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "runner/game_file.h"
#include "runner/game_file_support.h"

namespace {

using game_file_test::LoadedGame;

std::vector<uint8_t> ChainGame() {
  std::string source = ".game name=chains\n";
  for (int i = 0; i < 200; ++i) {
    source += ".script s" + std::to_string(i) + "\n";
    for (int k = 0; k < 6; ++k) source += "    push.v self.v" + std::to_string((i * 7 + k) % 30) + "\n    popz.v\n";
    for (int k = 0; k < 3; ++k) source += "    call scr_" + std::to_string((i + k) % 8) + " 0\n    popz.v\n";
  }
  source += ".room r\n";
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  return out.game;
}

uint32_t Word(const std::vector<uint8_t>& b, uint32_t at) {
  uint32_t w;
  memcpy(&w, b.data() + at, 4);
  return w;
}
void SetWord(std::vector<uint8_t>& b, uint32_t at, uint32_t w) { memcpy(b.data() + at, &w, 4); }

// The body offset of a chunk, found by walking the container.
uint32_t ChunkBody(const std::vector<uint8_t>& file, const char* tag) {
  for (uint32_t p = 8; p + 8 <= file.size(); p += 8 + Word(file, p + 4))
    if (memcmp(file.data() + p, tag, 4) == 0) return p + 8;
  ADD_FAILURE() << "no chunk " << tag;
  return 0;
}

struct Outcome {
  bool loaded;
  std::string message;
  std::vector<uint8_t> image;
};

Outcome Load(const std::vector<uint8_t>& file, uint64_t parallelUses) {
  GameFile_SetParallelUses(parallelUses);
  LoadedGame game(file);
  GameFile_SetParallelUses(1u << 16);
  return {game.Loaded(), game.Loaded() ? "" : GameFile_LastError(), game.image};
}

TEST(ChainPatch, EveryProcessorOrOneBatchAtATimeGiveTheSameResult) {
  const std::vector<uint8_t> clean = ChainGame();
  {
    Outcome all = Load(clean, 0), batches = Load(clean, UINT64_MAX);
    ASSERT_TRUE(all.loaded) << all.message;
    ASSERT_TRUE(batches.loaded) << batches.message;
    EXPECT_TRUE(all.image == batches.image);
  }
  // Where the damage goes: the chain heads of VARI and FUNC, and the code.
  const uint32_t vari = ChunkBody(clean, "VARI"), func = ChunkBody(clean, "FUNC"), code = ChunkBody(clean, "CODE");
  const uint32_t variables = (Word(clean, vari - 4) - 12) / 20, functions = Word(clean, func);
  const uint32_t codeLength = Word(clean, code - 4);
  std::mt19937 random(7);
  int failed = 0, rounds = 400;
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> file = clean;
    for (int edits = 1 + (int)(random() % 2); edits > 0; --edits) {
      int32_t nudge = 4 * ((int32_t)(random() % 9) - 4);
      switch (random() % 4) {
        case 0: {  // a variable chain's count or first use
          uint32_t at = vari + 12 + 20 * (uint32_t)(random() % variables) + (random() % 2 ? 12 : 16);
          SetWord(file, at, Word(file, at) + (uint32_t)nudge);
          break;
        }
        case 1: {  // a function chain's count or first use
          uint32_t at = func + 4 + 12 * (uint32_t)(random() % functions) + (random() % 2 ? 4 : 8);
          SetWord(file, at, Word(file, at) + (uint32_t)nudge);
          break;
        }
        default: {  // a word of the code: often a distance on some chain
          uint32_t at = code + 4 * (uint32_t)(random() % (codeLength / 4));
          SetWord(file, at, Word(file, at) + (uint32_t)nudge);
          break;
        }
      }
    }
    Outcome all = Load(file, 0), batches = Load(file, UINT64_MAX);
    ASSERT_EQ(all.loaded, batches.loaded) << "round " << round << ": " << all.message << " / " << batches.message;
    EXPECT_EQ(all.message, batches.message) << "round " << round;
    if (all.loaded) EXPECT_TRUE(all.image == batches.image) << "round " << round;
    failed += !all.loaded;
  }
  EXPECT_GT(failed, rounds / 10);  // the damage shows often enough to test the way back
}

}  // namespace
