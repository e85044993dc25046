// The language chunk as the builder writes it: the choice of the current language, an empty
// chunk, and damaged counts and string references that must fail the load.
#include "runner/language.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "game_file_support.h"
#include "gamebuild.h"
#include "platform/memory.h"

namespace {

// Wraps the body in the game header and one room. The check is an EXPECT because the function
// returns a value, which an ASSERT does not allow.
std::vector<uint8_t> Build(const std::string& body) {
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(".game name=languages\n" + body + "\n.room rm\n", ".", gamebuild::Damage::None, &out,
                               &error))
      << error;
  return out.game;
}

using game_file_test::ChunkBody;
using game_file_test::SetWord;

// The current language as "name/region", "none" when there is none.
std::string Current() {
  // Language_GetCurrent hands out texts that the caller frees, and sets both or neither. The
  // region is read only when there is a name.
  char *name = nullptr, *region = nullptr;
  Language_GetCurrent(&name, &region);
  std::string text = name ? std::string(name) + "/" + region : "none";
  EXPECT_EQ(name == nullptr, region == nullptr);
  MemoryManager::Free(name);
  MemoryManager::Free(region);
  return text;
}

// Two keys and three languages, each with its texts in key order. The empty region marks the
// language that serves every region without its own entry.
const char* kThree =
    ".lang greeting farewell\n"
    ".language en GB Hello Goodbye\n"
    ".language en \"\" Hi Bye\n"
    ".language fr \"\" Bonjour \"Au revoir\"\n";

TEST(Language, SelectionPrefersTheExactRegionThenTheLanguageWithoutOne) {
  game_file_test::LoadedGame game(Build(kThree));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  ASSERT_EQ(g_Languages.languageCount, 3);
  EXPECT_STREQ(g_Languages.keys[1], "farewell");
  EXPECT_STREQ(g_Languages.languages[2].texts[1], "Au revoir");
  EXPECT_EQ(Current(), "en/GB");  // language 0 after the load
  // Each row is the request and then the expected answer. en/US has no entry and gets en without a
  // region; de is unknown and falls back to language 0, en/GB.
  const std::pair<const char*, const char*> cases[][2] = {
      {{"en", "US"}, {"en", ""}},
      {{"en", "GB"}, {"en", "GB"}},
      {{"fr", ""}, {"fr", ""}},
      {{"de", ""}, {"en", "GB"}},
  };
  for (auto& c : cases) {
    // Starting from fr makes a selection that did nothing fail the en and de rows.
    Language_Select("fr", "");  // away from the answer first
    Language_Select(c[0].first, c[0].second);
    EXPECT_EQ(Current(), std::string(c[1].first) + "/" + c[1].second) << c[0].first << "/" << c[0].second;
  }
  Language_Select("fr", "");
  // The current language is fr here, so a fallback to language 0 would show as en/GB.
  Language_Select(nullptr, "GB");  // a missing text changes nothing
  EXPECT_EQ(Current(), "fr/");
}

TEST(Language, WithoutALanguageOfNoRegionTheFirstOfTheNameIsTaken) {
  // Neither entry has an empty region, so en/US matches by name alone and takes the earlier one.
  // AU is the second entry and is reached only by an exact match.
  game_file_test::LoadedGame game(Build(".lang k\n.language en GB colour\n.language en AU colour\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  Language_Select("en", "US");
  EXPECT_EQ(Current(), "en/GB");
  Language_Select("en", "AU");
  EXPECT_EQ(Current(), "en/AU");
}

TEST(Language, AChunkWithoutLanguagesOrKeysLeavesNoneCurrent) {
  // The first body has keys but no languages, the second a language but no keys. Either one alone
  // leaves nothing to select, so current stays -1 even after a selection that names the language.
  for (const char* body : {".lang a b\n", ".lang\n.language en GB\n"}) {
    game_file_test::LoadedGame game(Build(body));
    ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
    EXPECT_EQ(g_Languages.current, -1) << body;
    EXPECT_EQ(Current(), "none") << body;
    Language_Select("en", "GB");
    EXPECT_EQ(Current(), "none") << body;
    Language_GetCurrent(nullptr, nullptr);  // missing outputs: nothing happens
  }
}

TEST(Language, CountsAndTextsOutsideTheChunkOrFileFailTheLoad) {
  const std::vector<uint8_t> good = Build(kThree);
  const uint32_t body = ChunkBody(good, "LANG");
  // Words are counted in fours of bytes from the start of the chunk's body. With two keys, words 3
  // and 4 refer to the keys and word 5 to the first language's name, so adding a key to kThree
  // moves that last index. 0x40000000 entries of four bytes make 2^32, which would wrap to 0 in 32
  // bits.
  struct {
    uint32_t word, value;
    const char* message;
  } cases[] = {
      {1, 0x40000000, "lists"},            // languages
      {2, 0x7FFFFFFF, "lists"},            // entries
      {3, 0xFFFFFF00, "outside the file"},  // a key
      {5, (uint32_t)good.size() + 4, "outside the file"},  // language 0's name
  };
  for (auto& c : cases) {
    // A fresh copy for each case, so that only one word is damaged at a time.
    std::vector<uint8_t> image = good;
    SetWord(&image, body + 4 * c.word, c.value);
    game_file_test::LoadedGame game(image);
    EXPECT_FALSE(game.Loaded()) << c.word;
    EXPECT_NE(std::string(GameFile_LastError()).find(c.message), std::string::npos) << GameFile_LastError();
    // A failed load must not leave a partly read table behind.
    EXPECT_EQ(g_Languages.languageCount, 0);
  }
}

}  // namespace
