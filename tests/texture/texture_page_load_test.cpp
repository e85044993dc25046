// Texture pages of a built game: TXTR pages remapped to run-time ids in the page entries and
// the texture groups, the embedded images, the log lines of grouped textures, and the chunk
// checks that end a load.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "gamebuild.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/vertex_batch.h"
#include "platform/memory.h"
#include "runner/game_file_support.h"
#include "support/temp_dir.h"
#include "texture/embedded_image.h"
#include "texture/image_test_data.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "texture/texture_group.h"
#include "texture/texture_group_builtins.h"
#include "texture/texture_handle.h"
#include "value/array.h"
#include "value/builtin_call_support.h"
#include "value/game_data.h"
#include "value/value_test_support.h"

namespace {

using game_file_test::ChunkBody;
using game_file_test::LoadedGame;
using game_file_test::SetWord;
using game_file_test::Word;

// Builds small games from source text, loads them and checks what the load leaves in the page
// entries, texture groups and embedded images. Build turns a source such as kPages into the bytes
// of a game file, Load makes the running game from them, and the tests then read global tables,
// which the fixture empties before and after each test. Pages take the next free texture ids, so
// textures added before the load shift the ids expected after it. The last tests reach the same
// groups through script calls.
const char* const kPages = R"(.game name=pages format=2
.object o
.room r
.texture file=page32.png
.texture file=page16.png
.texture
.tpage page=0 x=0 y=0 w=32 h=32
.tpage page=1 x=4 y=4 w=8 h=8 tx=2 ty=3 bw=16 bh=16
.tpage page=3 x=0 y=0 w=1 h=1
.tpage page=-1
.embedded shape_a tpage=1
.embedded shape_b
.texgroup Default textures=0 sprites=1,2 fonts=3 tilesets=4,5
.texgroup Other textures=1,2,7 skeletal=6
)";

// Holds one loaded game at a time. The texture table starts empty, so page 0 becomes id 0 unless
// the test adds textures before it loads.
class TexturePageLoad : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    // Drops textures that earlier tests left in the table, since the expected ids count from an
    // empty one.
    Texture_Shutdown();
  }
  void TearDown() override {
    // The game goes first, while the tables it was loaded into still exist. The fake GL device is
    // taken down last, the reverse of the set-up.
    m_Game.reset();
    Texture_Shutdown();
    // The level is global; left raised, it would add log lines to later tests.
    Texture_SetDebugLevel(0);
    Batch_Free();
    FakeGLTest::TearDown();
  }

  // Builds the source beside two PNG pages it may name: page32.png (32 x 32) and page16.png.
  static bool Build(const char* source, std::vector<uint8_t>* image) {
    // The folder lasts until this function returns, so the build below has to read the pages
    // before then.
    TestSupport::TempDir folder;
    for (int side : {32, 16}) {
      std::vector<uint8_t> pixels((size_t)side * side * 4, (uint8_t)side);
      int size = 0;
      uint8_t* png = PNG_EncodeRGBA(pixels.data(), side, side, &size);
      // The stream is a temporary: it is flushed and closed at the end of this statement, before
      // the build opens the file.
      std::ofstream(folder.Join("page" + std::to_string(side) + ".png"), std::ios::binary)
          .write((const char*)png, size);
      MemoryManager::Free(png);
    }
    gamebuild::Output out;
    std::string error;
    const bool built = gamebuild::Build(source, folder.Path(), gamebuild::Damage::None, &out, &error);
    // Reports the builder's message here, while the returned bool lets the caller's ASSERT end the
    // test.
    EXPECT_TRUE(built) << error;
    *image = out.game;
    return built;
  }

  void Load(const std::vector<uint8_t>& image) {
    // Assigning alone would construct the new game while the old one still exists. Both use the
    // global game data, so the old one has to go first.
    m_Game.reset();
    m_Game = std::make_unique<LoadedGame>(image);
  }
  // Builds and loads kPages with a device whose white texture exists.
  void LoadPagesOnADevice() {
    std::vector<uint8_t> image;
    ASSERT_TRUE(Build(kPages, &image));
    Load(image);
    ASSERT_TRUE(m_Game->Loaded()) << GameFile_LastError();
    // Follows the load and comes before any texture is bound. Tests that call this helper end with
    // FreeWhiteTexture.
    g_GLDevice.deviceExists = true;
    CreateWhiteTexture();
  }

  // Page entry k of the loaded game.
  TexturePageEntry* Entry(uint32_t k) const {
    // The chunk body is a count followed by one 4-byte offset per entry, so entry 2 has its offset
    // at body + 12. The offset counts from the start of the game data, and the pointer must not be
    // kept beyond that game.
    return (TexturePageEntry*)(g_GameData.base + Word(m_Game->image, ChunkBody(m_Game->image, "TPAG") + 4 + 4 * k));
  }

  std::unique_ptr<LoadedGame> m_Game;
};

