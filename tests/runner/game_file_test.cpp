#include "test_paths.h"
#include "value/game_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "linux/command_line.h"
#include "runner/game_file_support.h"
#include "runner/room_order.h"
#include "value/builtin_table.h"
#include "value/code.h"
#include "value/game_header.h"
#include "value/variables.h"
#include "vm/vm_buffer.h"

namespace game_file_test {

namespace {

using game_file_test::LoadedGame;

// ---------------------------------------------------------------- hand-made fixture
// Written word by word from the file format, not by the builder, so that the builder and
// the loader cannot share one misreading. Offsets are worked out in the comments.
class Bytes {
 public:
  std::vector<uint8_t> b;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
  }
  void Tag(const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)t[i]);  // GCC 12 misreads a four-byte insert at the start
  }
  void Text(const char* s) {
    U32((uint32_t)strlen(s));
    b.insert(b.end(), s, s + strlen(s) + 1);
    while (b.size() % 4) b.push_back(0);
  }
  size_t Size() const { return b.size(); }
};

std::vector<uint8_t> FixtureFile() {
  Bytes f;
  f.Tag("FORM"), f.U32(552);
  // 8: GEN8, body 16..196 (45 words): version 17, new format, one room.
  f.Tag("GEN8"), f.U32(180);
  for (uint32_t w = 0; w < 45; ++w) {
    uint32_t v = w == 0 ? 0x1101 : w == 11 ? 2 : w == 15 ? 640 : w == 16 ? 480 : w == 17 ? 2 : w == 32 ? 1 : 0;
    if (w == 44) v = 0x41F00000;  // 30.0f
    f.U32(v);
  }
  // 196: CODE, body 204..392: two entries, blobs at 216 (64 bytes) and 280 (72 bytes).
  f.Tag("CODE"), f.U32(188);
  f.U32(2), f.U32(352), f.U32(372);
  const uint32_t kPushSelf = 0xC005FFFF, kPushGlobal = 0xC005FFFB, kPopz = 0x9E050000, kCall = 0xD9020000;
  const uint32_t kPushI = 0xC0020000, kPushi = 0x84020000, kPopzI = 0x9E020000, kNext = 0xB6000001;  // kNext: b +4
  // 216: "score" at +0, +16, +48 (distances 16, 32); "lives" first at +56, then back to +24. The
  // stack: [v] [] [i] [v] [v v] [v] [] [i] [] [i] [v]; the uses at +16 and +60 take an index and
  // a target from it, the one at +52 is a push.i's operand.
  for (uint32_t w : {kPushSelf, 0xA0000010u, kPopz, kPushi, kPushSelf, 0x20000020u, kPushGlobal, 0xA0000000u, kPopz,
                     kPopz, kPushi, kPopzI, kPushI, 0xE0000000u, kPushGlobal, 0x8FFFFFE0u})
    f.U32(w);
  // 280: a call whose operand (284) holds 64, the distance to the next operand (348).
  f.U32(kCall), f.U32(64), f.U32(kNext), f.U32(kPopz);
  for (int i = 0; i < 12; ++i) f.U32(kNext);
  f.U32(kCall), f.U32(0);
  // 352, 372: the entries; bytecode at entry + 12 + relative position.
  f.U32(0), f.U32(64), f.U32(0), f.U32((uint32_t)(216 - 364)), f.U32(0);
  f.U32(0), f.U32(72), f.U32(0), f.U32((uint32_t)(280 - 384)), f.U32(0);
  // 392: VARI, body 400..472.
  f.Tag("VARI"), f.U32(72);
  f.U32(4), f.U32(4), f.U32(0);
  f.U32(528), f.U32((uint32_t)-1), f.U32(3), f.U32(3), f.U32(216);  // score: self, index 3
  f.U32(540), f.U32((uint32_t)-5), f.U32(1), f.U32(2), f.U32(272);  // lives: global, index 1
  for (int i = 0; i < 5; ++i) f.U32(0);
  // 472: FUNC, body 480..500: one function, used twice from 284; no code locals.
  f.Tag("FUNC"), f.U32(20);
  f.U32(1), f.U32(552), f.U32(2), f.U32(284), f.U32(0);
  // 500: STRG, body 508..560: texts at 528, 540, 552.
  f.Tag("STRG"), f.U32(52);
  f.U32(3), f.U32(524), f.U32(536), f.U32(548);
  f.Text("score"), f.Text("lives"), f.Text("scr_4");
  EXPECT_EQ(f.Size(), 560u);
  return f.b;
}

