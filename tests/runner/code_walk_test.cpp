// The check of every code blob after loading: it reports the first fault in entry order,
// and tells instruction starts from operands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "runner/game_file.h"
#include "runner/game_file_support.h"
#include "vm/opcodes.h"

namespace code_walk_test {

namespace {

using game_file_test::LoadedGame;

// Scripts with calls, texts, a loop and a forward branch.
std::vector<uint8_t> WalkGame(int scripts) {
  std::string source = ".game name=walk\n";
  for (int i = 0; i < scripts; ++i) {
    std::string n = std::to_string(i);
    source += ".script s" + n + "\n";
    source += "    call game_end 0\n    popz.v\n";
    source += "    push.s \"t" + std::to_string(i % 40) + "\"\n    conv.s.v\n    popz.v\n";
    source += "top:\n    push.v self.v" + std::to_string(i % 90) + "\n    pushi 0\n    cmp.i.v gt\n    bf out\n";
    source += "    call scr_" + std::to_string(i % 7) + " 0\n    popz.v\n    b top\nout:\n";
    source += "    push.d 1.5\n    conv.d.v\n    pop.v.v self.w\n";
  }
  source += ".room r\n";
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  return out.game;
}

// A loaded game's code entries, decoded the plain way.
struct Blob {
  uint32_t start, length;
  std::vector<uint32_t> starts;  // offsets of its instructions
};

uint32_t Word(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}

std::vector<Blob> Blobs(const LoadedGame& game) {
  static const uint32_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4};
  std::vector<Blob> blobs;
  for (uint32_t i = 0; i < g_GameData.codeCount; ++i) {
    uint32_t e = Word(g_GameData.codeTable + 4 * i);
    Blob b = {e + 12 + game.Word(e + 12), game.Word(e + 4), {}};
    for (uint32_t pc = 0; pc < b.length;) {
      uint32_t w = game.Word(b.start + pc);
      b.starts.push_back(pc);
      pc += 4 + ((w & VM_WORD_HAS_OPERAND) ? kSizes[(w >> 16) & 15] : 0);
    }
    blobs.push_back(b);
  }
  return blobs;
}

// The first instruction of a blob with this opcode (and, for a push, this type).
uint32_t Find(const LoadedGame& game, const Blob& b, uint32_t opcode, int type = -1) {
  for (uint32_t pc : b.starts) {
    uint32_t w = game.Word(b.start + pc);
    if (w >> 24 == opcode && (type < 0 || ((w >> 16) & 15) == (uint32_t)type)) return pc;
  }
  ADD_FAILURE() << "no opcode " << opcode;
  return 0;
}

struct Edit {
  uint32_t offset, word;
};

// One fault in blob `b`, of a kind that leaves every instruction's length alone.
Edit Fault(const LoadedGame& game, const Blob& b, int kind, std::string* message) {
  uint32_t call = Find(game, b, OP_CALL), text = Find(game, b, OP_PUSH, VMT_STRING), branch = Find(game, b, OP_B);
  switch (kind) {
    case 0:
      *message = "the call at " + std::to_string(call) + " names function id 50";
      return {b.start + call + 4, 50};
    case 1:
      *message = "the text at " + std::to_string(text) + " names string";
      return {b.start + text + 4, 0x00FFFFFF};
    default: {  // into the first call's operand
      int32_t words = ((int32_t)call + 4 - (int32_t)branch) / 4;
      *message = "the branch at " + std::to_string(branch) + " leads to " + std::to_string(call + 4);
      return {b.start + branch, (game.Word(b.start + branch) & 0xFF800000u) | ((uint32_t)words & 0x7FFFFF)};
    }
  }
}

class CodeWalk : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_Big = new std::vector<uint8_t>(WalkGame(300)); }
  static void TearDownTestSuite() { delete s_Big; }
  static std::vector<uint8_t>* s_Big;
};
std::vector<uint8_t>* CodeWalk::s_Big = nullptr;

// Two faults of different kinds: the earlier entry is named.
TEST_F(CodeWalk, WalkReportsTheFirstFaultInEntryOrder) {
  LoadedGame game(*s_Big);
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  std::vector<Blob> blobs = Blobs(game);
  ASSERT_GE(blobs.size(), 300u);
  const uint32_t kEntries[][2] = {{0, 299}, {150, 299}, {298, 299}, {1, 2}};
  for (int kind = 0; kind < 3; ++kind) {
    for (const auto& pair : kEntries) {
      std::string first, second;
      Edit a = Fault(game, blobs[pair[0]], kind, &first), b = Fault(game, blobs[pair[1]], (kind + 1) % 3, &second);
      uint8_t* image = game.image.data();
      uint32_t oldA = Word(image + a.offset), oldB = Word(image + b.offset);
      memcpy(image + a.offset, &a.word, 4);
      memcpy(image + b.offset, &b.word, 4);
      EXPECT_FALSE(Code_ValidateAll());
      std::string expected = "code entry " + std::to_string(pair[0]) + ": " + first;
      EXPECT_NE(std::string(GameFile_LastError()).find(expected), std::string::npos)
          << GameFile_LastError() << " / expected " << expected;
      memcpy(image + a.offset, &oldA, 4);
      memcpy(image + b.offset, &oldB, 4);
    }
  }
  EXPECT_TRUE(Code_ValidateAll()) << GameFile_LastError();
}