TEST_F(TexturePageLoad, PagesBecomeRunTimeIdsAndAPageWithoutAnEntryIsLoggedOnce) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(Build(kPages, &image));
  // Two textures exist already: the pages get ids 2, 3 and 4.
  for (int i = 0; i < 2; ++i) TextureTable_AddTexture(CreateBlankTexture(4, 4, 1, 0, 6), 4, 4);
  // Has to be in place before the load, which is when the lines are written.
  ImageTest::CaptureRelease console;
  Load(image);
  ASSERT_TRUE(m_Game->Loaded()) << GameFile_LastError();
  int logged = 0;
  // Stepping on by one keeps the search from finding the same match again.
  for (size_t at = 0; (at = console.text.find("what!!!!\n", at)) != std::string::npos; ++at) ++logged;
  EXPECT_EQ(logged, 2);  // pages 3 and -1, once each
  ASSERT_EQ(g_GameData.textureCount, 3);
  // The map leads from a page's number in the file to its run-time id: page 0 to 2, page 1 to 3,
  // page 2 to 4.
  EXPECT_EQ(g_GameData.textureMap[0], 2);
  EXPECT_EQ(Entry(0)->page, 2);
  EXPECT_EQ(Entry(1)->page, 3);
  EXPECT_EQ(Entry(2)->page, 3);  // TXTR has 3 pages: 3 names none and stays
  EXPECT_EQ(Entry(3)->page, -1);
  EXPECT_EQ(Entry(1)->targetX, 2);
  EXPECT_EQ(Entry(1)->targetY, 3);
  // The source gives tx, ty and bw but no target width, so the entry's own w=8 is used for it.
  EXPECT_EQ(Entry(1)->targetWidth, 8);
  EXPECT_EQ(Entry(1)->boundingWidth, 16);

  // Id 2 is page 0, built from the 32 x 32 file, so one texel is 1/32 of its width.
  const TextureSlot* page = TextureTable_GetSlot(2);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->width, 32);
  EXPECT_FLOAT_EQ(page->uScale, 1.0f / 32);
  EXPECT_EQ(page->texture->glTexture, -1);  // decoded at first use
  EXPECT_TRUE(TextureTable_IsValid(4));      // a page stored without an image
  // The id is valid because the page exists, but there is no image to make a GPU texture from.
  EXPECT_EQ(TextureTable_GetGPUTexture(4), nullptr);

  // The file's entries are what a script may hand back as a texture.
  EXPECT_EQ(TextureHandle_Resolve(TextureHandle_OfEntry(Entry(1))).entry, Entry(1));
  // A number moved off the start of entry 1 must be refused, not taken for an entry nearby.
  EXPECT_EQ(TextureHandle_Resolve(TextureHandle_OfEntry(Entry(1)) + 22).kind, TextureHandleKind::Illegal);
}