TEST(GameFileFixture, VariableChainsArePatchedKeepingTheFlagBits) {
  LoadedGame game(FixtureFile());
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(game.Word(220), 0xA0000000u | 100003);  // top bits 101 kept
  EXPECT_EQ(game.Word(236), 0x20000000u | 100003);  // top bits 001 kept
  EXPECT_EQ(game.Word(268), 0xE0000000u | 100003);  // the last use
  // A chain that runs backwards: bit 27 belonged to the distance and survives the patch.
  EXPECT_EQ(game.Word(276), 0x88000000u | 100001);
  EXPECT_EQ(game.Word(244), 0xA0000000u | 100001);
}

TEST(GameFileFixture, FunctionChainsReplaceTheWholeWord) {
  LoadedGame game(FixtureFile());
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(game.Word(284), 100004u);
  EXPECT_EQ(game.Word(348), 100004u);
}

// Chains of a damaged file may meet; each is patched in entry order, the later one reading
// what the earlier one wrote, whatever order the loader walks them in.
TEST(GameFileFixture, ChainsThatMeetArePatchedInEntryOrder) {
  std::vector<uint8_t> file = FixtureFile();
  const uint32_t kScoreToLivesLast = 0x20000008;  // score's second use now leads to 240
  memcpy(file.data() + 236, &kScoreToLivesLast, 4);
  LoadedGame game(file);
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(game.Word(236), 0x20000000u | 100003);
  EXPECT_EQ(game.Word(244), 0xA0000000u | 100001);  // score's last use, then lives' last use
  EXPECT_EQ(game.Word(268), 0xE0000000u);           // no longer on any chain
  EXPECT_EQ(game.Word(276), 0x88000000u | 100001);
}

TEST(GameFileFixture, HeaderAndTablesAreRecorded) {
  LoadedGame game(FixtureFile());
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(g_GameData.bytecodeVersion, 17);
  EXPECT_TRUE(g_GameData.newBytecode);
  EXPECT_TRUE(g_GameData.newFormat);
  EXPECT_EQ(g_GameData.codeCount, 2u);
  EXPECT_EQ(g_GameData.stringCount, 3u);
  EXPECT_EQ(g_GameHeader.windowWidth, 640);
  EXPECT_STREQ(g_GameHeader.configName, "Default");
  EXPECT_DOUBLE_EQ(g_GameHeader.gameSpeed, 30.0);
  EXPECT_EQ(RoomOrder_Count(), 1);
  EXPECT_EQ(RoomOrder_First(), 0);
}

// The header registers the built-in families once per table: another file read by the
// same run finds them in place instead of appending them again.
TEST(GameFileFixture, ASecondFileFindsTheBuiltinsInPlace) {
  int32_t count, id;
  {
    LoadedGame first(FixtureFile());
    ASSERT_TRUE(first.Loaded()) << GameFile_LastError();
    count = BuiltinTable_Count();
    ASSERT_TRUE(FunctionId_FromName("game_end", &id));
  }
  LoadedGame second(FixtureFile());
  ASSERT_TRUE(second.Loaded()) << GameFile_LastError();
  EXPECT_EQ(BuiltinTable_Count(), count);
  int32_t again;
  EXPECT_TRUE(FunctionId_FromName("game_end", &again));
  EXPECT_EQ(again, id);
}

// Each damage is one edit of the fixture: offset, new word, and what the loader must say.
struct FixtureDamage {
  const char* what;
  uint32_t offset;
  uint32_t word;
  const char* message;
};

