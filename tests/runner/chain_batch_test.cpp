// Variable and function chains patched in batches must leave the image exactly as patching
// each chain alone, as written, would; a damaged file must end as it would have then: same
// result, same message, same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "runner/game_file.h"
#include "runner/game_file_support.h"
#include "vm/opcodes.h"

namespace {

using game_file_test::LoadedGame;

// Every kind of use: instance, global, local and built-in variables, pushes and pops,
// calls of scripts and of built-ins; `scripts` of them make chains longer than a batch.
std::vector<uint8_t> ChainGame(int scripts, gamebuild::Damage damage = gamebuild::Damage::None) {
  std::string source = ".game name=chains\n";
  for (int i = 0; i < scripts; ++i) {
    source += ".script s" + std::to_string(i) + " locals=1\n";
    source += "    push.v self.v" + std::to_string(i % 61) + "\n    push.v global.g" + std::to_string(i % 37) + "\n";
    source += "    add.v.v\n    pop.v.v self.w" + std::to_string(i % 13) + "\n";
    source += "    pushloc t\n    pushbltn x\n    add.v.v\n    popz.v\n";
    source += "    call scr_" + std::to_string(i % 7) + " 0\n    popz.v\n    call game_end 0\n    popz.v\n";
    source += "    push.s \"t" + std::to_string(i % 5) + "\"\n    conv.s.v\n    popz.v\n";
  }
  source += ".room r\n";
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(source, ".", damage, &out, &error)) << error;
  return out.game;
}

uint32_t Word(const std::vector<uint8_t>& file, uint32_t offset) {
  uint32_t w;
  memcpy(&w, file.data() + offset, 4);
  return w;
}
void SetWord(std::vector<uint8_t>& file, uint32_t offset, uint32_t w) { memcpy(file.data() + offset, &w, 4); }

// How one load of a file ended.
struct Outcome {
  bool loaded;
  std::string message;
  std::vector<uint8_t> image;
};

Outcome Load(const std::vector<uint8_t>& file, bool batches) {
  CodeFixups_BatchChains(batches);
  LoadedGame game(file);
  CodeFixups_BatchChains(true);
  return {game.Loaded(), game.Loaded() ? "" : GameFile_LastError(), game.image};
}

// True when the batches left what patching each chain alone leaves.
bool ExpectSameEnd(const std::vector<uint8_t>& file, const std::string& what) {
  Outcome batched = Load(file, true), alone = Load(file, false);
  EXPECT_EQ(batched.loaded, alone.loaded) << what;
  EXPECT_EQ(batched.message, alone.message) << what;
  EXPECT_TRUE(batched.image == alone.image) << what;
  return batched.loaded;
}

// Where a file's chains run: the operand words of its uses and its chunk entries.
struct ChainMap {
  std::vector<uint32_t> variableOperands, callOperands;  // the words that hold distances
  std::vector<uint32_t> textOperands;
  std::vector<uint32_t> variableEntries, functionEntries;  // offsets of the chunk entries
};

ChainMap MapChains(const std::vector<uint8_t>& file) {
  static const uint32_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4};
  ChainMap map;
  for (uint32_t p = 8; p + 8 <= file.size(); p += 8 + Word(file, p + 4)) {
    const uint32_t body = p + 8, length = Word(file, p + 4);
    if (memcmp(&file[p], "CODE", 4) == 0) {
      for (uint32_t i = 0; i < Word(file, body); ++i) {
        uint32_t e = Word(file, body + 4 + 4 * i), start = e + 12 + Word(file, e + 12), size = Word(file, e + 4);
        for (uint32_t pc = start; pc < start + size;) {
          uint32_t w = Word(file, pc), op = w >> 24, type = (w >> 16) & 15;
          if ((op >= OP_PUSH && op <= OP_PUSHBLTN && type == VMT_VAR) || op == OP_POP) map.variableOperands.push_back(pc + 4);
          if (op == OP_CALL) map.callOperands.push_back(pc + 4);
          if (op == OP_PUSH && type == VMT_STRING) map.textOperands.push_back(pc + 4);
          pc += 4 + ((w & VM_WORD_HAS_OPERAND) ? kSizes[type] : 0);
        }
      }
    } else if (memcmp(&file[p], "VARI", 4) == 0) {
      for (uint32_t e = body + 12; e + 20 <= body + length && Word(file, e) != 0; e += 20) map.variableEntries.push_back(e);
    } else if (memcmp(&file[p], "FUNC", 4) == 0) {
      for (uint32_t i = 0; i < Word(file, body); ++i) map.functionEntries.push_back(body + 4 + 12 * i);
    }
  }
  return map;
}