TEST_F(TexturePageLoad, EmbeddedImagesAreFoundByNameOrPart) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(Build(kPages, &image));
  Load(image);
  ASSERT_TRUE(m_Game->Loaded()) << GameFile_LastError();
  ASSERT_EQ(EmbeddedImage_Count(), 2);
  EXPECT_EQ(EmbeddedImage_Find("shape_a", false)->entry, Entry(1));
  // With true a part of the name is enough. "shape" is in both names, and the first image in file
  // order is the one returned.
  EXPECT_EQ(EmbeddedImage_Find("shape", true), EmbeddedImage_Find("shape_a", false));
  EXPECT_EQ(EmbeddedImage_Find("shape", false), nullptr);
  // The image is found, but its source line names no page entry, so its pointer stays null.
  EXPECT_EQ(EmbeddedImage_Find("shape_b", false)->entry, nullptr);
  EXPECT_EQ(EmbeddedImage_Find(nullptr, true), nullptr);
}

TEST_F(TexturePageLoad, TextureGroupsListTheirResourcesWithTexturesAsRunTimeIds) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(Build(kPages, &image));
  // Takes id 0, so pages 0, 1 and 2 become 1, 2 and 3. Remapped numbers can then be told from
  // those of the file.
  TextureTable_AddTexture(CreateBlankTexture(4, 4, 1, 0, 6), 4, 4);
  Load(image);
  ASSERT_TRUE(m_Game->Loaded()) << GameFile_LastError();
  ASSERT_EQ(TextureGroup_Count(), 2);
  const TextureGroup* g = TextureGroup_Find("Default");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g, TextureGroup_Get(0));
  ASSERT_EQ(g->textureCount, 1);
  EXPECT_EQ(g->textures[0], 1);
  ASSERT_EQ(g->spriteCount, 2);
  // Sprite, font, tileset and skeletal numbers are not texture pages and keep their values from
  // the source.
  EXPECT_EQ(g->sprites[1], 2);
  ASSERT_EQ(g->fontCount, 1);
  EXPECT_EQ(g->fonts[0], 3);
  ASSERT_EQ(g->tilesetCount, 2);
  EXPECT_EQ(g->tilesets[1], 5);
  const TextureGroup* other = TextureGroup_Find("Other");
  ASSERT_EQ(other->textureCount, 3);
  // The source says textures=1,2,7: pages 1 and 2 have moved up by one.
  EXPECT_EQ(other->textures[0], 2);
  EXPECT_EQ(other->textures[1], 3);
  EXPECT_EQ(other->textures[2], 7);  // no such page: left as it was
  ASSERT_EQ(other->skeletalCount, 1);
  EXPECT_EQ(other->skeletalSprites[0], 6);
  // The search goes by run-time id: 2 is page 1, which the source puts in Other. Id 0 is the
  // texture added before the load and belongs to no group.
  EXPECT_EQ(TextureGroup_FindByTexture(2), other);
  EXPECT_EQ(TextureGroup_FindByTexture(0), nullptr);
  EXPECT_EQ(TextureGroup_Find(nullptr), nullptr);
  // Names are compared with case, so "default" is not "Default".
  EXPECT_EQ(TextureGroup_Find("default"), nullptr);
}

TEST_F(TexturePageLoad, LevelOneLogsTheTexturesOfAGroup) {
  LoadPagesOnADevice();
  Texture_SetDebugLevel(1);
  // Starts after the load and the making of the white texture, so the text holds just what the
  // calls below write.
  ImageTest::CaptureRelease console;
  // The page is id 0 here because nothing was added before the load. Fetching and binding it gives
  // the "unpacked" line, releasing it the "flushed" one.
  CGLTexture* grouped = TextureTable_GetGPUTexture(0);
  BindTexture(0, grouped);
  ReleaseTextureGL(grouped);
  // In no group, so at level 1 it adds nothing to the expected text.
  const int32_t loose = TextureTable_AddTexture(CreateBlankTexture(2, 2, 1, 0, 6), 2, 2);
  BindTexture(0, TextureTable_GetGPUTexture(loose));
  EXPECT_EQ(console.text,
            "Texture unpacked - Group: \"Default\", Texture ID: 0, Width: 32, Height 32\n"
            "Texture flushed - Group: \"Default\", Texture ID: 0, Width: 32, Height 32\n");
  FreeWhiteTexture();
}

