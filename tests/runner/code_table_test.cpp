// The code table's faults are named in entry order: the first entry's, whatever kind of
// fault a later entry has.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "runner/game_file_support.h"
#include "value/game_data.h"

namespace code_table_test {

namespace {

using game_file_test::LoadedGame;

// The copy through memcpy lets the offset have any alignment. Nothing is bounds-checked, so the
// caller must keep offset + 4 within the file.
uint32_t Word(const std::vector<uint8_t>& file, uint32_t offset) {
  uint32_t w;
  memcpy(&w, file.data() + offset, 4);
  return w;
}

TEST(CodeTable, LargeTableFaultsAreNamedInEntryOrder) {
  // Entry 3000's name is too long for the short-text check of names.
  std::string source = ".game name=table\n";
  for (int i = 0; i < 6000; ++i)
    source += (i == 3000 ? ".script s_" + std::string(80, 'n') : ".script s" + std::to_string(i)) +
              "\n    call game_end 0\n    popz.v\n";
  source += ".room r\n";
  gamebuild::Output out;
  std::string error;
  ASSERT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  const std::vector<uint8_t>& file = out.game;
  uint32_t table = 0;  // the CODE body's entry offsets
  // Each chunk is a four-byte tag, a four-byte body length and the body, so a step is 8 plus the
  // length. The table starts at p + 12, past the tag, the length and the entry count, which leaves
  // the count at table - 4.
  for (uint32_t p = 8; p + 8 <= file.size() && !table; p += 8 + Word(file, p + 4))
    if (memcmp(&file[p], "CODE", 4) == 0) table = p + 12;
  ASSERT_NE(table, 0u);
  ASSERT_EQ(Word(file, table - 4), 6000u);
  // Table words are offsets from the start of the file, not from the chunk.
  auto record = [&](uint32_t i) { return Word(file, table + 4 * i); };
  const uint32_t outside = (uint32_t)file.size() + 100;
  // The word at record + 12 is a distance counted from that word itself, hence the 12 added before
  // it.
  const uint32_t code4499 = record(4499) + 12 + Word(file, record(4499) + 12);

  struct Edit {
    uint32_t offset, word;
  };
  // Edits may be listed out of entry order: entry 5999 is damaged before 5500, yet 5500 must be
  // named. In the last case the zero distance puts entry 4500's bytecode at code4499 + 12, inside
  // its own 20-byte record.
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    std::string message;  // empty: the game loads
  } cases[] = {
      {"a long name", {}, ""},
      {"two faults in two parts",
       {{record(1000) + 16, Word(file, record(1000) + 4) + 4}, {table + 4 * 5000, outside}},
       "code entry 1000 starts past its bytecode"},
      {"two faults in one part",
       {{table + 4 * 5999, outside}, {record(5500) + 12, 0x40000000u}},
       "code entry 5500: its bytecode lies outside the file"},
      {"a record outside the file", {{table + 4 * 5000, outside}},
       "code entry 5000 at " + std::to_string(outside) + " lies outside the file"},
      {"a name outside the file", {{record(3000), (uint32_t)file.size()}},
       "a string reference " + std::to_string(file.size()) + " lies outside the file"},
      {"a name outside the file, then a fault",
       {{record(3000), (uint32_t)file.size()}, {record(4000) + 16, 0xFFFFFFFFu}},
       "a string reference " + std::to_string(file.size()) + " lies outside the file"},
      // Zeros make a sound record of no bytecode, laid over entry 4499's bytecode.
      {"a record over the bytecode",
       {{code4499, 0}, {code4499 + 4, 0}, {code4499 + 8, 0}, {code4499 + 12, 0}, {code4499 + 16, 0},
        {table + 4 * 4500, code4499}},
       "code entry 4500: bytecode overlaps its record"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, and its offsets come from the undamaged file, so redirecting
    // a table word does not move another edit.
    std::vector<uint8_t> damaged = file;
    for (const Edit& e : c.edits) memcpy(damaged.data() + e.offset, &e.word, 4);
    LoadedGame game(damaged);
    EXPECT_EQ(game.Loaded(), c.message.empty()) << c.what;
    if (!c.message.empty()) {
      EXPECT_NE(std::string(GameFile_LastError()).find(c.message), std::string::npos)
          << c.what << ": " << GameFile_LastError();
    }
  }
}

}  // namespace

}  // namespace code_table_test