TEST(ChainBatch, BatchesPatchWhatEachChainAloneWould) {
  for (int scripts : {3, 6000}) {  // one batch, and many
    std::vector<uint8_t> file = ChainGame(scripts);
    Outcome batched = Load(file, true), alone = Load(file, false);
    ASSERT_TRUE(batched.loaded) << batched.message;
    ASSERT_TRUE(alone.loaded) << alone.message;
    EXPECT_TRUE(batched.image == alone.image) << scripts << " scripts";
    EXPECT_FALSE(batched.image == file);
  }
}

// A chain's fault ends the load with its message, before the unknown chunk is met.
TEST(ChainBatch, UnknownChunkAndAChainFaultNameTheChain) {
  std::vector<uint8_t> file = ChainGame(40, gamebuild::Damage::UnknownTag);
  const ChainMap map = MapChains(file);
  ASSERT_FALSE(map.functionEntries.empty());
  SetWord(file, map.functionEntries[0] + 4, 0x40000000);  // the first function's count
  ExpectSameEnd(file, "unknown chunk and a long chain");
  EXPECT_NE(Load(file, true).message.find("more than the code could hold"), std::string::npos);
}

// A record of another chunk that lies in the code is read as the chains left it.
TEST(ChainBatch, ARecordLyingInTheCodeIsReadPatched) {
  std::vector<uint8_t> file = ChainGame(40);
  const ChainMap map = MapChains(file);
  uint32_t room = 0;  // the first room's record
  for (uint32_t p = 8; p + 8 <= file.size() && !room; p += 8 + Word(file, p + 4))
    if (memcmp(&file[p], "ROOM", 4) == 0 && Word(file, p + 8) > 0) room = Word(file, p + 12);
  ASSERT_NE(room, 0u);
  ASSERT_GT(map.variableOperands.size(), 5u);
  SetWord(file, room + 0x28, map.variableOperands[5]);  // its background list: a variable's word
  ExpectSameEnd(file, "a room's list in the code");
  EXPECT_NE(Load(file, true).message.find("a room's background list claims"), std::string::npos);
}

// A chain one use longer than written, in a batch of sound ones: the batch's words are
// given back and its chains patched again one after the other.
TEST(ChainBatch, ARefusedBatchGivesItsWordsBack) {
  std::string source = ".game name=early\n";
  for (int i = 0; i < 2000; ++i) {
    source += ".script s" + std::to_string(i) + "\n    push.v self.v" + std::to_string(i % 61) + "\n    popz.v\n";
    if (i < 200) source += "    push.v self.early" + std::to_string(i % 10) + "\n    popz.v\n";  // chains that end early
    source += "    call scr_" + std::to_string(i % 7) + " 0\n    popz.v\n";
  }
  source += ".room r\n";
  gamebuild::Output out;
  std::string error;
  ASSERT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  std::vector<uint8_t> file = out.game;
  const ChainMap map = MapChains(file);
  uint32_t longest = map.variableEntries[0];
  for (uint32_t e : map.variableEntries)
    if (Word(file, e + 12) > Word(file, longest + 12)) longest = e;
  SetWord(file, longest + 12, Word(file, longest + 12) + 1);  // a chain one use longer: refused at the end
  ExpectSameEnd(file, "a chain one use longer");
}