class GameFileFixtureDamage : public testing::TestWithParam<FixtureDamage> {};

TEST_P(GameFileFixtureDamage, FailsWithoutTouchingAnythingOutside) {
  std::vector<uint8_t> file = FixtureFile();
  memcpy(file.data() + GetParam().offset, &GetParam().word, 4);
  LoadedGame game(file);
  EXPECT_FALSE(game.Loaded());
  EXPECT_NE(std::string(GameFile_LastError()).find(GetParam().message), std::string::npos) << GameFile_LastError();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameFileFixtureDamage,
    testing::Values(
        FixtureDamage{"variable use outside the code", 448, 400, "outside the code"},
        FixtureDamage{"chain stepping before the file", 276, 0x8FFFF000, "leaves the file"},
        FixtureDamage{"chain stepping into a chunk header", 276, 0x8FFFFF80, "outside the code"},
        FixtureDamage{"function use in a chunk header", 492, 472, "outside the code"},
        FixtureDamage{"chain longer than the code", 444, 0x40000000, "more than the code could hold"},
        // score's last use is lives' first: lives then reads score's id as its distance.
        FixtureDamage{"chains that meet", 236, 0x20000028, "lives: the chain leaves the file"},
        FixtureDamage{"name past the end", 412, 9999, "outside the file"},
        FixtureDamage{"bytecode before the file", 364, 0x80000000, "outside the file"},
        FixtureDamage{"bytecode past the end", 356, 1000, "outside the file"},
        FixtureDamage{"string table too long", 508, 100, "has room for"},
        FixtureDamage{"string length past the end", 524, 1000, "does not end inside the file"},
        FixtureDamage{"variable index beyond the counts", 420, 40, "index 40"},
        FixtureDamage{"header ending before the game speed", 144, 2, "before the game speed"},
        FixtureDamage{"room count beyond the header", 144, 50, "the room order lists"},
        FixtureDamage{"branch out of its code", 216 + 8, 0xB6000100, "the branch at 8"},
        FixtureDamage{"branch into an operand", 216 + 8, 0xB6000003, "the branch at 8 leads to 20"},
        FixtureDamage{"branch back into an operand", 216 + 48, 0xB67FFFF9, "the branch at 48 leads to 20"},
        FixtureDamage{"call naming no function", 280 + 8, 0xD9020001, "the call at 8 names function id -1643839488"},
        FixtureDamage{"last instruction cut short", 216 + 56, 0xC0000000, "the instruction at 56 runs past"},
        FixtureDamage{"text index beyond the strings", 216 + 8, 0xC0060000, "names string"},
        // 0x56 would run as a branch (the low five bits), its target never checked.
        FixtureDamage{"opcode that is no instruction", 216 + 8, 0x56050000,
                      "code entry 0: the word at 8 has opcode 0x56, which is no instruction"},
        FixtureDamage{"function count beyond the chunk", 480, 2, "lists 2 functions"}),
    [](const testing::TestParamInfo<FixtureDamage>& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!isalnum((unsigned char)c)) c = '_';
      return name;
    });

// The value stack: what each instruction takes must be there, of its type, on every path.
// Code the check cannot prove is no reason to refuse the game: it loads, and that code entry's
// bytecode is refused whenever it would run.
struct StackDamage {
  const char* what;
  uint32_t offset;
  uint32_t word;
  int32_t entry;
  const char* why;
};

class GameFileStackDamage : public testing::TestWithParam<StackDamage> {
 protected:
  void TearDown() override {
    VMBuffer_ForgetUnproven();
    VMBuffer_FreeCache();
  }
};