// A chunk that breaks the file's bounds ends the load; one of an unknown version is skipped.
TEST_F(TexturePageLoad, DamagedChunksEndTheLoadAndUnknownVersionsAreIgnored) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(Build(kPages, &image));
  const uint32_t size = (uint32_t)image.size();
  // Both chunks start with a version word and a count. In TGIN the offsets of the groups follow
  // from body + 8.
  const uint32_t groups = ChunkBody(image, "TGIN"), embedded = ChunkBody(image, "EMBI");
  const uint32_t pages = ChunkBody(image, "TPAG"), textures = ChunkBody(image, "TXTR");
  // A group starts with the offset of its name, then that of its texture list, whose first word is
  // the number of textures.
  const uint32_t group0 = Word(image, groups + 8), textureList = Word(image, group0 + 4);
  struct Case {
    const char* name;
    uint32_t at, value;
    const char* message;  // "" for a load that goes on
  };
  // Each case replaces one word. A list offset of size - 2 starts inside the file, but its count
  // would end two bytes past it. A count of 0x40000000 at 4 bytes each is 2^32 bytes, which is 0
  // in 32-bit arithmetic, so the case also catches a length computed that narrowly. Odd offsets
  // stay within the file and test alignment. An offset of 0 means no entry and is accepted.
  const Case cases[] = {
      {"group list past the end", group0 + 4, size - 2, "texture group list"},
      {"group list longer than the file", textureList, 0x40000000, "runs past the end"},
      {"group past the end", groups + 8, size - 8, "texture group at"},
      {"group name past the end", group0, size + 4, "string reference"},
      {"group count past the chunk", groups + 4, 1000, "chunk TGIN lists"},
      {"groups of version 2", groups, 2, ""},
      {"embedded entry at an odd offset", embedded + 12, Word(image, embedded + 12) + 1, "texture page entry"},
      {"embedded entry past the end", embedded + 12, size - 10, "texture page entry"},
      {"embedded images of version 2", embedded, 2, ""},
      {"page entry at an odd offset", pages + 4, Word(image, pages + 4) + 1, "lies outside its chunk"},
      {"page entry of offset 0", pages + 16, 0, ""},
      {"page image past the end", Word(image, textures + 4) + 8, size, "lies outside the file"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so the damage does not add up.
    std::vector<uint8_t> damaged = image;
    SetWord(&damaged, c.at, c.value);
    Load(damaged);
    if (c.message[0]) {
      EXPECT_FALSE(m_Game->Loaded()) << c.name;
      // The message is looked for as a part, since the full text may carry more, such as an
      // offset.
      EXPECT_NE(std::string(GameFile_LastError()).find(c.message), std::string::npos)
          << c.name << ": " << GameFile_LastError();
    } else {
      EXPECT_TRUE(m_Game->Loaded()) << c.name << ": " << GameFile_LastError();
    }
    m_Game.reset();
  }
  // The intact file is loaded first and fills both lists. The zero counts at the end then show
  // that skipping a chunk leaves nothing over from the game before.
  Load(image);
  ASSERT_TRUE(m_Game->Loaded());
  SetWord(&image, groups, 2);
  SetWord(&image, embedded, 2);
  m_Game.reset();
  Load(image);
  ASSERT_TRUE(m_Game->Loaded());
  EXPECT_EQ(TextureGroup_Count(), 0);
  EXPECT_EQ(EmbeddedImage_Count(), 0);
}