// Odd chains: each ends as it would have patched alone.
TEST(ChainBatch, OddChainsEndAsWhenPatchedAlone) {
  const std::vector<uint8_t> file = ChainGame(40);
  const ChainMap map = MapChains(file);
  ASSERT_FALSE(map.variableEntries.empty());
  uint32_t first = map.variableEntries[0];  // the most used variable
  for (uint32_t e : map.variableEntries)
    if (Word(file, e + 12) > Word(file, first + 12)) first = e;
  const uint32_t firstUse = Word(file, first + 16), count = Word(file, first + 12);
  ASSERT_GT(count, 2u);
  // The first variable's last use, found by following its chain in the unpatched file.
  uint32_t last = firstUse;
  for (uint32_t i = 1; i < count; ++i) last += Word(file, last + 4) & 0x0FFFFFFF;
  const uint32_t other = Word(file, map.variableEntries[map.variableEntries[0] == first ? 1 : 0] + 16);
  struct Case {
    const char* what;
    uint32_t offset, word;
  } cases[] = {
      // The last distance is never followed: pointing back or at another chain is harmless.
      {"last use leads back", last + 4, (Word(file, last + 4) & 0xF0000000u) | 0x0FFFFFF0u},
      {"last use leads to another chain", last + 4, (Word(file, last + 4) & 0xF0000000u) | ((other - last) & 0x0FFFFFFF)},
      {"count one short", first + 12, count - 1},  // its last use is patched by none
      {"count one long", first + 12, count + 1},
      {"chain starts at its second use", first + 16, firstUse + (Word(file, firstUse + 4) & 0x0FFFFFFF)},
      {"function count zero", map.functionEntries[0] + 4, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = file;
    SetWord(damaged, c.offset, c.word);
    ExpectSameEnd(damaged, c.what);
  }
}

// Random damage to distances, counts and first uses: batches and chains alone agree.
TEST(ChainBatch, RandomlyDamagedChainsEndAsWhenPatchedAlone) {
  for (int scripts : {40, 3000}) {
    const std::vector<uint8_t> file = ChainGame(scripts);
    const ChainMap map = MapChains(file);
    std::mt19937 random(scripts);
    int loaded = 0, rounds = scripts > 100 ? 30 : 400;
    for (int round = 0; round < rounds; ++round) {
      std::vector<uint8_t> damaged = file;
      for (int edits = 1 + (int)(random() % 2); edits > 0; --edits) {
        int32_t step = 4 * ((int32_t)(random() % 41) - 20);
        switch (random() % 5) {
          case 0: {  // a variable distance, top bits kept
            uint32_t at = map.variableOperands[random() % map.variableOperands.size()];
            SetWord(damaged, at, (Word(damaged, at) & 0xF0000000u) | ((Word(damaged, at) + (uint32_t)step) & 0x0FFFFFFF));
            break;
          }
          case 1: {
            uint32_t at = map.callOperands[random() % map.callOperands.size()];
            SetWord(damaged, at, Word(damaged, at) + (uint32_t)step);
            break;
          }
          case 2: {  // a variable's count or first use
            uint32_t e = map.variableEntries[random() % map.variableEntries.size()] + (random() % 2 ? 12 : 16);
            SetWord(damaged, e, Word(damaged, e) + (uint32_t)(step / 4));
            break;
          }
          case 3: {
            uint32_t e = map.functionEntries[random() % map.functionEntries.size()] + (random() % 2 ? 4 : 8);
            SetWord(damaged, e, Word(damaged, e) + (uint32_t)(step / 4));
            break;
          }
          default: {  // a use becomes another instruction, or the distance word noise
            uint32_t at = map.variableOperands[random() % map.variableOperands.size()];
            SetWord(damaged, random() % 2 ? at - 4 : at, random() % 2 ? 0x9E050000u : (uint32_t)random());
            break;
          }
        }
      }
      loaded += ExpectSameEnd(damaged, "round " + std::to_string(round));
    }
    EXPECT_GT(loaded, 0);  // some damage leaves the chains whole
  }
}

}  // namespace