TEST_P(GameFileStackDamage, LoadsButTheCodeNeverRuns) {
  std::vector<uint8_t> file = FixtureFile();
  memcpy(file.data() + GetParam().offset, &GetParam().word, 4);
  LoadedGame game(file);
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  CodeEntryInfo info;
  ASSERT_TRUE(Code_GetEntry(GetParam().entry, &info));
  VMBuffer buffer;
  buffer.bytecode = info.bytes;
  buffer.length = info.length;
  VMBuffer::Prepare(&buffer);
  EXPECT_EQ(buffer.maxStack, -1);
  ASSERT_NE(buffer.badCode, nullptr);
  EXPECT_NE(std::string(buffer.badCode).find(GetParam().why), std::string::npos) << buffer.badCode;
  // the sound entry beside it runs
  ASSERT_TRUE(Code_GetEntry(1 - GetParam().entry, &info));
  VMBuffer other;
  other.bytecode = info.bytes;
  other.length = info.length;
  VMBuffer::Prepare(&other);
  EXPECT_GE(other.maxStack, 0) << (other.badCode ? other.badCode : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameFileStackDamage,
    testing::Values(
        StackDamage{"pop below the stack", 216 + 12, 0x9E050000, 0, "the instruction takes entries the stack does not hold there"},
        StackDamage{"value popped as a string", 216 + 8, 0x9E060000, 0, "the instruction takes"},
        StackDamage{"index taken from a value", 216 + 12, 0x8005FFFF, 0, "the instruction takes"},
        StackDamage{"call with more arguments than pushed", 280, 0xD9020001, 1, "the instruction takes"},
        StackDamage{"popenv without a with", 280 + 8, 0xBBF00000, 1, "popenv finds no with state"},
        StackDamage{"paths bringing different stacks", 280 + 8, 0xB6000002, 1, "paths bring different stacks to one place"}),
    [](const testing::TestParamInfo<StackDamage>& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!isalnum((unsigned char)c)) c = '_';
      return name;
    });

// Several faults in one code entry: a cut-short instruction is reported first, then the
// first of the others in code order.
TEST(GameFileFixture, WalkFaultsAreReportedInOrder) {
  struct Edit {
    uint32_t offset, word;
  };
  const Edit kBadText = {216 + 8, 0xC0060000}, kBadBranch = {216 + 16, 0xB6000100}, kCutShort = {216 + 56, 0xC0000000};
  const struct {
    std::vector<Edit> edits;
    const char* message;
  } kCases[] = {
      {{kBadText, kCutShort}, "the instruction at 56 runs past"},
      {{kBadText, kBadBranch}, "the text at 8 names string"},
      {{{216 + 0, 0xB6000100}, kBadText}, "the branch at 0 leads to"},
      {{kBadText, {216 + 16, 0x1B050000}}, "the text at 8 names string"},
      {{{216 + 0, 0x35050000}, kBadText}, "the word at 0 has opcode 0x35"},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> file = FixtureFile();
    for (const Edit& e : c.edits) memcpy(file.data() + e.offset, &e.word, 4);
    LoadedGame game(file);
    EXPECT_FALSE(game.Loaded());
    EXPECT_NE(std::string(GameFile_LastError()).find(c.message), std::string::npos) << GameFile_LastError();
  }
}

TEST(GameFileFixture, ZeroLengthChunksAreSkipped) {
  std::vector<uint8_t> file = FixtureFile();
  const uint8_t empty[8] = {'D', 'A', 'F', 'L', 0, 0, 0, 0};
  file.insert(file.begin() + 196, empty, empty + 8);  // between the header and the code
  // Everything after the insertion moves by 8: fix the container length and every offset.
  std::vector<uint8_t> shifted = file;
  auto fix = [&](uint32_t at) {
    uint32_t v;
    memcpy(&v, shifted.data() + at, 4);
    v += 8;
    memcpy(shifted.data() + at, &v, 4);
  };
  fix(4);
  for (uint32_t at : {216u, 220u, 420u, 436u, 440u, 456u, 492u, 500u, 520u, 524u, 528u})
    fix(at);  // code entries, names, first uses, strings
  LoadedGame game(shifted);
  EXPECT_TRUE(game.Loaded()) << GameFile_LastError();
}