// Each instruction of a blob in turn given an 8-byte operand, and the one before the last
// a 4-byte one that lands the walk on the last one's operand, read as a 12-byte instruction:
// when the code no longer ends on an instruction's end, the fault names the instruction the
// walk stopped after, as a plain decoding finds it. An opcode that is no instruction is named
// where it stands.
TEST_F(CodeWalk, AWalkThatRunsPastOrMeetsNoInstructionNamesTheWord) {
  LoadedGame game(*s_Big);
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  const Blob b = Blobs(game)[5];
  uint8_t* const code = game.image.data() + b.start;
  auto longer = [&](uint32_t pc, uint32_t type) { return Edit{pc, (Word(code + pc) & 0xFFF0FFFFu) | VM_WORD_HAS_OPERAND | type << 16}; };
  std::vector<std::vector<Edit>> cases;
  for (uint32_t pc : b.starts) cases.push_back({longer(pc, VMT_REAL)});
  const uint32_t beforeLast = b.starts[b.starts.size() - 2], last = b.starts.back();
  ASSERT_EQ(last - beforeLast, 4u);
  cases.push_back({longer(beforeLast, VMT_INT), {last + 4, VM_WORD_HAS_OPERAND | VMT_REAL << 16}});
  int overruns = 0;
  for (const std::vector<Edit>& edits : cases) {
    std::vector<uint8_t> old(code, code + b.length);
    for (const Edit& e : edits) memcpy(code + e.offset, &e.word, 4);
    uint32_t at = 0, stopped = 0;
    while (at < b.length) stopped = at, at += VM_InstructionLength(Word(code + at));
    if (at > b.length) {
      ++overruns;
      EXPECT_FALSE(Code_ValidateAll());
      std::string expected = "code entry 5: the instruction at " + std::to_string(stopped) + " runs past its bytecode";
      EXPECT_EQ(std::string(GameFile_LastError()), expected);
    }
    memcpy(code, old.data(), b.length);
  }
  EXPECT_EQ(overruns, 2);
  for (uint32_t pc : {b.starts[0], b.starts[3], b.starts.back()}) {
    const uint32_t old = Word(code + pc);
    uint32_t opcode = 0;  // none, with the same operand bit, so that lengths stay
    while (VM_IsInstruction(opcode) || (opcode & 0x40) != (old >> 24 & 0x40)) ++opcode;
    const uint32_t word = (old & 0x00FFFFFFu) | opcode << 24;
    memcpy(code + pc, &word, 4);
    EXPECT_FALSE(Code_ValidateAll());
    char expected[96];
    snprintf(expected, sizeof expected, "code entry 5: the word at %u has opcode 0x%02x, which is no instruction", pc, opcode);
    EXPECT_EQ(std::string(GameFile_LastError()), expected);
    memcpy(code + pc, &old, 4);
  }
  EXPECT_TRUE(Code_ValidateAll()) << GameFile_LastError();
}

// Many branches into the end of a long stretch with nothing to check, and one into an
// operand there: refused.
TEST(CodeWalkBranches, ManyBranchesIntoALongStretchWithoutChecks) {
  std::string source = ".game name=far\n.script s0\n    b mid\n";
  for (int i = 0; i < 3000; ++i) source += std::string(i == 2990 ? "mid:\n" : "") + "    push.i 5\n    popz.i\n";
  for (int i = 0; i < 300; ++i) source += "    b mid\n";
  source += ".room r\n";
  gamebuild::Output out;
  std::string error;
  ASSERT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  LoadedGame game(out.game);
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  // The last branch now leads into the operand of the push.i at "mid".
  const Blob b = Blobs(game)[0];
  const uint32_t last = b.starts.back(), mid = 4 + 12 * 2990;
  uint32_t word = (game.Word(b.start + last) & 0xFF800000u) | ((uint32_t)((int32_t)(mid + 4 - last) / 4) & 0x7FFFFF);
  memcpy(game.image.data() + b.start + last, &word, 4);
  EXPECT_FALSE(Code_ValidateAll());
  std::string expected = "the branch at " + std::to_string(last) + " leads to " + std::to_string(mid + 4);
  EXPECT_NE(std::string(GameFile_LastError()).find(expected), std::string::npos) << GameFile_LastError();
}

}  // namespace

}  // namespace code_walk_test
