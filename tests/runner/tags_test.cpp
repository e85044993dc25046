// The tags chunk as the builder writes it and the tag manager over it: interning, the look-ups
// by tag, changes to an asset's list, an unknown version, and damaged counts and references
// that must fail the load.
#include "runner/tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_file_support.h"
#include "gamebuild.h"
#include "platform/memory.h"
#include "runner/asset.h"
#include "support/console_capture.h"

namespace tags_test {

namespace {

std::vector<uint8_t> Build(const std::string& body) {
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(".game name=tags\n.object obj_a\n.object obj_b\n" + body + "\n.room rm\n", ".",
                               gamebuild::Damage::None, &out, &error))
      << error;
  return out.game;
}

using game_file_test::ChunkBody;
using game_file_test::SetWord;
using game_file_test::Word;

std::vector<std::string> Tags(int32_t index, int32_t kind) {
  const AssetTagRecord* record = TagManager_FindAsset(index, kind);
  if (!record) return {"(no record)"};
  return std::vector<std::string>(record->tags, record->tags + record->count);
}

std::vector<int32_t> Ids(std::vector<const char*> tags, int32_t kind) {
  int32_t* ids;
  int32_t n = TagManager_GetAssetIds(tags.data(), (int32_t)tags.size(), kind, &ids);
  std::vector<int32_t> out(ids, ids + n);
  MemoryManager::Free(ids);
  return out;
}

// obj_b and room 0 share "level"; rm is 3:0; obj_a has three tags.
const char* kTagged =
    ".tags level enemy\n"
    ".tagged obj_a enemy fast boss\n"
    ".tagged obj_b level\n"
    ".tagged rm level\n"
    ".tagged 1:7 level\n";

class TagsTest : public testing::Test {
 protected:
  void TearDown() override { Tags_Reset(); }
};

TEST_F(TagsTest, TheChunkTagsAssetsOfEveryKindAndLooksThemUpByTag) {
  game_file_test::LoadedGame game(Build(kTagged));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(Tags(0, ASSET_OBJECT), (std::vector<std::string>{"enemy", "fast", "boss"}));
  EXPECT_EQ(Tags(0, ASSET_ROOM), (std::vector<std::string>{"level"}));
  EXPECT_EQ(Tags(1, ASSET_ROOM), (std::vector<std::string>{"(no record)"}));
  // Any kind, in kind and index order; one kind; an unknown tag matches nothing.
  EXPECT_EQ(Ids({"level"}, kTagAnyKind), (std::vector<int32_t>{1, 7, 0}));
  EXPECT_EQ(Ids({"level", "boss"}, ASSET_OBJECT), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Ids({"nothing"}, kTagAnyKind), std::vector<int32_t>{});
  const char** names;
  std::vector<const char*> level = {"level"};
  int32_t n = TagManager_GetAssets(level.data(), 1, &names);  // the sprite has no name: skipped
  EXPECT_EQ(std::vector<std::string>(names, names + n), (std::vector<std::string>{"obj_b", "rm"}));
  MemoryManager::Free(names);
}

TEST_F(TagsTest, InterningKeepsKnownNamesInOrderAndCopiesNewOnesOnRequest) {
  game_file_test::LoadedGame game(Build(kTagged));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  std::string enemy = "enemy";  // a text of its own: interned to the asset's pointer
  const char* list[] = {"nothing", enemy.c_str(), "", "boss"};
  ASSERT_EQ(TagManager_InternTags(list, 4, false), 2);
  EXPECT_EQ(list[0], TagManager_FindAsset(0, ASSET_OBJECT)->tags[0]);
  EXPECT_STREQ(list[1], "boss");
  const char* created[] = {"nothing", "", "nothing"};
  ASSERT_EQ(TagManager_InternTags(created, 3, true), 2);  // the empty name is dropped
  EXPECT_STREQ(created[0], "nothing");
  EXPECT_EQ(created[0], created[1]);
}

TEST_F(TagsTest, AddRemoveHasAndClearChangeOneAssetsList) {
  game_file_test::LoadedGame game(Build(kTagged));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  auto list = [](std::vector<const char*> tags) { return tags; };
  std::vector<const char*> t;
  EXPECT_FALSE(TagManager_AddTags(0, ASSET_OBJECT, (t = list({"fast"})).data(), 1));  // already there
  EXPECT_TRUE(TagManager_AddTags(0, ASSET_OBJECT, (t = list({"new", "fast", "new"})).data(), 3));
  EXPECT_EQ(Tags(0, ASSET_OBJECT), (std::vector<std::string>{"enemy", "fast", "boss", "new"}));
  EXPECT_EQ(TagManager_FindAsset(0, ASSET_OBJECT)->capacity, 4u);
  EXPECT_FALSE(TagManager_AddTags(-1, ASSET_OBJECT, (t = list({"x"})).data(), 1));
  // Removing moves the last tag into the removed one's place.
  EXPECT_TRUE(TagManager_RemoveTags(0, ASSET_OBJECT, (t = list({"enemy", "nothing"})).data(), 2));
  EXPECT_EQ(Tags(0, ASSET_OBJECT), (std::vector<std::string>{"new", "fast", "boss"}));
  EXPECT_FALSE(TagManager_RemoveTags(0, ASSET_OBJECT, (t = list({"enemy"})).data(), 1));
  EXPECT_FALSE(TagManager_RemoveTags(5, ASSET_OBJECT, (t = list({"fast"})).data(), 1));  // no record
  struct {
    std::vector<const char*> tags;
    bool all, any;
  } cases[] = {
      {{"fast", "boss"}, true, true},
      {{"fast", "level"}, false, true},
      {{"level"}, false, false},
      {{"unknown"}, true, false},  // no known tag: the answer is the value of all
      {{}, true, false},
  };
  for (auto& c : cases) {
    std::vector<const char*> a = c.tags, b = c.tags;
    EXPECT_EQ(TagManager_HasTags(0, ASSET_OBJECT, a.data(), (int32_t)a.size(), true), c.all) << c.tags.size();
    EXPECT_EQ(TagManager_HasTags(0, ASSET_OBJECT, b.data(), (int32_t)b.size(), false), c.any) << c.tags.size();
  }
  EXPECT_FALSE(TagManager_HasTags(9, ASSET_OBJECT, (t = list({"unknown"})).data(), 1, true));  // no record
  EXPECT_TRUE(TagManager_ClearTags(0, ASSET_OBJECT));
  EXPECT_EQ(Tags(0, ASSET_OBJECT), std::vector<std::string>{});  // the record stays
  EXPECT_FALSE(TagManager_HasTags(0, ASSET_OBJECT, (t = list({"fast"})).data(), 1, false));
  EXPECT_FALSE(TagManager_ClearTags(9, ASSET_OBJECT));
}

TEST_F(TagsTest, AnUnknownVersionIsLoggedAndLeavesEveryAssetUntagged) {
  CaptureLog log;
  game_file_test::LoadedGame game(Build(".tags version=2 level\n.tagged obj_a level\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "unknown TAGS_VERSION:2 expected:1\n"), log.lines.end());
  EXPECT_EQ(TagManager_FindAsset(0, ASSET_OBJECT), nullptr);
  EXPECT_EQ(Ids({"level"}, kTagAnyKind), std::vector<int32_t>{});
}

TEST_F(TagsTest, CountsOffsetsAndNamesOutsideTheChunkOrFileFailTheLoad) {
  const std::vector<uint8_t> good = Build(".tags level\n.tagged obj_a level\n");
  const uint32_t body = ChunkBody(good, "TAGS"), size = (uint32_t)good.size();
  const uint32_t entry = Word(good, body + 16);  // version, 1 name, 1 asset, its offset
  struct {
    uint32_t at, value;
    const char* message;
  } cases[] = {
      {body + 4, 0x10000000, "tag names"},
      {body + 12, 0xFFFFFFFF, "tagged assets"},
      {body + 8, size, "outside the file"},             // the tag name
      {body + 16, size - 4, "lies outside the file"},   // the entry
      {entry + 4, 0x40000000, "past the end"},          // the entry's tag count
      {entry + 8, size + 100, "outside the file"},      // the entry's tag
  };
  for (auto& c : cases) {
    std::vector<uint8_t> image = good;
    SetWord(&image, c.at, c.value);
    game_file_test::LoadedGame game(image);
    EXPECT_FALSE(game.Loaded()) << c.message;
    EXPECT_NE(std::string(GameFile_LastError()).find(c.message), std::string::npos) << GameFile_LastError();
  }
}

}  // namespace

}  // namespace tags_test