TEST(GameFileFixture, ContainerLengthOffByOneIsALoadFailure) {
  std::vector<uint8_t> file = FixtureFile();
  file[4] += 1;
  LoadedGame game(file);
  EXPECT_FALSE(game.prePass);
  EXPECT_NE(std::string(GameFile_LastError()).find("does not match the file"), std::string::npos);
}

TEST(GameFileFixture, TinyAndEmptyFilesFail) {
  for (size_t size : {0, 4, 8, 12}) {
    std::vector<uint8_t> file(size, 0);
    if (size >= 8) memcpy(file.data(), "FORM", 4), file[4] = (uint8_t)(size - 8);
    LoadedGame game(file);
    EXPECT_FALSE(game.Loaded()) << size;
  }
}

// ---------------------------------------------------------------- builder round trips

const char kRoundTrip[] = R"(
.game name=round display="Round Trip" format=2 speed=45 window=640x360 flags=0x8003
.object obj_wall solid=1
.object obj_player depth=-5
.event create
    pushi 3
    pop.v.i self.hp
    push.v obj_wall.hp
    pop.v.v global.score
    push.d 2.5
    conv.d.v
    call scr_0 1
    pop.v.v local.t
    pushloc t
    pushbltn x
    add.v.v
    popz.v
loop:
    push.v self.hp
    pushi 0
    cmp.i.v gt
    bf done
    push.v self.hp
    push.i 1
    sub.i.v
    pop.v.v self.hp
    b loop
done:
.event step
    push.v builtin.x
    popz.v
.script scr_0 args=1
    push.v self.hp
    ret.v
.glob
    pushi 0
    pop.v.i global.score
.room rm_first
.instance obj_player x=1 y=2
.instcode
    push.s "made"
    conv.s.v
    call show_debug_message 1
    popz.v
.room rm_second
.order rm_second rm_first
.texture
.tpage page=0 x=1 y=2 w=3 h=4
.tpage page=-1
)";

std::vector<uint8_t> BuildOrDie(const std::string& source, gamebuild::Damage damage = gamebuild::Damage::None) {
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(source, ".", damage, &out, &error)) << error;
  return out.game;
}

// Every variable and call operand of every code unit, after loading.
void ExpectAllReferencesResolved(const LoadedGame& game) {
  for (uint32_t i = 0; i < g_GameData.codeCount; ++i) {
    uint32_t e;
    memcpy(&e, g_GameData.codeTable + 4 * i, 4);
    uint32_t length = game.Word(e + 4);
    uint32_t start = e + 12 + game.Word(e + 12);
    for (uint32_t pc = 0; pc < length;) {
      uint32_t w = game.Word(start + pc), op = w >> 24, t1 = (w >> 16) & 15;
      bool variable = ((op == 0xC0 && t1 == 5) || op == 0xC1 || op == 0xC2 || op == 0xC3 || op == 0x45);
      if (variable) {
        uint32_t id = game.Word(start + pc + 4) & 0x7FFFFFF;
        EXPECT_TRUE(id <= 1 || (id >= 100000 && id < 100010)) << "code " << i << " pc " << pc << " id " << id;
      }
      if (op == 0xD9) {
        uint32_t id = game.Word(start + pc + 4);
        EXPECT_TRUE(id <= 2 || id == 100000) << "code " << i << " pc " << pc << " call " << id;
      }
      static const uint32_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4};
      pc += 4 + ((w & 0x40000000u) ? kSizes[t1] : 0);
    }
  }
}

TEST(GameFileBuilt, RoundTripResolvesEveryReference) {
  LoadedGame game(BuildOrDie(kRoundTrip));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(g_GameData.codeCount, 5u);
  EXPECT_EQ(g_GameData.globCount, 1u);
  ExpectAllReferencesResolved(game);
}

TEST(GameFileBuilt, FunctionChunkLoadsTheCodeLocalNames) {
  CodeLocals_Free();
  LoadedGame game(BuildOrDie(kRoundTrip));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(CodeLocals_Count(), 5);  // one record per code entry
}