// texturegroup_* and texture_debug_messages as scripts call them, with the group name as text.
class TextureGroupBuiltins : public TexturePageLoad {
 protected:
  void SetUp() override {
    TexturePageLoad::SetUp();
    // Empties the table first, so that the functions found by name are the ones added here.
    BuiltinTable_Free();
    TextureGroup_AddBuiltins();
  }
  void TearDown() override {
    // The result may hold an array, so it is released before the game and the tables are taken
    // down.
    RValue_Release(&m_Result);
    BuiltinTable_Free();
    TexturePageLoad::TearDown();
  }
  // The message raised, or ""; the result is kept in m_Result.
  std::string Call(const char* name, std::vector<RValue> args) {
    int32_t argc;
    FindBuiltin(name, &argc);
    // Scripts must see one parameter for each of these functions, even though a test may call them
    // with none.
    EXPECT_EQ(argc, 1) << name;
    return CallBuiltinCatching(name, std::move(args), &m_Result);
  }
  std::vector<double> Items() const {
    std::vector<double> out;
    // Reports a wrong kind itself. The empty list returned for it would otherwise pass in the rows
    // that expect no items.
    EXPECT_EQ(RValue_Kind(&m_Result), (uint32_t)VALUE_ARRAY);
    if (RValue_Kind(&m_Result) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < m_Result.arr->m_length; ++i) out.push_back(m_Result.arr->m_items[i].real);
    return out;
  }
  RValue m_Result = {};
};

TEST_F(TextureGroupBuiltins, EachListComesBackAsNumbersAndAnUnknownNameAsAnEmptyArray) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(Build(kPages, &image));
  TextureTable_AddTexture(CreateBlankTexture(4, 4, 1, 0, 6), 4, 4);
  Load(image);
  ASSERT_TRUE(m_Game->Loaded()) << GameFile_LastError();
  // One texture stands before the pages, so Default lists 1, and Other lists 2 and 3 beside the
  // unmatched 7. The last two rows are empty for different reasons: Other has no sprites, and no
  // group is called "default" in lower case.
  const struct {
    const char* name;
    const char* group;
    std::vector<double> items;
  } rows[] = {
      {"texturegroup_get_textures", "Default", {1}},
      {"texturegroup_get_textures", "Other", {2, 3, 7}},
      {"texturegroup_get_sprites", "Default", {1, 2}},
      {"texturegroup_get_fonts", "Default", {3}},
      {"texturegroup_get_tilesets", "Default", {4, 5}},
      {"texturegroup_get_sprites", "Other", {}},
      {"texturegroup_get_sprites", "default", {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Call(r.name, {Str(r.group)}), "") << r.name << " " << r.group;
    EXPECT_EQ(Items(), r.items) << r.name << " " << r.group;
  }
  for (const char* name :
       {"texturegroup_get_textures", "texturegroup_get_sprites", "texturegroup_get_fonts", "texturegroup_get_tilesets"}) {
    // Called with no arguments, each function raises a message that begins with its own name and
    // leaves -1 as the result.
    EXPECT_EQ(Call(name, {}), std::string(name) + "() - needs the name of the texture group");
    EXPECT_EQ(m_Result.real, -1.0) << name;
  }
}

TEST_F(TextureGroupBuiltins, DebugMessagesAnswerMinusOneAndLevelTwoLogsTexturesOutsideGroups) {
  LoadPagesOnADevice();
  for (int level : {1, 2}) {
    EXPECT_EQ(Call("texture_debug_messages", {Real(level)}), "");
    EXPECT_EQ(m_Result.real, -1.0);
    // Begins after the level is set, so it holds just the lines about the loose texture.
    ImageTest::CaptureRelease console;
    const int32_t loose = TextureTable_AddTexture(CreateBlankTexture(2, 2, 1, 0, 6), 2, 2);
    BindTexture(0, TextureTable_GetGPUTexture(loose));
    const std::string line =
        "Texture unpacked - Group: None, Texture ID: " + std::to_string(loose) + ", Width: 2, Height 2\n";
    // The texture is in no group: level 1 stays silent about it, and level 2 logs it with "None"
    // as its group.
    EXPECT_EQ(console.text, level == 1 ? "" : line) << level;
    // Releases the id, so the second round does not build on the texture of the first.
    TextureTable_Free(loose);
  }
  FreeWhiteTexture();
}

}  // namespace
