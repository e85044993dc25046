// The game image's bounded cursor and table walk: what fits, what fails, and what each failure says.
#include "value/game_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_data_test {

namespace {

// A 32-byte image: a table of three entry offsets (the second empty) in a chunk body at 8..28,
// a text at 28.
class GameDataCursorTest : public ::testing::Test {
 protected:
  // The count is at 8 and the three offsets at 12, 16 and 20. They are positions in the whole
  // image, not relative to the chunk.
  void SetUp() override {
    image.assign(32, 0);
    const uint32_t words[] = {3, 20, 0, 24};  // the table at 8
    memcpy(image.data() + 8, words, sizeof words);
    memcpy(image.data() + 28, "ab\0", 3);
    // The image borrows the vector's buffer. Tests may overwrite bytes later but must not resize
    // the vector, which could move it.
    g_GameData.base = image.data();
    g_GameData.size = (uint32_t)image.size();
  }
  void TearDown() override {
    g_GameData = GameDataImage();
    GameFile_ClearLastError();
  }
  GameDataCursor Body() const { return GameDataCursor{8, 28, 8}; }
  std::vector<uint8_t> image;
};

TEST_F(GameDataCursorTest, FitsKeepsEveryRangeBetweenTheBounds) {
  struct Case {
    uint32_t at;
    // Wider than the position so that the sum cannot wrap: in 32 bits, 0xFFFFFFFC + 8 would come
    // to 4 and could look like a small offset.
    uint64_t bytes;
    bool fits;
  } cases[] = {
      {8, 20, true},          // the whole body
      {28, 0, true},          // nothing, at the end
      {28, 1, false},         // one past the end
      {7, 1, false},          // before the body
      {27, 2, false},         // straddles the end
      {29, 0, false},         // past the end
      {8, 1ull << 33, false}, // a size no offset sum may wrap
      {0xFFFFFFFC, 8, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GameDataCursor_Fits(Body(), c.at, c.bytes), c.fits) << c.at << " + " << c.bytes;
}

TEST_F(GameDataCursorTest, AReadPastTheEndReadsNothingAndNamesWhatRanOut) {
  // Four bytes remain between 24 and the end at 28, enough for exactly one word.
  GameDataCursor c = GameDataCursor_Moved(Body(), 24);
  uint32_t word = 7, words[2] = {7, 7};
  EXPECT_TRUE(GameDataCursor_U32(&c, &word));
  EXPECT_EQ(c.at, 28u);
  // Set again so that the check below shows a failed read leaves the output untouched.
  word = 7;
  EXPECT_FALSE(GameDataCursor_U32(&c, &word));
  EXPECT_EQ(word, 7u);
  EXPECT_EQ(c.at, 28u);
  EXPECT_STREQ(GameFile_LastError(), "a word at 28 runs past its chunk");
  c.at = 24;
  // Two words need eight bytes and four remain, so the whole read is refused and the cursor stays
  // at 24 instead of stopping halfway.
  EXPECT_FALSE(GameDataCursor_Words(&c, words, 2, "a record"));
  EXPECT_EQ(c.at, 24u);
  EXPECT_STREQ(GameFile_LastError(), "a record at 24 runs past its chunk");
  EXPECT_EQ(GameDataCursor_Bytes(&c, 5, "the points"), nullptr);
  EXPECT_STREQ(GameFile_LastError(), "the points at 24 runs past its chunk");
}

TEST_F(GameDataCursorTest, AStringReferenceReadsItsTextOrNullForZero) {
  // A stored 28 refers to the text there, and 0 means no string. Reading the 0 still succeeds and
  // yields null, so callers must check the text as well as the answer.
  const uint32_t refs[] = {28, 0};
  memcpy(image.data() + 20, refs, sizeof refs);
  GameDataCursor c = GameDataCursor_Image(20);
  const char* text = nullptr;
  EXPECT_TRUE(GameDataCursor_String(&c, &text));
  EXPECT_STREQ(text, "ab");
  EXPECT_TRUE(GameDataCursor_String(&c, &text));
  EXPECT_EQ(text, nullptr);
}

TEST_F(GameDataCursorTest, TheWalkVisitsEveryEntryInOrderAndStopsAtTheFirstRefusal) {
  GameDataTable table;
  ASSERT_TRUE(GameData_OpenTable(image.data() + 8, 20, "TEST", &table));
  EXPECT_EQ(table.count, 3u);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  // The empty entry is visited too, with its position at 0, outside the bounds of 8 and 28. A
  // callback has to recognise it before reading.
  EXPECT_TRUE(GameData_ForEachEntry(table, table.body, [&seen](uint32_t i, GameDataCursor entry) {
    seen.emplace_back(i, entry.at);
    EXPECT_EQ(entry.begin, 8u);
    EXPECT_EQ(entry.end, 28u);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 20}, {1, 0}, {2, 24}}));
  int calls = 0;
  // The first call returns true and the second false, so the third entry is not visited and the
  // walk itself returns false.
  EXPECT_FALSE(GameData_ForEachEntry(table, table.body, [&calls](uint32_t, GameDataCursor) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

TEST_F(GameDataCursorTest, ATableThatClaimsMoreEntriesThanItsBodyHoldsIsRefused) {
  GameDataTable table;
  // Twelve bytes hold the four-byte count and two offsets, one fewer than the table claims. Three
  // bytes, further down, cannot hold even the count.
  EXPECT_FALSE(GameData_OpenTable(image.data() + 8, 12, "TEST", &table));
  EXPECT_STREQ(GameFile_LastError(), "chunk TEST lists 3 entries, it has room for 2");
  EXPECT_FALSE(GameData_OpenTable(image.data() + 8, 3, "TEST", &table));
  EXPECT_STREQ(GameFile_LastError(), "chunk TEST is too short for its count");
}

TEST_F(GameDataCursorTest, AnEntryTooShortForItsNameFailsWithItsKindAndIndex) {
  GameDataCursor entry = GameDataCursor_Moved(Body(), 24);
  const char* name = nullptr;
  // The entry must have eight bytes, but only four lie between 24 and 28. The kind and index
  // passed in are used just for the message.
  EXPECT_FALSE(GameData_EntryName(&entry, 8, "sprite", 2, &name));
  EXPECT_STREQ(GameFile_LastError(), "sprite 2: the entry at 24 lies outside its chunk");
  memcpy(image.data() + 24, "\x1c\0\0\0", 4);  // a reference to the text at 28
  EXPECT_TRUE(GameData_EntryName(&entry, 4, "sprite", 2, &name));
  EXPECT_STREQ(name, "ab");
  // Reading the name moves the cursor past its four-byte reference, ready for the entry's next
  // field.
  EXPECT_EQ(entry.at, 28u);
}

}  // namespace

}  // namespace game_data_test