TEST(GameFileBuilt, VariableChunkTooShortForATableIsIgnored) {
  LoadedGame game(BuildOrDie(".game name=v format=2 flags=0x8000\n.object o\n.event create\n pushi 1\n popz.i\n"
                             ".room r\n.instance o x=0 y=0\n",
                             gamebuild::Damage::ShortVariables));
  EXPECT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(VariableId_Lookup("arguments"), -1);  // registered with a table under these flags
}

TEST(GameFileBuilt, HeaderValuesReachTheRunner) {
  g_CmdOptions.inAWindow = true;
  LoadedGame game(BuildOrDie(kRoundTrip));
  g_CmdOptions.inAWindow = false;
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(g_GameHeader.windowWidth, 640);
  EXPECT_EQ(g_GameHeader.windowHeight, 360);
  EXPECT_EQ(g_GameHeader.flags, 0x8003u);
  EXPECT_EQ(g_GameHeader.windowFlags, 0x8002u);  // "-inawindow" clears bit 0 only
  EXPECT_STREQ(g_GameHeader.projectName, "round");
  EXPECT_STREQ(g_GameHeader.displayName, "Round Trip");
  EXPECT_DOUBLE_EQ(g_GameHeader.gameSpeed, 45.0);
  ASSERT_EQ(RoomOrder_Count(), 2);
  EXPECT_EQ(RoomOrder_Get(0), 1);
  EXPECT_EQ(RoomOrder_Get(1), 0);
}

// The header's names point into the image: once it is forgotten (and freed), readers see the
// defaults, not freed memory.
TEST(GameFileBuilt, ForgettingTheImageForgetsTheHeaderNames) {
  const GameHeaderValues defaults;
  {
    LoadedGame game(BuildOrDie(kRoundTrip));
    ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
    ASSERT_STREQ(g_GameHeader.projectName, "round");
  }
  EXPECT_EQ(g_GameHeader.projectName, nullptr);
  EXPECT_STREQ(g_GameHeader.displayName, defaults.displayName);
  EXPECT_STREQ(g_GameHeader.configName, defaults.configName);
  g_GameHeader = GameHeaderValues();
}

TEST(GameFileBuilt, PageItemsNameRunTimeTextures) {
  LoadedGame game(BuildOrDie(kRoundTrip));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  ASSERT_EQ(g_GameData.textureCount, 1);
  auto page = [&](uint32_t item) {
    uint32_t offset;
    memcpy(&offset, g_GameData.pageItems + 4 + 4 * item, 4);
    int16_t p;
    memcpy(&p, game.image.data() + offset + 20, 2);
    return p;
  };
  EXPECT_EQ(page(0), g_GameData.textureMap[0]);
  EXPECT_EQ(page(1), -1);  // no such page: logged and left alone
}

// Every knob of the builder ends in a load failure with a message that names it.
struct KnobCase {
  gamebuild::Damage damage;
  const char* message;
};

class GameFileKnobs : public testing::TestWithParam<KnobCase> {};

TEST_P(GameFileKnobs, LoadFails) {
  LoadedGame game(BuildOrDie(kRoundTrip, GetParam().damage));
  EXPECT_FALSE(game.Loaded());
  if (GetParam().message[0]) EXPECT_NE(game.Error().find(GetParam().message), std::string::npos) << game.Error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameFileKnobs,
    testing::Values(KnobCase{gamebuild::Damage::ContainerLength, "does not match the file"},
                    KnobCase{gamebuild::Damage::UnknownTag, ""},  // logged as "unknown Chunk"; the rest loads
                    KnobCase{gamebuild::Damage::ZeroLengthChunk, "before the game header"},
                    KnobCase{gamebuild::Damage::TruncatedChunk, "claims"},
                    KnobCase{gamebuild::Damage::OffsetOutOfRange, "lies outside the file"},
                    KnobCase{gamebuild::Damage::UnknownFunction, "Unable to find function __no_such_function__"},
                    KnobCase{gamebuild::Damage::TextureBeforePages, "before the texture page chunk"},
                    KnobCase{gamebuild::Damage::SpriteOutsideFile, "lies outside its chunk"},
                    KnobCase{gamebuild::Damage::SpriteFramesPastChunk, "frames run past its chunk"},
                    KnobCase{gamebuild::Damage::SpriteUnknownPage, "is not one the file holds"},
                    KnobCase{gamebuild::Damage::PathOutsideFile, "path 0 lies outside the file"},
                    KnobCase{gamebuild::Damage::PathPointsPastFile, "points past the end of the file"},
                    KnobCase{gamebuild::Damage::PathWithoutName, "path 0 has no name"}));

TEST(GameFileBuilt, UnknownTagStillLoadsTheOtherChunks) {
  LoadedGame game(BuildOrDie(kRoundTrip, gamebuild::Damage::UnknownTag));
  EXPECT_TRUE(game.prePass);
  EXPECT_FALSE(game.processed);
  EXPECT_EQ(g_GameData.globCount, 1u);  // read after the unknown chunk
  EXPECT_EQ(g_GameData.textureCount, 1);
}

// A name that names nothing ends the load with a runtime error, which the start reports.
TEST(GameFileBuilt, UnresolvedVariableFailsTheLoad) {
  LoadedGame game(BuildOrDie(".game name=v\n.object o\n.event create\n push.v builtin.nosuch\n popz.v\n.room r\n"));
  EXPECT_FALSE(game.Loaded());
  EXPECT_EQ(game.raised, "Error on load\nUnable to find variable nosuch\n");
}

TEST(GameFileBuilt, AnInstanceIdARoomListsTwiceFailsTheLoad) {
  std::vector<uint8_t> file = BuildOrDie(".game name=v\n.object o\n.room r\n.instance o x=0 y=0 id=100001\n"
                                         ".instance o x=8 y=0 id=100002\n.instance o x=16 y=0 id=100003\n");
  // The builder refuses a repeated id: the third record (x 16, y 0, object 0, id 100003) gets one.
  const uint8_t third[16] = {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA3, 0x86, 0x01, 0x00};
  auto at = std::search(file.begin(), file.end(), third, third + 16);
  ASSERT_NE(at, file.end());
  at[12] = 0xA1;
  LoadedGame game(std::move(file));
  EXPECT_FALSE(game.Loaded());
  EXPECT_NE(std::string(GameFile_LastError()).find("instance 2 of a room repeats the id 100001"), std::string::npos);
}

TEST(GameFileBuilt, NewInstanceIdsStartAboveEveryPlacedOne) {
  std::vector<uint8_t> file = BuildOrDie(".game name=v\n.object o\n.room r\n.instance o x=0 y=0 id=100005\n");
  uint32_t last;
  memcpy(&last, file.data() + 16 + 12, 4);  // the header's last instance id (GEN8 comes first)
  ASSERT_EQ(last, 100005u);
  last = 100001;  // as a damaged header may say
  memcpy(file.data() + 16 + 12, &last, 4);
  LoadedGame game(std::move(file));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(Room_GetLastInstanceId(), 100005);
}

TEST(GameFileBuilt, EmptyRoomOrderFailsTheLoad) {
  LoadedGame game(BuildOrDie(".game name=v\n.room a\n.room b\n.order\n"));
  EXPECT_FALSE(game.Loaded());
  EXPECT_NE(std::string(GameFile_LastError()).find("no room"), std::string::npos);
}

}  // namespace

namespace {

// Inputs the fuzzer found; each must fail cleanly.
TEST(GameFileFound, DamagedFilesFailCleanly) {
  for (const char* name : {"bytecode_over_code_table.unx", "page_item_over_its_table.unx"}) {
    std::string path = std::string(RUNNER_SOURCE_DIR) + "/tests/runner/data/" + name;
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<uint8_t> file;
    for (int c; (c = fgetc(f)) != EOF;) file.push_back((uint8_t)c);
    fclose(f);
    game_file_test::LoadedGame game(file);
    EXPECT_FALSE(game.Loaded()) << name;
  }
}

}  // namespace

}  // namespace game_file_test
